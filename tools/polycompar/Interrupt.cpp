#include "Interrupt.h"

#include "ToolErrors.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

namespace polycompar {
namespace {

std::atomic<int> g_SignalCount{0};
std::atomic<int> g_FirstSignal{0};
// Read by the signal handler: a fixed buffer, published by the flag.
char g_TemporaryFile[4096];
std::atomic<bool> g_HasTemporaryFile{false};
std::atomic<bool> g_StopReported{false};
// Posted by the first signal (sem_post is safe in a handler), waited on by
// the watchdog.
sem_t g_FirstSignalPosted;
const int g_SemaphoreReady = sem_init(&g_FirstSignalPosted, 0, 0);

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

void WriteToStderr(const char* iText)
{
    const ssize_t ignored = write(STDERR_FILENO, iText, std::strlen(iText));
    (void)ignored;
}

int ExitCodeOf(int iSignal)
{
    return iSignal == SIGTERM ? ExitTerminated : ExitInterrupted;
}

// Only calls that are safe in a signal handler: the watchdog's end and the
// second signal's are the same.
[[noreturn]] void EndStoppedProcess(const char* iMessage)
{
    if (g_HasTemporaryFile.load())
        unlink(g_TemporaryFile);
    // A progress bar's line is cleared first.
    if (isatty(STDERR_FILENO) == 1)
        WriteToStderr("\r\033[K");
    WriteToStderr(iMessage);
    _exit(ExitCodeOf(g_FirstSignal.load()));
}

extern "C" void OnStopSignal(int iSignal)
{
    int none = 0;
    g_FirstSignal.compare_exchange_strong(none, iSignal);
    if (g_SignalCount.fetch_add(1) == 0) {
        sem_post(&g_FirstSignalPosted);
        return;
    }
    EndStoppedProcess("\npolycompar: interrupted\n");
}

void SleepFor(std::chrono::nanoseconds iDuration)
{
    timespec remaining{static_cast<time_t>(iDuration.count() / 1000000000),
                       static_cast<long>(iDuration.count() % 1000000000)};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// A clean stop prints its message and returns from main well within the
// grace; a run still going after it is in work that has no check.
void WatchForStop()
{
    if (g_SemaphoreReady != 0)
        return;
    while (sem_wait(&g_FirstSignalPosted) != 0) {
    }
    SleepFor(kStopGrace);
    if (!StopRequested() || g_StopReported.exchange(true))
        return;
    const std::string message = std::string(kStopMessage) + "\n";
    EndStoppedProcess(message.c_str());
}

}  // namespace

void InstallInterruptHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void StartStopWatchdog()
{
    std::thread(WatchForStop).detach();
}

bool StopRequested()
{
    return g_SignalCount.load() > 0;
}

int StopExitCode()
{
    return ExitCodeOf(g_FirstSignal.load());
}

void ThrowIfStopRequested()
{
    ThrowIfStopRequested(StopRequested);
}

void ThrowIfStopRequested(const StopQuery& iStopRequested)
{
    if (iStopRequested())
        throw Interrupted();
}

bool ClaimStopReport()
{
    return !g_StopReported.exchange(true);
}

void SetTemporaryFile(const std::string& iPath)
{
    g_HasTemporaryFile.store(false);
    const std::size_t length = std::min(iPath.size(), sizeof(g_TemporaryFile) - 1);
    std::memcpy(g_TemporaryFile, iPath.data(), length);
    g_TemporaryFile[length] = '\0';
    g_HasTemporaryFile.store(length == iPath.size());
}

void ClearTemporaryFile()
{
    g_HasTemporaryFile.store(false);
}

void ResetStopRequest()
{
    g_SignalCount.store(0);
    g_FirstSignal.store(0);
    g_StopReported.store(false);
}

}  // namespace polycompar
