#include "ReleasedRun.h"

#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace py = pybind11;

namespace polycompar::python {
namespace {

// Ctrl-C is felt within this...
constexpr std::chrono::milliseconds kSignalCheckInterval{40};
// ...plus this, the time work has to end by itself before it is left to end alone.
constexpr std::chrono::milliseconds kStopGrace{50};

struct WorkState {
    std::function<void(const StopQuery&)> work;
    std::optional<int> threads;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;       // guarded by mutex
    bool abandoned = false;  // guarded by mutex
    std::exception_ptr failure;
};

// Work left running by interrupted calls, counted so that exit waits for it.
std::mutex g_AbandonedMutex;
std::condition_variable g_AbandonedEnded;
int g_Abandoned = 0;

void RunLimited(WorkState& ioState, const StopQuery& iStopRequested)
{
    if (!ioState.threads) {
        ioState.work(iStopRequested);
        return;
    }
    // An arena, not a global limit: concurrent calls with other limits keep theirs.
    tbb::task_arena arena(*ioState.threads);
    arena.execute([&] { ioState.work(iStopRequested); });
}

void Execute(const std::shared_ptr<WorkState>& iState)
{
    WorkState* state = iState.get();
    const StopQuery stopRequested = [state] { return state->stop.load(std::memory_order_relaxed); };
    try {
        RunLimited(*state, stopRequested);
    } catch (...) {
        state->failure = std::current_exception();
    }
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        abandoned = state->abandoned;
    }
    state->finished.notify_one();
    if (!abandoned)
        return;
    // Nobody will read the results: free what the work owns before counting it ended.
    state->work = nullptr;
    std::lock_guard<std::mutex> lock(g_AbandonedMutex);
    --g_Abandoned;
    g_AbandonedEnded.notify_all();
}

// Takes the GIL and runs the pending signal handlers; true when one raised.
bool SignalHandlerRaised()
{
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
}

// After a stop request: the work's end, or it is left to end alone. True when it ended.
bool AwaitOrAbandon(WorkState& ioState, std::unique_lock<std::mutex>& ioLock)
{
    ioState.stop.store(true);
    if (ioState.finished.wait_for(ioLock, kStopGrace, [&ioState] { return ioState.done; }))
        return true;
    ioState.abandoned = true;
    std::lock_guard<std::mutex> lock(g_AbandonedMutex);
    ++g_Abandoned;
    return false;
}

}  // namespace

std::optional<int> ThreadLimit(const std::optional<int>& iThreads)
{
    if (iThreads && *iThreads < 1)
        throw py::value_error("threads: must be at least 1 (or None for every core), got " +
                              std::to_string(*iThreads));
    return iThreads;
}

void RunReleased(std::function<void(const StopQuery&)> iWork, std::optional<int> iThreads)
{
    auto state = std::make_shared<WorkState>();
    state->work = std::move(iWork);
    state->threads = iThreads;
    bool signalled = false;
    {
        py::gil_scoped_release released;
        std::thread worker(Execute, state);
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->finished.wait_for(lock, kSignalCheckInterval, [&state] { return state->done; })) {
            lock.unlock();
            signalled = SignalHandlerRaised();
            lock.lock();
            if (signalled)
                break;
        }
        const bool ended = !signalled || AwaitOrAbandon(*state, lock);
        lock.unlock();
        if (ended)
            worker.join();
        else
            worker.detach();
    }
    if (signalled)
        throw py::error_already_set();
    if (state->failure)
        std::rethrow_exception(state->failure);
}

void WaitForAbandonedWork()
{
    py::gil_scoped_release released;
    std::unique_lock<std::mutex> lock(g_AbandonedMutex);
    g_AbandonedEnded.wait(lock, [] { return g_Abandoned == 0; });
}

}  // namespace polycompar::python
