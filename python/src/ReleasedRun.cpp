#include "ReleasedRun.h"

#include <tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace polycompar::python {
namespace {

// Ctrl-C is felt within this, plus the time to the operator's next callback.
constexpr std::chrono::milliseconds kSignalCheckInterval{40};

void RunLimited(const std::function<void(const StopQuery&)>& iWork, const StopQuery& iStopRequested,
                std::optional<int> iThreads)
{
    if (!iThreads) {
        iWork(iStopRequested);
        return;
    }
    // An arena, not a global limit: concurrent calls with other limits keep theirs.
    tbb::task_arena arena(*iThreads);
    arena.execute([&] { iWork(iStopRequested); });
}

}  // namespace

std::optional<int> ThreadLimit(const std::optional<int>& iThreads)
{
    if (iThreads && *iThreads < 1)
        throw py::value_error("threads: must be at least 1 (or None for every core), got " +
                              std::to_string(*iThreads));
    return iThreads;
}

void RunReleased(const std::function<void(const StopQuery&)>& iWork, std::optional<int> iThreads)
{
    std::atomic<bool> stop{false};
    const StopQuery stopRequested = [&stop] { return stop.load(std::memory_order_relaxed); };
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // A signal handler raised: its exception is pending on this thread.
    bool signalled = false;
    {
        py::gil_scoped_release released;
        std::thread worker([&] {
            try {
                RunLimited(iWork, stopRequested, iThreads);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
            }
            finished.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, kSignalCheckInterval, [&done] { return done; })) {
            if (signalled)
                continue;
            lock.unlock();
            {
                py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) {
                    signalled = true;
                    stop.store(true);
                }
            }
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }
    if (signalled)
        throw py::error_already_set();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace polycompar::python
