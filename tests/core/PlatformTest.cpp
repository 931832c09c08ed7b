// The platform layer: what the operators rely on from boxes, frames, the
// voxel partition, the mesh, the line-segment distance and the console.

#include "ORBMathStream.h"
#include "ORBPolyhedralMathematics.h"
#include "ORBPolyhedralObjects.h"
#include "PolyComparTestSupport.h"
#include "SYSKERN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {

// An empty box reports failure through a nonzero return and leaves the caller's corner as it was.
// Inflating it must not turn it into a real box.
TEST(MathBox, EmptyUntilSomethingIsAdded)
{
    ORBMathBox box;
    ORBMathPoint corner(7, 7, 7);
    EXPECT_TRUE(box.IsEmpty());
    EXPECT_EQ(box.Volume(), 0.0);
    EXPECT_NE(box.GetLowLimit(corner), 0);
    EXPECT_EQ(corner, ORBMathPoint(7, 7, 7));
    box.Inflate(1.0);
    EXPECT_TRUE(box.IsEmpty());

    box.AddInside(ORBMathPoint(1, 5, 2));
    box.AddInside(ORBMathPoint(3, 0, 4));
    ORBMathPoint low, high;
    ASSERT_EQ(box.GetLowLimit(low), 0);
    ASSERT_EQ(box.GetHighLimit(high), 0);
    EXPECT_EQ(low, ORBMathPoint(1, 0, 2));
    EXPECT_EQ(high, ORBMathPoint(3, 5, 4));
    EXPECT_DOUBLE_EQ(box.Volume(), 2 * 5 * 2);
    // Inflate moves every face outwards by 0.5, so each extent grows by 1: 2, 5, 2 become 3, 6, 3.
    box.Inflate(0.5);
    EXPECT_DOUBLE_EQ(box.Volume(), 3 * 6 * 3);

    // The corners are given with the larger one first, and the box must still count as valid: z1
    // becomes 10, while x0 stays at 1 - 0.5 = 0.5.
    ORBMathBox other(ORBMathPoint(10, 10, 10), ORBMathPoint(9, 9, 9));
    box.AddInside(other);
    double x0, y0, z0, x1, y1, z1;
    box.GetLimits(x0, y0, z0, x1, y1, z1);
    EXPECT_EQ(x0, 0.5);
    EXPECT_EQ(z1, 10.0);
}

// Local coordinates are plain offsets from the centre, not fractions of the extent: (3, 6, 4)
// minus (2, 4, 3.5) is (1, 2, 0.5), which equals the half extents.
TEST(MathOBB, FrameOfABoxRoundTrips)
{
    const ORBMathOBB obb(ORBMathBox(ORBMathPoint(1, 2, 3), ORBMathPoint(3, 6, 4)));
    EXPECT_EQ(obb.GetCenter(), ORBMathPoint(2, 4, 3.5));
    EXPECT_EQ(obb.GetHalfExtents(), ORBMathPoint(1, 2, 0.5));
    const ORBMathPoint local = obb.XYZtoUVW(ORBMathPoint(3, 6, 4));
    EXPECT_EQ(local, ORBMathPoint(1, 2, 0.5));
    EXPECT_EQ(obb.UVWtoXYZ(local), ORBMathPoint(3, 6, 4));
}

// One box and the voxel count asked for. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores.
struct GridCase {
    const char* name;
    ORBMathPoint low, high;
    unsigned requested;
    unsigned nx, ny, nz;  // 0: only check the invariants
};

class VoxelPartitionGrid : public testing::TestWithParam<GridCase> {};

// The requested count is a goal, not a promise. What must hold is a positive finite voxel size, at
// least one voxel, a grid that covers the box, and agreement between the index and the coordinate
// forms of GetVoxel.
TEST_P(VoxelPartitionGrid, CoversTheBoxWithCubicVoxels)
{
    const GridCase& c = GetParam();
    const ORBMathBox box(c.low, c.high);
    const ORBPolyVoxelPartition* partition = new ORBPolyVoxelPartition(box, c.requested);
    if (c.nx) {
        EXPECT_EQ(partition->GetNbVoxelsX(), c.nx);
        EXPECT_EQ(partition->GetNbVoxelsY(), c.ny);
        EXPECT_EQ(partition->GetNbVoxelsZ(), c.nz);
    }
    const double s = partition->GetVoxelSize();
    EXPECT_GT(s, 0.0);
    EXPECT_TRUE(std::isfinite(s));
    const unsigned total = partition->GetNbVoxelsX() * partition->GetNbVoxelsY() * partition->GetNbVoxelsZ();
    EXPECT_GE(partition->GetNbVoxelsX(), 1u);
    EXPECT_LE(total, 2u * std::max(c.requested, 1u) + 8u);
    // The grid may stick out of the box but not fall short of it; the relative slack of 1e-12
    // allows for rounding in the voxel size.
    for (int a = 0; a < 3; ++a)
        EXPECT_GE(partition->GetNbVoxels(a) * s, (c.high[a] - c.low[a]) * (1 - 1e-12)) << "axis " << a;
    // Every corner and the centre of the box lands in a valid voxel, with
    // coordinates inside the grid.
    for (int corner = 0; corner < 9; ++corner) {
        // Bits 0, 1 and 2 of corner choose the high side of x, y and z: corner 5 is high x, low y,
        // high z. The value 8 stands for the centre.
        ORBMathPoint p;
        for (int a = 0; a < 3; ++a)
            p[a] = corner == 8 ? 0.5 * (c.low[a] + c.high[a]) : ((corner >> a) & 1 ? c.high[a] : c.low[a]);
        EXPECT_LT(partition->GetVoxel(p), total);
        int ijk[3];
        // This form does not clamp, so the check shows that points on the high faces are counted
        // in the last voxel and not in one beyond it.
        partition->GetVoxel(p, ijk[0], ijk[1], ijk[2]);
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(ijk[a], 0);
            EXPECT_LT(ijk[a], static_cast<int>(partition->GetNbVoxels(a)));
        }
        int i, j, k;
        // ConvertIndex must undo the flattening, giving back the same three coordinates.
        partition->ConvertIndex(partition->GetVoxel(p), i, j, k);
        EXPECT_EQ(i, ijk[0]);
        EXPECT_EQ(j, ijk[1]);
        EXPECT_EQ(k, ijk[2]);
    }
    partition->Release();
}

// Expected counts can be worked out by hand: 1000 voxels in a unit cube have side 0.1, so 10 per
// axis, and 8 voxels in an 8 x 1 x 1 box have side 1. Flat, Line and Point have no volume, so the
// side must follow from the remaining extents: area 4 over 4 voxels, or length 3 over 3, again
// gives 1.
INSTANTIATE_TEST_SUITE_P(
    Boxes, VoxelPartitionGrid,
    testing::Values(GridCase{"CubeExactFit", {0, 0, 0}, {1, 1, 1}, 1000, 10, 10, 10},
                    GridCase{"SubCube", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, 64, 4, 4, 4},
                    GridCase{"OneVoxelOfLongBox", {0, 0, 0}, {5, 1, 2}, 1, 1, 1, 1},
                    GridCase{"ZeroCount", {0, 0, 0}, {1, 2, 3}, 0, 1, 1, 1},
                    GridCase{"Elongated", {0, 0, 0}, {8, 1, 1}, 8, 8, 1, 1},
                    GridCase{"Flat", {0, 0, 0}, {4, 1, 0}, 4, 4, 1, 1},
                    GridCase{"NearlyFlat", {0, 0, 0}, {1, 1, 1e-9}, 1000, 0, 0, 0},
                    GridCase{"Line", {0, 0, 0}, {0, 0, 3}, 3, 1, 1, 3},
                    GridCase{"Point", {1, 1, 1}, {1, 1, 1}, 100, 1, 1, 1},
                    GridCase{"HugeCount", {0, 0, 0}, {1, 1, 1}, 4000000000u, 0, 0, 0},
                    GridCase{"Offset", {-1e6, 3, 7}, {1e6 + 1, 4, 9}, 262144, 0, 0, 0}),
    [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });

// Without a box there is still one voxel of positive size, so callers need no special case. Huge
// and NaN coordinates all end up at index 0, the only one there is.
TEST(VoxelPartition, EmptyBoxStillGivesOneVoxel)
{
    ORBPolyVoxelPartition* partition = new ORBPolyVoxelPartition(ORBMathBox(), 1000);
    EXPECT_EQ(partition->GetNbVoxelsX() * partition->GetNbVoxelsY() * partition->GetNbVoxelsZ(), 1u);
    EXPECT_GT(partition->GetVoxelSize(), 0.0);
    EXPECT_EQ(partition->GetVoxel(ORBMathPoint(1e300, -1e300, std::nan(""))), 0u);
    partition->Release();
}

TEST(VoxelPartition, CoordinatesOutsideTheBoxAreNotClamped)
{
    ORBPolyVoxelPartition* partition =
        new ORBPolyVoxelPartition(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    int i, j, k;
    // The 64 voxels over a side of 4 are unit cubes, so -0.5 falls in cell -1 and 4.5 in cell 4. A
    // coordinate too large for an int saturates at 2^30.
    partition->GetVoxel(ORBMathPoint(-0.5, 4.5, 1e300), i, j, k);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(j, 4);
    EXPECT_EQ(k, 1 << 30);
    // The index form clamps: the same point is in voxel (0, 3, 3).
    EXPECT_EQ(partition->GetVoxel(ORBMathPoint(-0.5, 4.5, 1e300)), (3u * 4 + 3) * 4 + 0);
    ORBMathPoint centre;
    // Half a voxel is added on each axis, so voxel (1, 2, 3) has its centre at (1.5, 2.5, 3.5).
    partition->GetVoxelCenter(1, 2, 3, centre);
    EXPECT_EQ(centre, ORBMathPoint(1.5, 2.5, 3.5));
    partition->Release();
}

// A coordinate's cell at the edges where a truncation and the floor part,
// and at the box's own faces, on a grid of unit voxels from the origin.
TEST(VoxelPartition, CoordinatesOnAndAroundVoxelFaces)
{
    ORBPolyVoxelPartition* partition =
        new ORBPolyVoxelPartition(ORBMathBox(ORBMathPoint(0, 0, 0), ORBMathPoint(4, 4, 4)), 64);
    // The table below is only right for unit voxels, so the test stops here if the side is
    // anything else.
    ASSERT_EQ(partition->GetVoxelSize(), 1.0);
    // Truncation would put -0.5 in cell 0, but the floor is -1. The high face is the exception to
    // the floor: 4.0 belongs to cell 3, while the next double above it is already in cell 4.
    // Infinities saturate at plus or minus 2^30, and NaN gives -1.
    const struct {
        double x;
        int cell;
    } cases[] = {
        {0.0, 0}, {-0.0, 0}, {std::nextafter(0.0, -1.0), -1}, {-0.5, -1}, {-1.0, -1}, {-1.5, -2},
        {std::nextafter(1.0, 0.0), 0}, {1.0, 1}, {3.5, 3}, {4.0, 3}, {std::nextafter(4.0, 5.0), 4}, {4.5, 4},
        {std::numeric_limits<double>::infinity(), 1 << 30}, {-std::numeric_limits<double>::infinity(), -(1 << 30)},
        {std::nan(""), -1},
    };
    for (const auto& c : cases) {
        int i, j, k;
        partition->GetVoxel(ORBMathPoint(c.x, 2.0, 2.0), i, j, k);
        EXPECT_EQ(i, c.cell) << "x = " << c.x;
        // With y and z in cell 2 the row starts at (2 * 4 + 2) * 4 = 40, so the clamped x cell
        // gives an index from 40 to 43.
        EXPECT_EQ(partition->GetVoxel(ORBMathPoint(c.x, 2.0, 2.0)), (2u * 4 + 2) * 4 + std::clamp(c.cell, 0, 3))
            << "x = " << c.x;
    }
    partition->Release();
}

// Valid indices here are 0 to 2, so both 3 and -1 must be refused. A throwing constructor makes
// new free the memory itself, so nothing is left to release.
TEST(TriangleMesh, RejectsFacesNamingMissingVertices)
{
    const std::vector<ORBMathPoint> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_THROW(new ORBPolyTriangleMesh(v, {{0, 1, 3}}), std::invalid_argument);
    EXPECT_THROW(new ORBPolyTriangleMesh(v, {{0, -1, 2}}), std::invalid_argument);
    try {
        // Faces are counted from zero: face 0 is good, and the message must name face 1 and its
        // vertex 7.
        new ORBPolyTriangleMesh(v, {{0, 1, 2}, {2, 1, 7}});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "face 1 names vertex 7 of a mesh with 3 vertices");
    }
}

// A box with one division per side has 6 faces of 2 triangles, 12 in all, and shares its 8 corners
// between them.
TEST(TriangleMesh, AnswersTheMeshContract)
{
    PolyComparTest::MeshPtr mesh = PolyComparTest::MakeMesh(
        PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(1, 2, 3), 1));
    EXPECT_EQ(mesh->GetNbTriangles(), 12);
    EXPECT_EQ(mesh->GetNbVertices(), 8);
    ORBMathBox box;
    EXPECT_EQ(mesh->GetBoundingBox(box), 0);
    EXPECT_DOUBLE_EQ(box.Volume(), 6.0);

    ORBIPolyTriangleIterator* it = nullptr;
    ASSERT_EQ(mesh->GetTriangleIterator(it), 0);
    int count = 0;
    // The second pass shows that Begin rewinds the iterator: both passes must visit 0 to 11 in
    // order, which makes 24 visits.
    for (int pass = 0; pass < 2; ++pass)
        for (it->Begin(); !it->IsExhausted(); it->Next()) {
            EXPECT_EQ(it->GetCurrentTriangle(), count % 12);
            ++count;
        }
    it->Release();
    EXPECT_EQ(count, 24);

    // Closed and outward: the signed volume is the box's.
    double volume = 0;
    // Each triangle spans a tetrahedron with the origin, whose signed volume is a sixth of the
    // determinant of its corners. Outward triangles add up to the enclosed volume, 1 * 2 * 3 = 6;
    // a flipped one would generally spoil the sum.
    for (int t = 0; t < mesh->GetNbTriangles(); ++t) {
        ORBMathPoint p[3];
        ASSERT_EQ(mesh->GetTrianglePositions(t, p), 0);
        volume += (p[0].x * (p[1].y * p[2].z - p[1].z * p[2].y) - p[0].y * (p[1].x * p[2].z - p[1].z * p[2].x) +
                   p[0].z * (p[1].x * p[2].y - p[1].y * p[2].x)) / 6.0;
    }
    EXPECT_NEAR(volume, 6.0, 1e-12);
    ORBMathPoint q;
    // Vertices run from 0 to 7, so 8 is the first bad index, and it is reported by a negative
    // return code.
    EXPECT_LT(mesh->GetVertexPosition(8, q), 0);
}

// Applies the same signed volume to other generated shapes; a mesh turned inside out would give a
// negative sum.
TEST(MeshGen, ClosedMeshesAreOutwardOriented)
{
    using namespace PolyComparMeshGen;
    struct Case {
        MeshData data;
        double volume;
        double tolerance;
    };
    const double pi = 3.14159265358979323846;
    std::vector<Case> cases;
    cases.push_back({UVSphere(1.0, {0, 0, 0}, 64, 128), 4.0 / 3.0 * pi, 2e-3});
    // The torus encloses 2 * pi^2 * 2.0 * 0.5^2, about 9.87. Flat facets only approximate a curved
    // surface, so the sphere and the torus get much wider relative tolerances than the flat-sided
    // shape.
    cases.push_back({Torus(2.0, 0.5, {1, 1, 1}, 128, 64), 2 * pi * pi * 2.0 * 0.25, 1e-2});
    cases.push_back({BoxWithHole(1.0, {0, 0, 0}, 2), 8.0, 1e-12});
    for (Case& c : cases) {
        // The mesh data is moved out of the case, which is why the loop takes a non-const
        // reference; only volume and tolerance are used after this.
        PolyComparTest::MeshPtr mesh = PolyComparTest::MakeMesh(std::move(c.data));
        double volume = 0;
        for (int t = 0; t < mesh->GetNbTriangles(); ++t) {
            ORBMathPoint p[3];
            mesh->GetTrianglePositions(t, p);
            volume += (p[0].x * (p[1].y * p[2].z - p[1].z * p[2].y) - p[0].y * (p[1].x * p[2].z - p[1].z * p[2].x) +
                       p[0].z * (p[1].x * p[2].y - p[1].y * p[2].x)) / 6.0;
        }
        EXPECT_NEAR(volume, c.volume, c.tolerance * c.volume);
    }
}

TEST(LineSegmentDistance, SecondPointIsOnTheSegment)
{
    struct Case {
        ORBMathPoint s0, s1;
        double squared;
        ORBMathPoint onSegment;
    } cases[] = {
        {{1, -1, 5}, {1, 1, 5}, 1.0, {1, 0, 5}},  // crossing at depth 5, 1 away
        {{0, 2, 3}, {0, 4, 3}, 4.0, {0, 2, 3}},   // clamped to the near end
        {{0, 0, 1}, {0, 0, 2}, 0.0, {0, 0, 1}},   // on the line: the first end
        {{2, 0, 7}, {2, 0, 7}, 4.0, {2, 0, 7}},   // a point segment
    };
    for (const Case& c : cases) {
        // No squared distance can be -1, so a call that left its output unset would fail the
        // check.
        double squared = -1;
        ORBMathPoint onLine, onSegment;
        // The line is the z axis, given by the origin and a unit direction. In every case its
        // closest point therefore has x = 0 and the same z as the point on the segment.
        ORBPolyMathGeoDistanceUtil::SqDistanceMin_LineSegment(ORBMathPoint(0, 0, 0), ORBMathPoint(0, 0, 1), c.s0,
                                                              c.s1, squared, onLine, onSegment, 1e-12);
        EXPECT_NEAR(squared, c.squared, 1e-12);
        EXPECT_NEAR(onSegment.x, c.onSegment.x, 1e-12);
        EXPECT_NEAR(onSegment.y, c.onSegment.y, 1e-12);
        EXPECT_NEAR(onSegment.z, c.onSegment.z, 1e-12);
        EXPECT_NEAR(onLine.z, onSegment.z, 1e-12);
        EXPECT_EQ(onLine.x, 0.0);
    }
}

// A capture made on this thread must also collect what other threads write, with each string kept
// whole.
TEST(Console, CapturesConcurrentWritersWithoutBreaking)
{
    ORBKRNOutputCapture capture;
    EXPECT_EQ(ORBKRNOutputColor::SetTextColor(12, 0), "");  // not a terminal
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i) ORBKRNOutput::GetOut() << std::string("line\n");
        });
    // All writers must be finished before the text is read, and before the next line is written,
    // since that one is built from several separate insertions.
    for (std::thread& t : threads) t.join();
    ORBKRNOutput::GetOut() << 1.5 << ' ' << 3u << ' ' << -2 << ' ' << 0.25f << "\n";
    const std::vector<std::string> lines = PolyComparTest::Lines(capture.Text());
    // Four threads of 1000 lines plus the formatted one make 4001. The order of the 4000 does not
    // matter, because they are all alike.
    ASSERT_EQ(lines.size(), 4001u);
    for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(lines[i], "line");
    EXPECT_EQ(lines.back(), "1.5 3 -2 0.25");
}

TEST(Environment, UnsetIsNullAndEmptyIsSet)
{
    // Removes a value the test process may have inherited.
    unsetenv("POLYCOMPAR_TEST_VAR");
    EXPECT_EQ(ORBGetEnv("POLYCOMPAR_TEST_VAR"), nullptr);
    // The final 1 lets setenv overwrite an existing value. A variable set to nothing must come
    // back as an empty string, so callers can tell it from an unset one by testing for null.
    setenv("POLYCOMPAR_TEST_VAR", "", 1);
    ASSERT_NE(ORBGetEnv("POLYCOMPAR_TEST_VAR"), nullptr);
    EXPECT_STREQ(ORBGetEnv("POLYCOMPAR_TEST_VAR"), "");
    unsetenv("POLYCOMPAR_TEST_VAR");
}

TEST(Tolerance, DefaultsAndHostValues)
{
    EXPECT_EQ(ORBGetDefaultTolerance().GetResolution(), 1e-6);
    EXPECT_EQ(ORBGetDefaultTolerance().GetEpsilon(), 1e-12);
    // The constructor takes the resolution first and epsilon second; the two values differ, so a
    // swap would be noticed.
    ORBTolerance mine(1e-3, 1e-9);
    EXPECT_EQ(mine.GetResolution(), 1e-3);
    EXPECT_EQ(mine.GetEpsilon(), 1e-9);
    EXPECT_EQ(mine.GetValidityCounter(), 0);
}

}  // namespace
