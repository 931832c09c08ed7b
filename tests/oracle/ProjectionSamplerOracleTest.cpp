// The projection operator's ray crossings against CGAL's line intersections,
// and the sampler's points against CGAL's distance to the mesh.

#include "CgalMeshOracle.h"
#include "OracleFixtures.h"

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>

namespace PolyComparOracle {
namespace {

using PolyComparTest::MeshPtr;
using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;

// Plane axes of a projection direction: AlongX (y, z), AlongY (x, z),
// AlongZ (x, y).
int FirstPlaneAxis(int iAxis) { return iAxis == 0 ? 1 : 0; }
int SecondPlaneAxis(int iAxis) { return iAxis == 2 ? 1 : 2; }

double SquaredDistanceToSegment2(double u, double v, double au, double av, double bu, double bv)
{
    const double eu = bu - au, ev = bv - av, len2 = eu * eu + ev * ev;
    const double t = len2 > 0 ? std::clamp(((u - au) * eu + (v - av) * ev) / len2, 0.0, 1.0) : 0.0;
    const double du = u - au - t * eu, dv = v - av - t * ev;
    return du * du + dv * dv;
}

// Whether the line through (u, v) passes within iClearance of a projected
// edge (or vertex) of any triangle: there, which of two neighbours counts
// the crossing is a convention, not a fact to compare.
bool NearAnEdge(const PolyComparMeshGen::MeshData& iMesh, int iAxis, double u, double v, double iClearance)
{
    const int a = FirstPlaneAxis(iAxis), b = SecondPlaneAxis(iAxis);
    for (const auto& t : iMesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const ORBMathPoint& p = iMesh.vertices[t[k]];
            const ORBMathPoint& q = iMesh.vertices[t[(k + 1) % 3]];
            if (SquaredDistanceToSegment2(u, v, p[a], p[b], q[a], q[b]) < iClearance * iClearance) return true;
        }
    return false;
}

class ProjectionSamplerOracle : public OracleMeshTest {};

// Overlap mode, merge tolerance 0 and a resolution so small that the vertex
// snap and the edge-on test never move a depth: every crossing is CGAL's.
TEST_P(ProjectionSamplerOracle, RayCrossingsAreTheLineIntersections)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(Fixture().data);
    const CgalMeshOracle oracle(*mesh);
    const double diagonal = Diagonal(*mesh);
    const ORBTolerance tight(1e-16, 1e-12);
    ORBMathBox box;
    mesh->GetBoundingBox(box);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);

    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(Fixture().name + " along axis " + std::to_string(axis));
        const std::unique_ptr<Ope> ope(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
            mesh.get(), static_cast<Ope::Direction>(axis), Ope::Overlap, tight));
        const int a = FirstPlaneAxis(axis), b = SecondPlaneAxis(axis);
        std::mt19937 rng(100 + axis);
        std::uniform_real_distribution<double> pickU(lo[a], hi[a]), pickV(lo[b], hi[b]);
        int lines = 0, crossings = 0, failures = 0;
        for (int attempt = 0; attempt < 2000 && lines < 300 && failures < 5; ++attempt) {
            const double u = pickU(rng), v = pickV(rng);
            if (NearAnEdge(Fixture().data, axis, u, v, 1e-7 * diagonal)) continue;
            ++lines;
            std::deque<Ope::Intersection> hits;
            const bool hit = ope->ComputeIntersectionsWithRay(ORBMathPoint2D(u, v), hits, 0.0);
            const std::vector<double> expected = oracle.LineCrossings(axis, u, v);
            crossings += static_cast<int>(expected.size());
            bool same = hit == !expected.empty() && hits.size() == expected.size();
            for (size_t k = 0; same && k < hits.size(); ++k)
                same = std::abs(hits[k].first - expected[k]) <= 1e-9 * diagonal;
            if (same) continue;
            ++failures;
            std::ostringstream ours, theirs;
            for (const auto& h : hits) ours << ' ' << h.first;
            for (double d : expected) theirs << ' ' << d;
            ADD_FAILURE() << "line (" << u << ", " << v << "): ours" << ours.str() << " / CGAL" << theirs.str();
        }
        EXPECT_GE(lines, 100);
        EXPECT_GT(crossings, 0);
    }
}

TEST_P(ProjectionSamplerOracle, EverySampleLiesOnTheMesh)
{
    const MeshPtr mesh = PolyComparTest::MakeMesh(Fixture().data);
    const CgalMeshOracle oracle(*mesh);
    const double diagonal = Diagonal(*mesh);
    // A step that gives each mesh some thousands of samples.
    const ORBPolyComparAlaDexelMeshSampler sampler(std::sqrt(Area(*mesh) / 1000.0), mesh.get());
    const std::vector<ORBMathPoint> samples = sampler.Sample();
    ASSERT_GT(samples.size(), 1000u) << Fixture().name;
    const double bound = 1e-6 * diagonal;
    int failures = 0;
    for (size_t i = 0; i < samples.size() && failures < 5; ++i) {
        const double d2 = oracle.Closest(samples[i]).squaredDistance;
        if (d2 < bound * bound) continue;
        ++failures;
        ADD_FAILURE() << Fixture().name << ": sample " << i << " (" << samples[i].x << ", " << samples[i].y
                      << ", " << samples[i].z << ") lies " << std::sqrt(d2) << " off the mesh";
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, ProjectionSamplerOracle,
                         ::testing::Range(0, static_cast<int>(OracleMeshes().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return OracleMeshes()[info.param].name;
                         });

}  // namespace
}  // namespace PolyComparOracle
