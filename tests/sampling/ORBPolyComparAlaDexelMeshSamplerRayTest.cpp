// The exact ray-triangle test: crossings, depths, edge-on triangles, and rays
// through shared edges and vertices counted once.

#include "ORBPolyComparAlaDexelMeshSamplerRay.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

// A point given in the ray's frame: (u, v) on the axes (axis + 1) mod 3 and
// (axis + 2) mod 3, depth along the ray axis.
struct RayPoint {
    float u, v, depth;
};
using Triangle = std::array<RayPoint, 3>;

std::array<float, 9> Place(const Triangle& t, int axis)
{
    std::array<float, 9> out{};
    for (int i = 0; i < 3; ++i) {
        out[3 * i + (axis + 1) % 3] = t[i].u;
        out[3 * i + (axis + 2) % 3] = t[i].v;
        out[3 * i + axis] = t[i].depth;
    }
    return out;
}

Triangle Reversed(const Triangle& t)
{
    return {t[0], t[2], t[1]};
}

struct Crossings {
    int count = 0;
    std::vector<double> depths;
};

Crossings Cast(const std::vector<Triangle>& triangles, int axis, float u, float v)
{
    Crossings c;
    const float ray[2] = {u, v};
    for (const Triangle& t : triangles) {
        const std::array<float, 9> placed = Place(t, axis);
        double depth = -1.0;
        if (ComputeIntersectionTriangleRay(placed.data(), axis, ray, depth)) {
            ++c.count;
            c.depths.push_back(depth);
        }
    }
    return c;
}

std::vector<Triangle> AllReversed(std::vector<Triangle> triangles)
{
    for (Triangle& t : triangles) t = Reversed(t);
    return triangles;
}

class RayAxis : public testing::TestWithParam<int> {};

TEST_P(RayAxis, CrossesInsideWithTheInterpolatedDepth)
{
    // The plane depth = 1 + u / 4 + v / 2.
    const Triangle t{{{0, 0, 1}, {4, 0, 2}, {0, 4, 3}}};
    for (const std::vector<Triangle>& mesh : {std::vector<Triangle>{t}, std::vector<Triangle>{Reversed(t)}}) {
        const Crossings inside = Cast(mesh, GetParam(), 1, 1);
        ASSERT_EQ(inside.count, 1);
        EXPECT_DOUBLE_EQ(inside.depths[0], 1.75);
        EXPECT_EQ(Cast(mesh, GetParam(), 3, 3).count, 0);
        EXPECT_EQ(Cast(mesh, GetParam(), -0.5f, 1).count, 0);
    }
}

TEST_P(RayAxis, TriangleSeenEdgeOnIsNeverCrossed)
{
    const Triangle edgeOn{{{0, 0, 0}, {2, 2, 1}, {4, 4, 5}}};
    for (float s : {0.0f, 1.0f, 2.0f, 3.0f})
        EXPECT_EQ(Cast({edgeOn, Reversed(edgeOn)}, GetParam(), s, s).count, 0);
}

// A quad split along its diagonal, both halves oriented the same way: every
// ray through the diagonal's inside (points exactly on it) crosses once.
TEST_P(RayAxis, SharedEdgeCountsOnce)
{
    const std::vector<Triangle> coplanar{{{{0, 0, 2}, {4, 0, 2}, {4, 4, 2}}},
                                         {{{0, 0, 2}, {4, 4, 2}, {0, 4, 2}}}};
    // The same two triangles folded along the diagonal (a ridge, not a plane).
    const std::vector<Triangle> ridge{{{{0, 0, 2}, {4, 0, 0}, {4, 4, 2}}},
                                      {{{0, 0, 2}, {4, 4, 2}, {0, 4, 7}}}};
    for (const std::vector<Triangle>& quad : {coplanar, ridge, AllReversed(coplanar), AllReversed(ridge)}) {
        for (float s : {0.5f, 1.0f, 2.0f, 3.25f}) {
            const Crossings c = Cast(quad, GetParam(), s, s);
            ASSERT_EQ(c.count, 1) << "at " << s;
            EXPECT_DOUBLE_EQ(c.depths[0], 2.0);
        }
        // Across the quad's middle, off the diagonal: once as well.
        EXPECT_EQ(Cast(quad, GetParam(), 1, 3).count, 1);
        EXPECT_EQ(Cast(quad, GetParam(), 3, 1).count, 1);
    }
}

// Triangles around a centre vertex whose projections cover its neighbourhood
// once; heights vary so that the fan is not planar.
std::vector<Triangle> Fan(const std::vector<std::array<float, 2>>& rim, const RayPoint& centre)
{
    std::vector<Triangle> fan;
    for (size_t i = 0; i < rim.size(); ++i) {
        const std::array<float, 2>& p = rim[i];
        const std::array<float, 2>& q = rim[(i + 1) % rim.size()];
        fan.push_back({{centre,
                        {p[0], p[1], static_cast<float>(i % 3)},
                        {q[0], q[1], static_cast<float>((i + 1) % 3)}}});
    }
    return fan;
}

TEST_P(RayAxis, SharedVertexOfAFanCountsOnce)
{
    const RayPoint centre{1, 2, 5};
    const std::vector<std::vector<std::array<float, 2>>> rims{
        {{4, 2}, {1, 6}, {-3, 2}, {1, -2}},  // 4 around, axis-aligned spokes
        {{4, 2}, {3, 5}, {1, 3}, {-1, 5}, {-3, 2}, {-2, -1}, {1, 1}, {3, -2}},  // 8, uneven angles
        {{5, 3}, {-2, 6}, {0, -4}},                                             // 3
        {{3, 2}, {2, 3}, {1, 3}, {0, 3}, {-1, 2}, {-1, 1}, {0, 0}, {1, 1}, {2, 0}, {3, 1}}};
    for (const std::vector<std::array<float, 2>>& rim : rims) {
        const std::vector<Triangle> fan = Fan(rim, centre);
        for (const std::vector<Triangle>& oriented : {fan, AllReversed(fan)}) {
            const Crossings c = Cast(oriented, GetParam(), centre.u, centre.v);
            ASSERT_EQ(c.count, 1) << rim.size() << " triangles";
            EXPECT_DOUBLE_EQ(c.depths[0], centre.depth);
            // Rays through the middle of each spoke (an edge shared by two
            // triangles of the fan), where the middle is on the float grid.
            for (const std::array<float, 2>& p : rim) {
                const float mu = (centre.u + p[0]) / 2, mv = (centre.v + p[1]) / 2;
                EXPECT_EQ(Cast(oriented, GetParam(), mu, mv).count, 1) << "spoke to " << p[0] << ", " << p[1];
            }
        }
    }
}

// A closed octahedron |u| + |v| + |depth| = 2: any ray crosses it an even
// number of times, twice strictly inside its shadow, and exactly at the
// depths +-(2 - |u| - |v|), also through its vertices and edges.
TEST_P(RayAxis, ClosedOctahedronIsCrossedAnEvenNumberOfTimes)
{
    const RayPoint px{2, 0, 0}, nx{-2, 0, 0}, py{0, 2, 0}, ny{0, -2, 0}, pz{0, 0, 2}, nz{0, 0, -2};
    // Outward normals in the (u, v, depth) frame.
    const std::vector<Triangle> octahedron{{{px, py, pz}}, {{py, nx, pz}}, {{nx, ny, pz}}, {{ny, px, pz}},
                                           {{py, px, nz}}, {{nx, py, nz}}, {{ny, nx, nz}}, {{px, ny, nz}}};
    for (const std::vector<Triangle>& mesh : {octahedron, AllReversed(octahedron)}) {
        for (float u = -3; u <= 3; u += 0.5f) {
            for (float v = -3; v <= 3; v += 0.5f) {
                const Crossings c = Cast(mesh, GetParam(), u, v);
                const float l1 = std::fabs(u) + std::fabs(v);
                SCOPED_TRACE(testing::Message() << "ray at " << u << ", " << v);
                EXPECT_EQ(c.count % 2, 0);
                if (l1 < 2) {
                    ASSERT_EQ(c.count, 2);
                    EXPECT_DOUBLE_EQ(std::fabs(c.depths[0]), 2 - l1);
                    EXPECT_DOUBLE_EQ(c.depths[0], -c.depths[1]);
                }
                if (l1 > 2) {
                    EXPECT_EQ(c.count, 0);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Axes, RayAxis, testing::Values(0, 1, 2));

}  // namespace
