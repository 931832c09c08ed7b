#include "Interrupt.h"

#include "ToolErrors.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace polycompar {
namespace {

std::atomic<int> g_SignalCount{0};
std::atomic<int> g_FirstSignal{0};
// Read by the signal handler: a fixed buffer, published by the flag.
char g_TemporaryFile[4096];
std::atomic<bool> g_HasTemporaryFile{false};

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

extern "C" void OnStopSignal(int iSignal)
{
    int none = 0;
    g_FirstSignal.compare_exchange_strong(none, iSignal);
    if (g_SignalCount.fetch_add(1) == 0)
        return;
    if (g_HasTemporaryFile.load())
        unlink(g_TemporaryFile);
    WriteToStderr("\npolycompar: interrupted\n");
    _exit(ExitCodeOf(g_FirstSignal.load()));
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
}

}  // namespace polycompar
