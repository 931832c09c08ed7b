#pragma once
// The geometric kernel of the distance engine: the exact squared distance
// from a point to a triangle with the nearest point of the triangle, and the
// rules by which a candidate triangle replaces what a point has recorded.
// Everything here is pure and inline: it runs once per (point, triangle)
// pair of the search.

#include "ORBMathematics.h"
#include "ORBPolyComparVec3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

class ORBIPolyMesh;
template <class T>
class ORBPolyComparDistanceMapPoints;

namespace PolyComparPointTriangle {

using Vec = ORBPolyComparVec3<double>;

inline Vec Difference(const Vec& a, const Vec& b)
{
    return Vec(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The per-triangle part of the distance, built once and reused for every
// point tested against the triangle. A point of the triangle is
// p0 + s*e0 + t*e1 with s, t >= 0 and s + t <= 1.
//
// The distance itself reads only the shape; a search that screens
// triangles by boxes of its own may keep the shape alone, two thirds of
// the record.
struct TriangleShape {
    Vec p0, e0, e1;
    double a, b, c;  // e0.e0, e0.e1, e1.e1
    double det;      // |a*c - b*b|; 0 for a degenerate triangle
};
struct TriangleRecord : TriangleShape {
    Vec low, high;  // bounding box, for a quick rejection
};

// A triangle's corner and edges: the rest of its shape follows from them.
struct TriangleFrame {
    Vec p0, e0, e1;
};

// The shape's products from its frame, in the one order every shape is
// made in, so that a shape made again from its frame has the same bits.
inline void SetShape(const TriangleFrame& iFrame, TriangleShape& oShape)
{
    oShape.p0 = iFrame.p0;
    oShape.e0 = iFrame.e0;
    oShape.e1 = iFrame.e1;
    oShape.a = iFrame.e0 * iFrame.e0;
    oShape.b = iFrame.e0 * iFrame.e1;
    oShape.c = iFrame.e1 * iFrame.e1;
    oShape.det = std::fabs(oShape.a * oShape.c - oShape.b * oShape.b);
}

inline TriangleFrame MakeTriangleFrame(const ORBMathPoint iVertices[3])
{
    const Vec p0(iVertices[0]);
    return {p0, Difference(Vec(iVertices[1]), p0), Difference(Vec(iVertices[2]), p0)};
}

inline TriangleRecord MakeTriangleRecord(const ORBMathPoint iVertices[3])
{
    TriangleRecord r;
    SetShape(MakeTriangleFrame(iVertices), r);
    r.low = Vec::Low(Vec::Low(Vec(iVertices[0]), Vec(iVertices[1])), Vec(iVertices[2]));
    r.high = Vec::High(Vec::High(Vec(iVertices[0]), Vec(iVertices[1])), Vec(iVertices[2]));
    return r;
}

struct Box {
    Vec low, high;
};

inline Box BoxOf(const ORBMathPoint iVertices[3])
{
    return {Vec::Low(Vec::Low(Vec(iVertices[0]), Vec(iVertices[1])), Vec(iVertices[2])),
            Vec::High(Vec::High(Vec(iVertices[0]), Vec(iVertices[1])), Vec(iVertices[2]))};
}

// Squared distance between two boxes, never more than SquaredDistanceToBox
// from the first box to any point of the second: each gap is the same
// difference with a nearer operand, and rounding keeps the order.
[[gnu::always_inline]] inline double SquaredDistanceBetweenBoxes(const Box& iA, const Box& iB)
{
    const auto gap = [](double aLow, double aHigh, double bLow, double bHigh) {
        return bHigh < aLow ? aLow - bHigh : (bLow > aHigh ? bLow - aHigh : 0.0);
    };
    const double dx = gap(iA.low.x, iA.high.x, iB.low.x, iB.high.x);
    const double dy = gap(iA.low.y, iA.high.y, iB.low.y, iB.high.y);
    const double dz = gap(iA.low.z, iA.high.z, iB.low.z, iB.high.z);
    return (dx * dx + dy * dy) + dz * dz;
}

// Squared distance from the point to the triangle's bounding box: never
// more than the distance to the triangle.
inline double SquaredDistanceToBox(const Box& iBox, const Vec& iPoint)
{
    const auto gap = [](double v, double lo, double hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0); };
    const double dx = gap(iPoint.x, iBox.low.x, iBox.high.x);
    const double dy = gap(iPoint.y, iBox.low.y, iBox.high.y);
    const double dz = gap(iPoint.z, iBox.low.z, iBox.high.z);
    return (dx * dx + dy * dy) + dz * dz;
}

inline double SquaredDistanceToBox(const TriangleRecord& iTri, const Vec& iPoint)
{
    return SquaredDistanceToBox(Box{iTri.low, iTri.high}, iPoint);
}

// The float nearest iValue on its side: never above it (Below) or below
// it (Above), so a box rounded out so holds the double box. Through float
// variables: a double rounded to float and back in place may be kept in
// double by the optimiser.
//
// The step to the next float down is std::nextafter's, in integers
// (floats in order are the integers in order, -0 and +0 both 0), taken or
// not without a branch: which way a box rounds is random, and the
// mispredicted branch and the library call cost more than the rest of the
// rounding of the millions of boxes a hierarchy rounds.
inline float FloatBelow(double iValue)
{
    constexpr double greatest = std::numeric_limits<float>::max();
    if (!(iValue <= greatest)) return iValue > greatest ? std::numeric_limits<float>::max() : iValue;
    if (iValue < -greatest) return -std::numeric_limits<float>::infinity();
    const float rounded = static_cast<float>(iValue);
    const std::int32_t bits = std::bit_cast<std::int32_t>(rounded);
    const std::int32_t magnitude = bits & std::numeric_limits<std::int32_t>::max();
    const std::int32_t below = (bits < 0 ? -magnitude : magnitude) - 1;
    const std::uint32_t lowered = below < 0 ? (std::uint32_t(1) << 31) | static_cast<std::uint32_t>(-below)
                                            : static_cast<std::uint32_t>(below);
    return static_cast<double>(rounded) > iValue ? std::bit_cast<float>(lowered) : rounded;
}

inline float FloatAbove(double iValue)
{
    return -FloatBelow(-iValue);
}

// Eight boxes side by side in float, each rounded out from a double box
// (FloatBelow, FloatAbove): half the bytes of the double boxes, and one
// point is measured against all eight at once. A slot without a box holds
// low +inf and high -inf.
struct alignas(32) WideBoxes {
    static constexpr std::size_t kWidth = 8;
    float low[3][kWidth];
    float high[3][kWidth];

    void Clear(std::size_t iSlot)
    {
        for (int a = 0; a < 3; ++a) {
            low[a][iSlot] = std::numeric_limits<float>::infinity();
            high[a][iSlot] = -std::numeric_limits<float>::infinity();
        }
    }

    // Slot iFromSlot of iFrom into iSlot, as it is: no rounding again.
    void CopySlot(std::size_t iSlot, const WideBoxes& iFrom, std::size_t iFromSlot)
    {
        for (int a = 0; a < 3; ++a) {
            low[a][iSlot] = iFrom.low[a][iFromSlot];
            high[a][iSlot] = iFrom.high[a][iFromSlot];
        }
    }

    void Set(std::size_t iSlot, const Box& iBox)
    {
        const double lows[3] = {iBox.low.x, iBox.low.y, iBox.low.z};
        const double highs[3] = {iBox.high.x, iBox.high.y, iBox.high.z};
        for (int a = 0; a < 3; ++a) {
            low[a][iSlot] = FloatBelow(lows[a]);
            high[a][iSlot] = FloatAbove(highs[a]);
        }
    }
};

// The squared distance from iPoint to each box of iBoxes, in double, into
// oDistances; never more than SquaredDistanceToBox to the double box the
// slot was rounded out from, since every gap is then the difference with a
// nearer operand. An empty slot gives +inf. Returns one bit per slot, the
// lowest first, whose distance is not greater than iReach (a NaN one
// included): a search picks the boxes within its reach by bits, as which
// of them pass follows no pattern that a branch per box could guess. Four
// boxes at a time where the processor has AVX2.
std::uint32_t SquaredDistancesToWideBoxes(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                          double oDistances[WideBoxes::kWidth]);
// The two ways it may take, for the tests that hold them equal; the vector
// one returns false and does nothing without AVX2.
std::uint32_t SquaredDistancesToWideBoxesScalar(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                                double oDistances[WideBoxes::kWidth]);
bool SquaredDistancesToWideBoxesVectors(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                        double oDistances[WideBoxes::kWidth], std::uint32_t& oWithin);

// Beyond this factor of a point's recorded distance, a triangle's box is
// far enough that no rounding of the kernel could bring it nearer.
constexpr double kBoxRejectionSlack = 1 + 1e-12;

// Parameter of the nearest point on an edge from its base, clamped to
// [0, 1]: 0 when the point projects before the base (iDot >= 0), 1 past
// the far end.
inline double ClampedEdgeParameter(double iDot, double iSquaredLength)
{
    if (iDot >= 0) return 0.0;
    if (-iDot >= iSquaredLength) return 1.0;
    return -iDot / iSquaredLength;
}

// Squared distance from iPoint to the triangle (oSquaredDistance) and the
// offset from the point to the triangle's nearest point (oOffset), by the
// region method: the unconstrained minimum (s, t) of the plane is located
// among the seven regions that the triangle's edge lines cut the plane
// into, and clamped onto the edge or vertex of its region.
//
// A degenerate triangle (det = 0) gives NaN in the inside region: NaN never
// compares greater or less, so such a candidate replaces nothing.
inline void SquaredDistance(const TriangleRecord& iTri, const Vec& iPoint, double& oSquaredDistance,
                            Vec& oOffset)
{
    const Vec D = Difference(iTri.p0, iPoint);
    const double a = iTri.a, b = iTri.b, c = iTri.c, det = iTri.det;
    const double d = iTri.e0 * D;
    const double e = iTri.e1 * D;
    double s = b * e - c * d;
    double t = b * d - a * e;

    // The edge p1-p2, parametrised from p1 by s (t = 1 - s).
    const auto onFarEdge = [&] {
        const double numer = (c + e) - b - d;
        const double denom = a - 2 * b + c;
        s = numer <= 0 ? 0.0 : (numer >= denom ? 1.0 : numer / denom);
        t = 1 - s;
    };
    const auto onEdgeE1 = [&] {  // the edge p0-p2
        s = 0;
        t = ClampedEdgeParameter(e, c);
    };
    const auto onEdgeE0 = [&] {  // the edge p0-p1
        t = 0;
        s = ClampedEdgeParameter(d, a);
    };

    if (s + t <= det) {
        if (s < 0) {
            if (t < 0 && d < 0)
                onEdgeE0();  // region 4, nearer the edge p0-p1
            else
                onEdgeE1();  // region 3, or region 4 nearer the edge p0-p2
        } else if (t < 0) {
            onEdgeE0();  // region 5
        } else {
            const double invDet = 1 / det;  // region 0: inside
            s *= invDet;
            t *= invDet;
        }
    } else if (s < 0) {
        if (c + e > b + d)  // region 2
            onFarEdge();
        else
            onEdgeE1();
    } else if (t < 0) {
        if (a + d > b + e)  // region 6
            onFarEdge();
        else
            onEdgeE0();
    } else {
        onFarEdge();  // region 1
    }

    oOffset = Vec((D.x + s * iTri.e0.x) + t * iTri.e1.x, (D.y + s * iTri.e0.y) + t * iTri.e1.y,
                  (D.z + s * iTri.e0.z) + t * iTri.e1.z);
    oSquaredDistance = (oOffset.x * oOffset.x + oOffset.y * oOffset.y) + oOffset.z * oOffset.z;
}

// The records of the points one search task owns, in the task's own order
// (SoA so that the per-pair loop reads contiguous memory). Distances are
// squared. The second-closest arrays are used by the signed variants only,
// the offsets by the variants with closest points only.
struct PointRecords {
    const Vec* points = nullptr;
    double* distances = nullptr;
    std::size_t* closestTriangles = nullptr;
    double* secondDistances = nullptr;
    std::size_t* secondTriangles = nullptr;
    Vec* offsets = nullptr;
};

// What a search records besides the closest distance and triangle.
template <bool Signed, bool ClosestPoints>
struct UpdateVariant {
    static constexpr bool kSigned = Signed;
    static constexpr bool kClosestPoints = ClosestPoints;
};
using PlainVariant = UpdateVariant<false, false>;
using ClosestPointsVariant = UpdateVariant<false, true>;
using SignedVariant = UpdateVariant<true, false>;
using SignedClosestPointsVariant = UpdateVariant<true, true>;

// Records the candidate iTriangle at squared distance q for point i.
// Strict comparisons: on equal distances the triangle met first stays the
// closest, and in the signed variants the later one becomes the second
// closest when it beats the recorded second.
template <class Variant>
inline void UpdatePoint(PointRecords& ioRecords, std::size_t i, std::size_t iTriangle, double q,
                        const Vec& iOffset)
{
    double& stored = ioRecords.distances[i];
    if (stored > q) {
        if constexpr (Variant::kSigned) {
            ioRecords.secondTriangles[i] = ioRecords.closestTriangles[i];
            ioRecords.secondDistances[i] = stored;
        }
        stored = q;
        ioRecords.closestTriangles[i] = iTriangle;
        if constexpr (Variant::kClosestPoints) ioRecords.offsets[i] = iOffset;
    } else if constexpr (Variant::kSigned) {
        if (ioRecords.secondDistances[i] > q) {
            ioRecords.secondDistances[i] = q;
            ioRecords.secondTriangles[i] = iTriangle;
        }
    }
}

// UpdatePoint for candidates met in any order, each possibly more than once,
// with the records UpdatePoint gives when they are met once each in the
// order of iOrder (> 0): on equal distances the smaller order wins.
// ioClosestOrder and ioSecondOrder are the orders of the recorded closest
// and second, 0 for what was recorded before. True when the records changed.
template <class Variant>
inline bool UpdatePointInAnyOrder(PointRecords& ioRecords, std::size_t i, std::size_t iTriangle, double q,
                                  const Vec& iOffset, std::uint32_t iOrder, std::uint32_t& ioClosestOrder,
                                  std::uint32_t& ioSecondOrder)
{
    // Met again: the closest must not become its own second.
    if (iOrder == ioClosestOrder) return false;
    double& stored = ioRecords.distances[i];
    if (stored > q || (stored == q && iOrder < ioClosestOrder)) {
        if constexpr (Variant::kSigned) {
            ioRecords.secondTriangles[i] = ioRecords.closestTriangles[i];
            ioRecords.secondDistances[i] = stored;
            ioSecondOrder = ioClosestOrder;
        }
        stored = q;
        ioRecords.closestTriangles[i] = iTriangle;
        ioClosestOrder = iOrder;
        if constexpr (Variant::kClosestPoints) ioRecords.offsets[i] = iOffset;
        return true;
    } else if constexpr (Variant::kSigned) {
        double& second = ioRecords.secondDistances[i];
        if (second > q || (second == q && iOrder < ioSecondOrder)) {
            second = q;
            ioRecords.secondTriangles[i] = iTriangle;
            ioSecondOrder = iOrder;
            return true;
        }
    } else {
        (void)ioSecondOrder;
    }
    return false;
}

// Kernel and update for one point, without the box test.
template <class Variant>
inline void MeasurePoint(const TriangleRecord& iTri, std::size_t iTriangle, PointRecords& ioRecords,
                         std::size_t i)
{
    double q;
    Vec offset;
    SquaredDistance(iTri, ioRecords.points[i], q, offset);
    UpdatePoint<Variant>(ioRecords, i, iTriangle, q, offset);
}

// The largest squared distance that point i's record could still replace.
template <class Variant>
inline double Replaceable(const PointRecords& iRecords, std::size_t i)
{
    double replaceable = iRecords.distances[i];
    if constexpr (Variant::kSigned) replaceable = std::max(replaceable, iRecords.secondDistances[i]);
    return replaceable;
}

// Kernel and update for one point of the task. A triangle whose box lies
// farther than anything the update could replace is passed over: the
// records are the same as if the kernel had run.
template <class Variant>
inline void TestPoint(const TriangleRecord& iTri, std::size_t iTriangle, PointRecords& ioRecords,
                      std::size_t i)
{
    if (SquaredDistanceToBox(iTri, ioRecords.points[i]) >
        Replaceable<Variant>(ioRecords, i) * kBoxRejectionSlack)
        return;
    MeasurePoint<Variant>(iTri, iTriangle, ioRecords, i);
}

// The points of a task, one array per axis, for the screen below.
struct PointCoordinates {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
};

// The most points one ScreenPoints call takes.
constexpr std::size_t kScreenBlock = 256;

// TestPoint's box test for the points [iBegin, iEnd) at once: writes to
// oKept, ascending, the points it would not pass over, and returns how many
// (oKept has room for iEnd - iBegin). iDistances and iSecond are the
// records' arrays; iSecond is null for the variants without a second
// closest. Four points at a time where the processor has AVX2, each lane
// computing what SquaredDistanceToBox computes, so the same points are kept.
std::size_t ScreenPoints(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                         const double* iDistances, const double* iSecond, std::size_t iBegin,
                         std::size_t iEnd, std::uint32_t* oKept);

// For each box b of iBoxes, the points of [iBegin, iEnd) (at most 32) that
// ScreenPoints would keep for that box, as bits of oMasks[b] from bit 0 for
// iBegin. A triangle inside the box is then kept for none of the others.
void ReachMasks(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints, const double* iDistances,
                const double* iSecond, std::size_t iBegin, std::size_t iEnd, std::uint32_t* oMasks);
// Its scalar way, for the tests that hold the two equal.
void ReachMasksOneByOne(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints,
                        const double* iDistances, const double* iSecond, std::size_t iBegin, std::size_t iEnd,
                        std::uint32_t* oMasks);

// For each point i of [iBegin, iEnd), the box of iBoxes nearest to it when
// nearer than ioNearest[i - iBegin]: its number into oWhich[i - iBegin] and
// its squared distance into ioNearest[i - iBegin] (oWhich is left as it is
// where no box is nearer). A guide for the search order only: between boxes
// at about the same distance, the ways may choose differently.
void NearestBoxes(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints, std::size_t iBegin,
                  std::size_t iEnd, double* ioNearest, std::uint32_t* oWhich);

// SquaredDistance from each point iKept[k] (k < iCount) of iPoints to the
// triangle, into oSquared[k] and oOffsets[k]. Four points at a time where
// the processor has AVX2: every lane takes the region the scalar branches
// would take and computes its formulas operation for operation, so the bits
// are the same, NaN included.
void SquaredDistances(const TriangleRecord& iTri, const PointCoordinates& iPoints, const std::uint32_t* iKept,
                      std::size_t iCount, double* oSquared, Vec* oOffsets);

// SquaredDistance from iPoint to each of the iCount triangles
// iFrames[iPlaces[k]], into oSquared[k] and oOffsets[k]: one point against
// the few triangles of a run at once, read where they are kept. The rest
// of each shape is made as SetShape makes it. Four triangles at a time
// where the processor has AVX2, with the scalar bits as SquaredDistances.
void SquaredDistancesToFrames(const TriangleFrame* iFrames, const std::uint32_t* iPlaces, std::size_t iCount,
                              const Vec& iPoint, double* oSquared, Vec* oOffsets);
// Its two ways; the vector one returns false and does nothing without AVX2.
void SquaredDistancesToFramesScalar(const TriangleFrame* iFrames, const std::uint32_t* iPlaces,
                                    std::size_t iCount, const Vec& iPoint, double* oSquared, Vec* oOffsets);
bool SquaredDistancesToFramesVectors(const TriangleFrame* iFrames, const std::uint32_t* iPlaces,
                                     std::size_t iCount, const Vec& iPoint, double* oSquared, Vec* oOffsets);

// The two ways SquaredDistances may take; the vector one does nothing
// without AVX2.
void SquaredDistancesScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                            const std::uint32_t* iKept, std::size_t iCount, double* oSquared, Vec* oOffsets);
void SquaredDistancesVectors(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                             const std::uint32_t* iKept, std::size_t iCount, double* oSquared, Vec* oOffsets);

// The two ways ScreenPoints may take, for the tests that hold them equal.
// ScreenPointsVectors returns 0 without AVX2.
std::size_t ScreenPointsScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                               const double* iDistances, const double* iSecond, std::size_t iBegin,
                               std::size_t iEnd, std::uint32_t* oKept);
std::size_t ScreenPointsVectors(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                                const double* iDistances, const double* iSecond, std::size_t iBegin,
                                std::size_t iEnd, std::uint32_t* oKept);

// ((p1 - p0) x (p2 - p0)) . (P - p0), evaluated as n.P - n.p0: positive on
// the side the counter-clockwise vertex order faces.
inline double SideOfPlane(const ORBMathPoint iVertices[3], const Vec& iPoint)
{
    const Vec p0(iVertices[0]);
    const Vec e0 = Difference(Vec(iVertices[1]), p0);
    const Vec e1 = Difference(Vec(iVertices[2]), p0);
    const Vec n(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x);
    return n * iPoint - n * p0;
}

// Distances at or below this keep their sign: the point is on the mesh.
constexpr double kUnsignedBelow = 1e-6;

// Gives point i's distance (iDistances[i], squared or not) the sign of the
// side of its closest triangle's plane, falling back on the second-closest
// triangle when the point lies in the closest one's plane. A point whose
// distance is still iUnreached (no search reached it: the sentinel, or its
// square root) is left alone, so a mesh without triangles is never asked
// for one. Touches point i only; safe for concurrent calls on distinct
// points.
void SignDistance(const ORBIPolyMesh& iMesh, const ORBPolyComparDistanceMapPoints<double>& iPoints,
                  double* iDistances, std::size_t i, double iUnreached);

}  // namespace PolyComparPointTriangle
