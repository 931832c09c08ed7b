#include "ORBPolyComparPerfoTimer.h"

#include "ORBPolyComparClock.h"

ORBPolyComparPerfoTimer::ORBPolyComparPerfoTimer(int iLogTimeMode)
    : m_StartTime(PolyComparClock::NowNanoseconds()), m_LogTimeMode(iLogTimeMode)
{
}

ORBPolyComparPerfoTimer::~ORBPolyComparPerfoTimer() = default;

void ORBPolyComparPerfoTimer::Start()
{
    m_StartTime = PolyComparClock::NowNanoseconds();
}

// The start stamp is left as it is: several Stops after one Start each
// measure from that same Start.
void ORBPolyComparPerfoTimer::Stop()
{
    ++m_NbCall;
    const float seconds = PolyComparClock::SecondsSince(m_StartTime);
    if (m_MinTime > seconds) m_MinTime = seconds;
    // Strict: an equal duration keeps the earlier maximum.
    if (seconds > m_MaxTime) m_MaxTime = seconds;
    m_TotalTime = seconds + m_TotalTime;
    if (m_LogTimeMode != 0) m_LogTime.push_back(seconds);
}
