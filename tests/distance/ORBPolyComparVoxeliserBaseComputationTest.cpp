// The triangle voxeliser against a brute-force triangle/box overlap test, and
// the orders and clamps its callers rely on.
#include "ORBPolyComparVoxeliserBaseComputation.h"
#include "ORBPolyhedralObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

using Coordinates = std::array<int, 3>;

struct Partition {
    explicit Partition(const ORBMathBox& iBox, unsigned int iCount)
        : partition(new ORBPolyVoxelPartition(iBox, iCount))
    {
    }
    ~Partition() { partition->Release(); }
    ORBPolyVoxelPartition* partition;
};

// Voxel coordinates of every report, in report order.
std::vector<Coordinates> Voxelise(const ORBPolyVoxelPartition& iPartition,
                                  const std::array<ORBMathPoint, 3>& iTriangle)
{
    const ORBPolyComparVoxeliserBaseComputation voxeliser(iPartition);
    std::vector<char> buffer(voxeliser.GetHalfGridArea(), 0x55);  // dirty: the call clears it
    std::vector<Coordinates> reported;
    voxeliser.VoxeliseOneTriangle(iTriangle.data(), buffer.data(), [&](unsigned int index) {
        Coordinates c;
        iPartition.ConvertIndex(index, c[0], c[1], c[2]);
        reported.push_back(c);
    });
    return reported;
}

// ---------------------------------------------------------------------------
// Brute force: separating axes between a triangle and an axis-aligned box.

struct V3 {
    double x, y, z;
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
V3 Sub(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const V3& a, const V3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// True when the triangle meets the box of centre c and half side h.
bool TriangleMeetsBox(const std::array<ORBMathPoint, 3>& iTriangle, const V3& c, double h)
{
    V3 v[3];
    for (int i = 0; i < 3; ++i) v[i] = Sub({iTriangle[i].x, iTriangle[i].y, iTriangle[i].z}, c);
    const auto separated = [&](const V3& axis) {
        double lo = 1e300, hi = -1e300;
        for (const V3& p : v) {
            lo = std::min(lo, Dot(p, axis));
            hi = std::max(hi, Dot(p, axis));
        }
        const double r = h * (std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z));
        return lo > r || hi < -r;
    };
    const V3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const V3 edges[3] = {Sub(v[1], v[0]), Sub(v[2], v[1]), Sub(v[0], v[2])};
    for (const V3& u : unit)
        if (separated(u)) return false;
    if (separated(Cross(edges[0], edges[1]))) return false;
    for (const V3& u : unit)
        for (const V3& e : edges)
            if (separated(Cross(u, e))) return false;
    return true;
}

// Every voxel that the triangle meets, shrunk by a hair so that mere
// contact with a face does not count, must be reported; each report once;
// none far from the triangle.
void ExpectConservative(const ORBPolyVoxelPartition& iPartition, const std::array<ORBMathPoint, 3>& iTriangle)
{
    const std::vector<Coordinates> reported = Voxelise(iPartition, iTriangle);
    const std::set<Coordinates> unique(reported.begin(), reported.end());
    ASSERT_EQ(unique.size(), reported.size()) << "a voxel reported twice";
    const double s = iPartition.GetVoxelSize();
    for (int i = 0; i < static_cast<int>(iPartition.GetNbVoxelsX()); ++i)
        for (int j = 0; j < static_cast<int>(iPartition.GetNbVoxelsY()); ++j)
            for (int k = 0; k < static_cast<int>(iPartition.GetNbVoxelsZ()); ++k) {
                ORBMathPoint centre;
                iPartition.GetVoxelCenter(i, j, k, centre);
                const V3 c{centre.x, centre.y, centre.z};
                const bool meets = TriangleMeetsBox(iTriangle, c, s * (0.5 - 1e-9));
                const bool near = TriangleMeetsBox(iTriangle, c, s * 1.5);
                const bool isReported = unique.count({i, j, k}) != 0;
                if (meets) {
                    EXPECT_TRUE(isReported) << "missed voxel " << i << "," << j << "," << k;
                }
                if (isReported) {
                    EXPECT_TRUE(near) << "stray voxel " << i << "," << j << "," << k;
                }
            }
}

ORBMathPoint RandomPointIn(std::mt19937& rng, const ORBMathPoint& lo, const ORBMathPoint& hi)
{
    ORBMathPoint p;
    for (int a = 0; a < 3; ++a) p[a] = std::uniform_real_distribution<double>(lo[a], hi[a])(rng);
    return p;
}

TEST(VoxeliserBaseComputation, SizesComeFromTheGrid)
{
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    ASSERT_EQ(
        grid.partition->GetNbVoxelsX() * grid.partition->GetNbVoxelsY() * grid.partition->GetNbVoxelsZ(),
        64u);
    const ORBPolyComparVoxeliserBaseComputation voxeliser(*grid.partition);
    EXPECT_EQ(voxeliser.GetHalfGridArea(), 48u);
    EXPECT_EQ(voxeliser.GetMaxFaceArea(), 16u);

    Partition flat(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(8, 4, 2)), 64);
    ASSERT_EQ(flat.partition->GetNbVoxelsX(), 8u);
    ASSERT_EQ(flat.partition->GetNbVoxelsY(), 4u);
    ASSERT_EQ(flat.partition->GetNbVoxelsZ(), 2u);
    const ORBPolyComparVoxeliserBaseComputation flatVoxeliser(*flat.partition);
    EXPECT_EQ(flatVoxeliser.GetHalfGridArea(), 32u + 16u + 8u);
    EXPECT_EQ(flatVoxeliser.GetMaxFaceArea(), 32u);
    // A copy serves the same grid.
    const ORBPolyComparVoxeliserBaseComputation copy(flatVoxeliser);
    EXPECT_EQ(copy.GetHalfGridArea(), 56u);
}

TEST(VoxeliserBaseComputation, SmallTriangleInOneVoxelReportsItOnce)
{
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    const std::vector<Coordinates> reported =
        Voxelise(*grid.partition,
                 {ORBMathPoint(1.2, 2.2, 3.5), ORBMathPoint(1.8, 2.3, 3.5), ORBMathPoint(1.4, 2.7, 3.5)});
    EXPECT_EQ(reported, (std::vector<Coordinates>{{1, 2, 3}}));
}

// A large triangle in the plane z = 0.5 s: layer 0 only, every voxel whose
// pixel an edge crosses or whose centre is strictly inside; depth z, so
// pixels (y, x): rows of ascending y, x ascending within a row.
TEST(VoxeliserBaseComputation, FlatTriangleReportsItsLayerRowByRow)
{
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(8, 8, 8)), 512);
    ASSERT_EQ(grid.partition->GetNbVoxelsX(), 8u);
    const std::array<ORBMathPoint, 3> triangle = {ORBMathPoint(0.3, 0.3, 0.5), ORBMathPoint(7.6, 0.4, 0.5),
                                                  ORBMathPoint(0.2, 6.7, 0.5)};
    std::vector<Coordinates> expected;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            if (TriangleMeetsBox(triangle, {i + 0.5, j + 0.5, 0.5}, 0.5)) expected.push_back({i, j, 0});
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(Voxelise(*grid.partition, triangle), expected);
}

// The table of depth and pixel axes, seen through the report order: p
// ascending, then q, then w. Normals are exact (integer edges), so ties
// between components are real ties.
struct AxisRolesCase {
    std::array<int, 3> normal;
    int w, p, q;
};

class VoxeliserAxisRoles : public testing::TestWithParam<AxisRolesCase> {};

TEST_P(VoxeliserAxisRoles, ReportOrderFollowsTheDominantAxis)
{
    const AxisRolesCase& c = GetParam();
    // Two integer edges across n = (a, b, c), a > 0: (b, -a, 0) x (c, 0, -a)
    // = a n, so the normal (p1 - p0) x (p2 - p1) is exactly along n.
    const double a = c.normal[0], b = c.normal[1], cz = c.normal[2];
    const std::array<double, 3> e0 = {b, -a, 0}, e2 = {cz, 0, -a};
    // Scale by a power of two so that the triangle spans most of the grid
    // and every coordinate stays exact.
    double span = 0;
    for (int k = 0; k < 3; ++k)
        span = std::max({span, std::fabs(e0[k]), std::fabs(e2[k]), std::fabs(e2[k] - e0[k])});
    double f = 1;
    while (span * f > 6) f /= 2;
    while (span * f <= 3) f *= 2;
    ORBMathPoint p0, p1, p2;
    for (int k = 0; k < 3; ++k) {
        p0[k] = 1.25 - std::min({0.0, e0[k], e2[k]}) * f;
        p1[k] = p0[k] + f * e0[k];
        p2[k] = p0[k] + f * e2[k];
    }
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(8, 8, 8)), 512);
    const std::vector<Coordinates> reported = Voxelise(*grid.partition, {p0, p1, p2});
    ASSERT_GT(reported.size(), 4u);
    const auto key = [&](const Coordinates& v, int w, int p, int q) {
        return std::array<int, 3>{v[p], v[q], v[w]};
    };
    for (size_t r = 1; r < reported.size(); ++r)
        EXPECT_LT(key(reported[r - 1], c.w, c.p, c.q), key(reported[r], c.w, c.p, c.q)) << "report " << r;
    // The order tells the roles apart: the other assignments do not sort it.
    const int roles[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& other : roles) {
        if (other[0] == c.w && other[1] == c.p && other[2] == c.q) continue;
        bool sorted = true;
        for (size_t r = 1; r < reported.size(); ++r)
            sorted = sorted && key(reported[r - 1], other[0], other[1], other[2]) <
                                   key(reported[r], other[0], other[1], other[2]);
        EXPECT_FALSE(sorted) << "also sorted by w=" << other[0] << " p=" << other[1] << " q=" << other[2];
    }
    ExpectConservative(*grid.partition, {p0, p1, p2});
}

INSTANTIATE_TEST_SUITE_P(Table, VoxeliserAxisRoles,
                         testing::Values(AxisRolesCase{{3, 2, 1}, 0, 1, 2}, AxisRolesCase{{3, 1, 2}, 0, 2, 1},
                                         AxisRolesCase{{2, 1, 3}, 2, 0, 1}, AxisRolesCase{{2, 3, 1}, 1, 0, 2},
                                         AxisRolesCase{{2, 2, 1}, 1, 0, 2},  // |nx| = |ny| > |nz|
                                         AxisRolesCase{{1, 3, 2}, 1, 2, 0}, AxisRolesCase{{1, 2, 3}, 2, 1, 0},
                                         AxisRolesCase{{2, 2, 2}, 2, 1, 0},
                                         AxisRolesCase{{3, 1, 3}, 2, 0, 1}));

TEST(VoxeliserBaseComputation, VerticesOutsideTheGridAreClampedToIt)
{
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    // Crosses the whole grid and beyond on every side.
    const std::array<ORBMathPoint, 3> big = {ORBMathPoint(-3, -2, 1.5), ORBMathPoint(9, -1, 2.5),
                                             ORBMathPoint(1, 8, 2.1)};
    const std::vector<Coordinates> reported = Voxelise(*grid.partition, big);
    ASSERT_FALSE(reported.empty());
    for (const Coordinates& c : reported)
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(c[a], 0);
            EXPECT_LT(c[a], 4);
        }
    ExpectConservative(*grid.partition, big);
    // Vertices a billion voxels away (a small sub-partition under a large
    // triangle): the edge walks start at the grid, and still miss nothing.
    const std::array<ORBMathPoint, 3> huge = {ORBMathPoint(-1e9, -1e9 + 3, 1.7), ORBMathPoint(1e9, -1e9 + 1, 2.2),
                                              ORBMathPoint(1.3, 1e9, 2.6)};
    ExpectConservative(*grid.partition, huge);
    EXPECT_FALSE(Voxelise(*grid.partition, huge).empty());
    // Wholly below the grid on one axis: nothing in it.
    EXPECT_TRUE(
        Voxelise(*grid.partition, {ORBMathPoint(-3, 1, 1), ORBMathPoint(-2, 3, 1), ORBMathPoint(-2.5, 2, 3)})
            .empty());
}

TEST(VoxeliserBaseComputation, EmptyCallbackThrowsAtTheFirstVoxel)
{
    Partition grid(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    const ORBPolyComparVoxeliserBaseComputation voxeliser(*grid.partition);
    std::vector<char> buffer(voxeliser.GetHalfGridArea());
    const ORBMathPoint triangle[3] = {ORBMathPoint(1.2, 2.2, 3.5), ORBMathPoint(1.8, 2.3, 3.5),
                                      ORBMathPoint(1.4, 2.7, 3.5)};
    EXPECT_THROW(voxeliser.VoxeliseOneTriangle(triangle, buffer.data(), {}), std::bad_function_call);
}

// Seeded random triangles of every size and slope, on cubic and flat grids,
// with vertices on the grid's faces and axis-parallel edges among them.
struct OverlapCase {
    ORBMathPoint high;
    unsigned int voxels;
    double size;  // triangle extent relative to the box
};

class VoxeliserOverlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(VoxeliserOverlap, EveryVoxelTheTriangleMeetsIsReported)
{
    const OverlapCase& c = GetParam();
    const ORBMathPoint low(0, 0, 0);
    Partition grid(ORBMathBox(low, c.high), c.voxels);
    std::mt19937 rng(17);
    for (int trial = 0; trial < 150; ++trial) {
        const ORBMathPoint centre = RandomPointIn(rng, low, c.high);
        const ORBMathPoint half(c.high.x * c.size, c.high.y * c.size, c.high.z * c.size);
        std::array<ORBMathPoint, 3> t;
        for (ORBMathPoint& v : t) {
            v = RandomPointIn(rng, ORBMathPoint(centre.x - half.x, centre.y - half.y, centre.z - half.z),
                              ORBMathPoint(centre.x + half.x, centre.y + half.y, centre.z + half.z));
            for (int a = 0; a < 3; ++a) v[a] = std::clamp(v[a], low[a], c.high[a]);
        }
        if (trial % 5 == 1) t[1].x = t[0].x;                              // an edge in a plane x = const
        if (trial % 5 == 2) t[2] = ORBMathPoint(t[1].x, t[1].y, t[0].z);  // axis-parallel edges
        if (trial % 5 == 3) t[0].x = t[1].x = c.high.x;                   // on the high face
        if (trial % 5 == 4) t[0].y = t[2].y = c.high.y;
        if (trial % 10 == 8) t[2] = t[1];  // a segment: no plane, only edges
        if (trial % 20 == 9) {             // a segment in the high face
            t[0].x = t[1].x = c.high.x;
            t[2] = t[0];
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ExpectConservative(*grid.partition, t);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, VoxeliserOverlap,
                         testing::Values(OverlapCase{ORBMathPoint(6, 6, 6), 216, 0.3},
                                         OverlapCase{ORBMathPoint(6, 6, 6), 216, 0.08},
                                         OverlapCase{ORBMathPoint(10, 5, 2), 400, 0.2},
                                         OverlapCase{ORBMathPoint(3.7, 2.9, 5.3), 300, 0.5}));

}  // namespace
