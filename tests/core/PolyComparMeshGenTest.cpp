// The scan-like bench shapes: what the distance benchmarks and the signed
// distance rely on (a closed, outward surface) and the two traits they are
// made for (a sparse box, triangle areas spread over two decades).

#include "PolyComparMeshGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using PolyComparMeshGen::MeshData;

// A generator with the triangle count asked of it. The count is a target: the tests accept a mesh
// that misses it by less than a quarter either way.
struct ScanLikeCase {
    std::string name;
    MeshData (*make)(long long);
    long long triangles;
};

// GoogleTest wants unique parameter names without spaces or dashes, so the shape and its count are
// simply joined: knot and 20000 give knot20000.
std::string CaseName(const testing::TestParamInfo<ScanLikeCase>& info)
{
    return info.param.name + std::to_string(info.param.triangles);
}

class ScanLikeShape : public testing::TestWithParam<ScanLikeCase> {
protected:
    // Half the length of the cross product of the two edges that leave the first corner.
    static double TriangleArea(const MeshData& m, const std::array<int, 3>& t)
    {
        const ORBMathPoint &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        return 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }

    // Adds up the signed tetrahedra between the origin and each triangle. On a closed mesh the
    // parts outside the solid cancel, so the origin may lie anywhere, and the sum is positive when
    // the triangles face outward.
    static double SignedVolume(const MeshData& m)
    {
        double volume = 0;
        for (const auto& t : m.triangles) {
            const ORBMathPoint &p = m.vertices[t[0]], &q = m.vertices[t[1]], &r = m.vertices[t[2]];
            volume += (p.x * (q.y * r.z - q.z * r.y) - p.y * (q.x * r.z - q.z * r.x) + p.z * (q.x * r.y - q.y * r.x)) / 6.0;
        }
        return volume;
    }

    // The limits start inverted, so the first vertex sets both ends on each axis.
    static double BoxVolume(const MeshData& m)
    {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (const ORBMathPoint& p : m.vertices)
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        return (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    }
};

TEST_P(ScanLikeShape, IsClosedOutwardAndNearTheTargetCount)
{
    const ScanLikeCase& c = GetParam();
    const MeshData m = c.make(c.triangles);
    const double count = static_cast<double>(m.triangles.size());
    EXPECT_GT(count, 0.75 * c.triangles);
    EXPECT_LT(count, 1.25 * c.triangles);

    // Closed and consistently oriented: every directed edge once, and its
    // reverse once (a crack leaves an edge alone, a flipped triangle
    // repeats one).
    std::map<std::pair<int, int>, int> edges;
    for (const auto& t : m.triangles)
        for (int e = 0; e < 3; ++e) ++edges[{t[e], t[(e + 1) % 3]}];
    int unpaired = 0;
    for (const auto& [edge, uses] : edges) {
        const auto reverse = edges.find({edge.second, edge.first});
        // An edge fails if it is used twice, has no reverse, or has a reverse used twice. One
        // missing triangle leaves its three neighbouring edges unpaired.
        unpaired += uses != 1 || reverse == edges.end() || reverse->second != 1;
    }
    EXPECT_EQ(unpaired, 0);
    // The pairing above would also accept a surface turned wholly inside out; only the sign of the
    // volume tells the two apart.
    EXPECT_GT(SignedVolume(m), 0.0);
    // Every vertex is used.
    std::vector<bool> used(m.vertices.size(), false);
    for (const auto& t : m.triangles)
        for (int v : t) used[v] = true;
    // An unused vertex would also count in BoxVolume, which goes over all vertices and not over
    // the triangles.
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

TEST_P(ScanLikeShape, FillsLittleOfItsBoxWithAreasSpreadOverTwoDecades)
{
    const ScanLikeCase& c = GetParam();
    const MeshData m = c.make(c.triangles);
    EXPECT_LT(SignedVolume(m), 0.05 * BoxVolume(m));
    std::vector<double> areas;
    for (const auto& t : m.triangles) areas.push_back(TriangleArea(m, t));
    // Sorted so that an index is a rank: of 20000 areas, the low one is at 200 and the high one at
    // 19799, which leaves out 200 at each end.
    std::sort(areas.begin(), areas.end());
    EXPECT_GT(areas.front(), 0.0);
    // Percentiles, not extremes: a few slivers would not make a scan.
    const double low = areas[areas.size() / 100], high = areas[areas.size() - 1 - areas.size() / 100];
    EXPECT_GT(high / low, 100.0) << "1st percentile " << low << ", 99th " << high;
}

// Triangles must agree in order and in vertex numbering, not just in shape, so that a count always
// names one mesh.
TEST_P(ScanLikeShape, IsTheSameForTheSameCount)
{
    const ScanLikeCase& c = GetParam();
    const MeshData a = c.make(c.triangles), b = c.make(c.triangles);
    EXPECT_EQ(a.triangles, b.triangles);
    EXPECT_TRUE(a.vertices == b.vertices);
}

INSTANTIATE_TEST_SUITE_P(MeshGen, ScanLikeShape,
                         testing::Values(ScanLikeCase{"knot", PolyComparMeshGen::KnotTube, 20000},
                                         ScanLikeCase{"knot", PolyComparMeshGen::KnotTube, 300000},
                                         ScanLikeCase{"tree", PolyComparMeshGen::TubeTree, 20000},
                                         ScanLikeCase{"tree", PolyComparMeshGen::TubeTree, 300000},
                                         ScanLikeCase{"blob", PolyComparMeshGen::SpikyBlob, 20000},
                                         ScanLikeCase{"blob", PolyComparMeshGen::SpikyBlob, 300000}),
                         CaseName);

}  // namespace
