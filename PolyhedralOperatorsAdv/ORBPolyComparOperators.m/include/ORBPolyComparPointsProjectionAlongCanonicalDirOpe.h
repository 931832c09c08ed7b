#pragma once

#include "ORBMathematics.h"
#include "ORBPolyComparExport.h"

#include <cstdint>
#include <deque>
#include <utility>

class ORBIPolyMesh;
class ORBTolerance;

// One mesh seen along one coordinate axis: where a point lands when moved
// parallel to the axis, and where the axis-parallel line through a plane
// point crosses the mesh. The queries take no lock and write nothing shared,
// so several threads may query one operator at once. The mesh and the
// tolerance are borrowed.
class ORBPOLYCOMPAR_API ORBPolyComparPointsProjectionAlongCanonicalDirOpe {
public:
    // The projection axis; the plane coordinates (u, v) are the two others in
    // order: AlongX (y, z), AlongY (x, z), AlongZ (x, y).
    enum Direction : int { AlongX = 0, AlongY = 1, AlongZ = 2 };
    // NoOverlap: the first triangle hit ends the search. Overlap (any
    // non-zero value): every candidate is tested.
    enum MeshOverlap : std::int32_t { NoOverlap = 0, Overlap = 1 };
    // (depth along the axis, triangle index).
    using Intersection = std::pair<double, std::int32_t>;

    ORBPolyComparPointsProjectionAlongCanonicalDirOpe() = default;
    virtual ~ORBPolyComparPointsProjectionAlongCanonicalDirOpe();

    // True when the mesh is hit; oProjection is written only then.
    virtual bool ComputeProjection(const ORBMathPoint& iPoint, ORBMathPoint& oProjection) const = 0;
    // Every crossing of the line through (u, v), sorted by depth, crossings
    // within iMergeTolerance of the last kept one merged. True when at least
    // one triangle is hit.
    virtual bool ComputeIntersectionsWithRay(const ORBMathPoint2D& iPoint, std::deque<Intersection>& oIntersections,
                                             double iMergeTolerance) const = 0;
};

// Always returns an operator (set-up failures are reported on the console
// and leave an operator whose queries report no hit).
ORBPOLYCOMPAR_API ORBPolyComparPointsProjectionAlongCanonicalDirOpe*
ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
    const ORBIPolyMesh* iMesh, ORBPolyComparPointsProjectionAlongCanonicalDirOpe::Direction iDirection,
    ORBPolyComparPointsProjectionAlongCanonicalDirOpe::MeshOverlap iOverlap, const ORBTolerance& iTolerance);
