// The timer is checked on its counting and on ordering facts between nested
// intervals, never on how long anything took.

#include "ORBPolyComparPerfoTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The duration of the one Stop of a fresh timer in log mode.
float OnlyLoggedDuration(const ORBPolyComparPerfoTimer& timer)
{
    EXPECT_EQ(timer.GetLogTime().size(), 1u);
    return timer.GetLogTime().empty() ? -1.0f : timer.GetLogTime().front();
}

TEST(PerfoTimer, NeverStoppedReportsNothingMeasured)
{
    const ORBPolyComparPerfoTimer timer(1);
    EXPECT_EQ(timer.GetNbCall(), 0);
    EXPECT_EQ(timer.GetTotalTime(), 0.0f);
    EXPECT_EQ(timer.GetMaxTime(), 0.0f);
    EXPECT_EQ(timer.GetMinTime(), 8.64e7f);
    EXPECT_EQ(timer.GetLogTimeMode(), 1);
    EXPECT_TRUE(timer.GetLogTime().empty());
    EXPECT_EQ(ORBPolyComparPerfoTimer().GetLogTimeMode(), 0);
}

TEST(PerfoTimer, StopWithoutStartMeasuresFromConstruction)
{
    ORBPolyComparPerfoTimer outer(1);
    ORBPolyComparPerfoTimer timer(1);
    ORBPolyComparPerfoTimer inner(1);
    inner.Stop();
    timer.Stop();
    outer.Stop();
    const float measured = OnlyLoggedDuration(timer);
    EXPECT_GE(measured, OnlyLoggedDuration(inner));
    EXPECT_LE(measured, OnlyLoggedDuration(outer));
    EXPECT_EQ(timer.GetNbCall(), 1);
    EXPECT_EQ(timer.GetTotalTime(), measured);
    EXPECT_EQ(timer.GetMaxTime(), measured);
    EXPECT_EQ(timer.GetMinTime(), measured);
}

TEST(PerfoTimer, StartRestampsTheBeginning)
{
    ORBPolyComparPerfoTimer timer(1);
    ORBPolyComparPerfoTimer sinceConstruction(1);
    // Let the clock move on so that a duration from construction would be
    // longer than the probe below.
    ORBPolyComparPerfoTimer wait(1);
    do {
        wait.Stop();
    } while (wait.GetMaxTime() < 0.002f);
    ORBPolyComparPerfoTimer probe(1);
    timer.Start();
    timer.Stop();
    probe.Stop();
    sinceConstruction.Stop();
    EXPECT_LE(OnlyLoggedDuration(timer), OnlyLoggedDuration(probe));
    EXPECT_LT(OnlyLoggedDuration(probe), OnlyLoggedDuration(sinceConstruction));
}

TEST(PerfoTimer, StopsAfterOneStartAllRunFromThatStart)
{
    ORBPolyComparPerfoTimer timer(1);
    timer.Start();
    timer.Stop();
    timer.Stop();
    ASSERT_EQ(timer.GetLogTime().size(), 2u);
    const float first = timer.GetLogTime()[0];
    const float second = timer.GetLogTime()[1];
    EXPECT_EQ(timer.GetNbCall(), 2);
    EXPECT_GE(second, first);
    EXPECT_EQ(timer.GetMaxTime(), second);
    EXPECT_EQ(timer.GetMinTime(), first);
    EXPECT_EQ(timer.GetTotalTime(), second + first);
    EXPECT_GE(timer.GetTotalTime(), timer.GetMaxTime());
    EXPECT_GE(timer.GetMaxTime(), timer.GetMinTime());
}

struct LogModeCase {
    int mode;
    bool logs;
};

class PerfoTimerLogMode : public testing::TestWithParam<LogModeCase> {};

TEST_P(PerfoTimerLogMode, KeepsOneDurationPerStopOnlyWhenNonZero)
{
    ORBPolyComparPerfoTimer timer(GetParam().mode);
    std::vector<float> expected;
    for (int i = 0; i < 3; ++i) {
        const float previousTotal = timer.GetTotalTime();
        timer.Start();
        timer.Stop();
        ASSERT_EQ(timer.GetNbCall(), i + 1);
        if (!GetParam().logs) continue;
        ASSERT_EQ(timer.GetLogTime().size(), expected.size() + 1);
        expected.push_back(timer.GetLogTime().back());
        // The logged duration is the one that went into the total.
        EXPECT_EQ(timer.GetTotalTime(), expected.back() + previousTotal);
    }
    EXPECT_EQ(timer.GetLogTimeMode(), GetParam().mode);
    EXPECT_EQ(timer.GetLogTime(), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, PerfoTimerLogMode,
                         testing::Values(LogModeCase{0, false}, LogModeCase{1, true}, LogModeCase{-1, true},
                                         LogModeCase{2, true}));

TEST(PerfoTimer, CopiesAreIndependentAndKeepTheLog)
{
    ORBPolyComparPerfoTimer original(1);
    original.Stop();
    ORBPolyComparPerfoTimer copy(original);
    EXPECT_EQ(copy.GetLogTime(), original.GetLogTime());
    EXPECT_EQ(copy.GetNbCall(), 1);
    EXPECT_EQ(copy.GetTotalTime(), original.GetTotalTime());
    EXPECT_EQ(copy.GetMaxTime(), original.GetMaxTime());
    EXPECT_EQ(copy.GetMinTime(), original.GetMinTime());
    EXPECT_EQ(copy.GetLogTimeMode(), 1);

    copy.Stop();
    EXPECT_EQ(original.GetNbCall(), 1);
    EXPECT_EQ(original.GetLogTime().size(), 1u);

    ORBPolyComparPerfoTimer assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetLogTime(), copy.GetLogTime());
    EXPECT_EQ(assigned.GetNbCall(), 2);
    EXPECT_EQ(assigned.GetLogTimeMode(), 1);
    EXPECT_EQ(assigned.GetMinTime(), copy.GetMinTime());
    // The copy keeps the start stamp too: its next Stop measures from the
    // original's construction, so it cannot be shorter than the last one.
    assigned.Stop();
    EXPECT_GE(assigned.GetLogTime().back(), copy.GetLogTime().back());
}

}  // namespace
