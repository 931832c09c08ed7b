// SIGINT and SIGTERM while the tool samples, measures distances or writes
// its output: the run ends with the signal's exit code (130 for SIGINT, 143
// for SIGTERM: 128 + the signal, as a shell reports it) and one line on
// stderr, and leaves nothing behind, neither the output nor its temporary
// file. Each signal is sent once the run is seen to be in its phase; the
// distance phase stops through the distance operator's interrupt callback.

#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using polycompar_test::RunningTool;
using polycompar_test::ToolRun;

// Sanitized builds run several times slower: fewer samples keep each run to
// seconds while every phase still lasts long enough to be caught in.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kStepScale = 2.0;
#else
constexpr double kStepScale = 1.0;
#endif

std::set<std::string> Listing(const std::filesystem::path& iFolder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(iFolder))
        names.insert(entry.path().filename().string());
    return names;
}

bool Running(int iPid)
{
    std::ifstream stat("/proc/" + std::to_string(iPid) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    return stat && state != "Z";
}

// Polls until the condition holds or the tool has ended; true when it held.
template <class Condition>
bool WaitFor(const RunningTool& iRunning, Condition iCondition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline && Running(iRunning.pid)) {
        if (iCondition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

enum class Phase { Sampling, Distance, Writing };

struct SignalCase {
    Phase phase;
    int signal;
    int exitCode;
    const char* name;
};

void PrintTo(const SignalCase& iCase, std::ostream* oStream) { *oStream << iCase.name; }

class SignalledTool : public testing::TestWithParam<SignalCase> {
protected:
    static void SetUpTestSuite()
    {
        s_Inputs = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                             ("polycompar-signals-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*s_Inputs);
        // The demo's two meshes, written by the tool itself.
        const ToolRun demo = polycompar_test::RunPolycompar({"demo", "--out-dir", "meshes", "--quiet"}, *s_Inputs);
        ASSERT_EQ(demo.exitCode, 0) << demo.err;
        // About two million points for the distance phase.
        const ToolRun sample = polycompar_test::RunPolycompar(
            {"sample", "meshes/bumped-sphere.ply", "--step", std::to_string(0.003 * kStepScale), "--out",
             "meshes/points.ply", "--quiet"},
            *s_Inputs);
        ASSERT_EQ(sample.exitCode, 0) << sample.err;
    }
    static void TearDownTestSuite()
    {
        std::filesystem::remove_all(*s_Inputs);
        delete s_Inputs;
    }

    void SetUp() override
    {
        m_Folder = *s_Inputs / GetParam().name;
        std::filesystem::create_directories(m_Folder);
        for (const char* input : {"sphere.ply", "points.ply"})
            std::filesystem::copy_file(*s_Inputs / "meshes" / input, m_Folder / input);
    }

    static std::filesystem::path* s_Inputs;
    std::filesystem::path m_Folder;
};
std::filesystem::path* SignalledTool::s_Inputs = nullptr;

int ThreadCount(int iPid)
{
    std::ifstream status("/proc/" + std::to_string(iPid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Processor time used so far, in seconds.
double CpuSeconds(int iPid)
{
    std::ifstream stat("/proc/" + std::to_string(iPid) + "/stat");
    std::string field;
    // utime is field 14; the name (field 2) holds no space here.
    for (int i = 1; i < 14 && stat >> field;) ++i;
    unsigned long ticks = 0;
    stat >> ticks;
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The command of each phase and what shows that the run has reached it.
// Reading the small sphere takes a few hundredths of a second and sampling
// (on one thread) several seconds: half a second of processor time without
// output means sampling. Reading points is single-threaded and the parallel
// runtime starts its workers at the first parallel loop: a second thread
// means the distance run has begun. The temporary output file appears when
// writing begins.
RunningTool StartInPhase(Phase iPhase, const std::filesystem::path& iFolder, bool& oReached)
{
    const std::string step = std::to_string(0.0012 * kStepScale);
    const std::set<std::string> before = Listing(iFolder);
    const auto nothingWritten = [&] { return Listing(iFolder) == before; };
    RunningTool running;
    switch (iPhase) {
    case Phase::Sampling:
        running = polycompar_test::StartPolycompar(
            {"sample", "sphere.ply", "--step", step, "--out", "samples.ply", "--quiet"}, iFolder);
        oReached = WaitFor(running, [&] { return CpuSeconds(running.pid) >= 0.5 && nothingWritten(); });
        break;
    case Phase::Distance:
        running = polycompar_test::StartPolycompar(
            {"distance", "sphere.ply", "points.ply", "--threads", "2", "--out", "distances.csv", "--quiet"}, iFolder);
        oReached = WaitFor(running, [&] { return ThreadCount(running.pid) > 1 && nothingWritten(); });
        break;
    case Phase::Writing:
        running = polycompar_test::StartPolycompar(
            {"sample", "sphere.ply", "--step", step, "--out", "samples.csv", "--quiet"}, iFolder);
        oReached = WaitFor(running, [&] { return !nothingWritten(); });
        break;
    }
    return running;
}

TEST_P(SignalledTool, StopsCleanlyWithTheSignalsExitCode)
{
    const SignalCase& c = GetParam();
    const std::set<std::string> inputs = Listing(m_Folder);
    bool reached = false;
    const RunningTool running = StartInPhase(c.phase, m_Folder, reached);
    ::kill(running.pid, c.signal);
    const ToolRun run = polycompar_test::WaitForPolycompar(running);
    ASSERT_TRUE(reached) << "the run ended before its phase was seen: " << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<std::string> lines = polycompar_test::Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "polycompar: interrupted: stopped before the end, no output written");
    EXPECT_EQ(Listing(m_Folder), inputs);
}

INSTANTIATE_TEST_SUITE_P(Phases, SignalledTool,
                         testing::Values(SignalCase{Phase::Sampling, SIGINT, 130, "sampling_sigint"},
                                         SignalCase{Phase::Sampling, SIGTERM, 143, "sampling_sigterm"},
                                         SignalCase{Phase::Distance, SIGINT, 130, "distance_sigint"},
                                         SignalCase{Phase::Distance, SIGTERM, 143, "distance_sigterm"},
                                         SignalCase{Phase::Writing, SIGINT, 130, "writing_sigint"},
                                         SignalCase{Phase::Writing, SIGTERM, 143, "writing_sigterm"}),
                         [](const testing::TestParamInfo<SignalCase>& iInfo) { return std::string(iInfo.param.name); });

// A second signal does not wait for the run to reach a check: the process
// ends at once, and the output being written goes with it.
TEST(SignalledToolTwice, EndsAtOnceAndRemovesThePartialOutput)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("polycompar-signals-twice-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(polycompar_test::RunPolycompar({"demo", "--out-dir", ".", "--quiet"}, folder).exitCode, 0);
    const std::set<std::string> inputs = Listing(folder);
    const RunningTool running = polycompar_test::StartPolycompar(
        {"sample", "sphere.ply", "--step", std::to_string(0.0012 * kStepScale), "--out", "samples.csv", "--quiet"},
        folder);
    const bool writing = WaitFor(running, [&] { return Listing(folder) != inputs; });
    ::kill(running.pid, SIGTERM);
    ::kill(running.pid, SIGTERM);
    const ToolRun run = polycompar_test::WaitForPolycompar(running);
    ASSERT_TRUE(writing) << run.err;
    EXPECT_EQ(run.exitCode, 143) << run.err;
    EXPECT_EQ(Listing(folder), inputs);
    std::filesystem::remove_all(folder);
}

}  // namespace
