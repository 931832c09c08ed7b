/*
 * Exercises the tolerance verdict and the text histogram on hand-made numbers. Command-line values
 * become a ToleranceBand, CheckTolerance measures distances against it, and the resulting checks
 * feed the text summary and the JSON verdict. A check without samples fails, and its percentage is
 * null in the JSON.
 */
#include "Tolerance.h"

#include "TextHistogram.h"
#include "ToolErrors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace polycompar;

namespace {

TEST(ToleranceTest, BandsFromTheCommandLine)
{
    const ToleranceBand symmetric = ToleranceBandFrom({0.5});
    EXPECT_EQ(symmetric.low, -0.5);
    EXPECT_EQ(symmetric.high, 0.5);
    EXPECT_EQ(DescribeBand(symmetric), "|d| <= 0.5");
    const ToleranceBand signedBand = ToleranceBandFrom({-0.1, 0.3});
    EXPECT_EQ(signedBand.low, -0.1);
    EXPECT_EQ(DescribeBand(signedBand), "-0.1 <= d <= 0.3");
    EXPECT_EQ(ToleranceBandFrom({0.0}).high, 0.0);
    // Refused: a negative single limit, non-finite ends, a low end above the high one, and a
    // number of values other than one or two.
    for (const std::vector<double>& bad : std::vector<std::vector<double>>{
             {-1.0}, {NAN}, {INFINITY}, {0.3, 0.1}, {0.0, INFINITY}, {}, {1.0, 2.0, 3.0}})
        EXPECT_THROW(ToleranceBandFrom(bad), UsageError) << bad.size();
}

TEST(ToleranceTest, ShareWithinAndLargestExcursionOnBothSides)
{
    const ToleranceBand band{-0.1, 0.2};
    // The band's ends pass; -0.4 lies 0.3 below it, 0.25 lies 0.05 above.
    const double distances[] = {-0.1, 0.2, 0.0, -0.4, 0.25};
    const ToleranceCheck check = CheckTolerance(band, distances, 5);
    EXPECT_EQ(check.within, 3u);
    EXPECT_DOUBLE_EQ(check.PercentWithin(), 60.0);
    EXPECT_DOUBLE_EQ(check.largestExcursion, 0.3);
    EXPECT_EQ(check.worstDistance, -0.4);
    EXPECT_FALSE(check.Passed());

    // The count of 3 leaves out the two bad distances at the end of the same array. With no
    // excursion there is no worst sample, hence NaN here and null in the JSON.
    const ToleranceCheck passing = CheckTolerance(band, distances, 3);
    EXPECT_TRUE(passing.Passed());
    EXPECT_EQ(passing.largestExcursion, 0.0);
    EXPECT_TRUE(std::isnan(passing.worstDistance));
    const nlohmann::json json = ToJson(passing);
    EXPECT_EQ(json["pass"], true);
    EXPECT_TRUE(json["worst_distance"].is_null());
}

TEST(ToleranceTest, NoSamplesIsNoPass)
{
    const ToleranceCheck empty = CheckTolerance({-1.0, 1.0}, nullptr, 0);
    EXPECT_FALSE(empty.Passed());
    EXPECT_TRUE(ToJson(empty)["percent_within"].is_null());
    const std::vector<LabelledCheck> checks = {{"A -> B", "a_to_b", empty}};
    EXPECT_FALSE(AllPassed(checks));
    EXPECT_EQ(ToleranceSummary({-1.0, 1.0}, checks), "tolerance |d| <= 1\nA -> B   no samples\nFAIL\n");
    EXPECT_EQ(ToleranceJson({-1.0, 1.0}, checks)["verdict"], "FAIL");
}

TEST(TextHistogramTest, BarsScaleToTheFullestBinAndShowEveryNonEmptyOne)
{
    Histogram histogram;
    histogram.low = 0.0;
    histogram.high = 3.0;
    histogram.counts = {100, 0, 1};
    // At width 10, the count 100 fills ten marks; 1 would scale to 0.1 of a mark but is still
    // drawn as one, while 0 draws none.
    const std::string text = HistogramBars(histogram, 10);
    EXPECT_EQ(text, "             0 .. 1            |##########  100\n"
                    "             1 .. 2            |            0\n"
                    "             2 .. 3            |#           1\n");
    EXPECT_EQ(HistogramBars(Histogram{}), "");
}

}  // namespace
