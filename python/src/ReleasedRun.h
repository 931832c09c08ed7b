#pragma once
// Library work run with the GIL released, so that other Python threads go on
// while it computes, and stoppable by Ctrl-C.
//
// Python runs its signal handlers only on the main thread, holding the GIL,
// when something calls PyErr_CheckSignals; a thread blocked in C++ never
// does. So the work runs on a thread of its own while the calling thread
// wakes every few tens of milliseconds, takes the GIL and checks the
// signals. When a handler raises (KeyboardInterrupt for SIGINT), the work's
// stop query answers true from then on and the handler's exception is raised
// in the caller at once: the distance operator asks its interrupt callback
// only about every tenth of its voxels, and reading or sampling not at all,
// so the work may take a while to see the request. Until it does it goes on
// alone, owning everything it uses, then ends and frees it; the interpreter
// waits for such work at exit. Called from another thread than the main one,
// the checks find nothing and the work runs to its end.
//
// Hence the work must own its inputs and outputs: it captures by value
// (shared pointers, C++ copies of the arrays) and touches no Python object.

#include "Interrupt.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace polycompar::python {

// iThreads: at most that many threads for the library's parallel loops;
// none: every core. Returns once iWork has returned, or throws what it
// threw, or, after a signal handler raised, py::error_already_set at once.
void RunReleased(std::function<void(const StopQuery&)> iWork, std::optional<int> iThreads);

template <class Work>
auto RunReleasedFor(Work iWork, std::optional<int> iThreads) -> decltype(iWork(StopQuery()))
{
    using Result = decltype(iWork(StopQuery()));
    // Shared with the work, which may outlive this call.
    auto result = std::make_shared<std::optional<Result>>();
    RunReleased([result, work = std::move(iWork)](const StopQuery& iStopRequested) mutable {
        result->emplace(work(iStopRequested));
    }, iThreads);
    return std::move(**result);
}

// The thread limit argument, checked: ValueError unless at least 1.
std::optional<int> ThreadLimit(const std::optional<int>& iThreads);

// Blocks (without the GIL) until the work left running by interrupted calls
// has ended; registered with atexit so that none runs while the process
// tears down.
void WaitForAbandonedWork();

}  // namespace polycompar::python
