/*
 * Answers nearest-triangle, point-to-triangle and line-crossing queries on a mesh through CGAL.
 * The constructor reads the triangles once in mesh order and sorts them into two sets: those with
 * a usable plane, and the edges of the nearly collinear ones. Each set has its own AABB tree and a
 * parallel index array that leads from a tree's primitive back to the mesh's triangle number.
 * Closest asks both trees and keeps the smaller distance, LineCrossings asks only the triangle
 * tree, and SquaredDistanceTo goes around both to an exact copy of the triangle. The trees refer
 * into the vectors, so these must be complete before Build.
 */
#include "CgalMeshOracle.h"

#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <list>
#include <stdexcept>

namespace PolyComparOracle {
namespace {
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Triangle = Kernel::Triangle_3;
using Segment = Kernel::Segment_3;
using Line = Kernel::Line_3;

using TriangleIterator = std::vector<Triangle>::const_iterator;
using TrianglePrimitive = CGAL::AABB_triangle_primitive<Kernel, TriangleIterator>;
using TriangleTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, TrianglePrimitive>>;

using SegmentIterator = std::vector<Segment>::const_iterator;
using SegmentPrimitive = CGAL::AABB_segment_primitive<Kernel, SegmentIterator>;
using SegmentTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, SegmentPrimitive>>;

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;

Point ToCgal(const ORBMathPoint& p) { return Point(p.x, p.y, p.z); }
// Converting a double to the exact kernel loses nothing, so the exact distance is taken on the
// mesh's own coordinates.
ExactKernel::Point_3 ToExact(const ORBMathPoint& p) { return ExactKernel::Point_3(p.x, p.y, p.z); }

// Collinear up to the last bits of its coordinates: the sine of its largest
// angle below 1e-12. The double-precision projection onto such a triangle's
// plane can land far from it, while it lies within 1e-12 of its longest
// edge's length from its edges; the distance to its edges is its distance.
bool IsNearlyDegenerate(const Triangle& t)
{
    if (t.is_degenerate()) return true;
    const Kernel::Vector_3 e0 = t.vertex(1) - t.vertex(0), e1 = t.vertex(2) - t.vertex(0);
    const Kernel::Vector_3 e2 = t.vertex(2) - t.vertex(1);
    const double longest = std::max({e0.squared_length(), e1.squared_length(), e2.squared_length()});
    // The cross product's length is the longest edge times the height above it, so this asks
    // whether that height is within 1e-12 of the edge. Both sides grow with the fourth power of
    // the size, which makes the test independent of scale. Longest edge 1 and height 1e-13 give
    // 1e-26 <= 1e-24: nearly degenerate.
    return CGAL::cross_product(e0, e1).squared_length() <= 1e-24 * longest * longest;
}

double Coordinate(const Point& p, int axis) { return axis == 0 ? p.x() : (axis == 1 ? p.y() : p.z()); }
}  // namespace

struct CgalMeshOracle::Impl {
    std::vector<ExactKernel::Triangle_3> allTriangles;  // by mesh index, degenerate ones too
    std::vector<Triangle> proper;
    // Entry i is the mesh index of proper[i]; the two grow together.
    std::vector<int> properIndex;
    std::vector<Segment> edges;  // the non-zero edges of degenerate triangles
    std::vector<int> edgeIndex;
    // The trees' primitives hold iterators into the vectors above; being declared after them, the
    // trees are destroyed first.
    TriangleTree triangleTree;
    SegmentTree segmentTree;

    // Must be called for 0, 1, 2 and so on without a gap: allTriangles is filled by position and
    // does not look at the index.
    void AddTriangle(int index, const ORBMathPoint v[3])
    {
        allTriangles.emplace_back(ToExact(v[0]), ToExact(v[1]), ToExact(v[2]));
        const Triangle t(ToCgal(v[0]), ToCgal(v[1]), ToCgal(v[2]));
        if (!IsNearlyDegenerate(t)) {
            proper.push_back(t);
            properIndex.push_back(index);
            return;
        }
        // A triangle (a, a, b) leaves the edge between a and b twice, in both directions; (c, c,
        // c) leaves no edge and is held in allTriangles alone.
        for (int e = 0; e < 3; ++e) {
            const Segment s(t.vertex(e), t.vertex((e + 1) % 3));
            if (s.is_degenerate()) continue;
            edges.push_back(s);
            edgeIndex.push_back(index);
        }
    }

    // Runs once, after the last AddTriangle: a later push_back could reallocate a vector and
    // invalidate the iterators in its tree.
    void Build(bool forDistances)
    {
        if (!proper.empty()) {
            triangleTree.insert(proper.cbegin(), proper.cend());
            triangleTree.build();
            // Line crossings read the triangle tree alone, so the segment tree is left out here
            // too. Closest needs an oracle built for distances.
            if (!forDistances) return;
            triangleTree.accelerate_distance_queries();
            // The accelerator is completed by the first query; do it here,
            // not in concurrent callers.
            (void)triangleTree.closest_point(proper.front().vertex(0));
        }
        if (!edges.empty()) {
            segmentTree.insert(edges.cbegin(), edges.cend());
            segmentTree.build();
            segmentTree.accelerate_distance_queries();
            (void)segmentTree.closest_point(edges.front().source());
        }
    }
};

CgalMeshOracle::CgalMeshOracle(const ORBIPolyMesh& iMesh, bool iForDistances) : m_Impl(std::make_unique<Impl>())
{
    const int nbTriangles = iMesh.GetNbTriangles();
    m_Impl->allTriangles.reserve(nbTriangles);
    for (int t = 0; t < nbTriangles; ++t) {
        ORBMathPoint v[3];
        // Skipping the triangle instead would shift the index of those after it.
        if (iMesh.GetTrianglePositions(t, v) != 0) throw std::runtime_error("CgalMeshOracle: unreadable triangle");
        m_Impl->AddTriangle(t, v);
    }
    m_Impl->Build(iForDistances);
}

CgalMeshOracle::~CgalMeshOracle() = default;

ClosestTriangle CgalMeshOracle::Closest(const ORBMathPoint& iPoint) const
{
    const Point p = ToCgal(iPoint);
    // Infinity lets the first tree that has an answer win; with both trees empty the result stays
    // infinity and -1.
    ClosestTriangle best{std::numeric_limits<double>::infinity(), -1};
    if (!m_Impl->proper.empty()) {
        const auto [point, primitive] = m_Impl->triangleTree.closest_point_and_primitive(p);
        best = {CGAL::squared_distance(p, point), m_Impl->properIndex[primitive - m_Impl->proper.cbegin()]};
    }
    if (!m_Impl->edges.empty()) {
        const auto [point, primitive] = m_Impl->segmentTree.closest_point_and_primitive(p);
        const double d = CGAL::squared_distance(p, *primitive);
        // On a tie the proper triangle stays, for instance when a degenerate triangle lies along
        // its edge.
        if (d < best.squaredDistance) best = {d, m_Impl->edgeIndex[primitive - m_Impl->edges.cbegin()]};
    }
    return best;
}

double CgalMeshOracle::SquaredDistanceTo(const ORBMathPoint& iPoint, int iTriangle) const
{
    // at() throws std::out_of_range for an index outside the mesh.
    return CGAL::to_double(CGAL::squared_distance(ToExact(iPoint), m_Impl->allTriangles.at(iTriangle)));
}

std::vector<double> CgalMeshOracle::LineCrossings(int iAxis, double iU, double iV) const
{
    std::vector<double> depths;
    if (m_Impl->proper.empty()) return depths;
    double origin[3] = {0, 0, 0}, direction[3] = {0, 0, 0};
    // The plane axes in increasing order: x gives (y, z), y gives (x, z), z gives (x, y). The line
    // starts at depth 0.
    const int first = iAxis == 0 ? 1 : 0;
    const int second = iAxis == 2 ? 1 : 2;
    origin[first] = iU;
    origin[second] = iV;
    direction[iAxis] = 1.0;
    const Line line(Point(origin[0], origin[1], origin[2]),
                    Kernel::Vector_3(direction[0], direction[1], direction[2]));

    using Intersection = TriangleTree::Intersection_and_primitive_id<Line>::Type;
    std::list<Intersection> hits;
    m_Impl->triangleTree.all_intersections(line, std::back_inserter(hits));
    // Nothing is merged: a line through an edge shared by two triangles yields its depth once for
    // each of them.
    for (const auto& hit : hits) {
        if (const Point* p = boost::get<Point>(&hit.first)) {
            depths.push_back(Coordinate(*p, iAxis));
        } else if (const Segment* s = boost::get<Segment>(&hit.first)) {
            depths.push_back(Coordinate(s->source(), iAxis));
            depths.push_back(Coordinate(s->target(), iAxis));
        }
    }
    std::sort(depths.begin(), depths.end());
    return depths;
}

int CgalMeshOracle::NbDegenerateTriangles() const
{
    return static_cast<int>(m_Impl->allTriangles.size() - m_Impl->proper.size());
}

}  // namespace PolyComparOracle
