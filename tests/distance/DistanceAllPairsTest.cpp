// The distance operator against an all-pairs minimum on meshes of a few
// thousand triangles, and the same whole results on one thread and on all.
#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using PolyComparTest::MeshPtr;

// A mesh under test with an inside test worked out from the ideal shape's formula. The expected
// signs thus owe nothing to the triangles or to the operator.
struct AllPairsMesh {
    std::string name;
    // A function and not the mesh itself, so registering the cases builds no geometry; each test
    // makes its own when it runs.
    std::function<PolyComparMeshGen::MeshData()> make;
    // Inside the solid, or null for an open mesh; points within a margin of
    // the surface are not asked.
    std::function<int(const ORBMathPoint&)> side;  // +1 outside, -1 inside, 0 unknown
};

double Norm(const ORBMathPoint& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

std::vector<AllPairsMesh> AllPairsMeshes()
{
    return {
        {"sphere", [] { return PolyComparMeshGen::UVSphere(2.0, ORBMathPoint(0.3, -0.2, 0.1), 40, 50); },
         [](const ORBMathPoint& p) {
             const double r = Norm(ORBMathPoint(p.x - 0.3, p.y + 0.2, p.z - 0.1));
             // Facets with their corners on a sphere dip inside it between them, so a point just
             // under the ideal surface may be outside the mesh. The inner margin, 0.01, is
             // therefore wider than the outer one, 0.001.
             return r > 2.0 + 1e-3 ? 1 : (r < 2.0 - 0.01 ? -1 : 0);
         }},
        {"torus", [] { return PolyComparMeshGen::Torus(3.0, 1.0, ORBMathPoint(0, 0, 0), 60, 30); },
         [](const ORBMathPoint& p) {
             // Distance in the xy plane from the circle of radius 3 at the tube's centre; with z
             // it gives the distance from that circle. The point (3.5, 0, 0) has ring 0.5 and r
             // 0.5, hence inside.
             const double ring = std::hypot(p.x, p.y) - 3.0;
             const double r = std::hypot(ring, p.z);
             return r > 1.0 + 1e-3 ? 1 : (r < 1.0 - 0.02 ? -1 : 0);
         }},
        {"box with hole", [] { return PolyComparMeshGen::BoxWithHole(1.0, ORBMathPoint(-1, -1, 0), 12); },
         [](const ORBMathPoint& p) {
             const double m = 1e-3;
             // These two are not opposites: a value within m of a bound is neither in nor out.
             // With y and z at 0.5, x = 1.0005 lies too near the hole's wall at 1, so the result
             // is 0, unknown.
             const auto in = [&](double v, double lo, double hi) { return v > lo + m && v < hi - m; };
             const auto out = [&](double v, double lo, double hi) { return v < lo - m || v > hi + m; };
             const bool inOuter = in(p.x, -1, 2) && in(p.y, -1, 2) && in(p.z, 0, 1);
             // Missing the hole's range on one axis is enough to be beside it. Height plays no
             // part, as the hole goes right through: above or below it is outside as well.
             const bool outHole = out(p.x, 0, 1) || out(p.y, 0, 1);
             const bool outOuter = out(p.x, -1, 2) || out(p.y, -1, 2) || out(p.z, 0, 1);
             const bool inHole = in(p.x, 0, 1) && in(p.y, 0, 1);
             return inOuter && outHole ? -1 : (outOuter || inHole ? 1 : 0);
         }},
        {"sliver strip", [] { return PolyComparMeshGen::SliverStrip(10.0, 0.01, 1500); }, {}},
        // 48 triangles: one voxel, whose thousands of points split the work.
        {"small box", [] { return PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(2, 1, 3), 2); },
         [](const ORBMathPoint& p) {
             // The faces are flat and lie on the ideal box, so one margin serves on both sides.
             const double m = 1e-3;
             const bool in = p.x > m && p.x < 2 - m && p.y > m && p.y < 1 - m && p.z > m && p.z < 3 - m;
             const bool out = p.x < -m || p.x > 2 + m || p.y < -m || p.y > 1 + m || p.z < -m || p.z > 3 + m;
             return in ? -1 : (out ? 1 : 0);
         }},
    };
}

// Holds a container that carries both the query points and, after a run, their results. It owns
// the hold it got from the factory and gives it back at its end.
struct PointsAndDistances {
    ORBPolyComparDistanceMapPoints<double>* container;
    explicit PointsAndDistances(const std::vector<ORBMathPoint>& points)
        : container(ORBPolyComparCreateDistanceMapPointsContainer())
    {
        // Added in the vector's order: the tests read result i as that of point i.
        for (const ORBMathPoint& p : points) container->AddPoint(p.x, p.y, p.z);
    }
    ~PointsAndDistances() { container->Release(); }
};

// Makes a new operator for each run, so no setting passes from one run to the next. The results
// land in the caller's container, which outlives the operator.
ORBPolyComparErrorTypes RunDistance(const ORBIPolyMesh& mesh, ORBPolyComparDistanceMapPoints<double>& points,
                                    bool signedMode, bool closestPoints)
{
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> op(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    op->SetTargetMesh(&mesh);
    op->SetPointsContainer(&points);
    op->SetSignedDistance(signedMode);
    op->SetComputeClosestPoints(closestPoints);
    // A named local, so it lives until Run has returned; a temporary would be gone before the run
    // started.
    ORBKRNOutputCapture quiet;
    return op->Run();
}

// Gathers 4500 points at several distances from the surface, in a fixed order.
std::vector<ORBMathPoint> QueryPoints(const ORBIPolyMesh& mesh)
{
    ORBMathBox box;
    mesh.GetBoundingBox(box);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    // The box's diagonal, so that the offsets below grow with the mesh: for the 2 by 1 by 3 box it
    // is about 3.74, and 0.02 of it about 0.075.
    const double size = Norm(ORBMathPoint(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z));
    std::vector<ORBMathPoint> points = PolyComparTest::PointsNearSurface(mesh, 1500, 0.0, 11);  // on
    for (const auto& p : PolyComparTest::PointsNearSurface(mesh, 1500, 0.02 * size, 12)) points.push_back(p);
    for (const auto& p : PolyComparTest::PointsNearSurface(mesh, 500, 0.2 * size, 13)) points.push_back(p);
    for (const auto& p : PolyComparTest::PointsInBox(box, 0.5 * size, 1000, 14))
        points.push_back(p);  // far too
    return points;
}

class DistanceAllPairs : public testing::TestWithParam<AllPairsMesh> {};

TEST_P(DistanceAllPairs, EveryDistanceIsTheAllPairsMinimum)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(GetParam().make());
    const std::vector<ORBMathPoint> query = QueryPoints(*mesh);
    PointsAndDistances points(query);
    ASSERT_EQ(RunDistance(*mesh, *points.container, true, true), ORBPolyComparOK);

    int signsChecked = 0;
    for (size_t i = 0; i < query.size(); ++i) {
        const ORBMathPoint& p = query[i];
        // The reference for this point, from a search that does not go through the operator.
        const PolyComparTest::BruteResult brute = PolyComparTest::BruteClosest(*mesh, p);
        const double d = points.container->GetDistance(i);
        const double squared = d * d;
        // Relative to the square, with a floor for points on the surface, where the square is
        // about 0. At distance 2 the slack is 4e-12 on the square, about 1e-12 on the distance;
        // the floor alone allows 1e-12.
        const double slack = 1e-12 * brute.squaredDistance + 1e-24;
        // Compared as squares: the reference is a square, and squaring drops the sign, which is
        // checked on its own below.
        ASSERT_NEAR(squared, brute.squaredDistance, slack) << GetParam().name << " point " << i;
        ORBMathPoint v[3];
        mesh->GetTrianglePositions(static_cast<int>(points.container->GetClosestTriangle(i)), v);
        // Measures the reported triangle anew instead of comparing indices, since a point nearest
        // to a shared edge or corner has several right answers.
        EXPECT_NEAR(PolyComparTest::BruteSquaredDistanceToTriangle(p, v[0], v[1], v[2]),
                    brute.squaredDistance, slack)
            << "closest triangle does not attain the minimum, point " << i;
        // The offset leads to the nearest point.
        const ORBPolyComparVec3<double>& offset = points.container->GetClosestOffset(i);
        EXPECT_NEAR(offset.SquareNorm(), brute.squaredDistance, slack);
        if (GetParam().side) {
            const int side = GetParam().side(p);
            // Points in the margin have no expected sign, and at a distance of 1e-6 or less
            // rounding could decide it.
            if (side != 0 && std::fabs(d) > 1e-6) {
                EXPECT_EQ(d > 0 ? 1 : -1, side) << "sign of point " << i;
                ++signsChecked;
            }
        }
    }
    if (GetParam().side) {
        // Keeps the sign check from passing because nearly all points were skipped.
        EXPECT_GT(signsChecked, 1000);
    }
}

// Whole results, bit for bit: distances, closest and second-closest
// triangles, second distances and offsets.
TEST_P(DistanceAllPairs, ResultsDoNotDependOnTheNumberOfThreads)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(GetParam().make());
    const std::vector<ORBMathPoint> query = QueryPoints(*mesh);
    // Many points in few voxels too, so that the nested loops split.
    std::vector<ORBMathPoint> crowded = query;
    // Brings the total to 10500 points.
    for (const auto& p : PolyComparTest::PointsNearSurface(*mesh, 6000, 1e-3, 21)) crowded.push_back(p);
    PointsAndDistances serial(crowded), parallel(crowded);
    {
        // The limit holds only while this object lives. The inner block ends it before the second
        // run, which would otherwise use one thread too and prove nothing.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        ASSERT_EQ(RunDistance(*mesh, *serial.container, true, true), ORBPolyComparOK);
    }
    ASSERT_EQ(RunDistance(*mesh, *parallel.container, true, true), ORBPolyComparOK);
    const size_t n = crowded.size();
    for (size_t i = 0; i < n; ++i) {
        // Compares bytes, not values: 0.0 and -0.0 would differ here though == takes them as
        // equal.
        ASSERT_EQ(std::memcmp(serial.container->GetDistancesData(i), parallel.container->GetDistancesData(i),
                              sizeof(double)),
                  0)
            << i;
        ASSERT_EQ(serial.container->GetClosestTriangle(i), parallel.container->GetClosestTriangle(i)) << i;
        ASSERT_EQ(serial.container->GetSecondClosestTriangle(i),
                  parallel.container->GetSecondClosestTriangle(i))
            << i;
        // Copied into locals to have addresses for the byte comparison.
        const double a = serial.container->GetSecondDistance(i), b = parallel.container->GetSecondDistance(i);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(double)), 0) << i;
        ASSERT_EQ(std::memcmp(&serial.container->GetClosestOffset(i),
                              &parallel.container->GetClosestOffset(i), sizeof(ORBPolyComparVec3<double>)),
                  0)
            << i;
    }
}

// The runs without a second closest may find their triangles another way
// than the signed runs; they must find the same ones, ties included: the
// closest triangle is the first of the equidistant ones in the order the
// search meets them. A dyadic lattice around the mesh adds points that are
// exactly equidistant from several triangles.
TEST_P(DistanceAllPairs, UnsignedRunsFindTheTrianglesOfTheSignedRun)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(GetParam().make());
    std::vector<ORBMathPoint> query = QueryPoints(*mesh);
    ORBMathBox box;
    mesh->GetBoundingBox(box);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    // Floor gives whole numbers and the steps are powers of two, so the repeated additions stay
    // exact and the ties are true ones. For a box from (0, 0, 0) to (2, 1, 3) the loops add 29 by
    // 21 by 13, or 7917, points.
    const double step = 0.25, margin = 2.0;
    for (double z = std::floor(lo.z) - margin; z <= hi.z + margin; z += step)
        for (double y = std::floor(lo.y) - margin; y <= hi.y + margin; y += step)
            for (double x = std::floor(lo.x) - margin; x <= hi.x + margin; x += 2 * step)
                query.push_back(ORBMathPoint(x, y, z));
    // Each run needs its own container, as the results are stored beside the points.
    PointsAndDistances reference(query), plain(query), closest(query);
    ASSERT_EQ(RunDistance(*mesh, *reference.container, true, true), ORBPolyComparOK);
    ASSERT_EQ(RunDistance(*mesh, *plain.container, false, false), ORBPolyComparOK);
    ASSERT_EQ(RunDistance(*mesh, *closest.container, false, true), ORBPolyComparOK);
    for (size_t i = 0; i < query.size(); ++i) {
        // The reference is signed and negative inside, while the other runs must give the plain
        // distance, bit for bit.
        const double expected = std::fabs(reference.container->GetDistance(i));
        // Pointers, because a list of the objects would copy them, and each copy would release the
        // container again.
        for (const PointsAndDistances* run : {&plain, &closest}) {
            const double d = run->container->GetDistance(i);
            ASSERT_EQ(std::memcmp(&d, &expected, sizeof(double)), 0) << "point " << i;
            // Here the index itself must agree, unlike in the all-pairs test, where any triangle
            // at the minimum will do.
            ASSERT_EQ(run->container->GetClosestTriangle(i), reference.container->GetClosestTriangle(i))
                << "point " << i;
        }
        // Only this run was asked for closest points, so the plain one is left out.
        ASSERT_EQ(std::memcmp(&closest.container->GetClosestOffset(i),
                              &reference.container->GetClosestOffset(i), sizeof(ORBPolyComparVec3<double>)),
                  0)
            << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, DistanceAllPairs, testing::ValuesIn(AllPairsMeshes()),
                         [](const testing::TestParamInfo<AllPairsMesh>& info) {
                             // GoogleTest allows no spaces in a test name: box with hole becomes
                             // box_with_hole.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

}  // namespace
