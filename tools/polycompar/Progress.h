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
    // Clears the bar's line.
    void Finish();

private:
    void Draw(int iPercent);

    bool m_Enabled;
    bool m_Active = false;
    std::string m_Label;
    std::atomic<int> m_Shown{-1};
    std::mutex m_DrawMutex;
};

// Shows the percentage on the bar and answers 1 (stop) once a stop was
// requested (by a signal, unless the caller says otherwise).
ORBPolyComparManyPointsToMeshDistanceOpe::InterruptCallback MakeInterruptCallback(
    ProgressBar& ioBar, StopQuery iStopRequested = StopRequested);

}  // namespace polycompar
