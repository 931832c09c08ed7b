/*
 * Tests the operator that projects points onto a mesh along a coordinate axis and lists the
 * crossings of a line parallel to that axis. Most tests describe a small mesh by plane coordinates
 * and depth, build an operator on it through the factory, and put the same position to both
 * queries, whose answers must agree. The set-up tests and the pixel grid checks go through the
 * implementation class as well. Meshes are handed over as raw pointers, so each test declares its
 * mesh before the operator and thereby keeps it alive longer. Expected values are mostly worked
 * out by hand from the plane of the triangle.
 */
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl.h"

#include "ORBMathStream.h"
#include "ORBPolyComparParallel.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;
using Impl = ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl;
using Crossings = std::deque<Ope::Intersection>;
using PolyComparTest::MeshPtr;

const std::string kSourcePath =
    "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl.cpp";

// Tests compare console lines whole, so the function name, path and line number given here must
// match what the implementation prints.
std::string ErrorLine(const std::string& message, const std::string& function, int line)
{
    return "[E] " + message + " ( Error happened in function ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::" +
           function + " / Source : " + kSourcePath + " / Line : " + std::to_string(line) + ")";
}

// A point given by its plane coordinates (u, v) and its depth, placed in
// world coordinates for a direction.
ORBMathPoint Place(Ope::Direction d, double u, double v, double depth)
{
    // The plane axes stay in increasing order: along y, u is x and v is z. For example u = 0.2, v
    // = 0.3, depth = 0.5 becomes the point (0.2, 0.5, 0.3).
    switch (d) {
        case Ope::AlongX: return {depth, u, v};
        case Ope::AlongY: return {u, depth, v};
        default: return {u, v, depth};
    }
}

// Corner k is (u[k], v[k], depth[k]). The common footprint u {0, 1, 0}, v {0, 0, 1} is the right
// triangle with corners (0, 0), (1, 0) and (0, 1).
struct Triangle {
    std::array<double, 3> u, v, depth;
};

// Entry i of the list becomes triangle i of the mesh, and the expected crossings rely on that
// number. Each triangle brings three vertices of its own, so triangles that touch share positions
// but not indices.
MeshPtr MeshOf(Ope::Direction d, const std::vector<Triangle>& triangles)
{
    PolyComparMeshGen::MeshData data;
    for (const Triangle& t : triangles) {
        const int first = static_cast<int>(data.vertices.size());
        for (int k = 0; k < 3; ++k) data.vertices.push_back(Place(d, t.u[k], t.v[k], t.depth[k]));
        data.triangles.push_back({first, first + 1, first + 2});
    }
    return PolyComparTest::MakeMesh(std::move(data));
}

// Built through the exported factory; queried through the interface or, for
// the grid, as the implementation.
std::unique_ptr<Ope> Make(const ORBIPolyMesh* mesh, Ope::Direction d, Ope::MeshOverlap overlap,
                          const ORBTolerance& tolerance)
{
    return std::unique_ptr<Ope>(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(mesh, d, overlap, tolerance));
}
// The cast is to a reference, so a factory that returned some other class would raise
// std::bad_cast instead of handing out a null pointer.
const Impl& AsImpl(const std::unique_ptr<Ope>& ope) { return dynamic_cast<const Impl&>(*ope); }

const ORBTolerance& DefaultTolerance() { return ORBGetDefaultTolerance(); }

int DepthAxis(Ope::Direction d) { return d == Ope::AlongX ? 0 : (d == Ope::AlongY ? 1 : 2); }

// Plane coordinates are kept exactly; the depth is computed.
void ExpectProjection(const ORBMathPoint& actual, const ORBMathPoint& expected, Ope::Direction d)
{
    for (int a = 0; a < 3; ++a) {
        if (a == DepthAxis(d))
            EXPECT_NEAR(actual[a], expected[a], 1e-15) << "depth";
        else
            EXPECT_EQ(actual[a], expected[a]) << "axis " << a;
    }
}

void ExpectCrossings(const Crossings& actual, const Crossings& expected)
{
    // A fatal check leaves only this function, which is enough to keep the loop from reading past
    // the end of the shorter list; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 1e-15) << i;
        EXPECT_EQ(actual[i].second, expected[i].second) << i;
    }
}
// Lies far off the meshes used here, so an output that is written in spite of a miss shows up.
const ORBMathPoint kUntouched(-777.0, -777.0, -777.0);

// --- Directions -----------------------------------------------------------

class ProjectionDirectionTest : public testing::TestWithParam<Ope::Direction> {};

// One tilted triangle, depth = 0.25 + u + 0.5 v: the plane coordinates and
// the depth follow the direction's axes, and the whole mesh is one pixel.
TEST_P(ProjectionDirectionTest, PlaneAxesAndDepthFollowTheDirection)
{
    const Ope::Direction d = GetParam();
    // The depths come from the formula: 0.25 at (0, 0), 0.25 + 1 = 1.25 at (1, 0) and 0.25 + 0.5 =
    // 0.75 at (0, 1).
    MeshPtr mesh = MeshOf(d, {{{0, 1, 0}, {0, 0, 1}, {0.25, 1.25, 0.75}}});
    const auto ope = Make(mesh.get(), d, Ope::Overlap, DefaultTolerance());
    const Impl& impl = AsImpl(ope);
    EXPECT_EQ(impl.GetNbPixelsU(), 1);
    EXPECT_EQ(impl.GetNbPixelsV(), 1);
    // The grid reaches 0.001 past the mesh on each side: it starts at 0 - 0.001 and its single
    // pixel spans 1 + 2 * 0.001 = 1.002.
    EXPECT_DOUBLE_EQ(impl.GetOriginU(), -0.001);
    EXPECT_DOUBLE_EQ(impl.GetPixelSizeV(), 1.002);
    const auto listed = impl.GetPixelTriangles().Find(0);
    ASSERT_EQ(listed.end - listed.begin, 1);
    EXPECT_EQ(*listed.begin, 0);

    ORBMathPoint projection = kUntouched;
    // The depth 9.0 of the query point must not affect the plane coordinates or the result; the
    // only surface over (0.5, 0.25) lies at 0.875.
    ASSERT_TRUE(ope->ComputeProjection(Place(d, 0.5, 0.25, 9.0), projection));
    ExpectProjection(projection, Place(d, 0.5, 0.25, 0.25 + 0.5 + 0.125), d);

    Crossings crossings;
    ASSERT_TRUE(ope->ComputeIntersectionsWithRay({0.5, 0.25}, crossings, 0.0));
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_NEAR(crossings[0].first, 0.875, 1e-15);
    EXPECT_EQ(crossings[0].second, 0);

    // In the pixel but outside the triangle: no hit, output untouched.
    projection = kUntouched;
    // The sum 0.9 + 0.9 is past the slanted edge u + v = 1, yet each coordinate is below the
    // grid's border at 1.001. The line query must also drop the crossing that the earlier hit left
    // in the list.
    EXPECT_FALSE(ope->ComputeProjection(Place(d, 0.9, 0.9, 0.0), projection));
    EXPECT_EQ(projection, kUntouched);
    EXPECT_FALSE(ope->ComputeIntersectionsWithRay({0.9, 0.9}, crossings, 0.0));
    EXPECT_TRUE(crossings.empty());
}

INSTANTIATE_TEST_SUITE_P(Axes, ProjectionDirectionTest, testing::Values(Ope::AlongX, Ope::AlongY, Ope::AlongZ),
                         [](const testing::TestParamInfo<Ope::Direction>& info) {
                             // Picks the letter by the enum's value, so AlongX, AlongY and AlongZ
                             // have to be 0, 1 and 2.
                             return std::string("Along") + "XYZ"[info.param];
                         });

// --- Set-up failures and their console lines --------------------------------

// A mesh that hands out no triangle iterator.
class MeshWithoutIterator final : public ORBPolyTriangleMesh {
public:
    using ORBPolyTriangleMesh::ORBPolyTriangleMesh;
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        // The return value still says success, so the set-up has to notice the null pointer
        // itself.
        oIterator = nullptr;
        return 0;
    }
};

struct SetUpCase {
    std::string name;
    // A function instead of a mesh: test parameters are copied, while a mesh has a single owner.
    // Each run makes its own.
    std::function<MeshPtr()> mesh;
    Ope::Direction direction;
    // Not a plain success flag: the cases that print "No Pixel !" expect 0 as well.
    int initializeResult;
    // The complete console output of the set-up; an empty list demands silence.
    std::vector<std::string> lines;
};

class ProjectionSetUpTest : public testing::TestWithParam<SetUpCase> {};

// Every failed set-up leaves an operator whose queries report no hit.
TEST_P(ProjectionSetUpTest, ReportsOnTheConsoleAndAnswersNothing)
{
    const SetUpCase& c = GetParam();
    MeshPtr mesh = c.mesh();
    ORBKRNOutputCapture console;
    // Built directly, because the factory returns only the operator and the result of Initialize
    // would be lost.
    Impl impl(mesh.get(), c.direction, Ope::Overlap, DefaultTolerance());
    EXPECT_EQ(impl.Initialize(), c.initializeResult);
    EXPECT_EQ(PolyComparTest::Lines(console.Text()), c.lines);

    // The factory runs the same set-up and still returns the operator.
    console.Clear();
    const auto ope = Make(mesh.get(), c.direction, Ope::Overlap, DefaultTolerance());
    ASSERT_NE(ope, nullptr);
    EXPECT_EQ(PolyComparTest::Lines(console.Text()), c.lines);

    console.Clear();
    ORBMathPoint projection = kUntouched;
    // A leftover entry that the first query must clear although it finds nothing.
    Crossings crossings = {{1.0, 5}};
    for (const ORBMathPoint& p : {ORBMathPoint(0.5, 0.5, 0.5), ORBMathPoint(0, 0, 0)}) {
        EXPECT_FALSE(ope->ComputeProjection(p, projection));
        EXPECT_EQ(projection, kUntouched);
        EXPECT_FALSE(ope->ComputeIntersectionsWithRay({p.x, p.y}, crossings, 0.0));
        EXPECT_TRUE(crossings.empty());
    }
    // Only the set-up reports; queries on an operator that failed it stay silent.
    EXPECT_EQ(console.Text(), "");
}

MeshPtr UnitTriangle()
{
    return PolyComparTest::MakeMesh({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}});
}

// The lengths are those of the plane axes with the 0.001 margin on both sides. Along y, the box of
// 2 by 3 by 4 gives 2.002 for x and 4.002 for z, and the 3 does not appear. The empty mesh prints
// 0, without a margin. An invalid direction and a missing iterator are told apart by the return
// value alone.
INSTANTIATE_TEST_SUITE_P(
    Failures, ProjectionSetUpTest,
    testing::Values(
        SetUpCase{"EmptyMesh", [] { return PolyComparTest::MakeMesh({}); }, Ope::AlongZ, 0,
                  {"XLength=0", "YLength=0", ErrorLine("No Pixel !", "Initialize", 258)}},
        // Vertices but no triangle: the box has a size, the pixels are infinite.
        SetUpCase{"NoTriangle",
                  [] { return PolyComparTest::MakeMesh({{{0, 0, 0}, {2, 3, 4}}, {}}); },
                  Ope::AlongY,
                  0,
                  {"XLength=2.002", "YLength=4.002", ErrorLine("No Pixel !", "Initialize", 258)}},
        SetUpCase{"InvalidDirection", UnitTriangle, Ope::Direction(3), 47, {}},
        SetUpCase{"NoTriangleIterator",
                  [] { return MeshPtr(new MeshWithoutIterator({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}})); },
                  Ope::AlongZ,
                  1,
                  {}}),
    [](const testing::TestParamInfo<SetUpCase>& info) { return info.param.name; });

// With no mesh, each query prints an error line of its own and returns before it touches its
// output, so the old crossing survives. After the set-up failures above it is the other way round:
// silent queries and a cleared list.
TEST(ProjectionNullMeshTest, EveryCallReportsTheMissingMesh)
{
    ORBKRNOutputCapture console;
    const auto ope = Make(nullptr, Ope::AlongZ, Ope::Overlap, DefaultTolerance());
    ASSERT_NE(ope, nullptr);
    EXPECT_EQ(PolyComparTest::Lines(console.Text()),
              std::vector<std::string>{ErrorLine("Error Null Pointer : (m_Mesh)", "Initialize", 210)});

    console.Clear();
    ORBMathPoint projection = kUntouched;
    Crossings crossings = {{1.0, 5}};
    EXPECT_FALSE(ope->ComputeProjection({0, 0, 0}, projection));
    EXPECT_FALSE(ope->ComputeIntersectionsWithRay({0, 0}, crossings, 0.0));
    EXPECT_EQ(projection, kUntouched);
    EXPECT_EQ(crossings, (Crossings{{1.0, 5}}));  // left as it was
    EXPECT_EQ(PolyComparTest::Lines(console.Text()),
              (std::vector<std::string>{ErrorLine("Error Null Pointer : (m_Mesh)", "ComputeProjection", 529),
                                        ErrorLine("Error Null Pointer : (m_Mesh)", "ComputeIntersectionsWithRay", 620)}));
}

// --- Grid borders and the vertex snap ---------------------------------------

// The unit triangle with a different depth at each vertex, queried along z
// with a tolerance whose snap radius (sqrt(1e-4 / 10)) reaches past the
// 0.001 margin between the mesh and the grid's border.
TEST(ProjectionBorderTest, BorderIsLookedUpAndJustOutsideIsNot)
{
    // The three depths differ, so the projected point shows which vertex was taken.
    MeshPtr mesh = PolyComparTest::MakeMesh({{{0, 0, 0.1}, {1, 0, 0.2}, {0, 1, 0.3}}, {{0, 1, 2}}});
    // The snap radius is sqrt(1e-5), about 3.2e-3. The grid's low corner is 0.001 * sqrt(2), about
    // 1.4e-3, from the vertex at the origin, so a lookup there snaps to it.
    const ORBTolerance coarse(1e-4, 1e-12);
    const auto ope = Make(mesh.get(), Ope::AlongZ, Ope::NoOverlap, coarse);
    const Impl& impl = AsImpl(ope);
    // Serves for v too, since the mesh starts at 0 on both axes.
    const double low = impl.GetOriginU();
    // Computed from the grid's own numbers instead of written as 1.001, so that it is the border
    // to the last bit and one nextafter step lies outside.
    const double highU = impl.GetOriginU() + impl.GetNbPixelsU() * impl.GetPixelSizeU();
    const double highV = impl.GetOriginV() + impl.GetNbPixelsV() * impl.GetPixelSizeV();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double u, v;
        bool hit;
        ORBMathPoint vertex;
    };
    // Each miss is one representable step away from a hit and still within the snap radius, so
    // only the border check can turn it down.
    const Case cases[] = {
        {low, low, true, {0, 0, 0.1}},
        {std::nextafter(low, -inf), low, false, {}},
        {low, std::nextafter(low, -inf), false, {}},
        // The upper borders belong to the last column and row.
        {highU, 0.0, true, {1, 0, 0.2}},
        {std::nextafter(highU, inf), 0.0, false, {}},
        {0.0, highV, true, {0, 1, 0.3}},
        {0.0, std::nextafter(highV, inf), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        ORBMathPoint projection = kUntouched;
        EXPECT_EQ(ope->ComputeProjection({c.u, c.v, 5.0}, projection), c.hit);
        // A hit returns the vertex with its own u and v, not those of the query point.
        EXPECT_EQ(projection, c.hit ? c.vertex : kUntouched);
        Crossings crossings;
        EXPECT_EQ(ope->ComputeIntersectionsWithRay({c.u, c.v}, crossings, 0.0), c.hit);
        EXPECT_EQ(crossings.size(), c.hit ? 1u : 0u);
    }
}

TEST(ProjectionSnapTest, NearVertexTakesTheWholeVertex)
{
    // Default tolerance: snap when the squared plane distance is <= 1e-7.
    MeshPtr mesh = MeshOf(Ope::AlongY, {{{0.2, 1.2, 0.2}, {0.3, 0.3, 1.3}, {0.5, 1.5, 2.5}}});
    const auto ope = Make(mesh.get(), Ope::AlongY, Ope::Overlap, DefaultTolerance());
    const ORBMathPoint vertex = Place(Ope::AlongY, 0.2, 0.3, 0.5);
    struct Case {
        double du, dv;
        bool snaps;
    };
    // The first offset has the squared length 4e-8 + 1e-8 = 5e-8 and snaps; the second has 9e-8 +
    // 4e-8 = 1.3e-7, over the limit of 1e-7.
    for (const Case& c : {Case{2e-4, 1e-4, true}, Case{3e-4, 2e-4, false}}) {
        ORBMathPoint projection;
        const ORBMathPoint p = Place(Ope::AlongY, 0.2 + c.du, 0.3 + c.dv, -4.0);
        ASSERT_TRUE(ope->ComputeProjection(p, projection));
        if (c.snaps) {
            EXPECT_EQ(projection, vertex);
        } else {
            // Without the snap the query keeps its plane coordinates and gets the depth of the
            // plane there: 0.5 + 3e-4 + 2 * 2e-4 = 0.5007, clear of the vertex's 0.5.
            EXPECT_EQ(projection.x, p.x);
            EXPECT_EQ(projection.z, p.z);
            EXPECT_NE(projection.y, vertex.y);
        }
        Crossings crossings;
        // Along y the plane coordinates of a point are its x and z.
        ASSERT_TRUE(ope->ComputeIntersectionsWithRay({p.x, p.z}, crossings, 0.0));
        EXPECT_EQ(crossings[0].first == vertex.y, c.snaps);
    }
}

// --- Overlap modes ----------------------------------------------------------

// Delivers the triangles from last to first.
class ReversedMesh final : public ORBPolyTriangleMesh {
public:
    using ORBPolyTriangleMesh::ORBPolyTriangleMesh;
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        // Only the order of delivery changes; the triangles keep their numbers in the mesh.
        oIterator = new Reversed(GetNbTriangles());
        return 0;
    }

private:
    class Reversed final : public ORBIPolyTriangleIterator {
    public:
        explicit Reversed(int n) : m_N(n) {}
        // For an empty mesh this is -1, which already counts as exhausted.
        void Begin() override { m_Current = m_N - 1; }
        bool IsExhausted() const override { return m_Current < 0; }
        void Next() override { --m_Current; }
        int GetCurrentTriangle() const override { return m_Current; }

    private:
        int m_N;
        int m_Current = -1;
    };
};

// Two layers over the same footprint: triangle 0 at depth 0, triangle 1 at
// depth 1.
MeshPtr TwoLayers(bool reversed)
{
    std::vector<ORBMathPoint> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    std::vector<std::array<int, 3>> triangles = {{0, 1, 2}, {3, 4, 5}};
    if (reversed) return MeshPtr(new ReversedMesh(std::move(vertices), std::move(triangles)));
    return PolyComparTest::MakeMesh({std::move(vertices), std::move(triangles)});
}

// The set-up scans blocks of triangles on several threads; each pixel still
// lists its triangles in the order the iterator delivered them.
TEST(ProjectionSetUpOrderTest, PixelListsFollowTheIterator)
{
    const PolyComparMeshGen::MeshData torus = PolyComparMeshGen::Torus(1.0, 0.4, {0, 0, 0}, 120, 60);
    for (bool reversed : {false, true}) {
        // Both branches have to yield a raw pointer, so the made mesh gives up its ownership and
        // the new owner takes whichever was chosen.
        MeshPtr mesh(reversed ? new ReversedMesh(torus.vertices, torus.triangles) : PolyComparTest::MakeMesh(torus).release());
        Impl impl(mesh.get(), Ope::AlongZ, Ope::Overlap, DefaultTolerance());
        ASSERT_EQ(impl.Initialize(), 0);
        size_t listed = 0;
        for (int key = 0; key < impl.GetNbPixelsU() * impl.GetNbPixelsV(); ++key) {
            const auto c = impl.GetPixelTriangles().Find(key);
            // Neighbours must strictly rise with the plain iterator and strictly fall with the
            // reversed one, which also rules out a triangle listed twice in one pixel. Blocks
            // joined in the order their threads finished would break this.
            for (const std::int32_t* t = c.begin; t + 1 < c.end; ++t) ASSERT_EQ(t[0] < t[1], !reversed) << key;
            listed += static_cast<size_t>(c.end - c.begin);
        }
        // A triangle that spans several pixels is counted in each of them, hence at least and not
        // equal. The check keeps an empty grid from passing the loop above unnoticed.
        EXPECT_GE(listed, torus.triangles.size());
    }
}

// pointDepth is where the query point starts, projectedDepth the layer it must land on, 0 or 1.
struct OverlapCase {
    Ope::MeshOverlap overlap;
    bool reversedIterator;
    double pointDepth;
    double projectedDepth;
};

class ProjectionOverlapTest : public testing::TestWithParam<OverlapCase> {};

TEST_P(ProjectionOverlapTest, NearestHitOrFirstListed)
{
    const OverlapCase& c = GetParam();
    MeshPtr mesh = TwoLayers(c.reversedIterator);
    const auto ope = Make(mesh.get(), Ope::AlongZ, c.overlap, DefaultTolerance());
    ORBMathPoint projection;
    // Both coordinates are exact in binary, which allows the comparison without a tolerance.
    ASSERT_TRUE(ope->ComputeProjection({0.25, 0.375, c.pointDepth}, projection));
    EXPECT_EQ(projection, ORBMathPoint(0.25, 0.375, c.projectedDepth));

    Crossings crossings;
    ASSERT_TRUE(ope->ComputeIntersectionsWithRay({0.25, 0.375}, crossings, 0.0));
    // A line has no starting depth, so the count depends on the mode alone: both layers, or just
    // the first one listed.
    EXPECT_EQ(crossings.size(), c.overlap == Ope::NoOverlap ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProjectionOverlapTest,
    testing::Values(OverlapCase{Ope::Overlap, false, 0.8, 1.0}, OverlapCase{Ope::Overlap, false, 0.2, 0.0},
                    OverlapCase{Ope::Overlap, false, -3.0, 0.0},
                    // Equally near: the last in pixel order wins.
                    OverlapCase{Ope::Overlap, false, 0.5, 1.0}, OverlapCase{Ope::Overlap, true, 0.5, 0.0},
                    // Any non-zero mode tests every candidate.
                    OverlapCase{Ope::MeshOverlap(7), false, 0.8, 1.0},
                    // First listed in the pixel, i.e. first delivered by the iterator.
                    OverlapCase{Ope::NoOverlap, false, 0.8, 0.0}, OverlapCase{Ope::NoOverlap, true, 0.2, 1.0}));

// The host tolerance is read, through its validity check, for every triangle
// tested; the set-up does not read it.
TEST(ProjectionToleranceTest, ValidityIsCheckedPerTestedTriangle)
{
    MeshPtr mesh = TwoLayers(false);
    ORBTolerance flagged(1e-6, 1e-12);
    // With this counter set, each checked read of the tolerance adds one to the global error
    // count, which makes the reads countable.
    flagged.SetValidityCounter(1);
    struct Case {
        Ope::MeshOverlap overlap;
        long tested;
    };
    // Overlap has to test both layers to find the nearest; NoOverlap stops at the first hit.
    for (const Case& c : {Case{Ope::Overlap, 2}, Case{Ope::NoOverlap, 1}}) {
        // Only differences are compared, as the count is global and may already have been raised.
        const long atStart = ORBToleranceErrorCount();
        const auto ope = Make(mesh.get(), Ope::AlongZ, c.overlap, flagged);
        EXPECT_EQ(ORBToleranceErrorCount(), atStart);
        ORBMathPoint projection;
        ASSERT_TRUE(ope->ComputeProjection({0.25, 0.375, 0.2}, projection));
        EXPECT_EQ(ORBToleranceErrorCount(), atStart + c.tested);
    }
}

// --- Sort and merge ---------------------------------------------------------

struct MergeCase {
    Ope::MeshOverlap overlap;
    // Crossings no further than this from the last kept one are dropped; a negative value keeps
    // them all.
    double mergeTolerance;
    Crossings expected;
};

class ProjectionMergeTest : public testing::TestWithParam<MergeCase> {};

// Three layers listed as depths 0.8, 0.0, 0.4 (triangles 0, 1, 2).
TEST_P(ProjectionMergeTest, KeepsACrossingOnlyBeyondTheLastKept)
{
    const MergeCase& c = GetParam();
    std::vector<Triangle> layers;
    // Listed out of depth order, so the sorted result cannot come from the listing order, and each
    // triangle number has to travel with its depth.
    for (double depth : {0.8, 0.0, 0.4}) layers.push_back({{0, 1, 0}, {0, 0, 1}, {depth, depth, depth}});
    MeshPtr mesh = MeshOf(Ope::AlongX, layers);
    const auto ope = Make(mesh.get(), Ope::AlongX, c.overlap, DefaultTolerance());
    // Four old entries, more than any expected result has, so one that was not cleared would show.
    Crossings crossings = {{9.0, 9}, {9.0, 9}, {9.0, 9}, {9.0, 9}};
    EXPECT_TRUE(ope->ComputeIntersectionsWithRay({0.25, 0.25}, crossings, c.mergeTolerance));
    ExpectCrossings(crossings, c.expected);
}

// The sorted depths are 0.0, 0.4 and 0.8. With 0.5, 0.4 is dropped and 0.8 is then measured from
// 0.0, the last one kept, and stays; measured from the dropped 0.4 it would be lost as well. With
// 0.3 each gap of 0.4 is enough, with 0.9 only the first survives. NoOverlap yields the first
// listed layer, 0.8, before any merge.
INSTANTIATE_TEST_SUITE_P(Walks, ProjectionMergeTest,
                         testing::Values(MergeCase{Ope::Overlap, 0.5, {{0.0, 1}, {0.8, 0}}},
                                         MergeCase{Ope::Overlap, 0.3, {{0.0, 1}, {0.4, 2}, {0.8, 0}}},
                                         MergeCase{Ope::Overlap, 0.9, {{0.0, 1}}},
                                         MergeCase{Ope::Overlap, -1.0, {{0.0, 1}, {0.4, 2}, {0.8, 0}}},
                                         MergeCase{Ope::NoOverlap, -1.0, {{0.8, 0}}}));

// Two triangles sharing the edge (1, 0)-(0, 1), depth 1 + u/4 + v/2: a line
// on the edge crosses both at one depth, merged into one crossing.
TEST(ProjectionSharedEdgeTest, OneCrossingAfterTheMerge)
{
    MeshPtr mesh = MeshOf(Ope::AlongZ, {{{0, 1, 0}, {0, 0, 1}, {1, 1.25, 1.5}}, {{1, 1, 0}, {0, 1, 1}, {1.25, 1.75, 1.5}}});
    const auto ope = Make(mesh.get(), Ope::AlongZ, Ope::Overlap, DefaultTolerance());
    Crossings crossings;
    // The negative tolerance turns the merge off and shows that both triangles count a line on
    // their common edge. The depth 1 + 0.125 + 0.25 = 1.375 is exact in binary, so both agree to
    // the last bit.
    ASSERT_TRUE(ope->ComputeIntersectionsWithRay({0.5, 0.5}, crossings, -1.0));
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_EQ(crossings[0].first, 1.375);
    EXPECT_EQ(crossings[1].first, 1.375);
    // Zero still merges equal depths, because a crossing must lie strictly beyond the last one
    // kept.
    ASSERT_TRUE(ope->ComputeIntersectionsWithRay({0.5, 0.5}, crossings, 0.0));
    EXPECT_EQ(crossings.size(), 1u);
    EXPECT_EQ(crossings[0].first, 1.375);
    // Neither 0.3 nor 0.7 is exact in binary, so the two depths near 1.425 may differ in their
    // last bits; the small tolerance absorbs that.
    ASSERT_TRUE(ope->ComputeIntersectionsWithRay({0.3, 0.7}, crossings, 1e-12));
    ASSERT_EQ(crossings.size(), 1u);
    EXPECT_NEAR(crossings[0].first, 1.0 + 0.3 / 4 + 0.7 / 2, 1e-15);
}

// --- Edge-on triangles ------------------------------------------------------

struct EdgeOnCase {
    // On a miss, depth and triangle are not read, so such a case fills them with zeros.
    double u, v;
    bool hit;
    double depth;
    int triangle;
};

class ProjectionEdgeOnTest : public testing::TestWithParam<EdgeOnCase> {};

// A fence of four triangles in the plane y = 0 seen along z: triangle i is
// (2i, 0, 1), (2i, 0, 3), (2i + 2, 0, 2). Its first edge is parallel to the
// line; the second, from depth 3 down to 2, is the first one met.
TEST_P(ProjectionEdgeOnTest, LineAgainstTheEdges)
{
    const EdgeOnCase& c = GetParam();
    PolyComparMeshGen::MeshData fence;
    for (int i = 0; i < 4; ++i) {
        // Above u = 2i + 1 the line meets two edges of triangle i, the second at depth 2.5 and the
        // third at 1.5. One crossing per triangle is expected, the one on the second edge.
        fence.vertices.insert(fence.vertices.end(), {{2.0 * i, 0, 1}, {2.0 * i, 0, 3}, {2.0 * i + 2, 0, 2}});
        fence.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    MeshPtr mesh = PolyComparTest::MakeMesh(std::move(fence));
    const auto ope = Make(mesh.get(), Ope::AlongZ, Ope::Overlap, DefaultTolerance());

    ORBMathPoint projection = kUntouched;
    // The query point lies above the fence, at depth 10.
    EXPECT_EQ(ope->ComputeProjection({c.u, c.v, 10.0}, projection), c.hit);
    if (c.hit)
        ExpectProjection(projection, {c.u, c.v, c.depth}, Ope::AlongZ);
    else
        EXPECT_EQ(projection, kUntouched);
    Crossings crossings;
    EXPECT_EQ(ope->ComputeIntersectionsWithRay({c.u, c.v}, crossings, 0.0), c.hit);
    // The line query must find the same depth as the projection, and also name the triangle.
    ExpectCrossings(crossings, c.hit ? Crossings{{c.depth, c.triangle}} : Crossings{});
}

// Within sqrt(1e-7) ~ 3.2e-4 of an edge the line hits; the depth is that of
// the edge's point nearest to the line.
INSTANTIATE_TEST_SUITE_P(Fence, ProjectionEdgeOnTest,
                         testing::Values(EdgeOnCase{1.0, 0.0, true, 2.5, 0}, EdgeOnCase{0.5, 0.0, true, 2.75, 0},
                                         EdgeOnCase{5.0, 1e-4, true, 2.5, 2}, EdgeOnCase{7.0, -2e-4, true, 2.5, 3},
                                         EdgeOnCase{3.0, 8e-4, false, 0.0, 0}));

// --- Many threads, one operator ---------------------------------------------

TEST(ProjectionConcurrencyTest, ParallelQueriesMatchASequentialRun)
{
    MeshPtr mesh = PolyComparTest::MakeMesh(PolyComparMeshGen::Torus(1.0, 0.4, {0.1, -0.2, 0.3}, 80, 40));
    const auto ope = Make(mesh.get(), Ope::AlongX, Ope::Overlap, DefaultTolerance());
    ORBMathBox box;
    mesh->GetBoundingBox(box);
    const std::vector<ORBMathPoint> points = PolyComparTest::PointsInBox(box, 0.1, 40000, 5);

    struct Answer {
        bool projected = false;
        ORBMathPoint projection;
        Crossings crossings;
    };
    // Both runs use this one function and share the operator without a lock. Each call writes only
    // to the answer passed in, so threads working on different indices share nothing but the
    // operator and the points.
    const auto answer = [&](size_t i, Answer& a) {
        a.projected = ope->ComputeProjection(points[i], a.projection);
        // Along x the plane coordinates are y and z.
        ope->ComputeIntersectionsWithRay({points[i].y, points[i].z}, a.crossings, 1e-9);
    };
    // Sized in advance, so that the parallel loop writes to existing elements and no vector grows
    // under it.
    std::vector<Answer> sequential(points.size()), parallel(points.size());
    for (size_t i = 0; i < points.size(); ++i) answer(i, sequential[i]);
    PolyComparParallel::ForEachIndex(size_t{0}, points.size(), [&](size_t i) { answer(i, parallel[i]); });

    size_t hits = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // Compared for equality, without a tolerance: the same query has to give the same bits on
        // whichever thread it runs.
        ASSERT_EQ(parallel[i].projected, sequential[i].projected) << i;
        ASSERT_EQ(parallel[i].projection, sequential[i].projection) << i;
        ASSERT_EQ(parallel[i].crossings, sequential[i].crossings) << i;
        hits += sequential[i].projected;
    }
    EXPECT_GT(hits, points.size() / 4);  // the comparison covers real hits
}

}  // namespace
