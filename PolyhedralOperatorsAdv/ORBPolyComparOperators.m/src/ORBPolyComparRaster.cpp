#include "ORBPolyComparRaster.h"

#include "ORBPolyComparTolerance.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Guards the inverse pixel sizes and the slopes of near-horizontal edges.
const double kToleranceEpsilon = PolyComparTolerance::Epsilon(ORBGetDefaultTolerance());

// Rows a query may touch start from this empty span so that any column,
// inside the grid or not, narrows it.
constexpr int kResetFirst = 1 << 30;
constexpr int kResetLast = -(1 << 30);

double InverseOrZero(double iSize) { return iSize > kToleranceEpsilon ? 1.0 / iSize : 0.0; }

// Index of the pixel that holds coordinate `iValue` along one axis, with the
// pixel across a border within the tolerance as neighbour. Below the origin
// (by more than the tolerance, in world units) gives -1; beyond the last
// pixel gives the count itself.
int FloorAxis(double iValue, double iOrigin, double iInvPixelSize, int iNbPixels, double iTolerance,
              int& oNeighbour)
{
    oNeighbour = 0;
    if (iOrigin - iTolerance > iValue) return -1;
    const double t = (iValue - iOrigin) * iInvPixelSize;
    const double floored = std::floor(t);
    // Far beyond either end floor(t) does not fit an int: such a coordinate
    // is only "beyond the grid", so it is clamped before the conversion (a
    // NaN lands here too rather than in an undefined conversion).
    if (!(floored <= static_cast<double>(iNbPixels))) return iNbPixels;
    if (floored < static_cast<double>(INT_MIN)) return INT_MIN;
    const int i = static_cast<int>(floored);
    const double f = t - i;
    if (f < iTolerance && i > 0) {
        oNeighbour = -1;
        return i;
    }
    if (f > 1.0 - iTolerance) {
        oNeighbour = i < iNbPixels ? 1 : 0;
        return i;
    }
    return i;
}

// The floats in ascending order, infinities included, as unsigned keys.
std::uint32_t KeyOfFloat(float iValue)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(iValue);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float FloatOfKey(std::uint32_t iKey)
{
    return std::bit_cast<float>((iKey & 0x80000000u) != 0 ? iKey & 0x7FFFFFFFu : ~iKey);
}

void FillSpans(int* oSpans, int iFirstRow, int iLastRow, int iFirst, int iLast)
{
    for (int r = iFirstRow; r <= iLastRow; ++r) {
        oSpans[2 * r] = iFirst;
        oSpans[2 * r + 1] = iLast;
    }
}

}  // namespace

ORBPolyComparRaster::ORBPolyComparRaster() = default;

ORBPolyComparRaster::ORBPolyComparRaster(double iOriginX, double iOriginY, double iPixelSizeX,
                                         double iPixelSizeY, int iNbPixelsX, int iNbPixelsY,
                                         double iTolerance)
{
    Init(iOriginX, iOriginY, iPixelSizeX, iPixelSizeY, iNbPixelsX, iNbPixelsY, iTolerance);
}

ORBPolyComparRaster::ORBPolyComparRaster(const ORBPolyComparRaster& iOther) { *this = iOther; }

ORBPolyComparRaster& ORBPolyComparRaster::operator=(const ORBPolyComparRaster& iOther)
{
    if (this == &iOther) return *this;
    // The new table is allocated before the old one goes, so a failed
    // allocation leaves the target as it was.
    int* spans = nullptr;
    if (iOther.m_RowSpans) {
        const size_t count = 2 * static_cast<size_t>(iOther.m_NbPixelsY);
        spans = new int[count];
        std::copy(iOther.m_RowSpans, iOther.m_RowSpans + count, spans);
    }
    delete[] m_RowSpans;
    m_RowSpans = spans;
    m_OriginX = iOther.m_OriginX;
    m_OriginY = iOther.m_OriginY;
    m_PixelSizeX = iOther.m_PixelSizeX;
    m_PixelSizeY = iOther.m_PixelSizeY;
    m_InvPixelSizeX = iOther.m_InvPixelSizeX;
    m_InvPixelSizeY = iOther.m_InvPixelSizeY;
    m_NbPixelsX = iOther.m_NbPixelsX;
    m_NbPixelsY = iOther.m_NbPixelsY;
    m_Tolerance = iOther.m_Tolerance;
    return *this;
}

ORBPolyComparRaster::~ORBPolyComparRaster() { delete[] m_RowSpans; }

void ORBPolyComparRaster::Init(double iOriginX, double iOriginY, double iPixelSizeX, double iPixelSizeY,
                               int iNbPixelsX, int iNbPixelsY, double iTolerance)
{
    const int nbRows = iNbPixelsY == 0 ? 1 : iNbPixelsY;
    int* spans = new int[2 * static_cast<size_t>(nbRows)];
    delete[] m_RowSpans;
    m_RowSpans = spans;
    m_OriginX = iOriginX;
    m_OriginY = iOriginY;
    m_PixelSizeX = iPixelSizeX;
    m_PixelSizeY = iPixelSizeY;
    m_InvPixelSizeX = InverseOrZero(iPixelSizeX);
    m_InvPixelSizeY = InverseOrZero(iPixelSizeY);
    m_NbPixelsX = iNbPixelsX;
    m_NbPixelsY = nbRows;
    m_Tolerance = iTolerance;
    FillSpans(m_RowSpans, 0, m_NbPixelsY - 1, m_NbPixelsX + 1, -1);
}

void ORBPolyComparRaster::GetRasterSpecs(double& oOriginX, double& oOriginY, double& oPixelSizeX,
                                         double& oPixelSizeY, int& oNbPixelsX, int& oNbPixelsY,
                                         double& oTolerance) const
{
    oOriginX = m_OriginX;
    oOriginY = m_OriginY;
    oPixelSizeX = m_PixelSizeX;
    oPixelSizeY = m_PixelSizeY;
    oNbPixelsX = m_NbPixelsX;
    oNbPixelsY = m_NbPixelsY;
    oTolerance = m_Tolerance;
}

int ORBPolyComparRaster::GetPixelsImpactedByTriangle(const ORBMathPoint2D& iP1, const ORBMathPoint2D& iP2,
                                                     const ORBMathPoint2D& iP3, int* const oRowRange,
                                                     int*& oRowSpans)
{
    double p1[2], p2[2], p3[2];
    iP1.GetCoord(p1);
    iP2.GetCoord(p2);
    iP3.GetCoord(p3);
    // Sorted by ascending y; the order among equal ys is part of the answer
    // (it decides which vertex's edges are walked).
    const double y1 = p1[1], y2 = p2[1], y3 = p3[1];
    if (y2 >= y1) {
        if (y3 >= y2) return GetPixelsImpactedByOrderedTriangle(p1, p2, p3, oRowRange, oRowSpans);
        if (y3 >= y1) return GetPixelsImpactedByOrderedTriangle(p1, p3, p2, oRowRange, oRowSpans);
        return GetPixelsImpactedByOrderedTriangle(p3, p1, p2, oRowRange, oRowSpans);
    }
    if (y3 >= y1) return GetPixelsImpactedByOrderedTriangle(p2, p1, p3, oRowRange, oRowSpans);
    if (y3 >= y2) return GetPixelsImpactedByOrderedTriangle(p2, p3, p1, oRowRange, oRowSpans);
    return GetPixelsImpactedByOrderedTriangle(p3, p2, p1, oRowRange, oRowSpans);
}

int ORBPolyComparRaster::GetPixelsImpactedByTriangle(const float* const iP1, const float* const iP2,
                                                     const float* const iP3, int* const oRowRange,
                                                     int*& oRowSpans)
{
    return GetPixelsImpactedByTriangle(ORBMathPoint2D(iP1[0], iP1[1]), ORBMathPoint2D(iP2[0], iP2[1]),
                                       ORBMathPoint2D(iP3[0], iP3[1]), oRowRange, oRowSpans);
}

// Along an axis, the pixel of a coordinate and then its neighbour flag only
// grow with the coordinate (below the grid's first pixel the order does not
// matter), so the coordinates clear in a pixel are one run of floats, found
// by bisection over the floats in ascending order.
void ORBPolyComparRaster::GetClearSpans(int iAxis, std::vector<float>& oLowest, std::vector<float>& oHighest) const
{
    const double origin = iAxis == 0 ? m_OriginX : m_OriginY;
    const double inverse = iAxis == 0 ? m_InvPixelSizeX : m_InvPixelSizeY;
    const int nbPixels = iAxis == 0 ? m_NbPixelsX : m_NbPixelsY;
    const auto rank = [&](std::uint32_t iKey) {
        int neighbour;
        const int pixel = FloorAxis(FloatOfKey(iKey), origin, inverse, nbPixels, m_Tolerance, neighbour);
        return std::pair<int, int>(pixel, neighbour);
    };
    // The first float, in ascending order, whose rank is iRank or above.
    const auto firstFrom = [&](std::pair<int, int> iRank) {
        std::uint32_t low = KeyOfFloat(-std::numeric_limits<float>::infinity());
        std::uint32_t high = KeyOfFloat(std::numeric_limits<float>::infinity()) + 1;
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (rank(middle) < iRank)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const size_t count = static_cast<size_t>(std::max(nbPixels, 0));
    oLowest.assign(count, std::numeric_limits<float>::infinity());
    oHighest.assign(count, -std::numeric_limits<float>::infinity());
    for (int pixel = 0; pixel < nbPixels; ++pixel) {
        const std::uint32_t first = firstFrom({pixel, 0});
        const std::uint32_t end = firstFrom({pixel, 1});
        if (first >= end) continue;
        oLowest[static_cast<size_t>(pixel)] = FloatOfKey(first);
        oHighest[static_cast<size_t>(pixel)] = FloatOfKey(end - 1);
    }
}

int ORBPolyComparRaster::GetPixelsImpactedBySegment(const float* const iP1, const float* const iP2,
                                                    int* const oRowRange, int*& oRowSpans)
{
    const double p1[2] = {iP1[0], iP1[1]};
    const double p2[2] = {iP2[0], iP2[1]};
    if (p2[1] < p1[1]) return GetPixelsImpactedByOrderedTriangle(p2, p1, p1, oRowRange, oRowSpans);
    if (p1[1] == p2[1]) return GetPixelsImpactedByOrderedTriangle(p1, p2, p1, oRowRange, oRowSpans);
    return GetPixelsImpactedByOrderedTriangle(p1, p1, p2, oRowRange, oRowSpans);
}

int ORBPolyComparRaster::GetPixelsImpactedByOrderedTriangle(const double* const iA, const double* const iB,
                                                            const double* const iC, int* const oRowRange,
                                                            int*& oRowSpans)
{
    int na, nb, nc;
    const int ra = FloorY(iA, na);
    if (ra >= m_NbPixelsY) return 0;
    if (iC[1] < m_OriginY - m_Tolerance) return 0;
    const int rc = FloorY(iC, nc);
    // Wholly below the origin touches nothing, even within the tolerance.
    if (rc < 0) return 0;
    const int rb = FloorY(iB, nb);

    // The rows answered include those that the lowest and highest vertices
    // mark as neighbours across a row line within the tolerance; without
    // them a vertex on a row line would lose the row that it touches.
    const int firstRow = std::max(ra + std::min(na, 0), 0);
    const int lastRow = std::min(rc + std::max(nc, 0), m_NbPixelsY - 1);
    FillSpans(m_RowSpans, firstRow, lastRow, kResetFirst, kResetLast);

    int ma, mb, mc;
    const int ca = FloorX(iA, ma);
    const int cc = FloorX(iC, mc);
    const int cb = FloorX(iB, mb);

    // A vertex marks its pixel and the neighbours across borders within the
    // tolerance: up to four pixels round a corner.
    const auto mark = [this](int iRow, int iColumn, int iRowNeighbour, int iColumnNeighbour) {
        AddValue(iRow, iColumn);
        if (iRowNeighbour != 0) {
            AddValue(iRow + iRowNeighbour, iColumn);
            if (iColumnNeighbour != 0) AddValue(iRow + iRowNeighbour, iColumn + iColumnNeighbour);
        }
        if (iColumnNeighbour != 0) AddValue(iRow, iColumn + iColumnNeighbour);
    };
    mark(ra, ca, na, ma);
    mark(rb, cb, nb, mb);
    mark(rc, cc, nc, mc);

    // Where an edge crosses a row line it touches both rows sharing the line.
    const auto crossRowLines = [this](const double* iP, const double* iQ, int iRowP, int iRowQ) {
        const double slope = (iQ[0] - iP[0]) / std::max(kToleranceEpsilon, iQ[1] - iP[1]);
        const double step = m_PixelSizeY * slope;
        // Lines below row 0 touch no row of the grid; starting at row 0 keeps
        // a tolerance of many pixels below the origin from walking them all.
        const int firstLine = std::max(iRowP + 1, 0);
        double x = iP[0] + (m_OriginY + firstLine * m_PixelSizeY - iP[1]) * slope;
        for (int r = firstLine; r <= iRowQ; ++r, x += step) {
            int m;
            const int column = FloorX(x, m);
            AddValue(r - 1, column);
            AddValue(r, column);
            if (m != 0) {
                AddValue(r - 1, column + m);
                AddValue(r, column + m);
            }
        }
    };
    if (rb > ra) crossRowLines(iA, iB, ra, rb);
    if (rc > ra) crossRowLines(iA, iC, ra, rc);
    if (rc > rb) crossRowLines(iB, iC, rb, rc);

    oRowRange[0] = lastRow + 1;
    oRowRange[1] = lastRow;
    for (int r = firstRow; r <= lastRow; ++r) {
        int& first = m_RowSpans[2 * r];
        int& last = m_RowSpans[2 * r + 1];
        const bool empty = first >= m_NbPixelsX || last < 0;
        if (first < 0) first = 0;
        if (last >= m_NbPixelsX) last = m_NbPixelsX - 1;
        if (empty) continue;
        if (oRowRange[0] > lastRow) oRowRange[0] = r;
        oRowRange[1] = r;
    }
    const int nbRows = oRowRange[1] - oRowRange[0] + 1;
    if (nbRows < 1) return 0;
    oRowSpans = m_RowSpans;
    return nbRows;
}

void ORBPolyComparRaster::AddValue(int iRow, int iColumn)
{
    if (iRow < 0 || iRow >= m_NbPixelsY) return;
    int& first = m_RowSpans[2 * iRow];
    int& last = m_RowSpans[2 * iRow + 1];
    first = std::min(first, iColumn);
    last = std::max(last, iColumn);
}

int ORBPolyComparRaster::FloorX(double iX, int& oNeighbour) const
{
    return FloorAxis(iX, m_OriginX, m_InvPixelSizeX, m_NbPixelsX, m_Tolerance, oNeighbour);
}

int ORBPolyComparRaster::FloorX(const double* const iPoint, int& oNeighbour) const
{
    return FloorX(iPoint[0], oNeighbour);
}

int ORBPolyComparRaster::FloorY(double iY, int& oNeighbour) const
{
    return FloorAxis(iY, m_OriginY, m_InvPixelSizeY, m_NbPixelsY, m_Tolerance, oNeighbour);
}

int ORBPolyComparRaster::FloorY(const double* const iPoint, int& oNeighbour) const
{
    return FloorY(iPoint[1], oNeighbour);
}
