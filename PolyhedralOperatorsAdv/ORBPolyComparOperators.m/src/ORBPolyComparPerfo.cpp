#include "ORBPolyComparPerfo.h"

#include "ORBPolyComparLog.h"
#include "SYSKERN.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>

namespace {

using TimersByName = std::map<std::string, ORBPolyComparPerfoTimer>;
using TimersByCategory = std::map<std::string, TimersByName>;
using MemoryRecords = std::map<std::string, ORBPolyComparPerfo::MemoryRecord>;
using ValueLists = std::map<std::string, std::map<std::string, std::vector<std::int32_t>>>;

constexpr int kReportPrecision = 4;
constexpr int kCsvPrecision = 6;
constexpr int kNameWidth = 18;
constexpr int kColumnWidth = 11;
constexpr int kHeaderWidth = 13;
constexpr int kCategoryWidth = 24;
constexpr int kCounterValueWidth = 18;
constexpr char kCsvSeparator[] = " , ";

// --------------------------------------------------------------------------
// Base file name

// A set but empty variable counts as set.
std::string EnvironmentOr(const char* iName, const char* iFallback)
{
    const char* value = ORBGetEnv(iName);
    return value ? value : iFallback;
}

std::string OutputFolder()
{
    if (const char* out = ORBGetEnv("WKB_TSR_OUT")) return out;
    return EnvironmentOr("VIZIVIDEZU", "e:/tmp");
}

std::string LocalTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    return std::string(stamp, length);
}

// The folder is not checked: a missing one only makes the dumps fail to
// open, which they tolerate.
std::string BaseFileName()
{
    const std::string separator = EnvironmentOr("WKB_TSR_SLASH", "/");
    const std::string folder = OutputFolder();
    const std::string stamp = LocalTimeStamp();
    const std::string test = EnvironmentOr("TSR_LOG_NAME", "CurrentTest");
    return folder + separator + "ORBPolyComparPerfoAutoSpy-" + test + "-" + stamp;
}

// --------------------------------------------------------------------------
// Shared pieces of the dumps

std::uint32_t ToMiB(std::uint64_t iBytes)
{
    return static_cast<std::uint32_t>(iBytes >> 20);
}

constexpr auto kAsStored = [](const auto& value) { return value; };

// Created or truncated; a file that cannot be opened is left in its failed
// state, so that everything written to it is dropped without a word.
std::ofstream OpenForWriting(const std::string& iPath)
{
    return std::ofstream(iPath, std::ios::out | std::ios::trunc);
}

// One "index , value" line per element, the index counting lines from 1.
template <class Values, class Projection>
void WriteIndexedCsv(const std::string& iPath, const Values& iValues, Projection iProjection)
{
    std::ofstream file = OpenForWriting(iPath);
    file.precision(kCsvPrecision);
    std::size_t index = 0;
    for (const auto& value : iValues) file << ++index << kCsvSeparator << iProjection(value) << '\n';
}

std::string SideFileName(const std::string& iBase, const std::string& iCategory, const std::string& iName)
{
    return iBase + "_" + iCategory + "_" + iName + ".csv";
}

void WriteRule(std::ostream& os)
{
    os << std::string(74, '-') << '\n';
}

void WriteStars(std::ostream& os)
{
    os << std::string(74, '*') << '\n';
}

void WriteCategoryBanner(std::ostream& os, const std::string& iCategory)
{
    os << "\n\n";
    WriteStars(os);
    os << std::setw(kCategoryWidth) << iCategory << '\n';
    WriteStars(os);
    os << '\n';
    WriteRule(os);
}

// "|" and a bar preceded by 19 spaces: the empty title cell of both headers.
void WriteHeaderStart(std::ostream& os)
{
    os << "|" << std::setw(20) << " |";
}

// --------------------------------------------------------------------------
// Sections of the text report

void WriteMemorySection(std::ostream& os, const MemoryRecords& iRecords, const std::string& iBase)
{
    os << "\n=============== MEMORY ======================\n";
    WriteRule(os);
    WriteHeaderStart(os);
    os << std::setw(kHeaderWidth) << " MaxMemUsed |" << std::setw(kHeaderWidth) << " CallNumOfMaxMem |"
       << std::setw(kHeaderWidth) << " TotalCall |" << '\n';
    WriteRule(os);
    for (const auto& [name, record] : iRecords) {
        os << "|" << std::setw(kNameWidth) << name << " |" << std::setw(kColumnWidth)
           << ToMiB(record.MaxMemUsed) << " |" << std::setw(kColumnWidth) << record.CallNumOfMaxMem << " |"
           << std::setw(kColumnWidth) << record.TotalCall << " |" << '\n';
        WriteRule(os);
        if (!record.MemoryLog.empty())
            WriteIndexedCsv(iBase + "_" + name + "_MemoryLog.csv", record.MemoryLog, ToMiB);
    }
}

void WriteTimerRows(std::ostream& os, const TimersByName& iTimers)
{
    WriteHeaderStart(os);
    os << std::setw(kHeaderWidth) << " NbCall |" << std::setw(kHeaderWidth) << " TotalTime |"
       << std::setw(kHeaderWidth) << " MaxTime |" << std::setw(kHeaderWidth) << " MinTime |\n";
    WriteRule(os);
    for (const auto& [name, timer] : iTimers) {
        os << "|" << std::setw(kNameWidth) << name << " |" << std::setw(kColumnWidth) << timer.GetNbCall()
           << " |" << std::setw(kColumnWidth) << timer.GetTotalTime() << " |" << std::setw(kColumnWidth)
           << timer.GetMaxTime() << " |" << std::setw(kColumnWidth) << timer.GetMinTime() << " |" << '\n';
        WriteRule(os);
    }
}

// Only positive modes get a file, though any non-zero mode logs.
void WriteTimerLogs(const std::string& iBase, const std::string& iCategory, const TimersByName& iTimers)
{
    for (const auto& [name, timer] : iTimers)
        if (timer.GetLogTimeMode() > 0)
            WriteIndexedCsv(SideFileName(iBase, iCategory, name), timer.GetLogTime(), kAsStored);
}

void WriteTimerSection(std::ostream& os, const TimersByCategory& iTimers, const std::string& iBase)
{
    os << "\n=============== TIMERS ======================\n";
    for (const auto& [category, timers] : iTimers) {
        WriteCategoryBanner(os, category);
        WriteTimerRows(os, timers);
        WriteTimerLogs(iBase, category, timers);
    }
}

// A banner each time the category changes, starting from the empty one.
template <class Counters>
void WriteCounterRows(std::ostream& os, const Counters& iCounters)
{
    std::string currentCategory;
    for (const auto& [key, value] : iCounters) {
        const auto& [category, name] = key;
        if (category != currentCategory) {
            WriteCategoryBanner(os, category);
            currentCategory = category;
        }
        os << "|" << std::setw(kNameWidth) << name << "|" << std::setw(kCounterValueWidth) << value << " |"
           << '\n';
        WriteRule(os);
    }
}

// A later value list replaces a timer log of the same category and name.
void WriteValueLists(const ValueLists& iLists, const std::string& iBase)
{
    for (const auto& [category, lists] : iLists)
        for (const auto& [name, values] : lists)
            WriteIndexedCsv(SideFileName(iBase, category, name), values, kAsStored);
}

// --------------------------------------------------------------------------
// Summary file

// "NA" for an entry that does not exist.
template <class Map, class Key, class Projection>
void WriteFoundOrNA(std::ostream& os, const Map& iMap, const Key& iKey, Projection iProjection)
{
    const auto entry = iMap.find(iKey);
    if (entry == iMap.end())
        os << "NA";
    else
        os << iProjection(entry->second);
}

void WriteTimerTotal(std::ostream& os, const TimersByCategory& iTimers, const std::string& iCategory,
                     const std::string& iName)
{
    const auto category = iTimers.find(iCategory);
    if (category == iTimers.end())
        os << "NA";
    else
        WriteFoundOrNA(os, category->second, iName,
                       [](const ORBPolyComparPerfoTimer& timer) { return timer.GetTotalTime(); });
}

// --------------------------------------------------------------------------
// Counters

// Truncates toward zero. A result beyond the int range saturates and NaN
// stores 0: the plain conversion would be undefined there.
std::int32_t TruncateToInt32(double iValue)
{
    if (std::isnan(iValue)) return 0;
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    if (iValue <= kLowest) return std::numeric_limits<std::int32_t>::min();
    if (iValue >= kHighest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(iValue);
}

}  // namespace

// --------------------------------------------------------------------------

ORBPolyComparPerfo::ORBPolyComparPerfo() : m_FileName(BaseFileName()) {}

ORBPolyComparPerfo::ORBPolyComparPerfo(const std::string& iName) : m_FileName(BaseFileName() + "-" + iName) {}

ORBPolyComparPerfo::ORBPolyComparPerfo(std::string&& iName) : m_FileName(BaseFileName() + "-" + iName) {}

ORBPolyComparPerfo::~ORBPolyComparPerfo()
{
    PolyComparLog::Plain(PolyComparLog::Cat("PerfSpy Result will be dump in Files :", m_FileName, "\n"));
    std::ofstream report = OpenForWriting(m_FileName + ".txt");
    DumpTimers(&report);
}

// The log-time mode counts only when the timer is created.
void ORBPolyComparPerfo::StartTimer(const std::string& iCategory, const std::string& iName, int iLogTimeMode)
{
    m_Timers[iCategory].try_emplace(iName, iLogTimeMode).first->second.Start();
}

// Creates the category when missing, never the timer.
void ORBPolyComparPerfo::StopTimer(const std::string& iCategory, const std::string& iName)
{
    TimersByName& timers = m_Timers[iCategory];
    const auto timer = timers.find(iName);
    if (timer != timers.end()) timer->second.Stop();
}

void ORBPolyComparPerfo::ResetAllTimers()
{
    m_Timers.clear();
}

void ORBPolyComparPerfo::AddCounterValue(const std::string& iCategory, const std::string& iName, int iValue)
{
    m_CounterValues[iCategory][iName].push_back(iValue);
}

// A new counter takes the value as it is; only an existing one calls the
// aggregator, and an empty aggregator then throws before anything changes.
void ORBPolyComparPerfo::UpdateCounterDouble(const std::string& iCategory, const std::string& iName,
                                             double iValue,
                                             std::function<double(const double&, const double&)> iAggregator)
{
    const auto [counter, created] = m_CountersDouble.try_emplace({iCategory, iName}, iValue);
    if (!created) counter->second = iAggregator(counter->second, iValue);
}

void ORBPolyComparPerfo::UpdateCounterInt(const std::string& iCategory, const std::string& iName, int iValue,
                                          std::function<double(const int&, const int&)> iAggregator)
{
    const auto [counter, created] = m_CountersInt.try_emplace({iCategory, iName}, iValue);
    if (!created) counter->second = TruncateToInt32(iAggregator(counter->second, iValue));
}

// Usage is not measured (GetUsedMem is 0), so the maximum and the call that
// reached it stay 0; only the call count and the log length carry news.
void ORBPolyComparPerfo::UpdateMaxMemUsed(const std::string& iName, int iLogMemory)
{
    MemoryRecord& record = m_MemoryRecords[iName];
    ++record.TotalCall;
    if (iLogMemory != 0) record.MemoryLog.push_back(GetUsedMem());
}

std::uint64_t ORBPolyComparPerfo::GetUsedMem()
{
    return 0;
}

// The precision stays at 4 on the caller's stream afterwards.
void ORBPolyComparPerfo::DumpTimers(std::ostream* iStream) const
{
    if (!iStream) return;
    std::ostream& os = *iStream;
    os << "\n=============== DIZ MINI MIPMIP ======================\n";
    os.precision(kReportPrecision);
    WriteMemorySection(os, m_MemoryRecords, m_FileName);
    WriteTimerSection(os, m_Timers, m_FileName);
    os << "\n=============== COUNTERS ======================\n";
    WriteCounterRows(os, m_CountersInt);
    WriteCounterRows(os, m_CountersDouble);
    WriteValueLists(m_CounterValues, m_FileName);
    os << '\n';
}

void ORBPolyComparPerfo::DumpResume(const std::vector<ResumeEntry>& iEntries) const
{
    if (iEntries.empty()) return;
    std::ofstream file = OpenForWriting(m_FileName + "_Resume.csv");
    file.precision(kCsvPrecision);

    const char* separator = "";
    for (const auto& [type, key] : iEntries) {
        file << separator << key[0] << "-" << key[1];
        separator = kCsvSeparator;
    }
    file << '\n';

    separator = "";
    for (const auto& [type, key] : iEntries) {
        file << separator;
        switch (type) {
            case TimerType:
                WriteTimerTotal(file, m_Timers, key[0], key[1]);
                break;
            case MemoryType:  // named by the first string alone
                WriteFoundOrNA(file, m_MemoryRecords, key[0],
                               [](const MemoryRecord& record) { return ToMiB(record.MaxMemUsed); });
                break;
            case CounterIntType:
                WriteFoundOrNA(file, m_CountersInt, std::pair(key[0], key[1]), kAsStored);
                break;
            case CounterDoubleType:
                WriteFoundOrNA(file, m_CountersDouble, std::pair(key[0], key[1]), kAsStored);
                break;
            default:
                file << "UnknownType";
        }
        separator = kCsvSeparator;
    }
    file << '\n';
}
