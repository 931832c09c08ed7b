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

// SquaredDistanceToBox's gap.
double ScreenGap(double v, double lo, double hi)
{
    return v < lo ? lo - v : (v > hi ? v - hi : 0.0);
}

double SideOfTriangle(const ORBIPolyMesh& iMesh, std::size_t iTriangle, const Vec& iPoint)
{
    ORBMathPoint vertices[3];
    iMesh.GetTrianglePositions(static_cast<int>(iTriangle), vertices);
    return SideOfPlane(vertices, iPoint);
}

// Squared distance to the box, per point, then whether it is within the
// point's reach: the same expressions as SquaredDistanceToBox and TestPoint.
std::size_t ScreenScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                         const double* iDistances, const double* iSecond, std::size_t iBegin,
                         std::size_t iEnd, std::uint32_t* oKept)
{
    std::size_t count = 0;
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        const double gx = ScreenGap(iPoints.x[i], iTri.low.x, iTri.high.x);
        const double gy = ScreenGap(iPoints.y[i], iTri.low.y, iTri.high.y);
        const double gz = ScreenGap(iPoints.z[i], iTri.low.z, iTri.high.z);
        double replaceable = iDistances[i];
        if (iSecond) replaceable = std::max(replaceable, iSecond[i]);
        oKept[count] = static_cast<std::uint32_t>(i);
        count += !((gx * gx + gy * gy) + gz * gz > replaceable * kBoxRejectionSlack);
    }
    return count;
}

using ScreenFunction = std::size_t (*)(const TriangleRecord&, const PointCoordinates&, const double*,
                                       const double*, std::size_t, std::size_t, std::uint32_t*);

#if defined(__x86_64__)
// Four points at a time. Each lane computes what ScreenScalar computes, in
// the same order and without contraction, so the kept points are the same:
// lo - v > 0 exactly when v < lo (the difference of two distinct doubles is
// never rounded to 0, and NaN compares false both ways), and so for v - hi.
__attribute__((target("avx2"))) __m256d GapAvx2(__m256d v, __m256d lo, __m256d hi)
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d below = _mm256_sub_pd(lo, v), above = _mm256_sub_pd(v, hi);
    const __m256d aboveOrZero = _mm256_and_pd(above, _mm256_cmp_pd(above, zero, _CMP_GT_OQ));
    return _mm256_blendv_pd(aboveOrZero, below, _mm256_cmp_pd(below, zero, _CMP_GT_OQ));
}

__attribute__((target("avx2"))) std::size_t ScreenAvx2(const TriangleRecord& iTri,
                                                       const PointCoordinates& iPoints,
                                                       const double* iDistances, const double* iSecond,
                                                       std::size_t iBegin, std::size_t iEnd,
                                                       std::uint32_t* oKept)
{
    const __m256d loX = _mm256_set1_pd(iTri.low.x), loY = _mm256_set1_pd(iTri.low.y),
                  loZ = _mm256_set1_pd(iTri.low.z);
    const __m256d hiX = _mm256_set1_pd(iTri.high.x), hiY = _mm256_set1_pd(iTri.high.y),
                  hiZ = _mm256_set1_pd(iTri.high.z);
    const __m256d slack = _mm256_set1_pd(kBoxRejectionSlack);
    std::size_t count = 0;
    std::size_t i = iBegin;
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
        const unsigned mask =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(squared, reach, _CMP_NGT_UQ)));
        for (unsigned lane = 0; lane < 4; ++lane) {
            oKept[count] = static_cast<std::uint32_t>(i + lane);
            count += (mask >> lane) & 1u;
        }
    }
    return count + ScreenScalar(iTri, iPoints, iDistances, iSecond, i, iEnd, oKept + count);
}

#endif

// Chosen once, for the processor the library runs on.
ScreenFunction ChooseScreen()
{
#if defined(__x86_64__)
    __builtin_cpu_init();  // this may run before the runtime's own start-up code
    if (__builtin_cpu_supports("avx2")) return ScreenAvx2;
#endif
    return ScreenScalar;
}

const ScreenFunction s_Screen = ChooseScreen();

}  // namespace

std::size_t ScreenPointsScalar(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                               const double* iDistances, const double* iSecond, std::size_t iBegin,
                               std::size_t iEnd, std::uint32_t* oKept)
{
    return ScreenScalar(iTri, iPoints, iDistances, iSecond, iBegin, iEnd, oKept);
}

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

std::size_t ScreenPoints(const TriangleRecord& iTri, const PointCoordinates& iPoints,
                         const double* iDistances, const double* iSecond, std::size_t iBegin,
                         std::size_t iEnd, std::uint32_t* oKept)
{
    return s_Screen(iTri, iPoints, iDistances, iSecond, iBegin, iEnd, oKept);
}

void SignDistance(const ORBIPolyMesh& iMesh, const ORBPolyComparDistanceMapPoints<double>& iPoints,
                  double* iDistances, std::size_t i, double iUnreached)
{
    double& distance = iDistances[i];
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
            if (s_DoublyOnTriangleArmed.exchange(false))
                PolyComparLog::Plain(PolyComparLog::Cat("Doubly On Triangle Sign may be wrong for Point Id",
                                                        i, " Closest Tri=", closest,
                                                        " 2nd Closest Tri=", second, "\n"));
            return;
        }
    }
    if (side < 0) distance = -distance;
}

}  // namespace PolyComparPointTriangle
