// The thinning set: one point per voxel, clamping onto the box, and keys that
// distinct voxels never share.

#include "ORBPolyComparSetOf3DPointByVoxel.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const float kCells3[3] = {3.0f, 3.0f, 3.0f};

ORBMathBox Cube10()
{
    return ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(10, 10, 10));
}

TEST(SetOf3DPointByVoxel, CountsWholeCellsPerAxis)
{
    const float cells[3] = {3.0f, 2.5f, 0.75f};
    const ORBPolyComparSetOf3DPointByVoxel set(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(10, 10, 3)),
                                               cells);
    EXPECT_EQ(set.GetNbCells(0), 3u);
    EXPECT_EQ(set.GetNbCells(1), 4u);
    EXPECT_EQ(set.GetNbCells(2), 4u);
    EXPECT_EQ(set.GetCellSize(1), 2.5f);
}

struct PairCase {
    const char* name;
    ORBMathPoint first, second;
    bool sameVoxel;
};
void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

class VoxelPair : public testing::TestWithParam<PairCase> {};

TEST_P(VoxelPair, SecondInsertTellsWhetherTheVoxelWasTaken)
{
    const PairCase& c = GetParam();
    ORBPolyComparSetOf3DPointByVoxel set(Cube10(), kCells3);
    EXPECT_TRUE(set.InsertPoint(c.first));
    EXPECT_EQ(set.InsertPoint(c.second), !c.sameVoxel);
    EXPECT_FALSE(set.InsertPoint(c.first));
}

INSTANTIATE_TEST_SUITE_P(
    Points, VoxelPair,
    testing::Values(PairCase{"SameVoxel", {0.5, 0.5, 0.5}, {2.9, 2.0, 0.1}, true},
                    PairCase{"NeighbourAlongX", {2.9, 0.5, 0.5}, {3.1, 0.5, 0.5}, false},
                    PairCase{"NeighbourAlongZ", {0.5, 0.5, 2.9}, {0.5, 0.5, 3.1}, false},
                    // The last cell of an axis is partial and holds the high face.
                    PairCase{"HighFaceInLastCell", {9.5, 1, 1}, {10, 1, 1}, true},
                    PairCase{"BeyondHighFace", {9.5, 1, 1}, {25, 1, 1}, true},
                    PairCase{"BelowLowFace", {-5, 1, 1}, {0.5, 1, 1}, true},
                    // A row's partial last cell is not the next row's first cell.
                    PairCase{"LastCellOfRowAndFirstOfNextRow", {9.5, 0.5, 0.5}, {0.5, 3.5, 0.5}, false},
                    PairCase{"LastRowOfLayerAndFirstOfNextLayer", {0.5, 9.5, 0.5}, {0.5, 0.5, 3.5}, false}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// Every voxel of a grid with partial last cells gets its own key.
TEST(SetOf3DPointByVoxel, DistinctVoxelsNeverShareAKey)
{
    ORBPolyComparSetOf3DPointByVoxel set(Cube10(), kCells3);
    int inserted = 0;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                inserted += set.InsertPoint(ORBMathPoint(3 * i + 0.5, 3 * j + 0.5, 3 * k + 0.5));
    EXPECT_EQ(inserted, 64);
}

// Many voxels, more than the table first holds: each is new once, and only
// once, whether the table was reserved or grew on the way.
TEST(SetOf3DPointByVoxel, RemembersEveryVoxelAsItGrows)
{
    const float cells[3] = {0.01f, 0.01f, 0.01f};
    for (size_t reserved : {size_t{0}, size_t{20000}}) {
        ORBPolyComparSetOf3DPointByVoxel set(Cube10(), cells);
        set.Reserve(reserved);
        int fresh = 0, again = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < 20; ++k)
                for (int j = 0; j < 30; ++j)
                    for (int i = 0; i < 25; ++i) {
                        const bool inserted =
                            set.InsertPoint(ORBMathPoint(0.005 + 0.37 * i, 0.005 + 0.3 * j, 0.005 + 0.5 * k));
                        (pass == 0 ? fresh : again) += inserted;
                    }
        }
        EXPECT_EQ(fresh, 20 * 30 * 25);
        EXPECT_EQ(again, 0);
        EXPECT_EQ(set.GetNbVoxels(), 20u * 30u * 25u);
    }
}

TEST(SetOf3DPointByVoxel, AnAxisShorterThanACellIsOneLayer)
{
    ORBKRNOutputCapture capture;
    ORBPolyComparSetOf3DPointByVoxel set(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(10, 10, 1)), kCells3);
    EXPECT_EQ(PolyComparTest::Lines(capture.Text()), std::vector<std::string>{"Null Size !"});
    EXPECT_EQ(set.GetNbCells(2), 0u);
    EXPECT_TRUE(set.InsertPoint(ORBMathPoint(1, 1, 0)));
    EXPECT_FALSE(set.InsertPoint(ORBMathPoint(1, 1, 1)));
    EXPECT_TRUE(set.InsertPoint(ORBMathPoint(4, 1, 1)));
}

}  // namespace
