#pragma once

#include "ORBPolyComparExport.h"

#include <cstdint>
#include <vector>

// Measures one named piece of work over many runs: each Stop adds one call
// whose duration runs from the last Start (or from construction). Durations
// are single-precision seconds. One thread at a time.
class ORBPOLYCOMPAR_API ORBPolyComparPerfoTimer {
public:
    // iLogTimeMode != 0: every duration is also kept, in call order.
    explicit ORBPolyComparPerfoTimer(int iLogTimeMode = 0);
    ORBPolyComparPerfoTimer(const ORBPolyComparPerfoTimer&) = default;
    ORBPolyComparPerfoTimer& operator=(const ORBPolyComparPerfoTimer&) = default;
    virtual ~ORBPolyComparPerfoTimer();

    void Start();
    void Stop();

    const std::vector<float>& GetLogTime() const { return m_LogTime; }
    int GetLogTimeMode() const { return m_LogTimeMode; }
    float GetMaxTime() const { return m_MaxTime; }
    float GetMinTime() const { return m_MinTime; }
    float GetTotalTime() const { return m_TotalTime; }
    int GetNbCall() const { return m_NbCall; }

private:
    std::vector<float> m_LogTime;
    std::int64_t m_StartTime;
    float m_MinTime = 8.64e7f;
    float m_MaxTime = 0.0f;
    float m_TotalTime = 0.0f;
    int m_NbCall = 0;
    int m_LogTimeMode;
};
