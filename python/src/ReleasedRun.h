#pragma once
// Library work run with the GIL released, so that other Python threads go on
// while it computes, and stoppable by Ctrl-C.
//
// Python runs its signal handlers only on the main thread, holding the GIL,
// when something calls PyErr_CheckSignals; a thread blocked in C++ never
// does. So the work runs on a thread of its own while the calling thread
// wakes every few tens of milliseconds, takes the GIL and checks the
// signals. When a handler raises (KeyboardInterrupt for SIGINT), the work's
// stop query answers true: the distance operator's interrupt callback ends
// the run, the work throws Interrupted, and the handler's exception is
// raised in the caller. Work that has no interrupt callback (reading a file,
// sampling) stops at its next check. Called from another thread than the
// main one, the checks find nothing and the work runs to its end.

#include "Interrupt.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <optional>

namespace polycompar::python {

// iThreads: at most that many threads for the library's parallel loops;
// none: every core. Throws what the work throws, or the Python error a
// signal handler raised; py::error_already_set when that handler raised.
void RunReleased(const std::function<void(const StopQuery&)>& iWork, std::optional<int> iThreads);

// The thread limit argument, checked: ValueError unless at least 1.
std::optional<int> ThreadLimit(const std::optional<int>& iThreads);

}  // namespace polycompar::python
