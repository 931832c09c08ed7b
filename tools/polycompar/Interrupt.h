#pragma once
// Ctrl-C and SIGTERM. The first signal only records a stop request: the
// distance operator's interrupt callback passes it on and the run ends
// cleanly with exit code 130. Work that cannot be interrupted (reading a
// mesh, sampling) is followed by a check; should that check not come within
// kStopGrace, a watchdog thread ends the process itself, as a second signal
// does at once: the output file being written, if any, is removed, the stop
// message printed and the exit code the same as a clean stop's.

#include <functional>
#include <chrono>
#include <string>

namespace polycompar {

// Well inside the half second after which a user presses Ctrl-C again.
constexpr std::chrono::milliseconds kStopGrace{100};

// What a stopped run prints last on stderr.
constexpr const char* kStopMessage = "polycompar: interrupted: stopped before the end, no output written";

void InstallInterruptHandlers();
// The watchdog of the grace above; the tool's, not the unit tests' (they
// raise a signal and go on).
void StartStopWatchdog();
bool StopRequested();

// Whether whoever started a run wants it to stop. Asked from the distance
// operator's interrupt callback, on several worker threads at once, and
// between steps: it must be cheap and thread-safe. The tool's is
// StopRequested; a host that has no signal handlers of ours brings its own.
using StopQuery = std::function<bool()>;
// The exit code of a stopped run: ExitInterrupted for SIGINT, ExitTerminated
// for SIGTERM (after the first signal), as a shell reports a process that
// such a signal ended, so that whoever sent it sees it obeyed.
int StopExitCode();
// Throws Interrupted when a stop was requested.
void ThrowIfStopRequested();
void ThrowIfStopRequested(const StopQuery& iStopRequested);
// The right to settle how the run ends (its message and exit code), taken
// once by main or by the watchdog; false when the watchdog took it first
// (it then ends the process in a moment).
bool ClaimStopReport();

// The temporary file a second signal removes; one at a time.
void SetTemporaryFile(const std::string& iPath);
void ClearTemporaryFile();

// Tests only: forget an earlier request.
void ResetStopRequest();

}  // namespace polycompar
