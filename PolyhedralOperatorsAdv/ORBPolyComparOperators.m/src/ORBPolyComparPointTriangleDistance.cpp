/*
 * Measures squared distances from points to triangles and to boxes, picks out the points or boxes
 * still within reach, and gives a finished distance its sign. Each kernel exists as a one-by-one
 * loop and, on x86-64, as an AVX2 version meant to agree with it. Function pointers set while the
 * library loads send the plain public functions to one or the other, while the Scalar, OneByOne
 * and Vectors variants bypass that choice. The numbers ScreenPoints writes can go straight to
 * SquaredDistances as its list of kept points. SignDistance works on one point at a time and
 * touches the only state that changes after loading, the once-per-process message flag.
 */
#include "ORBPolyComparPointTriangleDistance.h"

#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparLog.h"
#include "ORBPolyhedralInterfaces.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>

namespace PolyComparPointTriangle {
namespace {

// Armed when the library loads; the first point whose sign cannot be told
// disarms it in the same atomic step that tests it, so the line appears at
// most once per process even when worker threads get there together.
std::atomic<bool> s_DoublyOnTriangleArmed{true};

// Fetches the triangle's corners from the mesh and hands them to SideOfPlane. SignDistance reads a
// result below 0 as the negative side and exactly 0 as lying in the plane. The triangle number is
// narrowed to int, so it must fit in one.
double SideOfTriangle(const ORBIPolyMesh& iMesh, std::size_t iTriangle, const Vec& iPoint)
{
    ORBMathPoint vertices[3];
    iMesh.GetTrianglePositions(static_cast<int>(iTriangle), vertices);
    return SideOfPlane(vertices, iPoint);
}

// TestPoint's box test, point after point.
std::size_t ScreenScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                         const double* iDistances, const double* iSecond, std::size_t iBegin,
                         std::size_t iEnd, std::uint32_t* oKept)
{
    // The number is written first and the count moves only if the point stays, so a rejected entry
    // is overwritten by the next one. For points 5, 6, 7 with 6 rejected, slot 1 holds 6 and then
    // 7, and the count ends at 2. oKept therefore needs room for iEnd - iBegin entries, however
    // few are kept.
    std::size_t count = 0;
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        const double box = SquaredDistanceToBox(iTri, Vec(iPoints.x[i], iPoints.y[i], iPoints.z[i]));
        double replaceable = iDistances[i];
        // With a second distance per point, a triangle is still of use if it beats the larger of
        // the two, so the larger one sets the limit.
        if (iSecond) replaceable = std::max(replaceable, iSecond[i]);
        oKept[count] = static_cast<std::uint32_t>(i);
        // Written as "not greater" rather than "less or equal" so that a NaN keeps the point
        // instead of dropping it.
        count += !(box > replaceable * kBoxRejectionSlack);
    }
    return count;
}

// NearestBoxes, point after point.
void NearestBoxesScalar(const Box* iBoxes, std::size_t iNbBoxes,
                        const PointCoordinates& iPoints, std::size_t iBegin, std::size_t iEnd, double* ioNearest,
                        std::uint32_t* oWhich)
{
    // ioNearest and oWhich are indexed from the start of the range, while the coordinates use the
    // full point number. The caller seeds ioNearest, and oWhich is written only when some box
    // beats that seed.
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        const Vec p(iPoints.x[i], iPoints.y[i], iPoints.z[i]);
        double& nearest = ioNearest[i - iBegin];
        for (std::size_t b = 0; b < iNbBoxes; ++b) {
            // The point is passed as a box whose two corners coincide.
            const double d = SquaredDistanceBetweenBoxes(iBoxes[b], {p, p});
            // Strict, so among equally near boxes the lowest number wins, and a NaN distance never
            // replaces anything.
            if (d < nearest) {
                nearest = d;
                oWhich[i - iBegin] = static_cast<std::uint32_t>(b);
            }
        }
    }
}

// ReachMasks, point after point.
void ReachMasksScalar(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints,
                      const double* iDistances, const double* iSecond, std::size_t iBegin, std::size_t iEnd,
                      std::uint32_t* oMasks)
{
    // Bit i - iBegin of a box's mask stands for point i, so a range may hold at most 32 points.
    // Bits are only ever added here, so the caller must clear the masks beforehand.
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        const Vec p(iPoints.x[i], iPoints.y[i], iPoints.z[i]);
        double replaceable = iDistances[i];
        if (iSecond) replaceable = std::max(replaceable, iSecond[i]);
        const double reach = replaceable * kBoxRejectionSlack;
        for (std::size_t b = 0; b < iNbBoxes; ++b)
            if (!(SquaredDistanceToBox(iBoxes[b], p) > reach)) oMasks[b] |= 1u << (i - iBegin);
    }
}

// The gap on one axis is max(lo - v, 0) + max(v - hi, 0): one term at most
// is positive for a box with lo <= hi, and both are +inf - v or v - -inf
// for an empty slot, which gives +inf.
std::uint32_t WideDistancesScalar(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                  double oDistances[WideBoxes::kWidth])
{
    const double p[3] = {iPoint.x, iPoint.y, iPoint.z};
    // Bit b of the result tells that box b is not farther than iReach. With an infinite reach an
    // empty slot is marked too, since inf > inf is false.
    std::uint32_t within = 0;
    for (std::size_t b = 0; b < WideBoxes::kWidth; ++b) {
        double squared[3];
        for (int a = 0; a < 3; ++a) {
            const double gap = std::max(static_cast<double>(iBoxes.low[a][b]) - p[a], 0.0) +
                               std::max(p[a] - static_cast<double>(iBoxes.high[a][b]), 0.0);
            squared[a] = gap * gap;
        }
        oDistances[b] = (squared[0] + squared[1]) + squared[2];
        within |= static_cast<std::uint32_t>(!(oDistances[b] > iReach)) << b;
    }
    return within;
}

// Results are stored by position k in the list, not by frame number. SquaredDistance takes a
// record, so each frame's shape is first worked out into a local one.
void DistancesToFramesOneByOne(const TriangleFrame* iFrames, const std::uint32_t* iPlaces, std::size_t iCount,
                               const Vec& iPoint, double* oSquared, Vec* oOffsets)
{
    for (std::size_t k = 0; k < iCount; ++k) {
        TriangleRecord record;
        SetShape(iFrames[iPlaces[k]], record);
        SquaredDistance(record, iPoint, oSquared[k], oOffsets[k]);
    }
}

using DistancesToFramesFunction = void (*)(const TriangleFrame*, const std::uint32_t*, std::size_t,
                                           const Vec&, double*, Vec*);

using WideDistancesFunction = std::uint32_t (*)(const WideBoxes&, const Vec&, double, double*);

using ReachMasksFunction = void (*)(const Box*, std::size_t, const PointCoordinates&, const double*, const double*,
                                    std::size_t, std::size_t, std::uint32_t*);

using NearestBoxesFunction = void (*)(const Box*, std::size_t, const PointCoordinates&,
                                      std::size_t, std::size_t, double*, std::uint32_t*);

using ScreenFunction = std::size_t (*)(const TriangleRecord&, const PointCoordinates&, const double*,
                                       const double*, std::size_t, std::size_t, std::uint32_t*);

#if defined(__x86_64__)
// Turns AVX2 on for the marked functions alone, so the rest of the code still runs on processors
// without it. Call a marked function only after the processor check. The target leaves fma out:
// with it, the compiler could fuse a product and a sum into one rounding and the lanes might no
// longer match the scalar loops.
#define POLYCOMPAR_AVX2 __attribute__((target("avx2")))

// Four points at a time. Each lane computes what ScreenScalar computes, in
// the same order and without contraction, so the kept points are the same:
// lo - v > 0 exactly when v < lo (the difference of two distinct doubles is
// never rounded to 0, and NaN compares false both ways), and so for v - hi.
POLYCOMPAR_AVX2 __m256d GapAvx2(__m256d v, __m256d lo, __m256d hi)
{
    // With lo = 3 and hi = 5, v = 1 gives 2 from below, v = 7 gives 2 from above, and v = 4 gives
    // 0.
    const __m256d zero = _mm256_setzero_pd();
    const __m256d below = _mm256_sub_pd(lo, v), above = _mm256_sub_pd(v, hi);
    // The mask clears lanes that are negative, zero or NaN to +0, leaving only a true overshoot
    // past hi.
    const __m256d aboveOrZero = _mm256_and_pd(above, _mm256_cmp_pd(above, zero, _CMP_GT_OQ));
    return _mm256_blendv_pd(aboveOrZero, below, _mm256_cmp_pd(below, zero, _CMP_GT_OQ));
}

// Takes whole groups of four and leaves the remaining points to ScreenScalar. Kept numbers come
// out in increasing order, as in the scalar loop, and oKept needs the same room.
POLYCOMPAR_AVX2 std::size_t ScreenAvx2(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                                       const double* iDistances, const double* iSecond, std::size_t iBegin,
                                       std::size_t iEnd, std::uint32_t* oKept)
{
    const __m256d loX = _mm256_set1_pd(iTri.low.x), loY = _mm256_set1_pd(iTri.low.y),
                  loZ = _mm256_set1_pd(iTri.low.z);
    const __m256d hiX = _mm256_set1_pd(iTri.high.x), hiY = _mm256_set1_pd(iTri.high.y),
                  hiZ = _mm256_set1_pd(iTri.high.z);
    const __m256d slack = _mm256_set1_pd(kBoxRejectionSlack);
    std::size_t count = 0;
    std::size_t i = iBegin;
    // Stops while fewer than four points remain, so the loads never read past iEnd.
    for (; i + 4 <= iEnd; i += 4) {
        const __m256d gx = GapAvx2(_mm256_loadu_pd(iPoints.x + i), loX, hiX);
        const __m256d gy = GapAvx2(_mm256_loadu_pd(iPoints.y + i), loY, hiY);
        const __m256d gz = GapAvx2(_mm256_loadu_pd(iPoints.z + i), loZ, hiZ);
        const __m256d squared =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)), _mm256_mul_pd(gz, gz));
        __m256d replaceable = _mm256_loadu_pd(iDistances + i);
        if (iSecond) {  // std::max: the second only when strictly greater
            const __m256d second = _mm256_loadu_pd(iSecond + i);
            replaceable =
                _mm256_blendv_pd(replaceable, second, _mm256_cmp_pd(replaceable, second, _CMP_LT_OQ));
        }
        const __m256d reach = _mm256_mul_pd(replaceable, slack);
        // One bit per lane, set when the box is not farther than the reach. The unordered form of
        // the comparison is also true on NaN, which matches the negated test in ScreenScalar.
        const unsigned mask =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(squared, reach, _CMP_NGT_UQ)));
        // Packs the kept lanes without branching: each lane's number is written, but the count
        // only moves on when its bit is set. A mask of 1010 in binary keeps lanes 1 and 3.
        for (unsigned lane = 0; lane < 4; ++lane) {
            oKept[count] = static_cast<std::uint32_t>(i + lane);
            count += (mask >> lane) & 1u;
        }
    }
    // The tail appends right after the entries already kept, and its own count is added to theirs.
    return count + ScreenScalar(iTri, iPoints, iDistances, iSecond, i, iEnd, oKept + count);
}

// Four boxes at a time, each lane what WideDistancesScalar computes.
POLYCOMPAR_AVX2 std::uint32_t WideDistancesAvx2(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                                double oDistances[WideBoxes::kWidth])
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d p[3] = {_mm256_set1_pd(iPoint.x), _mm256_set1_pd(iPoint.y), _mm256_set1_pd(iPoint.z)};
    const __m256d reach = _mm256_set1_pd(iReach);
    std::uint32_t within = 0;
    // Works through the slots four by four, so kWidth must be a multiple of 4. The mask of each
    // half is shifted by its first slot number.
    for (std::size_t half = 0; half < WideBoxes::kWidth; half += 4) {
        __m256d squared[3];
        for (int a = 0; a < 3; ++a) {
            // The aligned load needs each group of four floats to start on a 16-byte boundary.
            // Widening float to double is exact, so no bound moves.
            const __m256d lo = _mm256_cvtps_pd(_mm_load_ps(iBoxes.low[a] + half));
            const __m256d hi = _mm256_cvtps_pd(_mm_load_ps(iBoxes.high[a] + half));
            // max_pd gives its second operand on NaN and on equal zeros, as
            // std::max gives its first.
            const __m256d gap = _mm256_add_pd(_mm256_max_pd(zero, _mm256_sub_pd(lo, p[a])),
                                              _mm256_max_pd(zero, _mm256_sub_pd(p[a], hi)));
            squared[a] = _mm256_mul_pd(gap, gap);
        }
        const __m256d distances = _mm256_add_pd(_mm256_add_pd(squared[0], squared[1]), squared[2]);
        _mm256_storeu_pd(oDistances + half, distances);
        // Not greater, unordered included: a NaN distance is within, as
        // in the scalar way.
        within |= static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_cmp_pd(distances, reach, _CMP_NGT_UQ)))
                  << half;
    }
    return within;
}

// Four points at a time; the rest one by one. Lanes track their own
// nearest box: only the choice depends on it, never a result.
POLYCOMPAR_AVX2 void NearestBoxesAvx2(const Box* iBoxes, std::size_t iNbBoxes,
                                      const PointCoordinates& iPoints, std::size_t iBegin, std::size_t iEnd,
                                      double* ioNearest, std::uint32_t* oWhich)
{
    std::size_t i = iBegin;
    for (; i + 4 <= iEnd; i += 4) {
        const __m256d px = _mm256_loadu_pd(iPoints.x + i), py = _mm256_loadu_pd(iPoints.y + i),
                      pz = _mm256_loadu_pd(iPoints.z + i);
        __m256d nearest = _mm256_loadu_pd(ioNearest + (i - iBegin));
        __m256d which = _mm256_setzero_pd();  // box numbers, exact in doubles
        for (std::size_t b = 0; b < iNbBoxes; ++b) {
            const Box& box = iBoxes[b];
            const __m256d gx = GapAvx2(px, _mm256_set1_pd(box.low.x), _mm256_set1_pd(box.high.x));
            const __m256d gy = GapAvx2(py, _mm256_set1_pd(box.low.y), _mm256_set1_pd(box.high.y));
            const __m256d gz = GapAvx2(pz, _mm256_set1_pd(box.low.z), _mm256_set1_pd(box.high.z));
            const __m256d d = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)),
                                            _mm256_mul_pd(gz, gz));
            // Strict and ordered, like the scalar test: a tie keeps the earlier box and a NaN
            // distance is ignored.
            const __m256d nearer = _mm256_cmp_pd(d, nearest, _CMP_LT_OQ);
            nearest = _mm256_blendv_pd(nearest, d, nearer);
            which = _mm256_blendv_pd(which, _mm256_set1_pd(static_cast<double>(b)), nearer);
        }
        double lanes[4], whichLanes[4];
        _mm256_storeu_pd(lanes, nearest);
        _mm256_storeu_pd(whichLanes, which);
        for (int lane = 0; lane < 4; ++lane) {
            // A lane's box number starts at 0 whether or not box 0 was nearer. Comparing with the
            // value on entry, before it is overwritten below, keeps a point that no box improved
            // from being reported as nearest to box 0.
            if (lanes[lane] < ioNearest[i - iBegin + lane])
                oWhich[i - iBegin + lane] = static_cast<std::uint32_t>(whichLanes[lane]);
            ioNearest[i - iBegin + lane] = lanes[lane];
        }
    }
    // The scalar loop counts its output slots from its own start, so the output pointers are moved
    // on to match. For points 10 to 15, one group handles 10 to 13, then the tail starts at 14
    // with both pointers advanced by 4.
    NearestBoxesScalar(iBoxes, iNbBoxes, iPoints, i, iEnd, ioNearest + (i - iBegin), oWhich + (i - iBegin));
}

// Four points at a time, as ScreenAvx2 tests them; the rest one by one.
POLYCOMPAR_AVX2 void ReachMasksAvx2(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints,
                                    const double* iDistances, const double* iSecond, std::size_t iBegin,
                                    std::size_t iEnd, std::uint32_t* oMasks)
{
    const __m256d slack = _mm256_set1_pd(kBoxRejectionSlack);
    std::size_t i = iBegin;
    for (; i + 4 <= iEnd; i += 4) {
        const __m256d px = _mm256_loadu_pd(iPoints.x + i), py = _mm256_loadu_pd(iPoints.y + i),
                      pz = _mm256_loadu_pd(iPoints.z + i);
        __m256d replaceable = _mm256_loadu_pd(iDistances + i);
        if (iSecond) {
            const __m256d second = _mm256_loadu_pd(iSecond + i);
            replaceable =
                _mm256_blendv_pd(replaceable, second, _mm256_cmp_pd(replaceable, second, _CMP_LT_OQ));
        }
        const __m256d reach = _mm256_mul_pd(replaceable, slack);
        // Position of this group's first bit in the masks. With iBegin = 8 and i = 12 the shift is
        // 4, so lanes 0 and 2 set bits 4 and 6, which stand for points 12 and 14.
        const unsigned shift = static_cast<unsigned>(i - iBegin);
        for (std::size_t b = 0; b < iNbBoxes; ++b) {
            const Box& box = iBoxes[b];
            const __m256d gx = GapAvx2(px, _mm256_set1_pd(box.low.x), _mm256_set1_pd(box.high.x));
            const __m256d gy = GapAvx2(py, _mm256_set1_pd(box.low.y), _mm256_set1_pd(box.high.y));
            const __m256d gz = GapAvx2(pz, _mm256_set1_pd(box.low.z), _mm256_set1_pd(box.high.z));
            const __m256d squared = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy)),
                                                  _mm256_mul_pd(gz, gz));
            const unsigned mask =
                static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(squared, reach, _CMP_NGT_UQ)));
            oMasks[b] |= mask << shift;
        }
    }
    // More than a shortcut: after a full range of 32 points the shift below would be 32, which is
    // undefined for a 32-bit value.
    if (i == iEnd) return;
    std::uint32_t tail[1];
    for (std::size_t b = 0; b < iNbBoxes; ++b) {
        tail[0] = 0;
        // Called for one box at a time with the tail's own start, so its bits begin at 0 and have
        // to be shifted into place before joining the mask.
        ReachMasksScalar(iBoxes + b, 1, iPoints, iDistances, iSecond, i, iEnd, tail);
        oMasks[b] |= tail[0] << (i - iBegin);
    }
}

// SquaredDistance for four points. Masks stand for the scalar branches:
// an ordered comparison is false on NaN, as the scalar one, and the
// "otherwise" of a comparison is its complement, not the opposite test.
POLYCOMPAR_AVX2 __m256d ClampedEdgeParameterAvx2(__m256d iDot, __m256d iSquaredLength)
{
    // Finds where along an edge the nearest point lies, as -dot / squared length clamped to 0..1.
    // For a squared length of 4, a dot of -3 gives 0.75, -5 gives 1 and 2 gives 0.
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    // Flipping the sign bit negates exactly, zeros included.
    const __m256d minusDot = _mm256_xor_pd(iDot, _mm256_set1_pd(-0.0));
    __m256d r = _mm256_div_pd(minusDot, iSquaredLength);
    r = _mm256_blendv_pd(r, one, _mm256_cmp_pd(minusDot, iSquaredLength, _CMP_GE_OQ));
    // Applied last so that it wins. An edge of zero length with a zero dot gives 0 / 0, which the
    // first blend turns into 1 and this one into 0, so no NaN gets out.
    return _mm256_blendv_pd(r, zero, _mm256_cmp_pd(iDot, zero, _CMP_GE_OQ));
}

POLYCOMPAR_AVX2 inline __m256d All(double v)
{
    return _mm256_set1_pd(v);
}
// Comparison results are all ones or all zeros per lane, the form that the and, andnot and blend
// steps of SquaredDistancesLanes rely on.
POLYCOMPAR_AVX2 inline __m256d Less(__m256d a, __m256d b)
{
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
}
POLYCOMPAR_AVX2 inline __m256d Greater(__m256d a, __m256d b)
{
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
}
// Adds x and y first, then z. Floating-point sums depend on their order, so changing it could
// alter the last bits of a result.
POLYCOMPAR_AVX2 inline __m256d Dot(__m256d ax, __m256d ay, __m256d az, __m256d bx, __m256d by, __m256d bz)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, bx), _mm256_mul_pd(ay, by)), _mm256_mul_pd(az, bz));
}

// Four triangles' records, lane by lane (or one triangle's in every lane).
struct TriangleLanes {
    // The triangle is p0 + s * e0 + t * e1 with s and t at least 0 and s + t at most 1. a, b and c
    // are the dot products e0.e0, e0.e1 and e1.e1, and det is the absolute value of a * c - b * b.
    // Both places that build this struct fill it by position, so the order of the fields must not
    // change.
    __m256d p0x, p0y, p0z, e0x, e0y, e0z, e1x, e1y, e1z, a, b, c, det;
};

// Computes the answer for every region of the triangle's plane and then selects per lane, since
// four lanes may fall in different regions. Take p0 at the origin, e0 = (1,0,0), e1 = (0,1,0) and
// the point (0.25, 0.25, 2): d = e = -0.25, so s = t = 0.25 with det = 1. The point projects
// inside, the offset is (0, 0, -2) and the squared distance is 4.
POLYCOMPAR_AVX2 inline void SquaredDistancesLanes(const TriangleLanes& iTri, const __m256d iPx, const __m256d iPy,
                                                  const __m256d iPz, __m256d& oSquared, __m256d& oX, __m256d& oY,
                                                  __m256d& oZ)
{
    const __m256d zero = _mm256_setzero_pd(), one = All(1.0);
    const __m256d a = iTri.a, b = iTri.b, c = iTri.c, det = iTri.det;
    const __m256d e0x = iTri.e0x, e0y = iTri.e0y, e0z = iTri.e0z;
    const __m256d e1x = iTri.e1x, e1y = iTri.e1y, e1z = iTri.e1z;
    // Taken from the point to p0, which makes the final offset run from the point to its nearest
    // place on the triangle.
    const __m256d Dx = _mm256_sub_pd(iTri.p0x, iPx), Dy = _mm256_sub_pd(iTri.p0y, iPy),
                  Dz = _mm256_sub_pd(iTri.p0z, iPz);
    const __m256d d = Dot(e0x, e0y, e0z, Dx, Dy, Dz), e = Dot(e1x, e1y, e1z, Dx, Dy, Dz);
    // s and t are still multiplied by det here. As det is not negative, their signs and the test
    // of s + t against det settle the region without a division.
    const __m256d s = _mm256_sub_pd(_mm256_mul_pd(b, e), _mm256_mul_pd(c, d));
    const __m256d t = _mm256_sub_pd(_mm256_mul_pd(b, d), _mm256_mul_pd(a, e));

    // The regions, as the scalar code tells them apart.
    const __m256d near = _mm256_cmp_pd(_mm256_add_pd(s, t), det, _CMP_LE_OQ);
    // Below, andnot(x, y) means "y and not x": the first operand is the one negated.
    const __m256d sNeg = Less(s, zero), tNeg = Less(t, zero);
    const __m256d nearE0 =
        _mm256_or_pd(_mm256_and_pd(sNeg, _mm256_and_pd(tNeg, Less(d, zero))), _mm256_andnot_pd(sNeg, tNeg));
    // Takes the lanes with negative s that edge e0 did not claim. When both s and t are negative,
    // d < 0 means that moving along e0 gets closer, so e0 is chosen; otherwise e1 is, and its
    // clamp falls back to p0 if that does not help either.
    const __m256d nearE1 = _mm256_andnot_pd(nearE0, sNeg);
    const __m256d inside = _mm256_andnot_pd(_mm256_or_pd(sNeg, tNeg), near);
    // Beyond the third side with s negative, the nearest place is on e1 or on the third side. e1
    // is taken unless c + e exceeds b + d; the next mask makes the same choice for e0 when t is
    // negative.
    const __m256d farE1 = _mm256_andnot_pd(Greater(_mm256_add_pd(c, e), _mm256_add_pd(b, d)), sNeg);
    const __m256d farE0 =
        _mm256_andnot_pd(sNeg, _mm256_andnot_pd(Greater(_mm256_add_pd(a, d), _mm256_add_pd(b, e)), tNeg));
    // near picks which pair of masks counts in each lane. At most one of inside, onE0 and onE1
    // holds in any lane, and a lane with none of them belongs to the third side.
    const __m256d onE0 = _mm256_blendv_pd(farE0, _mm256_and_pd(nearE0, near), near);
    const __m256d onE1 = _mm256_blendv_pd(farE1, _mm256_and_pd(nearE1, near), near);

    // Each region's parameters.
    const __m256d numer = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(c, e), b), d);
    // The squared length of the third side, e0 - e1. In the unit right triangle above, the point
    // (1.5, 1, 0) gives numer 1.5 and denom 2, so farS is 0.75 and farT 0.25, the place (0.75,
    // 0.25, 0).
    const __m256d denom = _mm256_add_pd(_mm256_sub_pd(a, _mm256_mul_pd(All(2.0), b)), c);
    __m256d farS = _mm256_div_pd(numer, denom);
    farS = _mm256_blendv_pd(farS, one, _mm256_cmp_pd(numer, denom, _CMP_GE_OQ));
    // Must follow the clamp to 1: if both hold, as when numer and denom are both 0, the result is
    // 0 and the NaN of the division is gone.
    farS = _mm256_blendv_pd(farS, zero, _mm256_cmp_pd(numer, zero, _CMP_LE_OQ));
    const __m256d farT = _mm256_sub_pd(one, farS);
    const __m256d invDet = _mm256_div_pd(one, det);

    // Starts from the third side in every lane; the blends below replace it where another region
    // holds.
    __m256d sOut = farS, tOut = farT;
    sOut = _mm256_blendv_pd(sOut, _mm256_mul_pd(s, invDet), inside);
    tOut = _mm256_blendv_pd(tOut, _mm256_mul_pd(t, invDet), inside);
    sOut = _mm256_blendv_pd(sOut, ClampedEdgeParameterAvx2(d, a), onE0);
    tOut = _mm256_blendv_pd(tOut, zero, onE0);
    sOut = _mm256_blendv_pd(sOut, zero, onE1);
    tOut = _mm256_blendv_pd(tOut, ClampedEdgeParameterAvx2(e, c), onE1);

    oX = _mm256_add_pd(_mm256_add_pd(Dx, _mm256_mul_pd(sOut, e0x)), _mm256_mul_pd(tOut, e1x));
    oY = _mm256_add_pd(_mm256_add_pd(Dy, _mm256_mul_pd(sOut, e0y)), _mm256_mul_pd(tOut, e1y));
    oZ = _mm256_add_pd(_mm256_add_pd(Dz, _mm256_mul_pd(sOut, e0z)), _mm256_mul_pd(tOut, e1z));
    // Taken from the offset itself, so the two outputs agree with each other.
    oSquared =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(oX, oX), _mm256_mul_pd(oY, oY)), _mm256_mul_pd(oZ, oZ));
}

// One triangle against four points: the record is copied into every lane, with its a, b, c and det
// used as already worked out.
POLYCOMPAR_AVX2 void SquaredDistances4(const TriangleRecord& iTri, const __m256d iPx, const __m256d iPy,
                                       const __m256d iPz, __m256d& oSquared, __m256d& oX, __m256d& oY,
                                       __m256d& oZ)
{
    const TriangleLanes lanes{All(iTri.p0.x), All(iTri.p0.y), All(iTri.p0.z), All(iTri.e0.x), All(iTri.e0.y),
                              All(iTri.e0.z), All(iTri.e1.x), All(iTri.e1.y), All(iTri.e1.z), All(iTri.a),
                              All(iTri.b),    All(iTri.c),    All(iTri.det)};
    SquaredDistancesLanes(lanes, iPx, iPy, iPz, oSquared, oX, oY, oZ);
}

// The first iCount lanes of four distances and offsets.
POLYCOMPAR_AVX2 void StoreLanes(__m256d iSquared, __m256d iX, __m256d iY, __m256d iZ, std::size_t iCount,
                                double* oSquared, Vec* oOffsets)
{
    // The aligned stores need these 32-byte aligned buffers, whereas the caller's arrays may have
    // any alignment. Copying only iCount lanes keeps repeated filler lanes from being written past
    // the end of the caller's arrays.
    alignas(32) double qs[4], xs[4], ys[4], zs[4];
    _mm256_store_pd(qs, iSquared);
    _mm256_store_pd(xs, iX);
    _mm256_store_pd(ys, iY);
    _mm256_store_pd(zs, iZ);
    for (std::size_t l = 0; l < iCount; ++l) {
        oSquared[l] = qs[l];
        oOffsets[l] = Vec(xs[l], ys[l], zs[l]);
    }
}

// Four triangles at a time; the last group repeats its last triangle in
// the lanes past the end. Each shape's products are made in the lanes by
// SetShape's formulas, operation for operation.
POLYCOMPAR_AVX2 void DistancesToFramesAvx2(const TriangleFrame* iFrames, const std::uint32_t* iPlaces,
                                           std::size_t iCount, const Vec& iPoint, double* oSquared,
                                           Vec* oOffsets)
{
    const __m256d px = All(iPoint.x), py = All(iPoint.y), pz = All(iPoint.z);
    // With iCount = 0 the loop does not run, so iCount - 1 below cannot wrap around.
    for (std::size_t k = 0; k < iCount; k += 4) {
        // Turned on its side: one row per field, one column per triangle, so each row loads as one
        // vector.
        alignas(32) double f[9][4];
        for (std::size_t l = 0; l < 4; ++l) {
            // For 6 triangles the second group reads list positions 4, 5, 5, 5, and StoreLanes
            // then writes only the first two results.
            const TriangleFrame& r = iFrames[iPlaces[std::min(k + l, iCount - 1)]];
            const double fields[9] = {r.p0.x, r.p0.y, r.p0.z, r.e0.x, r.e0.y, r.e0.z, r.e1.x, r.e1.y, r.e1.z};
            for (std::size_t i = 0; i < 9; ++i) f[i][l] = fields[i];
        }
        const __m256d e0x = _mm256_load_pd(f[3]), e0y = _mm256_load_pd(f[4]), e0z = _mm256_load_pd(f[5]);
        const __m256d e1x = _mm256_load_pd(f[6]), e1y = _mm256_load_pd(f[7]), e1z = _mm256_load_pd(f[8]);
        const __m256d a = Dot(e0x, e0y, e0z, e0x, e0y, e0z), b = Dot(e0x, e0y, e0z, e1x, e1y, e1z),
                      c = Dot(e1x, e1y, e1z, e1x, e1y, e1z);
        // fabs: the sign bit cleared.
        const __m256d det =
            _mm256_andnot_pd(All(-0.0), _mm256_sub_pd(_mm256_mul_pd(a, c), _mm256_mul_pd(b, b)));
        const TriangleLanes tri{_mm256_load_pd(f[0]), _mm256_load_pd(f[1]), _mm256_load_pd(f[2]),
                                e0x, e0y, e0z, e1x, e1y, e1z, a, b, c, det};
        __m256d q, x, y, z;
        SquaredDistancesLanes(tri, px, py, pz, q, x, y, z);
        StoreLanes(q, x, y, z, std::min<std::size_t>(4, iCount - k), oSquared + k, oOffsets + k);
    }
}

// Measures the listed points only. Their numbers may be scattered, so coordinates are picked one
// by one instead of loaded as a block, and results are packed by position in the list.
POLYCOMPAR_AVX2 void SquaredDistancesAvx2(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                                          const std::uint32_t* iKept, std::size_t iCount, double* oSquared,
                                          Vec* oOffsets)
{
    for (std::size_t k = 0; k < iCount; k += 4) {
        // The last group repeats its last point in the lanes past the end.
        std::uint32_t lanes[4];
        for (std::size_t l = 0; l < 4; ++l) lanes[l] = iKept[std::min(k + l, iCount - 1)];
        const double* const px = iPoints.x;
        const double* const py = iPoints.y;
        const double* const pz = iPoints.z;
        __m256d q, x, y, z;
        // _mm256_set_pd takes the highest lane first, hence the descending order; lane l then
        // holds point lanes[l], as StoreLanes expects.
        SquaredDistances4(iTri, _mm256_set_pd(px[lanes[3]], px[lanes[2]], px[lanes[1]], px[lanes[0]]),
                          _mm256_set_pd(py[lanes[3]], py[lanes[2]], py[lanes[1]], py[lanes[0]]),
                          _mm256_set_pd(pz[lanes[3]], pz[lanes[2]], pz[lanes[1]], pz[lanes[0]]), q, x, y, z);
        StoreLanes(q, x, y, z, std::min<std::size_t>(4, iCount - k), oSquared + k, oOffsets + k);
    }
}
#endif

// oSquared[k] and oOffsets[k] belong to point iKept[k], so the outputs need iCount entries, not
// one per point of the cloud.
void SquaredDistancesOneByOne(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                              const std::uint32_t* iKept, std::size_t iCount, double* oSquared, Vec* oOffsets)
{
    for (std::size_t k = 0; k < iCount; ++k) {
        const std::uint32_t i = iKept[k];
        SquaredDistance(iTri, Vec(iPoints.x[i], iPoints.y[i], iPoints.z[i]), oSquared[k], oOffsets[k]);
    }
}

using DistancesFunction = void (*)(const TriangleRecord&, const PointCoordinates&, const std::uint32_t*,
                                   std::size_t, double*, Vec*);

// Built for another processor family, the answer is a plain false, and the Vectors variants below
// do no work.
bool HasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();  // this may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Each kernel's way, chosen once for the processor the library runs on:
// the AVX2 one where it has AVX2, else the portable one.
#if defined(__x86_64__)
#define POLYCOMPAR_AVX2_OR(iAvx2, iPortable) (HasAvx2() ? &iAvx2 : &iPortable)
#else
// Drops its first argument unseen, because the AVX2 functions are not even declared on this
// branch.
#define POLYCOMPAR_AVX2_OR(iAvx2, iPortable) (&iPortable)
#endif

// On x86-64 these pointers are filled by run-time initialisation and are null until then, so the
// dispatching functions below must not be called from another file's static initialisers that may
// run earlier.
const DistancesFunction s_Distances = POLYCOMPAR_AVX2_OR(SquaredDistancesAvx2, SquaredDistancesOneByOne);
const ScreenFunction s_Screen = POLYCOMPAR_AVX2_OR(ScreenAvx2, ScreenScalar);
const NearestBoxesFunction s_NearestBoxes = POLYCOMPAR_AVX2_OR(NearestBoxesAvx2, NearestBoxesScalar);
const ReachMasksFunction s_ReachMasks = POLYCOMPAR_AVX2_OR(ReachMasksAvx2, ReachMasksScalar);
const WideDistancesFunction s_WideDistances = POLYCOMPAR_AVX2_OR(WideDistancesAvx2, WideDistancesScalar);
const DistancesToFramesFunction s_DistancesToFrames =
    POLYCOMPAR_AVX2_OR(DistancesToFramesAvx2, DistancesToFramesOneByOne);

#undef POLYCOMPAR_AVX2_OR

}  // namespace

// For each box, a mask of the points that it could still improve, bit 0 being point iBegin. The
// range may hold at most 32 points.
void ReachMasks(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints, const double* iDistances,
                const double* iSecond, std::size_t iBegin, std::size_t iEnd, std::uint32_t* oMasks)
{
    // The kernels only add bits, so masks left from an earlier range would otherwise show through.
    std::fill(oMasks, oMasks + iNbBoxes, 0u);
    s_ReachMasks(iBoxes, iNbBoxes, iPoints, iDistances, iSecond, iBegin, iEnd, oMasks);
}

// Same contract as ReachMasks, but always through the portable loop, whatever the processor.
void ReachMasksOneByOne(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints,
                        const double* iDistances, const double* iSecond, std::size_t iBegin, std::size_t iEnd,
                        std::uint32_t* oMasks)
{
    std::fill(oMasks, oMasks + iNbBoxes, 0u);
    ReachMasksScalar(iBoxes, iNbBoxes, iPoints, iDistances, iSecond, iBegin, iEnd, oMasks);
}

// Nothing is reset here: ioNearest must hold starting values on entry, and successive calls with
// different box lists can go on narrowing them. oWhich numbers boxes within the current list and
// keeps its old value where nothing came nearer.
void NearestBoxes(const Box* iBoxes, std::size_t iNbBoxes, const PointCoordinates& iPoints, std::size_t iBegin,
                  std::size_t iEnd, double* ioNearest, std::uint32_t* oWhich)
{
    s_NearestBoxes(iBoxes, iNbBoxes, iPoints, iBegin, iEnd, ioNearest, oWhich);
}

void SquaredDistances(const TriangleRecord& iTri, const PointCoordinates& iPoints, const std::uint32_t* iKept,
                      std::size_t iCount, double* oSquared, Vec* oOffsets)
{
    s_Distances(iTri, iPoints, iKept, iCount, oSquared, oOffsets);
}

void SquaredDistancesScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                            const std::uint32_t* iKept, std::size_t iCount, double* oSquared, Vec* oOffsets)
{
    SquaredDistancesOneByOne(iTri, iPoints, iKept, iCount, oSquared, oOffsets);
}

// Without AVX2 nothing is written and nothing tells the caller so; the outputs keep their previous
// contents.
void SquaredDistancesVectors(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                             const std::uint32_t* iKept, std::size_t iCount, double* oSquared, Vec* oOffsets)
{
#if defined(__x86_64__)
    if (HasAvx2()) SquaredDistancesAvx2(iTri, iPoints, iKept, iCount, oSquared, oOffsets);
#endif
}

std::size_t ScreenPointsScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                               const double* iDistances, const double* iSecond, std::size_t iBegin,
                               std::size_t iEnd, std::uint32_t* oKept)
{
    return ScreenScalar(iTri, iPoints, iDistances, iSecond, iBegin, iEnd, oKept);
}

// Returns 0 without touching oKept when AVX2 is absent, the same value as when every point is
// rejected.
std::size_t ScreenPointsVectors(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                                const double* iDistances, const double* iSecond, std::size_t iBegin,
                                std::size_t iEnd, std::uint32_t* oKept)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return ScreenAvx2(iTri, iPoints, iDistances, iSecond, iBegin, iEnd, oKept);
#endif
    return 0;
}

// The distances are only read, so what is kept reflects their values at the time of the call. A
// kept point is merely a candidate: its box passed, its distance to the triangle itself has not
// been measured.
std::size_t ScreenPoints(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                         const double* iDistances, const double* iSecond, std::size_t iBegin,
                         std::size_t iEnd, std::uint32_t* oKept)
{
    return s_Screen(iTri, iPoints, iDistances, iSecond, iBegin, iEnd, oKept);
}

void SignDistance(const ORBIPolyMesh& iMesh, const ORBPolyComparDistanceMapPoints<double>& iPoints,
                  double* iDistances, std::size_t i, double iUnreached)
{
    // A reference into the caller's array, so the sign change at the end is made in place.
    double& distance = iDistances[i];
    // Leaves alone distances too small to carry a sign, NaN, which fails the comparison, and
    // points still holding the unreached value. That last test is an exact match, so the caller
    // must pass the very value it filled in.
    if (!(distance > kUnsignedBelow) || distance == iUnreached) return;
    const Vec& point = *iPoints.GetPointAddress(i);
    const std::size_t closest = iPoints.GetClosestTriangle(i);
    double side = SideOfTriangle(iMesh, closest, point);
    if (side == 0) {
        // In the closest triangle's plane but away from it (the distance is
        // not 0): the second-closest triangle decides.
        const std::size_t second = iPoints.GetSecondClosestTriangle(i);
        side = SideOfTriangle(iMesh, second, point);
        if (side == 0) {
            // exchange returns the previous state while clearing it, so only the first caller to
            // arrive sees true and writes the line.
            if (s_DoublyOnTriangleArmed.exchange(false))
                PolyComparLog::Plain(PolyComparLog::Cat("Doubly On Triangle Sign may be wrong for Point Id",
                                                        i, " Closest Tri=", closest,
                                                        " 2nd Closest Tri=", second, "\n"));
            // With both triangles undecided the distance stays positive.
            return;
        }
    }
    // Only a strictly negative side flips the sign; a NaN side leaves the distance as it was.
    if (side < 0) distance = -distance;
}

// One point against many triangles, the reverse of SquaredDistances. iPlaces chooses frames in any
// order, repeats allowed, and result k belongs to frame iPlaces[k].
void SquaredDistancesToFrames(const TriangleFrame* iFrames, const std::uint32_t* iPlaces, std::size_t iCount,
                              const Vec& iPoint, double* oSquared, Vec* oOffsets)
{
    s_DistancesToFrames(iFrames, iPlaces, iCount, iPoint, oSquared, oOffsets);
}

void SquaredDistancesToFramesScalar(const TriangleFrame* iFrames, const std::uint32_t* iPlaces,
                                    std::size_t iCount, const Vec& iPoint, double* oSquared, Vec* oOffsets)
{
    DistancesToFramesOneByOne(iFrames, iPlaces, iCount, iPoint, oSquared, oOffsets);
}

// Returns false, with the outputs untouched, where AVX2 is not available, so a caller can tell
// "not run" from a result.
bool SquaredDistancesToFramesVectors(const TriangleFrame* iFrames, const std::uint32_t* iPlaces,
                                     std::size_t iCount, const Vec& iPoint, double* oSquared, Vec* oOffsets)
{
#if defined(__x86_64__)
    if (HasAvx2()) {
        DistancesToFramesAvx2(iFrames, iPlaces, iCount, iPoint, oSquared, oOffsets);
        return true;
    }
#endif
    (void)iFrames, (void)iPlaces, (void)iCount, (void)iPoint, (void)oSquared, (void)oOffsets;
    return false;
}

// Fills all kWidth distances, including those beyond iReach; the reach affects only the returned
// bits.
std::uint32_t SquaredDistancesToWideBoxes(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                          double oDistances[WideBoxes::kWidth])
{
    return s_WideDistances(iBoxes, iPoint, iReach, oDistances);
}

std::uint32_t SquaredDistancesToWideBoxesScalar(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                                double oDistances[WideBoxes::kWidth])
{
    return WideDistancesScalar(iBoxes, iPoint, iReach, oDistances);
}

// The mask comes back through oWithin because the return value says whether the AVX2 version ran.
// On false, neither oWithin nor oDistances has been written.
bool SquaredDistancesToWideBoxesVectors(const WideBoxes& iBoxes, const Vec& iPoint, double iReach,
                                        double oDistances[WideBoxes::kWidth], std::uint32_t& oWithin)
{
#if defined(__x86_64__)
    if (HasAvx2()) {
        oWithin = WideDistancesAvx2(iBoxes, iPoint, iReach, oDistances);
        return true;
    }
#endif
    (void)iBoxes, (void)iPoint, (void)iReach, (void)oDistances, (void)oWithin;
    return false;
}

}  // namespace PolyComparPointTriangle
