/*
 * Finds where a line parallel to x, y or z meets a triangle mesh, using a pixel grid laid over the
 * mesh's box in the perpendicular plane. Initialize sizes the grid, scans the triangles in
 * parallel and hands the (pixel, triangle) pairs to Build, which packs them into a hash table. It
 * has to run before the queries, since they read the grid and map that it fills. A query turns its
 * plane point into a pixel through LookUp, then ForEachHit tests that pixel's triangles against
 * the live mesh. ComputeProjection keeps one hit, while ComputeIntersectionsWithRay collects,
 * sorts and merges the depths.
 */
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl.h"

#include "ORBPolyComparLog.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparRaster.h"
#include "ORBPolyComparTolerance.h"
#include "ORBPolyhedralInterfaces.h"
#include "ORBPolyhedralMathematics.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <memory>

namespace {

constexpr const char* kSource = "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl";

// The raster snaps to pixel borders with the default tolerance's resolution,
// whatever tolerance the host gives the operator.
const double kRasterSnapTolerance = PolyComparTolerance::Resolution(ORBGetDefaultTolerance());

// Triangles scanned by one task of the set-up.
constexpr std::size_t kTrianglesPerBlock = 4096;

// The mesh's box is grown by this much so that no triangle lies on the
// grid's border.
constexpr double kBoxMargin = 0.001;

// The integer part of ceil(x). A quotient with no meaning (0/0 for a mesh
// without vertices) or beyond an int gives a count of 0 instead of an
// undefined conversion.
int CeilToCount(double iValue)
{
    const double c = std::ceil(iValue);
    // Written as a negated range test because NaN fails both comparisons and so ends up at 0 as
    // well.
    if (!(c >= 0.0 && c <= static_cast<double>(INT_MAX))) return 0;
    return static_cast<int>(c);
}

// The plane arithmetic of ORBMathPoint2D (same operations, same order),
// inlined for the per-candidate test.
struct PlaneVector {
    double x, y;
};
inline PlaneVector Minus(const ORBMathPoint2D& a, const ORBMathPoint2D& b) { return {a.x - b.x, a.y - b.y}; }
inline double SquaredDistance(const ORBMathPoint2D& a, const ORBMathPoint2D& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}
// Twice the signed area of the triangle spanned by a and b: positive when b lies counter-clockwise
// of a, zero when they are parallel.
inline double Cross(const PlaneVector& a, const PlaneVector& b) { return a.x * b.y - a.y * b.x; }

}  // namespace

// ---------------------------------------------------------------------------
// Pixel lists

std::size_t PolyComparPixelTriangles::SlotOf(std::int32_t iKey) const
{
    // Fibonacci hashing: neighbouring pixel keys spread over the table.
    const std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(iKey)) * 0x9E3779B97F4A7C15ull;
    // The mask stands in for a modulo and is right only because the table size is a power of two.
    // The table must not be empty here: a size of 0 would wrap to a mask of all ones.
    return static_cast<std::size_t>(h >> 32) & (m_Slots.size() - 1);
}

// Rebuilds the whole map from scratch: count per key, turn the counts into offsets, scatter the
// triangles, then enter the covered pixels into the hash table. Keys index the counting array
// directly, so one outside [0, iNbKeys) would write out of bounds.
void PolyComparPixelTriangles::Build(const std::vector<std::vector<Entry>>& iBlocks, std::int64_t iNbKeys)
{
    m_Triangles.clear();
    m_Slots.clear();
    m_NbPixels = 0;
    std::size_t nbEntries = 0;
    for (const std::vector<Entry>& block : iBlocks) nbEntries += block.size();
    // Leaves m_Slots empty, the state that Find checks for before it probes.
    if (nbEntries == 0 || iNbKeys <= 0) return;

    // Counting sort by key; entries of one key keep their order.
    std::vector<std::size_t> start(static_cast<std::size_t>(iNbKeys) + 1, 0);
    // Counts go one place to the right, so that after the running sum start[k] is where key k's
    // group begins and start[k + 1] where it ends. Counts of 2, 0 and 3 give 0, 2, 2, 5.
    for (const std::vector<Entry>& block : iBlocks)
        for (const Entry& e : block) ++start[static_cast<std::size_t>(e.first) + 1];
    for (std::size_t k = 0; k + 1 < start.size(); ++k) {
        // The raw count must be read before the next line turns it into an offset.
        if (start[k + 1] != 0) ++m_NbPixels;
        start[k + 1] += start[k];
    }
    m_Triangles.resize(nbEntries);
    {
        // A separate cursor advances during the scatter; start has to stay intact because the
        // table loop below still derives each count from it.
        std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
        for (const std::vector<Entry>& block : iBlocks)
            for (const Entry& e : block) m_Triangles[cursor[static_cast<std::size_t>(e.first)]++] = e.second;
    }

    // Twice the pixel count, rounded up to a power of two, leaves at least half the slots free: 3
    // pixels give 8 slots. The free slots are what ends the probing loops here and in Find.
    m_Slots.assign(std::bit_ceil(2 * m_NbPixels), Slot{kFreeKey, 0, 0});
    const std::size_t mask = m_Slots.size() - 1;
    for (std::int64_t k = 0; k < iNbKeys; ++k) {
        const std::size_t count = start[k + 1] - start[k];
        if (count == 0) continue;
        const auto key = static_cast<std::int32_t>(k);
        // Linear probing from the hashed slot. Each key comes up once in this loop, so looking for
        // a free slot is enough and no equality test is needed.
        std::size_t s = SlotOf(key);
        while (m_Slots[s].key != kFreeKey) s = (s + 1) & mask;
        m_Slots[s] = Slot{key, static_cast<std::uint32_t>(count), start[k]};
    }
}

PolyComparPixelTriangles::Candidates PolyComparPixelTriangles::Find(std::int32_t iKey) const
{
    // Without this, the mask would wrap and the first probe would read from an empty vector.
    if (m_Slots.empty()) return {};
    const std::size_t mask = m_Slots.size() - 1;
    for (std::size_t s = SlotOf(iKey);; s = (s + 1) & mask) {
        const Slot& slot = m_Slots[s];
        if (slot.key == iKey) {
            const std::int32_t* first = m_Triangles.data() + slot.begin;
            return {first, first + slot.count};
        }
        // Build probes in the same sequence and no slot is ever freed singly, so the first free
        // slot proves that the key was not entered.
        if (slot.key == kFreeKey) return {};
    }
}

// ---------------------------------------------------------------------------
// Set-up

ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl(
    const ORBIPolyMesh* iMesh, Direction iDirection, MeshOverlap iOverlap, const ORBTolerance& iTolerance)
    : m_Tolerance(&iTolerance), m_Mesh(iMesh), m_Direction(iDirection), m_MeshOverlap(iOverlap)
{
    // Picks which coordinates act as u, v and depth. For AlongY, the point (1, 2, 3) has the plane
    // point (1, 3) and the depth 2.
    switch (iDirection) {
        case AlongX: m_Axes = {&ORBMathPoint::y, &ORBMathPoint::z, &ORBMathPoint::x}; break;
        case AlongY: m_Axes = {&ORBMathPoint::x, &ORBMathPoint::z, &ORBMathPoint::y}; break;
        // AlongZ; unused for an invalid direction.
        default: m_Axes = {&ORBMathPoint::x, &ORBMathPoint::y, &ORBMathPoint::z}; break;
    }
}

bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::IsValid(Direction iDirection)
{
    return iDirection == AlongX || iDirection == AlongY || iDirection == AlongZ;
}

ORBMathPoint2D ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::PlanePoint(const ORBMathPoint& iPoint) const
{
    return ORBMathPoint2D(iPoint.*m_Axes.u, iPoint.*m_Axes.v);
}

ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ProjectedVertex
ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ReadVertex(int iVertex) const
{
    ProjectedVertex r;
    // The result of the mesh call is not checked, so the position starts from a defined value.
    r.position = ORBMathPoint(0.0, 0.0, 0.0);
    m_Mesh->GetVertexPosition(iVertex, r.position);
    r.plane = PlanePoint(r.position);
    return r;
}

void ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ReadTriangle(std::int32_t iTriangle,
                                                                         ProjectedVertex oVertices[3]) const
{
    int vertices[3] = {0, 0, 0};
    m_Mesh->GetTriangle(iTriangle, vertices);
    for (int k = 0; k < 3; ++k) oVertices[k] = ReadVertex(vertices[k]);
}

int ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::Initialize()
{
    static constexpr const char* kFunction = "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::Initialize";
    if (!m_Mesh) {
        PolyComparLog::NullPointer("m_Mesh", kFunction, kSource, 210);
        return 1;
    }
    m_Mesh->GetBoundingBox(m_Box);
    m_Box.Inflate(kBoxMargin);

    // About as many pixels as triangles: n cells per side.
    const int nbTriangles = m_Mesh->GetNbTriangles();
    // For 1000 triangles the root is 31.6, so n is 32 and the grid has about 1024 pixels.
    const int n = CeilToCount(std::sqrt(static_cast<double>(nbTriangles)));

    ORBMathPoint low, high;
    m_Box.GetLowLimit(low);
    m_Box.GetHighLimit(high);
    if (!IsValid(m_Direction)) return 47;

    m_OriginU = low.*m_Axes.u;
    m_OriginV = low.*m_Axes.v;
    const double extentU = high.*m_Axes.u - low.*m_Axes.u;
    const double extentV = high.*m_Axes.v - low.*m_Axes.v;
    // With n at 0 and a positive extent the pixel size becomes infinite, and the count computed
    // from it below comes out as 0.
    m_PixelSizeU = extentU / static_cast<double>(n);
    m_PixelSizeV = extentV / static_cast<double>(n);
    // Rounding in the two divisions can push the quotient just above n and give one more cell, so
    // the code from here on uses the stored counts instead of n.
    m_NbPixelsU = CeilToCount(extentU / m_PixelSizeU);
    m_NbPixelsV = CeilToCount(extentV / m_PixelSizeV);
    // This is logged without returning. A zero count makes the number of keys passed to Build
    // zero, so the map stays empty and the result is still 0.
    if (m_NbPixelsU < 1 || m_NbPixelsV < 1) {
        PolyComparLog::Plain(PolyComparLog::Cat("XLength=", extentU, "\n"));
        PolyComparLog::Plain(PolyComparLog::Cat("YLength=", extentV, "\n"));
        PolyComparLog::Error("No Pixel !", kFunction, kSource, 258);
    }

    ORBIPolyTriangleIterator* iterator = nullptr;
    m_Mesh->GetTriangleIterator(iterator);
    if (!iterator) return 1;
    std::vector<std::int32_t> order;
    order.reserve(static_cast<std::size_t>(std::max(nbTriangles, 0)));
    // The iterator is walked on this thread alone; copying its sequence lets the parallel blocks
    // index into it.
    for (iterator->Begin(); !iterator->IsExhausted(); iterator->Next()) order.push_back(iterator->GetCurrentTriangle());
    iterator->Release();

    // The triangles are scanned in blocks on all cores, each block with its
    // own raster; the blocks' entries stay in the iterator's order.
    const std::size_t nbBlocks = (order.size() + kTrianglesPerBlock - 1) / kTrianglesPerBlock;
    // One list per block: a task appends to its own list, so no lock is needed, and Build reads
    // the lists in block order whichever task finishes first.
    std::vector<std::vector<PolyComparPixelTriangles::Entry>> blocks(nbBlocks);
    PolyComparParallel::ForEachIndex(std::size_t{0}, nbBlocks, [&](std::size_t b) {
        // The raster rewrites its internal row table for each triangle, so tasks cannot share one.
        ORBPolyComparRaster raster(m_OriginU, m_OriginV, m_PixelSizeU, m_PixelSizeV, m_NbPixelsU, m_NbPixelsV,
                                   kRasterSnapTolerance);
        // The last block may be short: 10000 triangles make 3 blocks, the last covering 8192 to
        // 9999.
        const std::size_t end = std::min(order.size(), (b + 1) * kTrianglesPerBlock);
        for (std::size_t i = b * kTrianglesPerBlock; i < end; ++i) AppendPixels(raster, order[i], blocks[b]);
    });
    m_PixelTriangles.Build(blocks, static_cast<std::int64_t>(m_NbPixelsU) * m_NbPixelsV);
    return 0;
}

void ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::AppendPixels(
    ORBPolyComparRaster& ioRaster, std::int32_t iTriangle, std::vector<PolyComparPixelTriangles::Entry>& ioEntries) const
{
    ProjectedVertex r[3];
    ReadTriangle(iTriangle, r);
    int rowRange[2] = {INT_MAX, INT_MIN};
    // Will point into the raster's own table, which the next triangle overwrites, so the spans are
    // consumed before returning.
    int* rowSpans = nullptr;
    if (ioRaster.GetPixelsImpactedByTriangle(r[0].plane, r[1].plane, r[2].plane, rowRange, rowSpans) <= 0) return;
    // Both ranges are inclusive. A row with nothing to report has its first column above its last,
    // so the inner loop skips it. Keys number the pixels row by row: with 10 columns, row 2 and
    // column 3 give 23.
    for (int row = rowRange[0]; row <= rowRange[1]; ++row)
        for (int column = rowSpans[2 * row]; column <= rowSpans[2 * row + 1]; ++column)
            ioEntries.emplace_back(row * m_NbPixelsU + column, iTriangle);
}

// ---------------------------------------------------------------------------
// Queries

double ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::TestEpsilon() const
{
    // The same number serves as a bound on squared distances and on cross products. A resolution
    // of 0.001 gives 0.0001, hence a vertex reach of 0.01 in the plane.
    return PolyComparTolerance::Resolution(*m_Tolerance) / 10.0;
}

PolyComparPixelTriangles::Candidates ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::LookUp(
    const ORBMathPoint2D& iPlanePoint) const
{
    // An empty map answers nothing, and its grid may not be sized at all.
    if (m_PixelTriangles.Empty()) return {};
    const double u = iPlanePoint.x, v = iPlanePoint.y;
    // Points on the border are looked up (written so that NaN is outside).
    if (!(u >= m_OriginU && v >= m_OriginV && u <= m_OriginU + m_NbPixelsU * m_PixelSizeU &&
          v <= m_OriginV + m_NbPixelsV * m_PixelSizeV))
        return {};
    // A point on the upper border belongs to the last column or row, not to
    // the first pixel of the next row.
    const int column = std::min(static_cast<int>(std::floor((u - m_OriginU) / m_PixelSizeU)), m_NbPixelsU - 1);
    // With origin 0, pixel size 2 and 5 rows, v = 10 gives floor 5, which is clamped to row 4.
    const int row = std::min(static_cast<int>(std::floor((v - m_OriginV) / m_PixelSizeV)), m_NbPixelsV - 1);
    return m_PixelTriangles.Find(row * m_NbPixelsU + column);
}

template <class OnHit>
bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ForEachHit(const ORBMathPoint2D& iPlanePoint,
                                                                       ORBMathPoint& ioHit, const OnHit& iOnHit) const
{
    const PolyComparPixelTriangles::Candidates candidates = LookUp(iPlanePoint);
    bool found = false;
    for (const std::int32_t* t = candidates.begin; t != candidates.end; ++t) {
        ProjectedVertex r[3];
        // Positions are read from the mesh at query time while the pixel lists date from
        // Initialize, so the mesh must outlive the operator and keep its geometry and triangle
        // indices.
        ReadTriangle(*t, r);
        if (!IntersectTriangle(iPlanePoint, r[0], r[1], r[2], TestEpsilon(), ioHit)) continue;
        found = true;
        if (!iOnHit(*t)) break;
    }
    return found;
}

// oProjection is written only from the hit callback, so it keeps the caller's value when the
// result is false.
bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ComputeProjection(const ORBMathPoint& iPoint,
                                                                              ORBMathPoint& oProjection) const
{
    if (!m_Mesh) {
        PolyComparLog::NullPointer("m_Mesh", "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ComputeProjection",
                                   kSource, 529);
        return false;
    }
    const ORBMathPoint2D q = PlanePoint(iPoint);
    if (!IsValid(m_Direction)) return false;

    // Each hit's writes stay in the working point for the following tests.
    ORBMathPoint hit = iPoint;
    // The largest finite double, so that the first hit with a finite distance is accepted.
    double bestSquaredDistance = 1.7976931348623157e308;
    return ForEachHit(q, hit, [&](std::int32_t) {
        if (m_MeshOverlap == NoOverlap) {
            oProjection = hit;
            return false;
        }
        // Among equally near hits the last in pixel order wins.
        const double squaredDistance = iPoint.SquareDistanceTo(hit);
        // For a point at depth 5 with hits at 1 and 8 on its own line, the squared distances are
        // 16 and 9, so 8 is kept.
        if (squaredDistance <= bestSquaredDistance) {
            bestSquaredDistance = squaredDistance;
            oProjection = hit;
        }
        return true;
    });
}

bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ComputeIntersectionsWithRay(
    const ORBMathPoint2D& iPoint, std::deque<Intersection>& oIntersections, double iMergeTolerance) const
{
    if (!m_Mesh) {
        PolyComparLog::NullPointer("m_Mesh",
                                   "ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::ComputeIntersectionsWithRay",
                                   kSource, 620);
        return false;
    }
    // Done before the look-up so that a line without hits returns an empty list, not the caller's
    // old entries; the swap also drops the old storage.
    std::deque<Intersection>().swap(oIntersections);

    ORBMathPoint hit(0.0, 0.0, 0.0);
    const bool found = ForEachHit(iPoint, hit, [&](std::int32_t iTriangle) {
        // Only the depth of the working point is used here, so its u and v may stay at zero or at
        // a vertex taken earlier.
        oIntersections.emplace_back(hit.*m_Axes.depth, iTriangle);
        return m_MeshOverlap != NoOverlap;
    });
    // The erase below starts at index 1 and needs at least one entry.
    if (oIntersections.empty()) return found;

    // The merge relies on ascending depths. Crossings of equal depth come in no particular order,
    // so which of their triangles survives is not fixed.
    std::sort(oIntersections.begin(), oIntersections.end(),
              [](const Intersection& a, const Intersection& b) { return a.first < b.first; });
    // Each depth is compared with the last one kept, not with its neighbour:
    // a run of crossings shrinks to its first entry.
    std::size_t kept = 0;
    // With a tolerance of 1, depths 0, 0.6 and 1.2 become 0 and 1.2: 0.6 is dropped, and 1.2 is
    // measured from 0. Crossings on an edge shared by two triangles merge into one in this way.
    for (std::size_t i = 1; i < oIntersections.size(); ++i)
        if (std::abs(oIntersections[i].first - oIntersections[kept].first) > iMergeTolerance)
            oIntersections[++kept] = oIntersections[i];
    oIntersections.erase(oIntersections.begin() + static_cast<std::ptrdiff_t>(kept + 1), oIntersections.end());
    return found;
}

bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::IntersectTriangle(
    const ORBMathPoint2D& iPlanePoint, const ProjectedVertex& iR0, const ProjectedVertex& iR1,
    const ProjectedVertex& iR2, double iEpsilon, ORBMathPoint& ioHit) const
{
    // A line passing near a vertex takes the vertex itself.
    for (const ProjectedVertex* r : {&iR0, &iR1, &iR2}) {
        // The first vertex in reach wins, even if a later one is nearer. Copying the whole
        // position can move the hit's u and v slightly off the queried line.
        if (SquaredDistance(iPlanePoint, r->plane) <= iEpsilon) {
            ioHit = r->position;
            return true;
        }
    }
    const PlaneVector e1 = Minus(iR1.plane, iR0.plane);
    const PlaneVector e2 = Minus(iR2.plane, iR0.plane);
    const double det = Cross(e1, e2);
    // det is twice the projected area, so very small triangles take this path as well as edge-on
    // ones, and so does a NaN. It also keeps the division by det below away from zero.
    if (!(std::abs(det) > iEpsilon)) return IntersectEdgeOn(iPlanePoint, iR0, iR1, iR2, iEpsilon, ioHit);

    const PlaneVector d0 = Minus(iR0.plane, iPlanePoint);
    const PlaneVector d1 = Minus(iR1.plane, iPlanePoint);
    const PlaneVector d2 = Minus(iR2.plane, iPlanePoint);
    // Each weight is twice the signed area of the triangle formed by the point and the edge
    // opposite that vertex; together they add up to det.
    const double w0 = Cross(d1, d2);
    const double w1 = Cross(d2, d0);
    const double w2 = Cross(d0, d1);
    // The weights take the sign of det, so both windings are accepted. The epsilon lets a point
    // just outside an edge count as a hit, which avoids gaps between neighbouring triangles.
    const bool inside = det < 0.0 ? (w0 <= iEpsilon && w1 <= iEpsilon && w2 <= iEpsilon)
                                  : (w0 >= -iEpsilon && w1 >= -iEpsilon && w2 >= -iEpsilon);
    if (!inside) return false;
    const auto depth = m_Axes.depth;
    // Barycentric interpolation of the depth. For plane vertices (0,0), (4,0), (0,4) with depths
    // 0, 4, 8 and the point (1,1), the weights are 8, 4, 4 and det is 16, giving (16 + 0 + 32) /
    // 16 = 3.
    ioHit.*depth = (w1 * (iR1.position.*depth) + w0 * (iR0.position.*depth) + w2 * (iR2.position.*depth)) / det;
    return true;
}

bool ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl::IntersectEdgeOn(
    const ORBMathPoint2D& iPlanePoint, const ProjectedVertex& iR0, const ProjectedVertex& iR1,
    const ProjectedVertex& iR2, double iEpsilon, ORBMathPoint& ioHit) const
{
    ORBMathPoint lineStart, lineEnd;
    // Two points that differ only in depth define the query line in space, because an edge-on
    // triangle has no usable area in the plane.
    lineStart.*m_Axes.u = lineEnd.*m_Axes.u = iPlanePoint.x;
    lineStart.*m_Axes.v = lineEnd.*m_Axes.v = iPlanePoint.y;
    lineStart.*m_Axes.depth = 0.0;
    lineEnd.*m_Axes.depth = 1.0;
    const ProjectedVertex* edges[3][2] = {{&iR0, &iR1}, {&iR1, &iR2}, {&iR2, &iR0}};
    for (const auto& edge : edges) {
        double squaredDistance = 0.0;
        ORBMathPoint onLine, onSegment;
        ORBPolyMathGeoDistanceUtil::SqDistanceMin_LineSegment(lineStart, lineEnd, edge[0]->position,
                                                              edge[1]->position, squaredDistance, onLine,
                                                              onSegment, iEpsilon);
        // Stops at the first edge within reach, in the order R0R1, R1R2, R2R0, so a line that
        // meets several edges yields a single depth.
        if (squaredDistance <= iEpsilon) {
            ioHit.*m_Axes.depth = onSegment.*m_Axes.depth;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------

ORBPolyComparPointsProjectionAlongCanonicalDirOpe* ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
    const ORBIPolyMesh* iMesh, ORBPolyComparPointsProjectionAlongCanonicalDirOpe::Direction iDirection,
    ORBPolyComparPointsProjectionAlongCanonicalDirOpe::MeshOverlap iOverlap, const ORBTolerance& iTolerance)
{
    // The operator stores the address of iTolerance and the mesh pointer, so both must outlive it.
    // The unique_ptr frees the operator should Initialize throw.
    auto ope = std::make_unique<ORBPolyComparPointsProjectionAlongCanonicalDirOpeImpl>(iMesh, iDirection, iOverlap,
                                                                                       iTolerance);
    // Set-up failures are reported on the console and leave an operator
    // whose queries report no hit.
    ope->Initialize();
    // Ownership passes to the caller here, whatever Initialize returned.
    return ope.release();
}
