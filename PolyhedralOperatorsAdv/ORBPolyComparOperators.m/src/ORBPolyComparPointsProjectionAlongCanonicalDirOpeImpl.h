#pragma once

#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ORBIPolyMesh;
class ORBPolyComparRaster;
class ORBTolerance;

// For each pixel of the projection plane that some triangle covers, the
// covering triangles in the order the mesh's iterator delivered them. Built
// once; then read-only, so any number of threads may look pixels up at once.
// Stored flat: one array of triangle indices grouped by pixel, and an
// open-addressing table from pixel key to its group, so only covered pixels
// take memory and a look-up touches one slot and one contiguous run.
class PolyComparPixelTriangles {
public:
    struct Candidates {
        const std::int32_t* begin = nullptr;
        const std::int32_t* end = nullptr;
        bool Empty() const { return begin == end; }
    };
    // (pixel key, triangle index); keys in [0, iNbKeys).
    using Entry = std::pair<std::int32_t, std::int32_t>;

    // The blocks' entries, taken in order, give each pixel's order.
    void Build(const std::vector<std::vector<Entry>>& iBlocks, std::int64_t iNbKeys);
    Candidates Find(std::int32_t iKey) const;
    bool Empty() const { return m_NbPixels == 0; }
    std::size_t NbPixels() const { return m_NbPixels; }

private:
    struct Slot {
        std::int32_t key;  // kFreeKey when unused
        std::uint32_t count;
        std::size_t begin;
    };
    static constexpr std::int32_t kFreeKey = -1;
    std::size_t SlotOf(std::int32_t iKey) const;

    std::vector<std::int32_t> m_Triangles;
    std::vector<Slot> m_Slots;  // a power of two, at most half full
    std::size_t m_NbPixels = 0;
};

// The projection operator: a pixel grid over the mesh's box in the plane
// perpendicular to the axis, each pixel listing the triangles whose
// projection covers it. The queries are const, take no lock and keep their
// working data on the stack.
class ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl final
    : public ORBPolyComparPointsProjectionAlongCanonicalDirOpe {
public:
    ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl(const ORBIPolyMesh* iMesh, Direction iDirection,
                                                          MeshOverlap iOverlap, const ORBTolerance& iTolerance);

    // 0 when the grid was built; 1 for a null mesh or no triangle iterator;
    // 47 for a direction that is none of the three axes. Failures leave an
    // empty pixel map, so that every query reports no hit.
    int Initialize();

    bool ComputeProjection(const ORBMathPoint& iPoint, ORBMathPoint& oProjection) const override;
    bool ComputeIntersectionsWithRay(const ORBMathPoint2D& iPoint, std::deque<Intersection>& oIntersections,
                                     double iMergeTolerance) const override;

    // The grid, for white-box tests.
    double GetOriginU() const { return m_OriginU; }
    double GetOriginV() const { return m_OriginV; }
    double GetPixelSizeU() const { return m_PixelSizeU; }
    double GetPixelSizeV() const { return m_PixelSizeV; }
    int GetNbPixelsU() const { return m_NbPixelsU; }
    int GetNbPixelsV() const { return m_NbPixelsV; }
    const PolyComparPixelTriangles& GetPixelTriangles() const { return m_PixelTriangles; }

private:
    // One triangle vertex prepared for the test: its plane point, then its
    // position.
    struct ProjectedVertex {
        ORBMathPoint2D plane;
        ORBMathPoint position;
    };
    // The world coordinates that serve as u, v and depth, as members so
    // that reading one costs no branch.
    struct Axes {
        double ORBMathPoint::*u;
        double ORBMathPoint::*v;
        double ORBMathPoint::*depth;
    };
    static bool IsValid(Direction iDirection);
    ORBMathPoint2D PlanePoint(const ORBMathPoint& iPoint) const;
    ProjectedVertex ReadVertex(int iVertex) const;
    void ReadTriangle(std::int32_t iTriangle, ProjectedVertex oVertices[3]) const;
    // The triangles listed in the pixel of (u, v); empty outside the grid.
    PolyComparPixelTriangles::Candidates LookUp(const ORBMathPoint2D& iPlanePoint) const;
    // Appends (pixel key, iTriangle) for every pixel the raster reports for
    // the triangle's projection.
    void AppendPixels(ORBPolyComparRaster& ioRaster, std::int32_t iTriangle,
                      std::vector<PolyComparPixelTriangles::Entry>& ioEntries) const;
    // Tests the candidates of the pixel of iPlanePoint in their listed order,
    // each hit written into ioHit; iOnHit(triangle) says whether to go on.
    // True when some triangle was hit.
    template <class OnHit>
    bool ForEachHit(const ORBMathPoint2D& iPlanePoint, ORBMathPoint& ioHit, const OnHit& iOnHit) const;
    // The epsilon of the triangle test, read afresh from the host tolerance.
    double TestEpsilon() const;
    // Whether the axis-parallel line through iPlanePoint meets the triangle
    // (R0, R1, R2). On a hit, a vertex within sqrt(iEpsilon) in the plane is
    // copied whole into ioHit; otherwise only ioHit's depth is written.
    bool IntersectTriangle(const ORBMathPoint2D& iPlanePoint, const ProjectedVertex& iR0,
                           const ProjectedVertex& iR1, const ProjectedVertex& iR2, double iEpsilon,
                           ORBMathPoint& ioHit) const;
    // A triangle seen edge-on: the line itself against its three edges.
    bool IntersectEdgeOn(const ORBMathPoint2D& iPlanePoint, const ProjectedVertex& iR0,
                         const ProjectedVertex& iR1, const ProjectedVertex& iR2, double iEpsilon,
                         ORBMathPoint& ioHit) const;

    const ORBTolerance* m_Tolerance;  // borrowed
    ORBMathBox m_Box;
    double m_OriginU = 0.0;
    double m_OriginV = 0.0;
    double m_PixelSizeU = 0.0;
    double m_PixelSizeV = 0.0;
    int m_NbPixelsU = 0;
    int m_NbPixelsV = 0;
    PolyComparPixelTriangles m_PixelTriangles;
    const ORBIPolyMesh* m_Mesh;  // borrowed: no reference is taken
    Direction m_Direction;
    MeshOverlap m_MeshOverlap;
    Axes m_Axes;
};
