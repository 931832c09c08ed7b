// The spy's registry through its dumps: every expected file below is written
// out by hand from the report layout, and whole files are compared.

#include "ORBMathStream.h"
#include "ORBPolyComparPerfo.h"
#include "ORBPolyComparPerfoTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>  // setenv, unsetenv, mkdtemp
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using LogType = ORBPolyComparPerfo::LogType;

// --------------------------------------------------------------------------
// Layout pieces, spelled out

const std::string kRule = std::string(74, '-') + "\n";
const std::string kStars = std::string(74, '*') + "\n";
const std::string kTitle = "\n=============== DIZ MINI MIPMIP ======================\n";
const std::string kMemoryTitle = "\n=============== MEMORY ======================\n";
const std::string kMemoryHeader = "|                   | MaxMemUsed | CallNumOfMaxMem |  TotalCall |\n";
const std::string kTimersTitle = "\n=============== TIMERS ======================\n";
const std::string kTimerHeader = "|                   |     NbCall |  TotalTime |    MaxTime |   MinTime |\n";
const std::string kCountersTitle = "\n=============== COUNTERS ======================\n";
// End of the row of a timer that was started but not stopped. Calls, total and longest time stay
// 0, while the shortest time still shows its initial value because no Stop has lowered it.
const std::string kNeverStopped = " |          0 |          0 |          0 |   8.64e+07 |\n";

// Two empty lines, the (already padded) category between star lines, an
// empty line and a rule.
std::string Banner(const std::string& paddedCategory)
{
    // The caller pads the category, right-aligned on 24 columns, so "c" comes as 23 spaces and the
    // letter. A longer category is passed as it is, because the report does not cut it.
    return "\n\n" + kStars + paddedCategory + "\n" + kStars + "\n" + kRule;
}

// The memory header is printed even without entries, whereas the timer header belongs to a
// category and is absent here. The lone line end closes the report.
const std::string kEmptyReport =
    kTitle + kMemoryTitle + kRule + kMemoryHeader + kRule + kTimersTitle + kCountersTitle + "\n";

double Sum(const double& stored, const double& given)
{
    return stored + given;
}
// Takes ints but returns double, as the int counters' aggregator does. The addition itself is done
// in int, so test values must stay small enough not to overflow it.
double SumInt(const int& stored, const int& given)
{
    return stored + given;
}

// --------------------------------------------------------------------------
// Environment and folders

constexpr const char* kSpyVariables[] = {"WKB_TSR_SLASH", "WKB_TSR_OUT", "VIZIVIDEZU", "TSR_LOG_NAME"};

// An absent value removes the variable and an empty string sets it to empty. The two must stay
// distinct, since the spy treats an empty folder as set and an unset one as a reason to fall back.
void SetVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Puts the spy's variables back as they were.
class ScopedEnvironment {
public:
    ScopedEnvironment()
    {
        for (const char* name : kSpyVariables) {
            const char* value = std::getenv(name);
            // The text is copied because the pointer from getenv may become invalid once a test
            // calls setenv. A variable that was not set is saved as nullopt, so that the
            // destructor unsets it again instead of leaving it empty.
            m_Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_Saved) SetVariable(name, value);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_Saved;
};

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "polycompar-spy-XXXXXX").string();
        // mkdtemp overwrites the six X in place with a unique ending and creates the folder, hence
        // the writable buffer. Throwing stops the test before anything is written elsewhere.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    ~TempDir() { fs::remove_all(m_Path); }
    const fs::path& Path() const { return m_Path; }

private:
    fs::path m_Path;
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // The marker keeps an absent file apart from an empty one, which returns "". Tests that expect
    // "" therefore also prove that the file was created.
    if (!file) return "<no file>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Current local time in the layout that ends the spy's base name. It resolves seconds only, so two
// calls in a row can differ when a second ends between them.
std::string LocalStampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    return stamp;
}

// Destroys the spy with the console captured; returns what it printed.
std::string Destroy(std::unique_ptr<ORBPolyComparPerfo>& spy)
{
    // The capture has to start before the reset, because the spy prints and writes its files while
    // it is destroyed. The pointer is null afterwards, which is how TearDown knows that nothing is
    // left to do.
    ORBKRNOutputCapture capture;
    spy.reset();
    return capture.Text();
}

// A spy writing into its own temporary folder under the test name
// "SpyTest"; its files are read back by suffix of the base name.
class SpyDumps : public testing::Test {
protected:
    void SetUp() override
    {
        // The variables are set before the spy is built because its base name is fixed at
        // construction. VIZIVIDEZU is unset so that a value from the developer's shell plays no
        // part.
        SetVariable("WKB_TSR_OUT", m_Dir.Path().string());
        SetVariable("WKB_TSR_SLASH", "/");
        SetVariable("TSR_LOG_NAME", "SpyTest");
        SetVariable("VIZIVIDEZU", std::nullopt);
        m_Spy = std::make_unique<ORBPolyComparPerfo>();
        m_Base = m_Spy->GetFileName();
    }
    void TearDown() override
    {
        // A test that did not destroy its spy gets it destroyed here, with the console captured
        // and while the temporary folder still exists.
        if (m_Spy) Destroy(m_Spy);
    }

    ORBPolyComparPerfo& Spy() { return *m_Spy; }
    std::string DestroySpy() { return Destroy(m_Spy); }
    std::string Read(const std::string& suffix) const { return ReadWhole(m_Base + suffix); }

    // Names in the folder, sorted, with the base name shown as "B".
    std::vector<std::string> Files() const
    {
        const std::string baseName = fs::path(m_Base).filename().string();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Dir.Path())) {
            std::string name = entry.path().filename().string();
            // The base name carries a time stamp that changes from run to run. Replacing it with
            // "B" lets tests compare fixed names, such as "B_Resume.csv". Names that do not start
            // with it are kept whole, so a stray file shows up in the comparison.
            if (name.rfind(baseName, 0) == 0) name = "B" + name.substr(baseName.size());
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The summary value of one entry (the second line without its end).
    std::string ResumeValue(LogType type, const std::string& category, const std::string& name)
    {
        // This call leaves a _Resume.csv in the folder, so a test that lists the files after using
        // ResumeValue must expect it too.
        Spy().DumpResume({{type, {category, name}}});
        const std::string text = Read("_Resume.csv");
        const std::size_t firstEnd = text.find('\n');
        // The search for a line end comes first: it fails on an empty text, so back() is not
        // reached there. It also rejects the "<no file>" marker.
        if (firstEnd == std::string::npos || text.back() != '\n') return "<bad file: " + text + ">";
        // With "c-n\n7\n" the first line end is at 3 and the size is 6, so one character is taken
        // from position 4: "7".
        return text.substr(firstEnd + 1, text.size() - firstEnd - 2);
    }

    ScopedEnvironment m_Environment;  // first in, last out: restored after the folder is gone
    TempDir m_Dir;
    // Declared after the folder, so it is destroyed before it: a spy still alive at that point can
    // write its files.
    std::unique_ptr<ORBPolyComparPerfo> m_Spy;
    std::string m_Base;
};

// --------------------------------------------------------------------------
// Whole reports

TEST_F(SpyDumps, UntouchedSpyWritesTheSkeletonReportOnly)
{
    EXPECT_EQ(DestroySpy(), "PerfSpy Result will be dump in Files :" + m_Base + "\n");
    EXPECT_EQ(Read(".txt"), kEmptyReport);
    // Without entries only the text report appears: no side file and no summary.
    EXPECT_EQ(Files(), std::vector<std::string>{"B.txt"});
}

TEST_F(SpyDumps, ReportListsEverySectionInKeyOrder)
{
    ORBPolyComparPerfo& spy = Spy();
    // Mode 0 adds to the call count but writes no log, while mode 1, used for "Mesh", also gives
    // one CSV line per call.
    for (int i = 0; i < 3; ++i) spy.UpdateMaxMemUsed("Alloc", 0);
    spy.UpdateMaxMemUsed("Mesh", 1);
    spy.UpdateMaxMemUsed("Mesh", 1);

    spy.StartTimer("Distance", "Search", 0);
    spy.StartTimer("Distance", "Logged", 1);
    spy.StartTimer("Distance", "Silent", -1);
    spy.StartTimer("Distance", "AStageNameLongerThan18", 0);
    // Stopping a timer in an unknown category creates the category but no timer. The report then
    // shows its banner and header with no row below.
    spy.StopTimer("Empty category", "Nothing");

    // Names are added out of order on purpose. The report sorts them by unsigned byte value, so
    // "B" comes before "a", "ab" before "b", and the two bytes of the accented letter come last.
    spy.UpdateCounterInt("Counts", "b", 1, SumInt);
    // Padding counts bytes, not visible letters: this two-byte name gets 16 spaces in the expected
    // row, where "B" gets 17.
    spy.UpdateCounterInt("Counts", "\xC3\xA9", 5, SumInt);
    spy.UpdateCounterInt("Counts", "ab", 3, SumInt);
    spy.UpdateCounterInt("Counts", "B", 0, SumInt);
    spy.UpdateCounterInt("Counts", "a", 2, SumInt);
    spy.UpdateCounterInt("ACategoryNameLongerThan24Chars", "x", -7, SumInt);
    spy.UpdateCounterInt("", "Loose", 5, SumInt);

    // The report prints doubles with 4 significant digits: 0.01234567 becomes 0.01235 and 123456
    // becomes 1.235e+05, while 2.5 gets no trailing zeros.
    spy.UpdateCounterDouble("Counts", "small", 0.01234567, Sum);
    spy.UpdateCounterDouble("Counts", "big", 123456.0, Sum);
    spy.UpdateCounterDouble("Counts", "exact", 2.5, Sum);
    spy.UpdateCounterDouble("", "Free", -1.0 / 3.0, Sum);

    // Value lists go to their own CSV files only, so "Sizes" does not occur in the expected
    // report. Each value is kept as given, one line per call, without summing.
    spy.AddCounterValue("Sizes", "Voxels", 10);
    spy.AddCounterValue("Sizes", "Voxels", -3);
    spy.AddCounterValue("Sizes", "Empty", 0);

    DestroySpy();

    // One report line per source line.
    // clang-format off
    const std::string expected =
        kTitle + kMemoryTitle + kRule + kMemoryHeader + kRule +
        "|             Alloc |          0 |          0 |          3 |\n" + kRule +
        "|              Mesh |          0 |          0 |          2 |\n" + kRule +
        kTimersTitle +
        Banner("                Distance") + kTimerHeader + kRule +
        "|AStageNameLongerThan18" + kNeverStopped + kRule +
        "|            Logged" + kNeverStopped + kRule +
        "|            Search" + kNeverStopped + kRule +
        "|            Silent" + kNeverStopped + kRule +
        Banner("          Empty category") + kTimerHeader + kRule +
        kCountersTitle +
        // The empty category is current at the start: no banner.
        "|             Loose|                 5 |\n" + kRule +
        Banner("ACategoryNameLongerThan24Chars") +
        "|                 x|                -7 |\n" + kRule +
        Banner("                  Counts") +
        "|                 B|                 0 |\n" + kRule +
        "|                 a|                 2 |\n" + kRule +
        "|                ab|                 3 |\n" + kRule +
        "|                 b|                 1 |\n" + kRule +
        "|                \xC3\xA9|                 5 |\n" + kRule +
        // The double counters start from the empty category again.
        "|              Free|           -0.3333 |\n" + kRule +
        Banner("                  Counts") +
        "|               big|         1.235e+05 |\n" + kRule +
        "|             exact|               2.5 |\n" + kRule +
        "|             small|           0.01235 |\n" + kRule +
        "\n";
    // clang-format on
    EXPECT_EQ(Read(".txt"), expected);

    EXPECT_EQ(Read("_Mesh_MemoryLog.csv"), "1 , 0\n2 , 0\n");
    EXPECT_EQ(Read("_Distance_Logged.csv"), "");  // log mode 1, never stopped
    EXPECT_EQ(Read("_Sizes_Voxels.csv"), "1 , 10\n2 , -3\n");
    EXPECT_EQ(Read("_Sizes_Empty.csv"), "1 , 0\n");
    // Of the four "Distance" timers only the one with mode 1 has a file: modes 0 and -1 give none.
    // "Alloc", with mode 0, has no memory log either.
    EXPECT_EQ(Files(), (std::vector<std::string>{"B.txt", "B_Distance_Logged.csv", "B_Mesh_MemoryLog.csv",
                                                 "B_Sizes_Empty.csv", "B_Sizes_Voxels.csv"}));
}

TEST_F(SpyDumps, ResetKeepsEverythingButTimersAndStopRecreatesAnEmptyCategory)
{
    ORBPolyComparPerfo& spy = Spy();
    spy.StartTimer("c", "n", 1);
    spy.StartTimer("d", "m", 0);
    spy.UpdateMaxMemUsed("Peak", 0);
    spy.UpdateCounterInt("k", "count", 4, SumInt);
    spy.AddCounterValue("c", "list", 9);
    // Both timer categories go, with their timers. The Stop that follows brings back "c" without a
    // timer, so the report shows an empty "c" and no "d". The log of "n" is not written because
    // its timer, which held the log mode, no longer exists.
    spy.ResetAllTimers();
    spy.StopTimer("c", "n");
    DestroySpy();

    EXPECT_EQ(Read(".txt"), kTitle + kMemoryTitle + kRule + kMemoryHeader + kRule +
                                "|              Peak |          0 |          0 |          1 |\n" + kRule +
                                kTimersTitle + Banner("                       c") + kTimerHeader + kRule +
                                kCountersTitle + Banner("                       k") +
                                "|             count|                 4 |\n" + kRule + "\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"B.txt", "B_c_list.csv"}));
}

// Times vary from run to run: the rows are checked for their layout, their
// counts and the order of their times.
std::vector<std::string> ColumnsOfRow(const std::string& report, const std::string& paddedName)
{
    // The leading line end ties the match to the start of a row, so the name cannot match in the
    // middle of a line. Names fill 18 columns and are followed by a space and a bar.
    const std::string start = "\n|" + paddedName + " |";
    std::size_t at = report.find(start);
    if (at == std::string::npos) return {};
    at += start.size();
    std::vector<std::string> columns;
    // Each column is 11 characters wide and closed by a space and a bar, which makes the stride
    // 13. A wrong separator, or anything but a line end after the fourth column, gives an empty
    // vector, so callers check the size or use at().
    for (int column = 0; column < 4; ++column, at += 13) {
        if (report.compare(at + 11, 2, " |") != 0) return {};
        columns.push_back(report.substr(at, 11));
    }
    return report.compare(at, 1, "\n") == 0 ? columns : std::vector<std::string>{};
}

// The values of a CSV side file whose lines must read "index , value".
std::vector<std::string> CsvValues(const std::string& text)
{
    std::vector<std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Indices start at 1 and follow the number of values read so far, so a gap or a repeated
        // index is reported.
        const std::string index = std::to_string(values.size() + 1) + " , ";
        EXPECT_EQ(line.rfind(index, 0), 0u) << line;
        // The min keeps the start within the line, since substr throws when asked to start past
        // the end. A line that is too short has already failed the check above and adds an empty
        // value.
        values.push_back(line.substr(std::min(index.size(), line.size())));
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return values;
}

// A right-aligned number with at most `digits` significant digits.
double ParseNumber(const std::string& padded, int digits)
{
    const std::size_t start = padded.find_first_not_of(' ');
    // A blank column gives NaN. Each ordered comparison with NaN is false, so the caller's checks
    // fail instead of passing on a made-up zero.
    if (start == std::string::npos) return std::nan("");
    const std::string text = padded.substr(start);
    const double value = std::stod(text);
    char shortest[32];
    // Printing the parsed value again with the given precision must reproduce the text. With 4
    // digits "0.01235" passes, while "0.012346" comes back as "0.01235" and is reported.
    std::snprintf(shortest, sizeof shortest, "%.*g", digits, value);
    EXPECT_EQ(text, shortest) << "not a " << digits << "-digit number";
    return value;
}

TEST_F(SpyDumps, StoppedTimerRowsCountCallsAndOrderTheirTimes)
{
    ORBPolyComparPerfo& spy = Spy();
    spy.StartTimer("Run", "Step", 1);
    spy.StopTimer("Run", "Step");
    spy.StopTimer("Run", "Step");
    spy.StopTimer("Run", "Unknown");  // no such timer: nothing counted
    DestroySpy();

    const std::string report = Read(".txt");
    const std::vector<std::string> columns = ColumnsOfRow(report, "              Step");
    ASSERT_EQ(columns.size(), 4u) << report;
    EXPECT_EQ(columns[0], "          2");
    // Rounding to 4 digits can make two times equal but cannot swap their order, so the
    // comparisons also hold for the printed values.
    const double total = ParseNumber(columns[1], 4);
    const double longest = ParseNumber(columns[2], 4);
    const double shortest = ParseNumber(columns[3], 4);
    EXPECT_GE(total, longest);
    EXPECT_GE(longest, shortest);
    EXPECT_GE(shortest, 0.0);
    EXPECT_EQ(report.find("Unknown"), std::string::npos);

    const std::vector<std::string> log = CsvValues(Read("_Run_Step.csv"));
    ASSERT_EQ(log.size(), 2u);
    const double first = ParseNumber(log[0], 6);
    const double second = ParseNumber(log[1], 6);
    EXPECT_GE(second, first);  // the second Stop still runs from the one Start
}

TEST_F(SpyDumps, RestartingATimerKeepsOneTimerItsModeAndTheLaterStart)
{
    ORBPolyComparPerfo& spy = Spy();
    spy.StartTimer("c", "n", 0);
    ORBPolyComparPerfoTimer wait;
    do {
        // Each Stop measures from the timer's single start, so the longest time grows until it
        // reaches the limit. This puts a known gap between the two starts of the spy's timer.
        wait.Stop();
    } while (wait.GetMaxTime() < 0.002f);
    // The probe starts before the second StartTimer and stops after the spy's Stop, so it encloses
    // the interval that should be counted. If the spy had kept the first start, its total would
    // also hold the wait and exceed the probe's.
    ORBPolyComparPerfoTimer probe;
    spy.StartTimer("c", "n", 1);
    spy.StopTimer("c", "n");
    probe.Stop();

    // Printed with 6 digits, the total may round up by half a unit.
    const double total = std::stod(ResumeValue(ORBPolyComparPerfo::TimerType, "c", "n"));
    // Half a unit in the sixth digit is at most 5e-6 of the value, as for 1.00000, so a margin of
    // 1e-5 covers the rounding.
    EXPECT_LE(total, probe.GetTotalTime() * (1 + 1e-5));
    DestroySpy();
    const std::string report = Read(".txt");
    EXPECT_EQ(ColumnsOfRow(report, "                 n").at(0), "          1");
    EXPECT_EQ(Files(), (std::vector<std::string>{"B.txt", "B_Resume.csv"}));  // mode 0 kept: no log
}

TEST_F(SpyDumps, ValueListReplacesTheTimerLogOfTheSameName)
{
    ORBPolyComparPerfo& spy = Spy();
    spy.StartTimer("Shared", "Name", 1);
    spy.StopTimer("Shared", "Name");
    // The list and the timer log share the name _Shared_Name.csv. Only the list's line is left, so
    // the list is written last and replaces the file instead of adding to it.
    spy.AddCounterValue("Shared", "Name", 42);
    DestroySpy();
    EXPECT_EQ(Read("_Shared_Name.csv"), "1 , 42\n");
}

// A memory log, a timer log (any positive mode gets one) and a value list.
void FillOneOfEachSideFile(ORBPolyComparPerfo& spy)
{
    // The timer is left running, so its log is created without lines and its report row is the
    // same at each dump. Tests can then compare whole reports without depending on measured times.
    spy.StartTimer("T", "logged", 2);
    spy.UpdateMaxMemUsed("Mem", 1);
    spy.AddCounterValue("V", "list", 7);
}

TEST_F(SpyDumps, HostDumpMatchesTheReportAndRewritesTheSideFiles)
{
    ORBPolyComparPerfo& spy = Spy();
    FillOneOfEachSideFile(spy);
    spy.UpdateCounterDouble("D", "third", 1.0 / 3.0, Sum);

    std::ostringstream host;
    // A precision other than the report's shows that DumpTimers sets its own: it is 4 after the
    // call, and the caller's 9 is not restored.
    host.precision(9);
    spy.DumpTimers(&host);
    EXPECT_EQ(host.precision(), 4);
    // The report itself goes to the given stream, so the folder holds the side files but no
    // "B.txt".
    const std::vector<std::string> written = {"B_Mem_MemoryLog.csv", "B_T_logged.csv", "B_V_list.csv"};
    EXPECT_EQ(Files(), written);
    const std::string memoryLog = Read("_Mem_MemoryLog.csv");
    const std::string valueList = Read("_V_list.csv");
    // The side files are removed so that the reads after DestroySpy can only succeed if the
    // destructor wrote them again.
    for (const auto& entry : fs::directory_iterator(m_Dir.Path())) fs::remove(entry.path());

    DestroySpy();
    EXPECT_EQ(Read(".txt"), host.str());
    EXPECT_NE(host.str().find("|             third|            0.3333 |\n"), std::string::npos);
    EXPECT_EQ(Read("_Mem_MemoryLog.csv"), memoryLog);
    EXPECT_EQ(Read("_V_list.csv"), valueList);
    EXPECT_EQ(Read("_T_logged.csv"), "");
}

TEST_F(SpyDumps, NullStreamWritesNothingAtAll)
{
    FillOneOfEachSideFile(Spy());
    Spy().DumpTimers(nullptr);
    // Checked before TearDown, whose destruction of the spy does write files. The null stream
    // suppresses the side files as well as the report.
    EXPECT_TRUE(Files().empty());
}

TEST_F(SpyDumps, MissingFolderIsSkippedSilently)
{
    const std::string missing = (m_Dir.Path() / "missing").string();
    SetVariable("WKB_TSR_OUT", missing);
    // A second spy is needed because the fixture's own took its folder in SetUp, before the
    // variable changed.
    auto spy = std::make_unique<ORBPolyComparPerfo>();
    FillOneOfEachSideFile(*spy);
    spy->DumpResume({{ORBPolyComparPerfo::CounterIntType, {"a", "b"}}});
    const std::string base = spy->GetFileName();
    ASSERT_EQ(base.rfind(missing + "/", 0), 0u);
    EXPECT_EQ(Destroy(spy), "PerfSpy Result will be dump in Files :" + base + "\n");
    // The listing would also show a subfolder, so this proves both that nothing was written beside
    // the target and that the folder "missing" was not created.
    EXPECT_TRUE(Files().empty());
}

// --------------------------------------------------------------------------
// Summary file

TEST_F(SpyDumps, ResumeListsChosenEntriesWithNAForMissingOnes)
{
    ORBPolyComparPerfo& spy = Spy();
    spy.StartTimer("Run", "Idle", 0);
    spy.UpdateMaxMemUsed("Mesh", 1);
    spy.UpdateCounterInt("Counts", "sum", 7, SumInt);
    spy.UpdateCounterDouble("Counts", "small", 0.01234567, Sum);
    spy.UpdateCounterDouble("Counts", "big", 1234567.0, Sum);

    // The first line joins the two strings of each request with a dash, and the second gives the
    // values in the same order. Numbers have 6 significant digits here, against 4 in the report,
    // so 1234567 reads 1.23457e+06. Int and double counters are looked up apart, so "small" is NA
    // as an int.
    spy.DumpResume({
        {ORBPolyComparPerfo::TimerType, {"Run", "Idle"}},
        {ORBPolyComparPerfo::TimerType, {"Run", "Missing"}},  // category exists, name does not
        {ORBPolyComparPerfo::TimerType, {"Nowhere", "Idle"}},
        {ORBPolyComparPerfo::MemoryType, {"Mesh", "ignored"}},  // named by its first string
        {ORBPolyComparPerfo::MemoryType, {"Absent", ""}},
        {ORBPolyComparPerfo::CounterIntType, {"Counts", "sum"}},
        {ORBPolyComparPerfo::CounterIntType, {"Counts", "small"}},  // a double counter's name
        {ORBPolyComparPerfo::CounterDoubleType, {"Counts", "small"}},
        {ORBPolyComparPerfo::CounterDoubleType, {"Counts", "big"}},
        {static_cast<LogType>(9), {"Counts", "sum"}},
    });
    EXPECT_EQ(Read("_Resume.csv"),
              "Run-Idle , Run-Missing , Nowhere-Idle , Mesh-ignored , Absent- , Counts-sum , Counts-small , "
              "Counts-small , Counts-big , Counts-sum\n"
              "0 , NA , NA , 0 , NA , 7 , NA , 0.0123457 , 1.23457e+06 , UnknownType\n");

    // A second summary replaces the first, so the file holds one pair of lines however often it is
    // dumped.
    spy.DumpResume({{ORBPolyComparPerfo::CounterIntType, {"Counts", "sum"}}});
    EXPECT_EQ(Read("_Resume.csv"), "Counts-sum\n7\n");
}

TEST_F(SpyDumps, EmptyResumeRequestCreatesNoFile)
{
    Spy().UpdateCounterInt("Counts", "sum", 7, SumInt);
    Spy().DumpResume({});
    EXPECT_TRUE(Files().empty());
}

// --------------------------------------------------------------------------
// Counters

TEST_F(SpyDumps, IntCounterAggregatesFromTheSecondCall)
{
    int aggregatorCalls = 0;
    const auto countingSum = [&](const int& stored, const int& given) {
        ++aggregatorCalls;
        return double(stored + given);
    };
    // The first call only stores its value, so the aggregator is not called until the counter
    // exists: 3 is stored, then 3 + 4 gives 7.
    Spy().UpdateCounterInt("c", "sum", 3, countingSum);
    EXPECT_EQ(aggregatorCalls, 0);
    Spy().UpdateCounterInt("c", "sum", 4, countingSum);
    EXPECT_EQ(aggregatorCalls, 1);
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterIntType, "c", "sum"), "7");

    // Stored first, given second.
    const auto minus = [](const int& stored, const int& given) { return double(stored - given); };
    // Subtraction reveals the order of the arguments: 10 then 3 gives 7, whereas swapped arguments
    // would give -7.
    Spy().UpdateCounterInt("c", "diff", 10, minus);
    Spy().UpdateCounterInt("c", "diff", 3, minus);
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterIntType, "c", "diff"), "7");
}

struct TruncationCase {
    double aggregated;
    const char* stored;
};

TEST_F(SpyDumps, IntCounterTruncatesTheAggregateTowardZero)
{
    // Truncation turns -2.9 into -2, where rounding down would give -3. In C++, converting a
    // double outside the int range is undefined, so the last four results depend on the spy
    // testing the value before it converts.
    const TruncationCase cases[] = {
        {2.9, "2"},
        {-2.9, "-2"},
        {2147483647.0, "2147483647"},
        {-2147483648.0, "-2147483648"},
        // Beyond the int range the counter saturates; NaN stores 0.
        {1e12, "2147483647"},
        {-1e12, "-2147483648"},
        {std::numeric_limits<double>::infinity(), "2147483647"},
        {std::nan(""), "0"},
    };
    int index = 0;
    for (const TruncationCase& c : cases) {
        SCOPED_TRACE(c.aggregated);
        // A new name for each case gives a fresh counter, so no case starts from the value that an
        // earlier one stored.
        const std::string name = std::to_string(++index);
        // Creates the counter. An empty aggregator is accepted here because the first call does
        // not use it; the second call then returns the case's value whatever its arguments are.
        Spy().UpdateCounterInt("c", name, 1, nullptr);
        Spy().UpdateCounterInt("c", name, 1, [&](const int&, const int&) { return c.aggregated; });
        EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterIntType, "c", name), c.stored);
    }
}

TEST_F(SpyDumps, DoubleCounterAggregatesFromTheSecondCall)
{
    // These values are exact in binary and short in decimal, so the sums 0.75 and 0.875 can be
    // compared as text without any rounding.
    Spy().UpdateCounterDouble("c", "sum", 0.5, Sum);
    Spy().UpdateCounterDouble("c", "sum", 0.25, Sum);
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterDoubleType, "c", "sum"), "0.75");

    const auto minus = [](const double& stored, const double& given) { return stored - given; };
    Spy().UpdateCounterDouble("c", "diff", 1.0, minus);
    Spy().UpdateCounterDouble("c", "diff", 0.125, minus);
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterDoubleType, "c", "diff"), "0.875");
}

TEST_F(SpyDumps, EmptyAggregatorThrowsOnlyOnAnExistingCounter)
{
    EXPECT_NO_THROW(Spy().UpdateCounterInt("c", "i", 3, nullptr));
    EXPECT_NO_THROW(Spy().UpdateCounterDouble("c", "d", 1.5, nullptr));
    EXPECT_THROW(Spy().UpdateCounterInt("c", "i", 4, nullptr), std::bad_function_call);
    EXPECT_THROW(Spy().UpdateCounterDouble("c", "d", 2.5, nullptr), std::bad_function_call);
    // The exception leaves the counters as they were: the values 4 and 2.5 given in the failed
    // calls are not stored.
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterIntType, "c", "i"), "3");
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterDoubleType, "c", "d"), "1.5");
}

// --------------------------------------------------------------------------
// Copies and shared names

TEST_F(SpyDumps, CopiesDumpToTheSameFilesWithTheirOwnEntries)
{
    Spy().UpdateCounterInt("c", "n", 1, SumInt);
    // The copy takes the count 1 and the base name, then goes its own way: 1 + 5 gives 6 in the
    // copy while the original keeps 1. Both write the same report file, so each read must directly
    // follow the destruction that it checks.
    auto copy = std::make_unique<ORBPolyComparPerfo>(Spy());
    EXPECT_EQ(copy->GetFileName(), m_Base);
    copy->UpdateCounterInt("c", "n", 5, SumInt);

    const std::string banner = kCountersTitle + Banner("                       c");
    const std::string frame = kTitle + kMemoryTitle + kRule + kMemoryHeader + kRule + kTimersTitle;
    Destroy(copy);
    EXPECT_EQ(Read(".txt"), frame + banner + "|                 n|                 6 |\n" + kRule + "\n");

    // Built under another name to show that assignment replaces the base name along with the
    // entries.
    auto assigned = std::make_unique<ORBPolyComparPerfo>("other");
    *assigned = Spy();
    EXPECT_EQ(assigned->GetFileName(), m_Base);
    EXPECT_EQ(ResumeValue(ORBPolyComparPerfo::CounterIntType, "c", "n"), "1");
    Destroy(assigned);

    DestroySpy();
    EXPECT_EQ(Read(".txt"), frame + banner + "|                 n|                 1 |\n" + kRule + "\n");
}

TEST_F(SpyDumps, SpiesOfOneSecondShareTheirFilesAndTheLastDestroyedWins)
{
    std::unique_ptr<ORBPolyComparPerfo> first, second;
    // Retried if a second boundary fell between the two; the spies of a
    // failed attempt report on the console when they are replaced.
    {
        ORBKRNOutputCapture quiet;
        for (int attempt = 0; attempt < 5; ++attempt) {
            first = std::make_unique<ORBPolyComparPerfo>();
            second = std::make_unique<ORBPolyComparPerfo>();
            if (first->GetFileName() == second->GetFileName()) break;
        }
    }
    // The test makes sense only when both names are equal, so it stops here if none of the
    // attempts fell within one second.
    ASSERT_EQ(first->GetFileName(), second->GetFileName());
    const std::string base = first->GetFileName();
    first->UpdateCounterInt("c", "n", 1, SumInt);
    Destroy(first);
    EXPECT_NE(ReadWhole(base + ".txt"), kEmptyReport);
    Destroy(second);
    // The second spy has no entries, so its skeleton report shows that the first one's counter was
    // overwritten and not merged.
    EXPECT_EQ(ReadWhole(base + ".txt"), kEmptyReport);
}

// --------------------------------------------------------------------------
// Base file name from the environment

struct FileNameCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must be unique in the table.
    const char* label;
    // Values for WKB_TSR_SLASH, WKB_TSR_OUT, VIZIVIDEZU and TSR_LOG_NAME, in this order. An absent
    // value leaves the variable unset, which differs from an empty one.
    std::optional<std::string> slash, out, viz, test;
    std::string folderAndSeparator;  // "%T" stands for the temporary folder
    std::string testName;
};

class SpyFileName : public testing::TestWithParam<FileNameCase> {
protected:
    // Relative names land in the temporary folder, never in the build tree.
    void SetUp() override
    {
        m_PreviousDir = fs::current_path();
        fs::current_path(m_Dir.Path());
    }
    // The working directory is restored before the temporary folder is deleted. Otherwise the
    // process would be left in a folder that no longer exists, and later calls to current_path
    // could fail.
    void TearDown() override { fs::current_path(m_PreviousDir); }

    std::string WithFolder(std::string text) const
    {
        const std::size_t at = text.find("%T");
        if (at != std::string::npos) text.replace(at, 2, m_Dir.Path().string());
        return text;
    }
    // Keeps an unset variable unset; only a given text has its placeholder replaced.
    std::optional<std::string> WithFolder(const std::optional<std::string>& text) const
    {
        return text ? std::optional<std::string>(WithFolder(*text)) : std::nullopt;
    }

    ScopedEnvironment m_Environment;
    TempDir m_Dir;
    fs::path m_PreviousDir;
};

TEST_P(SpyFileName, JoinsFolderSeparatorTestAndStamp)
{
    const FileNameCase& c = GetParam();
    SetVariable("WKB_TSR_SLASH", c.slash);
    SetVariable("WKB_TSR_OUT", WithFolder(c.out));
    SetVariable("VIZIVIDEZU", WithFolder(c.viz));
    SetVariable("TSR_LOG_NAME", c.test);

    // Stamps are taken on both sides of the three constructions, and a name may carry either one,
    // so the test still passes when a second ends in between.
    const std::string before = LocalStampNow();
    auto unnamed = std::make_unique<ORBPolyComparPerfo>();
    const std::string name = "run 1";
    auto byReference = std::make_unique<ORBPolyComparPerfo>(name);
    auto byMove = std::make_unique<ORBPolyComparPerfo>(std::string("run 2"));
    const std::string after = LocalStampNow();

    const std::string prefix =
        WithFolder(c.folderAndSeparator) + "ORBPolyComparPerfoAutoSpy-" + c.testName + "-";
    const auto matches = [&](const std::string& fileName, const std::string& suffix) {
        return fileName == prefix + before + suffix || fileName == prefix + after + suffix;
    };
    EXPECT_TRUE(matches(unnamed->GetFileName(), "")) << unnamed->GetFileName();
    EXPECT_TRUE(matches(byReference->GetFileName(), "-run 1")) << byReference->GetFileName();
    EXPECT_TRUE(matches(byMove->GetFileName(), "-run 2")) << byMove->GetFileName();
    Destroy(unnamed);
    Destroy(byReference);
    Destroy(byMove);
}

const std::nullopt_t unset = std::nullopt;

// The rows fix the rules for the name. An unset separator is "/", the first folder variable wins
// over the second, and an empty folder still counts as set and blocks the fallback. Separators are
// joined without any check: an empty one turns "%T/out" into a prefix of the file name instead of
// a folder. On POSIX systems "e:/tmp/" is a relative path, which is why the fixture changes the
// working directory.
INSTANTIATE_TEST_SUITE_P(
    Environment, SpyFileName,
    testing::Values(FileNameCase{"NothingSet", unset, unset, unset, unset, "e:/tmp/", "CurrentTest"},
                    FileNameCase{"OutputFolder", unset, "%T/out", unset, "Case", "%T/out/", "Case"},
                    FileNameCase{"FallbackFolder", unset, unset, "%T/viz", unset, "%T/viz/", "CurrentTest"},
                    FileNameCase{"OutputFolderWins", "\\", "%T/out", "%T/viz", "Case", "%T/out\\", "Case"},
                    FileNameCase{"EmptyFolderCountsAsSet", "\\", "", "%T/viz", unset, "\\", "CurrentTest"},
                    FileNameCase{"EmptySeparator", "", "%T/out", unset, unset, "%T/out", "CurrentTest"},
                    FileNameCase{"EmptyTestName", unset, "%T", unset, "", "%T/", ""}),
    [](const testing::TestParamInfo<FileNameCase>& info) { return std::string(info.param.label); });

}  // namespace
