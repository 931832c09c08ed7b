// The distance operator against CGAL's AABB tree on every oracle mesh and
// point set: the distance, the triangle that attains it and the closest-point
// offset.

#include "CgalMeshOracle.h"
#include "OracleFixtures.h"

#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace PolyComparOracle {
namespace {

using PolyComparTest::MeshPtr;

struct ContainerRelease {
    void operator()(ORBPolyComparDistanceMapPoints<double>* c) const { c->Release(); }
};
using ContainerPtr = std::unique_ptr<ORBPolyComparDistanceMapPoints<double>, ContainerRelease>;

ContainerPtr ContainerOf(const std::vector<ORBMathPoint>& iPoints)
{
    ContainerPtr container(ORBPolyComparCreateDistanceMapPointsContainer());
    for (const ORBMathPoint& p : iPoints) container->AddPoint(p.x, p.y, p.z);
    return container;
}

// Runs the operator on the points; a negative iMinSearchDistance keeps the
// factory's default.
ContainerPtr Measure(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints,
                     double iMinSearchDistance, bool iClosestPoints)
{
    ContainerPtr container = ContainerOf(iPoints);
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> ope(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    ope->SetTargetMesh(&iMesh);
    ope->SetPointsContainer(container.get());
    ope->SetComputeClosestPoints(iClosestPoints);
    if (iMinSearchDistance >= 0) ope->SetMinSearchDistance(iMinSearchDistance);
    EXPECT_EQ(ope->Run(), ORBPolyComparOK);
    return container;
}

class DistanceOracle : public OracleMeshTest {};

// With the re-search range opened down to 0, every point is searched until
// no nearer triangle can exist: the distance is CGAL's, the closest triangle
// attains it and the offset leads onto that triangle.
TEST_P(DistanceOracle, EveryDistanceIsTheTreesWhenEveryPointIsSearched)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(Fixture().data);
    const CgalMeshOracle oracle(*mesh);
    const double tolerance = 1e-12 * Diagonal(*mesh);
    for (const QueryPoints& set : OracleQueryPoints(*mesh, 11)) {
        SCOPED_TRACE(Fixture().name + " / " + set.kind);
        const ContainerPtr result = Measure(*mesh, set.points, 0.0, true);
        int failures = 0;
        for (size_t i = 0; i < set.points.size() && failures < 5; ++i) {
            const ORBMathPoint& p = set.points[i];
            const double expected = std::sqrt(oracle.Closest(p).squaredDistance);
            const double distance = result->GetDistance(i);
            const int triangle = static_cast<int>(result->GetClosestTriangle(i));
            const double attained = std::sqrt(oracle.SquaredDistanceTo(p, triangle));
            const ORBPolyComparVec3<double>& offset = result->GetClosestOffset(i);
            const ORBMathPoint foot(p.x + offset.x, p.y + offset.y, p.z + offset.z);
            const bool ok = std::abs(distance - expected) <= tolerance && std::abs(attained - distance) <= tolerance &&
                            std::abs(std::sqrt(offset.SquareNorm()) - distance) <= tolerance &&
                            std::sqrt(oracle.SquaredDistanceTo(foot, triangle)) <= tolerance;
            if (ok) continue;
            ++failures;
            ADD_FAILURE() << "point " << i << " (" << p.x << ", " << p.y << ", " << p.z << "): distance "
                          << distance << " triangle " << triangle << " at " << attained << ", CGAL " << expected
                          << " (triangle " << oracle.Closest(p).triangle << "), offset length "
                          << std::sqrt(offset.SquareNorm());
        }
    }
}

// With the factory's range, a point that finds a triangle nearer than the
// square root of the default epsilon in its own voxel is not searched
// further: its distance may exceed CGAL's, but stays below that bound.
// Every other distance is CGAL's.
TEST_P(DistanceOracle, DefaultSearchRangeOnlyStopsBelowItsLowerEnd)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(Fixture().data);
    const CgalMeshOracle oracle(*mesh);
    const double tolerance = 1e-12 * Diagonal(*mesh);
    const double stopBelow = std::sqrt(ORBGetDefaultTolerance().GetEpsilon());
    for (const QueryPoints& set : OracleQueryPoints(*mesh, 23)) {
        SCOPED_TRACE(Fixture().name + " / " + set.kind);
        const ContainerPtr result = Measure(*mesh, set.points, -1.0, false);
        int failures = 0;
        for (size_t i = 0; i < set.points.size() && failures < 5; ++i) {
            const ORBMathPoint& p = set.points[i];
            const double expected = std::sqrt(oracle.Closest(p).squaredDistance);
            const double distance = result->GetDistance(i);
            const double attained = std::sqrt(oracle.SquaredDistanceTo(p, static_cast<int>(result->GetClosestTriangle(i))));
            const bool exact = std::abs(distance - expected) <= tolerance;
            const bool stoppedEarly = distance < stopBelow && distance >= expected - tolerance;
            if ((exact || stoppedEarly) && std::abs(attained - distance) <= tolerance) continue;
            ++failures;
            ADD_FAILURE() << "point " << i << " (" << p.x << ", " << p.y << ", " << p.z << "): distance "
                          << distance << ", attained " << attained << ", CGAL " << expected;
        }
    }
}

TEST(DistanceOracleFixtures, TheDegenerateMeshHoldsDegenerateTriangles)
{
    for (const OracleMesh& m : OracleMeshes()) {
        const MeshPtr mesh = PolyComparTest::MakeMesh(m.data);
        const int degenerate = CgalMeshOracle(*mesh).NbDegenerateTriangles();
        if (m.name == "degenerate")
            EXPECT_GT(degenerate, 100);
        else
            EXPECT_EQ(degenerate, 0) << m.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, DistanceOracle, ::testing::Range(0, static_cast<int>(OracleMeshes().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return OracleMeshes()[info.param].name;
                         });

}  // namespace
}  // namespace PolyComparOracle
