// Ray crossings on closed meshes against an all-triangles oracle: every
// axis-parallel line through the grid crosses a closed surface an even
// number of times, at the depths a line-plane intersection finds.

#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"

#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;
using PolyComparTest::MeshPtr;

// Indices into a point's coordinates: u and v span the plane the rays pierce, depth runs along the
// rays.
struct Axes {
    int u, v, depth;
};
// u and v stay in increasing axis order, so AlongY gives (x, z). The test hands its {u, v} pair to
// the operator in this same order. For AlongY that order mirrors the plane, which flips the sign
// of projected areas.
Axes AxesOf(Ope::Direction d)
{
    if (d == Ope::AlongX) return {1, 2, 0};
    if (d == Ope::AlongY) return {0, 2, 1};
    return {0, 1, 2};
}

double Cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double SquaredDistanceToSegment2(double px, double py, double ax, double ay, double bx, double by)
{
    const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
    // Clamping t keeps the closest point on the segment rather than on its infinite line. An edge
    // parallel to the ray projects to a single point with len2 zero; t = 0 then measures the
    // distance to that point instead of dividing by zero.
    const double t = len2 > 0 ? std::clamp(((px - ax) * ex + (py - ay) * ey) / len2, 0.0, 1.0) : 0.0;
    const double dx = px - ax - t * ex, dy = py - ay - t * ey;
    return dx * dx + dy * dy;
}

// Holds the mesh by reference, so the MeshData must outlive the oracle.
struct Oracle {
    const PolyComparMeshGen::MeshData& mesh;
    Axes axes;

    // Whether the plane point passes within `clearance` of a projected edge.
    bool NearAnEdge(double u, double v, double clearance) const
    {
        for (const auto& t : mesh.triangles)
            for (int k = 0; k < 3; ++k) {
                const ORBMathPoint& a = mesh.vertices[t[k]];
                const ORBMathPoint& b = mesh.vertices[t[(k + 1) % 3]];
                if (SquaredDistanceToSegment2(u, v, a[axes.u], a[axes.v], b[axes.u], b[axes.v]) <
                    clearance * clearance)
                    return true;
            }
        return false;
    }

    // Depths where the line crosses a triangle: the supporting plane solved
    // for the depth, the point kept when strictly inside the projection.
    std::vector<double> Crossings(double u, double v) const
    {
        std::vector<double> depths;
        for (const auto& t : mesh.triangles) {
            const ORBMathPoint& p0 = mesh.vertices[t[0]];
            const ORBMathPoint& p1 = mesh.vertices[t[1]];
            const ORBMathPoint& p2 = mesh.vertices[t[2]];
            double side[3];
            for (int k = 0; k < 3; ++k) {
                const ORBMathPoint& a = mesh.vertices[t[k]];
                const ORBMathPoint& b = mesh.vertices[t[(k + 1) % 3]];
                side[k] = Cross2(b[axes.u] - a[axes.u], b[axes.v] - a[axes.v], u - a[axes.u], v - a[axes.v]);
            }
            // Both signs count, because triangles facing either way along the ray project with
            // opposite orientations. A triangle seen edge-on has zero projected area and cannot
            // pass, which keeps the divisor n[axes.depth] below away from zero.
            const bool inside = (side[0] > 0 && side[1] > 0 && side[2] > 0) ||
                                (side[0] < 0 && side[1] < 0 && side[2] < 0);
            if (!inside) continue;
            const double e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
            const double e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            // With p0 = (0, 0, 2), n = (1, 0, 1) and a ray along z at u = 0.5, v = 0, the depth is
            // 2 - (1 * 0.5) / 1 = 1.5. The length of n cancels out, so it is not normalized.
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            // n . (x - p0) = 0 with x = (u, v, depth) in the direction's axes.
            const double depth = p0[axes.depth] - (n[axes.u] * (u - p0[axes.u]) + n[axes.v] * (v - p0[axes.v])) /
                                                      n[axes.depth];
            depths.push_back(depth);
        }
        // Triangles come in mesh order; the test compares the k-th depth with the operator's k-th
        // crossing, so both must ascend.
        std::sort(depths.begin(), depths.end());
        return depths;
    }
};

// The name becomes part of the test name, so it must hold only characters valid there. The mesh
// itself is built when the test body calls make.
struct ClosedMesh {
    std::string name;
    std::function<PolyComparMeshGen::MeshData()> make;
};

class ProjectionClosedMeshTest : public testing::TestWithParam<std::tuple<ClosedMesh, Ope::Direction>> {};

TEST_P(ProjectionClosedMeshTest, CrossingsAreEvenAndAtTheOracleDepths)
{
    const auto& [closed, direction] = GetParam();
    const PolyComparMeshGen::MeshData data = closed.make();
    MeshPtr mesh = PolyComparTest::MakeMesh(data);
    // Tight enough that the vertex snap (sqrt(resolution / 10)) stays far
    // below the depth accuracy checked here.
    const ORBTolerance tight(1e-16, 1e-12);
    const std::unique_ptr<Ope> ope(
        ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(mesh.get(), direction, Ope::Overlap, tight));

    ORBMathBox box;
    mesh->GetBoundingBox(box);
    ORBMathPoint low, high;
    box.GetLowLimit(low);
    box.GetHighLimit(high);
    const Axes axes = AxesOf(direction);
    // The box diagonal, so that the depth tolerance scales with the mesh.
    const double size = std::sqrt(low.SquareDistanceTo(high));
    const double depthTolerance = 1e-9 * size;
    const Oracle oracle{data, axes};

    // The fixed seed repeats the same lines on each run. A skipped line draws no depth, so
    // changing the skip rule shifts all later samples.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int lines = 0, crossed = 0, skipped = 0;
    const int n = 30;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // A jittered grid over the box, a little beyond it on each side.
            const double u = low[axes.u] + (high[axes.u] - low[axes.u]) * ((i + unit(rng)) / n * 1.1 - 0.05);
            // The fraction of the box runs from 0 * 1.1 - 0.05 = -0.05 up to nearly 1.1 - 0.05 =
            // 1.05.
            const double v = low[axes.v] + (high[axes.v] - low[axes.v]) * ((j + unit(rng)) / n * 1.1 - 0.05);
            // On an edge shared by two triangles the oracle's strict test would count neither, so
            // such lines have no reliable expected answer.
            if (oracle.NearAnEdge(u, v, 1e-7)) {
                ++skipped;
                continue;
            }
            ++lines;
            const std::vector<double> expected = oracle.Crossings(u, v);
            std::deque<Ope::Intersection> crossings;
            EXPECT_EQ(ope->ComputeIntersectionsWithRay({u, v}, crossings, 0.0), !expected.empty());
            // Fatal on mismatch, since the loop below indexes crossings by the size of expected.
            ASSERT_EQ(crossings.size(), expected.size()) << "u " << u << " v " << v;
            EXPECT_EQ(crossings.size() % 2, 0u);
            for (size_t k = 0; k < expected.size(); ++k)
                EXPECT_NEAR(crossings[k].first, expected[k], depthTolerance) << "u " << u << " v " << v;
            crossed += !expected.empty();

            // Projection from a random depth: the nearest crossing.
            ORBMathPoint p;
            p[axes.u] = u;
            p[axes.v] = v;
            // From 20% of the box's extent below it to 20% above, so points start outside the
            // surface as well as between crossings.
            p[axes.depth] = low[axes.depth] + (high[axes.depth] - low[axes.depth]) * (unit(rng) * 1.4 - 0.2);
            ORBMathPoint projection;
            const bool projected = ope->ComputeProjection(p, projection);
            ASSERT_EQ(projected, !expected.empty());
            if (!projected) continue;
            // With crossings at -1 and 1 and a start depth of 0.3, the distances are 1.3 and 0.7,
            // so 1 is chosen. The list is not empty here, so dereferencing the result is valid.
            const double nearest = *std::min_element(expected.begin(), expected.end(), [&](double a, double b) {
                return std::abs(a - p[axes.depth]) < std::abs(b - p[axes.depth]);
            });
            EXPECT_NEAR(projection[axes.depth], nearest, depthTolerance);
            // Exact equality: projecting may change only the depth coordinate.
            EXPECT_EQ(projection[axes.u], u);
            EXPECT_EQ(projection[axes.v], v);
        }
    }
    // The check ran on real crossings, and few lines had to be left out.
    EXPECT_GT(crossed, lines / 3);
    // Of 900 lines at most 89 may be skipped.
    EXPECT_LT(skipped, n * n / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, ProjectionClosedMeshTest,
    testing::Combine(
        testing::Values(
            ClosedMesh{"Sphere", [] { return PolyComparMeshGen::UVSphere(1.3, {0.1, -0.2, 0.3}, 14, 22); }},
            ClosedMesh{"Torus", [] { return PolyComparMeshGen::Torus(1.0, 0.35, {-0.3, 0.2, 0.1}, 28, 14); }},
            ClosedMesh{"BoxWithHole", [] { return PolyComparMeshGen::BoxWithHole(0.7, {-1.0, -0.9, -0.35}, 2); }},
            ClosedMesh{"JitteredSphere",
                       [] {
                           auto m = PolyComparMeshGen::UVSphere(1.0, {0, 0, 0}, 10, 16);
                           PolyComparMeshGen::Jitter(m, 0.05, 3);
                           return m;
                       }}),
        testing::Values(Ope::AlongX, Ope::AlongY, Ope::AlongZ)),
    [](const auto& info) {
        // The direction's value indexes "XYZ", so the enumerators must be 0, 1 and 2 in that
        // order; a first case reads SphereAlongX.
        return std::get<0>(info.param).name + "Along" + "XYZ"[std::get<1>(info.param)];
    });

}  // namespace
