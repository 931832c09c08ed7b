#pragma once
// Ctrl-C and SIGTERM. The first signal only records a stop request: the
// distance operator's interrupt callback passes it on and the run ends
// cleanly with exit code 130. Work that cannot be interrupted (reading a
// mesh, sampling) is followed by a check. A second signal ends the process at
// once, after removing the output file being written, if any.

#include <functional>
#include <string>

namespace polycompar {

void InstallInterruptHandlers();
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

// The temporary file a second signal removes; one at a time.
void SetTemporaryFile(const std::string& iPath);
void ClearTemporaryFile();

// Tests only: forget an earlier request.
void ResetStopRequest();

}  // namespace polycompar
