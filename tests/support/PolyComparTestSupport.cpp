/*
 * Computes reference distances by brute force and builds reproducible query points for the test
 * suites. The closest-triangle search sends each triangle of the mesh through the
 * point-to-triangle distance, which falls back to clamped edge distances when the plane projection
 * lands outside. Both point generators seed their own engine from the argument, so no state is
 * shared between calls.
 */
#include "PolyComparTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace PolyComparTest {
namespace {
struct V {
    double x, y, z;
};
V Sub(const ORBMathPoint& a, const ORBMathPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A segment with a equal to b has len2 of 0; t then stays 0 and the result is the distance to a,
// without a division by zero.
double SquaredDistanceToSegment(const ORBMathPoint& p, const ORBMathPoint& a, const ORBMathPoint& b)
{
    const V ab = Sub(b, a), ap = Sub(p, a);
    const double len2 = Dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(Dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
    const V d = {ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
    return Dot(d, d);
}
}  // namespace

double BruteSquaredDistanceToTriangle(const ORBMathPoint& p, const ORBMathPoint& a,
                                      const ORBMathPoint& b, const ORBMathPoint& c)
{
    // n is left unnormalised, so h is the plane distance divided by the length of n, and h * h *
    // n2 is the squared distance. For a (0,0,0), b (2,0,0), c (0,2,0) and p (0.5,0.5,3): n is
    // (0,0,4), n2 is 16, h is 12 / 16 = 0.75, and the result is 0.5625 * 16 = 9.
    const V n = Cross(Sub(b, a), Sub(c, a));
    const double n2 = Dot(n, n);
    if (n2 > 0) {
        const double h = Dot(Sub(p, a), n) / n2;
        const ORBMathPoint q(p.x - h * n.x, p.y - h * n.y, p.z - h * n.z);
        // Inside when q is on the inner side of all three edges.
        const double s0 = Dot(Cross(Sub(b, a), Sub(q, a)), n);
        const double s1 = Dot(Cross(Sub(c, b), Sub(q, b)), n);
        const double s2 = Dot(Cross(Sub(a, c), Sub(q, c)), n);
        if (s0 >= 0 && s1 >= 0 && s2 >= 0) return h * h * n2;
    }
    // Also reached by triangles of zero area, which have no usable normal.
    return std::min({SquaredDistanceToSegment(p, a, b), SquaredDistanceToSegment(p, b, c),
                     SquaredDistanceToSegment(p, c, a)});
}

BruteResult BruteClosest(const ORBIPolyMesh& mesh, const ORBMathPoint& p)
{
    BruteResult best{std::numeric_limits<double>::max(), -1};
    for (int t = 0; t < mesh.GetNbTriangles(); ++t) {
        ORBMathPoint v[3];
        mesh.GetTrianglePositions(t, v);
        const double d = BruteSquaredDistanceToTriangle(p, v[0], v[1], v[2]);
        // The strict comparison keeps the lowest index on a tie. A mesh without triangles returns
        // the initial maximum and -1.
        if (d < best.squaredDistance) best = {d, t};
    }
    return best;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

std::vector<ORBMathPoint> PointsNearSurface(const ORBIPolyMesh& mesh, int count, double offset,
                                            unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, std::max(0, mesh.GetNbTriangles() - 1));
    std::uniform_real_distribution<double> unit(0.0, 1.0), off(-offset, offset);
    std::vector<ORBMathPoint> points;
    for (int i = 0; i < count; ++i) {
        ORBMathPoint v[3];
        mesh.GetTrianglePositions(pick(rng), v);
        double s = unit(rng), t = unit(rng);
        // Folds the unit square onto the triangle so that samples stay inside it: s 0.8, t 0.6
        // becomes 0.2, 0.4.
        if (s + t > 1) {
            s = 1 - s;
            t = 1 - t;
        }
        ORBMathPoint q;
        // Each axis draws its own offset, so the point lies in a cube of half-side offset around
        // the surface point.
        for (int a = 0; a < 3; ++a) q[a] = v[0][a] + s * (v[1][a] - v[0][a]) + t * (v[2][a] - v[0][a]) + off(rng);
        points.push_back(q);
    }
    return points;
}

std::vector<ORBMathPoint> PointsInBox(const ORBMathBox& box, double margin, int count, unsigned seed)
{
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    std::mt19937 rng(seed);
    std::vector<ORBMathPoint> points;
    for (int i = 0; i < count; ++i) {
        ORBMathPoint q;
        for (int a = 0; a < 3; ++a) {
            std::uniform_real_distribution<double> d(lo[a] - margin, hi[a] + margin);
            q[a] = d(rng);
        }
        points.push_back(q);
    }
    return points;
}

}  // namespace PolyComparTest
