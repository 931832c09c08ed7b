/*
 * Checks how distances turn into colours, from single samples of the two scales up to a rule that
 * combines a range with a tolerance band. The first test pins literal colours; the later ones
 * mostly compare against ColourAt at a position worked out from the range, so they rely on it.
 */
#include "ColourMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace polycompar;

namespace {

TEST(ColourMapTest, EndsMiddleClampAndNaN)
{
    EXPECT_EQ(ColourAt(ColourScale::Sequential, 0.0), (Rgb{68, 1, 84}));
    EXPECT_EQ(ColourAt(ColourScale::Sequential, 1.0), (Rgb{253, 231, 37}));
    EXPECT_EQ(ColourAt(ColourScale::Sequential, 0.5), (Rgb{33, 144, 141}));
    EXPECT_EQ(ColourAt(ColourScale::Diverging, 0.0), (Rgb{59, 76, 192}));
    EXPECT_EQ(ColourAt(ColourScale::Diverging, 0.5), (Rgb{221, 221, 221}));
    EXPECT_EQ(ColourAt(ColourScale::Diverging, 1.0), (Rgb{180, 4, 38}));
    // Positions outside 0 to 1 take the nearest end's colour, while NaN has no nearest end and
    // gets a grey of its own.
    EXPECT_EQ(ColourAt(ColourScale::Diverging, -3.0), ColourAt(ColourScale::Diverging, 0.0));
    EXPECT_EQ(ColourAt(ColourScale::Diverging, 7.0), ColourAt(ColourScale::Diverging, 1.0));
    EXPECT_EQ(ColourAt(ColourScale::Sequential, std::nan("")), (Rgb{128, 128, 128}));
    // Halfway between two control colours.
    EXPECT_EQ(ColourAt(ColourScale::Diverging, 0.125), (Rgb{100, 126, 223}));
}

TEST(ColourMapTest, DefaultRangesCentreSignedDistancesOnZero)
{
    const double distances[] = {-0.5, 0.25, 2.0};
    const ColourRange diverging = DefaultColourRange(ColourScale::Diverging, distances, 3);
    // The largest magnitude, 2.0, sets both ends, which puts distance 0 at position 0.5, the
    // neutral middle. The sequential scale takes the plain minimum and maximum instead.
    EXPECT_EQ(diverging.low, -2.0);
    EXPECT_EQ(diverging.high, 2.0);
    const ColourRange sequential = DefaultColourRange(ColourScale::Sequential, distances, 3);
    EXPECT_EQ(sequential.low, -0.5);
    EXPECT_EQ(sequential.high, 2.0);

    const std::vector<Rgb> colours = ColourDistances(ColourScale::Diverging, distances, 3, std::nullopt);
    EXPECT_EQ(colours[2], ColourAt(ColourScale::Diverging, 1.0));
    // Position of -0.5 in the range -2 to 2: (-0.5 + 2) / 4 = 0.375.
    EXPECT_EQ(colours[0], ColourAt(ColourScale::Diverging, 0.375));
}

TEST(ColourMapTest, AGivenRangeFixesTheEnds)
{
    const double distances[] = {0.0, 1.0, 5.0};
    const std::vector<Rgb> colours = ColourDistances(ColourScale::Sequential, distances, 3, ColourRange{0.0, 2.0});
    EXPECT_EQ(colours[0], ColourAt(ColourScale::Sequential, 0.0));
    // 1.0 lies halfway through 0 to 2; the 5.0 after it lies beyond the range and is clamped to
    // the top colour.
    EXPECT_EQ(colours[1], ColourAt(ColourScale::Sequential, 0.5));
    EXPECT_EQ(colours[2], ColourAt(ColourScale::Sequential, 1.0));
}

// Equal distances give a range of zero width, where a position cannot be found by division; the
// middle is expected. A null pointer is accepted with a count of 0.
TEST(ColourMapTest, EqualDistancesTakeTheMiddleColour)
{
    const double distances[] = {3.0, 3.0};
    const std::vector<Rgb> colours = ColourDistances(ColourScale::Sequential, distances, 2, std::nullopt);
    EXPECT_EQ(colours[0], ColourAt(ColourScale::Sequential, 0.5));
    EXPECT_TRUE(ColourDistances(ColourScale::Sequential, nullptr, 0, std::nullopt).empty());
}

}  // namespace

namespace {

TEST(ColourRuleTest, ABandSetsTheRangeAndMarksWhatLiesOutside)
{
    const double distances[] = {-0.5, 0.25, 2.0};
    const ColourRule signedRule = MakeColourRule(ColourScale::Diverging, std::nullopt, ToleranceBand{-1.0, 1.0}, distances);
    EXPECT_EQ(signedRule.range.low, -1.0);
    EXPECT_EQ(signedRule.range.high, 1.0);
    const std::vector<Rgb> colours = ColourDistances(signedRule, distances, 3);
    // -0.5 is inside the band, at (-0.5 + 1) / 2 = 0.25 of the scale. The 2.0 checked next exceeds
    // the upper limit and gets the marker colour rather than the clamped end.
    EXPECT_EQ(colours[0], ColourAt(ColourScale::Diverging, 0.25));
    EXPECT_EQ(colours[2], kAboveBandColour);
    EXPECT_EQ(ColourOf(signedRule, -1.5), kBelowBandColour);
    // The limit itself still belongs to the band, so it takes the scale's end colour and not the
    // marker.
    EXPECT_EQ(ColourOf(signedRule, 1.0), ColourAt(ColourScale::Diverging, 1.0));

    // Unsigned distances are never negative: the scale starts at 0.
    const ColourRule unsignedRule = MakeColourRule(ColourScale::Sequential, std::nullopt, ToleranceBand{-1.0, 1.0}, distances);
    EXPECT_EQ(unsignedRule.range.low, 0.0);
    // A given range wins over the band's; without either, the data's.
    EXPECT_EQ(MakeColourRule(ColourScale::Sequential, ColourRange{0.0, 5.0}, ToleranceBand{-1.0, 1.0}, distances).range.high, 5.0);
    EXPECT_EQ(MakeColourRule(ColourScale::Sequential, std::nullopt, std::nullopt, distances).range.low, -0.5);
}

}  // namespace
