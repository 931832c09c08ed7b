// The 2D raster on any set-up and any shapes: every answer must name rows of
// the table and columns of the grid, and, where the arithmetic is sound,
// cover every pixel that the shape passes through.

#include "FuzzCheck.h"
#include "FuzzEntries.h"
#include "FuzzInput.h"

#include "ORBPolyComparRaster.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace polycomparfuzz {
namespace {

constexpr int kMaxQueries = 64;
// Pixel counts stay small enough for the table to be cheap; the raster's
// cost is a row table, so larger counts only slow the fuzzer down.
constexpr int kMaxPixels = 2000;
// Points this close to a pixel border (in pixels) are not checked: the
// tolerance decides on which side they fall.
constexpr double kBorderMargin = 1e-3;

struct RasterSetUp {
    double originX, originY, pixelSizeX, pixelSizeY, tolerance;
    int nbPixelsX, nbPixelsY;

    // Where the coverage can be checked against plain arithmetic: finite
    // values, pixels neither vanishing nor enormous, a tolerance that is a
    // fraction of a pixel.
    bool Sound() const
    {
        const auto sane = [](double v) { return std::isfinite(v) && std::fabs(v) <= 1e6; };
        return sane(originX) && sane(originY) && pixelSizeX >= 1e-6 && pixelSizeX <= 1e6 &&
               pixelSizeY >= 1e-6 && pixelSizeY <= 1e6 && tolerance >= 0.0 && tolerance < 0.25;
    }
};

RasterSetUp ReadSetUp(FuzzInput& ioInput)
{
    RasterSetUp setUp;
    setUp.originX = ioInput.Coordinate(-8.0, 8.0);
    setUp.originY = ioInput.Coordinate(-8.0, 8.0);
    setUp.pixelSizeX = ioInput.Coordinate(0.0, 2.0);
    setUp.pixelSizeY = ioInput.Coordinate(0.0, 2.0);
    setUp.nbPixelsX = ioInput.IntIn(0, kMaxPixels);
    setUp.nbPixelsY = ioInput.IntIn(0, kMaxPixels);
    setUp.tolerance = ioInput.Coordinate(0.0, 0.5);
    return setUp;
}

struct Point {
    double x, y;
};

// Index of the pixel holding v when v lies clear of the pixel borders.
bool ClearPixel(double iValue, double iOrigin, double iPixelSize, int iCount, int& oIndex)
{
    const double t = (iValue - iOrigin) * (1.0 / iPixelSize);
    if (!(std::fabs(t) <= 1e6)) return false;
    const double floored = std::floor(t);
    const double f = t - floored;
    if (f < kBorderMargin || f > 1.0 - kBorderMargin) return false;
    if (floored < 0.0 || floored >= iCount) return false;
    oIndex = static_cast<int>(floored);
    return true;
}

class RasterChecker {
public:
    explicit RasterChecker(const RasterSetUp& iSetUp) : m_SetUp(iSetUp), m_NbRows(iSetUp.nbPixelsY == 0 ? 1 : iSetUp.nbPixelsY) {}

    // The answer's shape: a positive count of rows inside the table, first
    // and last rows not empty, every non-empty span inside the grid.
    void CheckAnswer(int iCount, const int* iRowRange, const int* iRowSpans, const int* iPassedSpans) const
    {
        POLYCOMPAR_FUZZ_CHECK(iCount >= 0);
        if (iCount == 0) {
            POLYCOMPAR_FUZZ_CHECK(iRowSpans == iPassedSpans);
            return;
        }
        POLYCOMPAR_FUZZ_CHECK(iRowSpans != iPassedSpans);
        POLYCOMPAR_FUZZ_CHECK(iRowRange[0] >= 0 && iRowRange[0] <= iRowRange[1] && iRowRange[1] < m_NbRows);
        POLYCOMPAR_FUZZ_CHECK(iCount == iRowRange[1] - iRowRange[0] + 1);
        // A grid without columns can still answer rows (a shape spanning
        // column -1 to column 0 is not empty by the raster's rule); their
        // spans are empty once clipped, so callers loop over nothing.
        if (m_SetUp.nbPixelsX == 0) return;
        for (int r = iRowRange[0]; r <= iRowRange[1]; ++r) {
            const int first = iRowSpans[2 * r], last = iRowSpans[2 * r + 1];
            const bool empty = first > last;
            POLYCOMPAR_FUZZ_CHECK(!empty || (r != iRowRange[0] && r != iRowRange[1]));
            if (!empty) POLYCOMPAR_FUZZ_CHECK(first >= 0 && last < m_SetUp.nbPixelsX);
        }
    }

    // A point of the shape that lies clear of the pixel borders must be in
    // a covered pixel.
    void CheckCovered(const Point& iPoint, int iCount, const int* iRowRange, const int* iRowSpans) const
    {
        if (!m_SetUp.Sound()) return;
        int column, row;
        if (!ClearPixel(iPoint.x, m_SetUp.originX, m_SetUp.pixelSizeX, m_SetUp.nbPixelsX, column)) return;
        if (!ClearPixel(iPoint.y, m_SetUp.originY, m_SetUp.pixelSizeY, m_NbRows, row)) return;
        POLYCOMPAR_FUZZ_CHECK(iCount > 0);
        POLYCOMPAR_FUZZ_CHECK(row >= iRowRange[0] && row <= iRowRange[1]);
        POLYCOMPAR_FUZZ_CHECK(column >= iRowSpans[2 * row] && column <= iRowSpans[2 * row + 1]);
    }

    // Vertices, points along the edges and the centroid.
    void CheckShape(const std::vector<Point>& iVertices, int iCount, const int* iRowRange,
                    const int* iRowSpans) const
    {
        // A shape with a non-finite vertex has no points to speak of.
        for (const Point& p : iVertices)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        const size_t n = iVertices.size();
        Point centroid{0.0, 0.0};
        for (size_t v = 0; v < n; ++v) {
            const Point& a = iVertices[v];
            const Point& b = iVertices[(v + 1) % n];
            for (int k = 0; k < 8; ++k) {
                const double f = k / 8.0;
                CheckCovered({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f}, iCount, iRowRange, iRowSpans);
            }
            centroid.x += a.x / n;
            centroid.y += a.y / n;
        }
        CheckCovered(centroid, iCount, iRowRange, iRowSpans);
    }

private:
    RasterSetUp m_SetUp;
    int m_NbRows;
};

// Coordinates around the grid: a quarter of its extent beyond each side.
double ReadCoordinate(FuzzInput& ioInput, double iOrigin, double iPixelSize, int iCount)
{
    double extent = iPixelSize * iCount;
    if (!std::isfinite(extent) || !std::isfinite(iOrigin) || extent <= 0.0) return ioInput.Coordinate(-16.0, 16.0);
    return ioInput.Coordinate(iOrigin - 0.25 * extent, iOrigin + 1.25 * extent);
}

}  // namespace

int FuzzRaster(const uint8_t* iData, size_t iSize)
{
    FuzzInput input(iData, iSize);
    const RasterSetUp setUp = ReadSetUp(input);
    ORBPolyComparRaster raster(setUp.originX, setUp.originY, setUp.pixelSizeX, setUp.pixelSizeY,
                               setUp.nbPixelsX, setUp.nbPixelsY, setUp.tolerance);
    const RasterChecker checker(setUp);
    // POLYCOMPAR_FUZZ_TRACE=1 prints what an input decodes to.
    const bool trace = std::getenv("POLYCOMPAR_FUZZ_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "raster origin (%.17g, %.17g) pixel (%.17g, %.17g) count (%d, %d) tolerance %.17g\n",
                     setUp.originX, setUp.originY, setUp.pixelSizeX, setUp.pixelSizeY, setUp.nbPixelsX,
                     setUp.nbPixelsY, setUp.tolerance);

    int sentinel[2] = {-7, -7};
    for (int query = 0; query < kMaxQueries && !input.Empty(); ++query) {
        const int kind = input.Byte() % 3;
        const int nbVertices = kind == 2 ? 2 : 3;
        std::vector<Point> vertices(nbVertices);
        for (Point& p : vertices) {
            p.x = ReadCoordinate(input, setUp.originX, setUp.pixelSizeX, setUp.nbPixelsX);
            p.y = ReadCoordinate(input, setUp.originY, setUp.pixelSizeY, setUp.nbPixelsY);
        }
        float f[3][2];
        if (kind != 0) {
            // The float forms see the points rounded to single precision.
            for (int v = 0; v < nbVertices; ++v) {
                const float x = static_cast<float>(vertices[v].x);
                const float y = static_cast<float>(vertices[v].y);
                f[v][0] = x;
                f[v][1] = y;
                vertices[v] = {x, y};
            }
        }
        int rowRange[2] = {-5, -5};
        int* rowSpans = sentinel;
        int count = 0;
        if (kind == 0) {
            count = raster.GetPixelsImpactedByTriangle(ORBMathPoint2D(vertices[0].x, vertices[0].y),
                                                       ORBMathPoint2D(vertices[1].x, vertices[1].y),
                                                       ORBMathPoint2D(vertices[2].x, vertices[2].y), rowRange,
                                                       rowSpans);
        } else if (kind == 1) {
            count = raster.GetPixelsImpactedByTriangle(f[0], f[1], f[2], rowRange, rowSpans);
        } else {
            count = raster.GetPixelsImpactedBySegment(f[0], f[1], rowRange, rowSpans);
        }
        if (trace) {
            std::fprintf(stderr, "query %d:", kind);
            for (const Point& p : vertices) std::fprintf(stderr, " (%.17g, %.17g)", p.x, p.y);
            std::fprintf(stderr, " -> %d rows %d..%d\n", count, rowRange[0], rowRange[1]);
            for (int r = rowRange[0]; count > 0 && r <= rowRange[1]; ++r)
                std::fprintf(stderr, "  row %d: %d..%d\n", r, rowSpans[2 * r], rowSpans[2 * r + 1]);
        }
        checker.CheckAnswer(count, rowRange, rowSpans, sentinel);
        checker.CheckShape(vertices, count, rowRange, rowSpans);
    }
    return 0;
}

}  // namespace polycomparfuzz
