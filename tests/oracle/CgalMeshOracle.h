#pragma once
// CGAL's AABB tree over a mesh, as an independent answer to the library's
// accelerated queries. The only translation unit that includes CGAL is the
// one behind this header, so the tests and the peer benchmark that use it
// compile quickly.

#include "ORBPolyhedralInterfaces.h"

#include <memory>
#include <vector>

namespace PolyComparOracle {

struct ClosestTriangle {
    double squaredDistance;
    int triangle;  // the mesh's index
};

class CgalMeshOracle {
public:
    // Builds the tree, and its distance-query accelerator unless only line
    // crossings will be asked for, at once: the queries below are const and
    // safe for concurrent callers.
    // Degenerate triangles (collinear or repeated vertices, or collinear up
    // to rounding) go into a second tree of their non-zero edges: CGAL's
    // double-precision projection onto such a triangle may land far from
    // it, its distance to a segment does not.
    explicit CgalMeshOracle(const ORBIPolyMesh& iMesh, bool iForDistances = true);
    ~CgalMeshOracle();
    CgalMeshOracle(const CgalMeshOracle&) = delete;
    CgalMeshOracle& operator=(const CgalMeshOracle&) = delete;

    // The nearest triangle of the mesh (closest_point_and_primitive). The
    // mesh must have a triangle.
    ClosestTriangle Closest(const ORBMathPoint& iPoint) const;
    // The squared distance from the point to one triangle of the mesh,
    // degenerate or not, computed exactly and rounded once.
    double SquaredDistanceTo(const ORBMathPoint& iPoint, int iTriangle) const;
    // Depths along iAxis (0 x, 1 y, 2 z) of every crossing of the
    // axis-parallel line through (u, v) with a proper triangle, sorted;
    // (u, v) are the two other coordinates in increasing axis order. A
    // triangle that contains a piece of the line adds both ends of that
    // piece. Degenerate triangles are not crossed.
    std::vector<double> LineCrossings(int iAxis, double iU, double iV) const;

    int NbDegenerateTriangles() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace PolyComparOracle
