// Sizing of the dexel grids: counts, spacings and blocks per direction, and
// the kinds of data structure that are refused.

#include "ORBPolyComparPointCloudSculptingSettings.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using PolyComparTest::Lines;

// Kept as one constant because both the degenerate boxes and the unknown kinds must produce this
// exact line.
const char* const kGridSizeError =
    "ORBPolyComparPointCloudSculptingSettings::ORBPolyComparPointCloudSculptingSettings : error in "
    "GetGridSize !!!";

// The low corner is off the origin on purpose, so results that depended on the box's position
// rather than its lengths would show up.
ORBMathOBB BoxOfLengths(double lx, double ly, double lz)
{
    return ORBMathOBB(ORBMathBox(ORBMathPoint(1, 2, 3), ORBMathPoint(1 + lx, 2 + ly, 3 + lz)));
}

TEST(PixBox, ExtentsAreZeroWhenTheBoundsCross)
{
    const ORBPolyCompar2DPixBox empty;
    EXPECT_EQ(empty.GetExtentI(), 0u);
    EXPECT_EQ(empty.GetExtentJ(), 0u);
    // Bounds are inclusive: i runs 0..3, giving 4, and j runs 2..2, giving 1.
    const ORBPolyCompar2DPixBox box(0, 2, 3, 2);
    EXPECT_EQ(box.GetExtentI(), 4u);
    EXPECT_EQ(box.GetExtentJ(), 1u);
    EXPECT_EQ(ORBPolyCompar2DPixBox(5, 0, 4, 0).GetExtentI(), 0u);
}

struct GridCase {
    // Also becomes the test's suffix, so googletest needs it unique and free of spaces or
    // punctuation.
    const char* name;
    double lengths[3];
    unsigned nbSamples;
    // Indexed by direction, then side. Side s of direction d runs along length (d + s) % 3, so
    // direction 2 pairs lengths 2 and 0.
    unsigned dexels[3][2];  // 0: not computed
    // True when the constructor must report the grid size error and leave a degenerate status;
    // counts computed before it stopped are still checked.
    bool degenerate;
};
// googletest finds this by argument-dependent lookup, so it has to stay in GridCase's namespace;
// failures then show the name instead of raw bytes.
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << c.name;
}

class SculptingGrid : public testing::TestWithParam<GridCase> {};

TEST_P(SculptingGrid, DexelsBlocksAndSpacings)
{
    const GridCase& c = GetParam();
    // Must be alive before the settings are built, since the messages checked below come from the
    // constructor.
    ORBKRNOutputCapture capture;
    ORBPolyComparPointCloudSculptingSettings settings(BoxOfLengths(c.lengths[0], c.lengths[1], c.lengths[2]),
                                                      c.nbSamples, 2);
    int blocks[6];
    settings.GetNbBlocks(blocks);
    double sizes[6];
    settings.GetDexelSizes(sizes);
    for (int d = 0; d < 3; ++d) {
        for (int side = 0; side < 2; ++side) {
            const unsigned dexels = c.dexels[d][side];
            SCOPED_TRACE(testing::Message() << "direction " << d << " side " << side);
            EXPECT_EQ(settings.GetNbDexels(d, side), dexels);
            // A block is 8 dexels wide: 96 dexels make 12 blocks.
            EXPECT_EQ(blocks[2 * d + side], static_cast<int>(dexels / 8));
            // Each grid spans its face exactly.
            const double length = c.lengths[(d + side) % 3];
            // For the 100 x 50 x 10 box, direction 2 side 1 uses length (2 + 1) % 3 = 0, so 100 /
            // 96. A zero count expects a zero spacing, which also avoids dividing by it.
            EXPECT_DOUBLE_EQ(sizes[2 * d + side], dexels ? length / dexels : 0.0);
        }
    }
    // An empty list means a valid grid must print nothing at all.
    const std::vector<std::string> expected =
        c.degenerate ? std::vector<std::string>{kGridSizeError} : std::vector<std::string>{};
    EXPECT_EQ(Lines(capture.Text()), expected);
    EXPECT_EQ(settings.GetGridSize(), c.degenerate ? ORBPolyComparDegenerateGrid : ORBPolyComparOK);
}

// The cube, the 100 x 50 x 10 box and the long box each ask for as many samples as their surface
// area, e.g. 2 * (5000 + 500 + 1000) = 13000, which goes with h = 1.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SculptingGrid,
    testing::Values(
        // h = 1: 10 / 1 rounds to 10, below one group of 32, floored to 1.
        GridCase{"CubeOf10With600", {10, 10, 10}, 600, {{32, 32}, {32, 32}, {32, 32}}, false},
        // h = 1: 100 gives 3 groups, 50 and 10 one each.
        GridCase{"Box100x50x10", {100, 50, 10}, 13000, {{96, 32}, {32, 32}, {32, 96}}, false},
        // Direction 1 spans (v, w) and w is empty: it stops there, direction 2 stays zero.
        GridCase{"FlatBox", {10, 10, 0}, 100, {{32, 32}, {32, 32}, {0, 0}}, true},
        // h infinite: every group count is floored to 1.
        GridCase{"NoSamples", {10, 10, 10}, 0, {{32, 32}, {32, 32}, {32, 32}}, false},
        // 320 / 1 is exactly ten groups.
        GridCase{"LongBox", {320, 1, 1}, 1282, {{320, 32}, {32, 32}, {32, 320}}, false},
        // An infinite side gives an infinite spacing: no grid either.
        GridCase{"InfiniteSide", {HUGE_VAL, 10, 10}, 600, {{32, 32}, {0, 0}, {0, 0}}, true}),
    [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(SculptingSettings, LocalBoxIsTheHalfExtents)
{
    ORBPolyComparPointCloudSculptingSettings settings(BoxOfLengths(4, 6, 10), 100, 2);
    ORBMathPoint low, high;
    settings.GetLocalBox(low, high);
    // The box is centred on its own origin: lengths 4, 6, 10 give -2..2, -3..3 and -5..5, wherever
    // it sits in space.
    EXPECT_EQ(low, ORBMathPoint(-2, -3, -5));
    EXPECT_EQ(high, ORBMathPoint(2, 3, 5));
}

class MonoDirection : public testing::TestWithParam<int> {};

TEST_P(MonoDirection, IsRefusedWithTheMessageAsException)
{
    ORBKRNOutputCapture capture;
    const char* thrown = nullptr;
    try {
        ORBPolyComparPointCloudSculptingSettings settings(BoxOfLengths(1, 1, 1), 100, GetParam());
    } catch (const char* message) {
        // Only the pointer is kept, so the text must outlive the failed constructor to be compared
        // below.
        thrown = message;
    }
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown, "MonoDirection_MonoIntervals MonoDirection_MonoIntervals Not supported");
    // The whole line is compared, source path and line number included; if the reported number
    // changes, this text must follow.
    EXPECT_EQ(
        Lines(capture.Text()),
        std::vector<std::string>{
            "[E] MonoDirection_MonoIntervals MonoDirection_MonoIntervals Not supported ( Error happened in "
            "function ORBPolyComparPointCloudSculptingSettings::ORBPolyComparPointCloudSculptingSettings / "
            "Source : PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/"
            "ORBPolyComparPointCloudSculptingSettings.cpp / Line : 116)"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, MonoDirection, testing::Values(0, 1));

class UnknownKind : public testing::TestWithParam<int> {};

// Unlike kinds 0 and 1, these kinds don't throw: the object is built, and both messages come out
// in this order.
TEST_P(UnknownKind, LeavesAnEmptyGrid)
{
    ORBKRNOutputCapture capture;
    ORBPolyComparPointCloudSculptingSettings settings(BoxOfLengths(10, 10, 10), 600, GetParam());
    // The extra parentheses keep the comma between the two strings from splitting the macro's
    // arguments.
    EXPECT_EQ(
        Lines(capture.Text()),
        (std::vector<std::string>{"ORBPolyComparPointCloudSculptingSettings::"
                                  "ORBPolyComparPointCloudSculptingSettings : unknown data structure !!!",
                                  kGridSizeError}));
    int blocks[6];
    double sizes[6];
    settings.GetNbBlocks(blocks);
    settings.GetDexelSizes(sizes);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(blocks[i], 0);
        EXPECT_EQ(sizes[i], 0.0);
        // Undoes the 2 * d + side layout: i = 5 is direction 2, side 1.
        EXPECT_EQ(settings.GetNbDexels(i / 2, i % 2), 0u);
    }
    ORBMathPoint low, high;
    settings.GetLocalBox(low, high);
    // The local box is still set from the lengths, even though no grid was made.
    EXPECT_EQ(high, ORBMathPoint(5, 5, 5));
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnknownKind, testing::Values(3, -1));

}  // namespace
