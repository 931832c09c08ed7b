#pragma once

#include "ORBPolyComparExport.h"
#include "ORBPolyComparPerfoTimer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// The performance spy: named timers, counters, value lists and memory
// records, written to a text report and CSV files when the spy is destroyed.
// The base file name is fixed at construction from WKB_TSR_OUT (or
// VIZIVIDEZU), WKB_TSR_SLASH and TSR_LOG_NAME. One thread at a time.
class ORBPOLYCOMPAR_API ORBPolyComparPerfo {
public:
    enum LogType : int { TimerType = 0, MemoryType = 1, CounterIntType = 2, CounterDoubleType = 3 };
    using ResumeEntry = std::pair<LogType, std::array<std::string, 2>>;

    struct MemoryRecord {
        std::vector<std::uint64_t> MemoryLog;
        std::uint64_t MaxMemUsed = 0;
        std::int32_t TotalCall = 0;
        std::int32_t CallNumOfMaxMem = 0;
    };

    ORBPolyComparPerfo();
    explicit ORBPolyComparPerfo(const std::string& iName);
    explicit ORBPolyComparPerfo(std::string&& iName);
    ORBPolyComparPerfo(const ORBPolyComparPerfo&) = default;
    ORBPolyComparPerfo& operator=(const ORBPolyComparPerfo&) = default;
    ~ORBPolyComparPerfo();

    void StartTimer(const std::string& iCategory, const std::string& iName, int iLogTimeMode);
    void StopTimer(const std::string& iCategory, const std::string& iName);
    void ResetAllTimers();
    void AddCounterValue(const std::string& iCategory, const std::string& iName, int iValue);
    void UpdateCounterDouble(const std::string& iCategory, const std::string& iName, double iValue,
                             std::function<double(const double&, const double&)> iAggregator);
    void UpdateCounterInt(const std::string& iCategory, const std::string& iName, int iValue,
                          std::function<double(const int&, const int&)> iAggregator);
    void UpdateMaxMemUsed(const std::string& iName, int iLogMemory);
    // Always 0 in this library.
    static std::uint64_t GetUsedMem();

    // The text report on *iStream (nothing for null), and the CSV side files.
    void DumpTimers(std::ostream* iStream) const;
    // base + "_Resume.csv": titles and values of the requested entries.
    void DumpResume(const std::vector<ResumeEntry>& iEntries) const;

    const std::string& GetFileName() const { return m_FileName; }

private:
    std::string m_FileName;
    std::map<std::string, std::map<std::string, ORBPolyComparPerfoTimer>> m_Timers;
    std::map<std::string, MemoryRecord> m_MemoryRecords;
    std::map<std::pair<std::string, std::string>, double> m_CountersDouble;
    std::map<std::pair<std::string, std::string>, std::int32_t> m_CountersInt;
    std::map<std::string, std::map<std::string, std::vector<std::int32_t>>> m_CounterValues;
};
