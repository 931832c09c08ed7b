/*
 * Checks the statistics, the histogram and their JSON and text forms against values worked out by
 * hand. Samples go in as a pointer and a count, and an empty set must give NaN, which ToJson turns
 * into null.
 */
#include "Report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace polycompar;

namespace {

TEST(ReportTest, StatisticsOfKnownValues)
{
    const double distances[] = {-2.0, 1.0, 1.0, 4.0};
    const DistanceStatistics s = ComputeStatistics(distances, 4);
    EXPECT_EQ(s.samples, 4u);
    EXPECT_EQ(s.min, -2.0);
    EXPECT_EQ(s.max, 4.0);
    EXPECT_EQ(s.mean, 1.0);
    // The squares 4 + 1 + 1 + 16 make 22, and 22 / 4 = 5.5.
    EXPECT_DOUBLE_EQ(s.rms, std::sqrt(5.5));
    EXPECT_EQ(s.meanAbs, 2.0);
    EXPECT_EQ(s.p95Abs, 4.0);
    EXPECT_EQ(s.maxAbs, 4.0);
}

// Nearest rank: the smallest |d| that at least 95 % of the samples do not
// exceed.
TEST(ReportTest, NinetyFifthPercentileByNearestRank)
{
    // For 21 samples, 0.95 * 21 = 19.95 rounds up to rank 20.
    for (const auto& [count, expected] : std::vector<std::pair<int, double>>{{100, 95}, {20, 19}, {1, 1}, {21, 20}}) {
        std::vector<double> values(count);
        std::iota(values.rbegin(), values.rend(), 1.0);  // descending: the order must not matter
        for (double& v : values)
            v = -v;
        EXPECT_EQ(ComputeStatistics(values.data(), values.size()).p95Abs, expected) << count;
    }
}

TEST(ReportTest, NoDistanceGivesNullsInJson)
{
    const DistanceStatistics s = ComputeStatistics(nullptr, 0);
    EXPECT_TRUE(std::isnan(s.mean));
    const nlohmann::json json = ToJson(s);
    EXPECT_EQ(json["samples"], 0);
    EXPECT_TRUE(json["max"].is_null());
    EXPECT_NE(StatisticsRow("A -> B", s).find(" -"), std::string::npos);
}

TEST(ReportTest, HistogramBinsCoverTheRangeWithTheLastBinClosed)
{
    const double distances[] = {0.0, 0.1, 0.5, 0.99, 1.0, 1.0};
    const Histogram h = ComputeHistogram(distances, 6, 4);
    EXPECT_EQ(h.low, 0.0);
    EXPECT_EQ(h.high, 1.0);
    // Bins are 0.25 wide: 0.5 opens the third, and both 1.0 join 0.99 in the last.
    EXPECT_EQ(h.counts, (std::vector<std::size_t>{2, 0, 1, 3}));
    const double equal[] = {2.0, 2.0};
    // Equal values leave no range to divide, so one bin holds them all.
    EXPECT_EQ(ComputeHistogram(equal, 2, 4).counts, (std::vector<std::size_t>{2}));
}

}  // namespace
