#pragma once
// The progress bar on stderr, drawn only when stderr is a terminal and the
// run is not quiet. Fed from the distance operator's interrupt callback,
// which may be called from several worker threads at once and with
// percentages out of order: the bar only moves forward.

#include "Interrupt.h"

#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace polycompar {

class ProgressBar {
public:
    explicit ProgressBar(bool iEnabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Stderr is a terminal and output is wanted.
    static bool ShouldShow(bool iQuiet);

    void Start(const std::string& iLabel);
    void Update(double iPercent);
    // For work that reports no progress (sampling): a block that sweeps the
    // bar and the seconds so far, redrawn by a thread of the bar's own until
    // Finish, so that a long run shows it is alive.
    void StartWithoutPercent(const std::string& iLabel);
    // Clears the bar's line.
    void Finish();

private:
    void Draw(int iPercent);
    void DrawSweep(int iTick, double iSeconds);

    bool m_Enabled;
    bool m_Active = false;
    std::string m_Label;
    std::atomic<int> m_Shown{-1};
    std::mutex m_DrawMutex;
    std::jthread m_Sweeper;
};

// Shows the percentage on the bar and answers 1 (stop) once a stop was
// requested (by a signal, unless the caller says otherwise).
ORBPolyComparManyPointsToMeshDistanceOpe::InterruptCallback MakeInterruptCallback(
    ProgressBar& ioBar, StopQuery iStopRequested = StopRequested);

}  // namespace polycompar
