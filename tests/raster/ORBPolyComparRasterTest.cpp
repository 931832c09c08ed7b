#include "ORBPolyComparRaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct Pixel {
    int row, column;
    bool operator==(const Pixel&) const = default;
    bool operator<(const Pixel& o) const { return row != o.row ? row < o.row : column < o.column; }
};
void PrintTo(const Pixel& p, std::ostream* os) { *os << "(" << p.row << "," << p.column << ")"; }

// The pixels of an answer, read as a caller does: rows from the range, only
// when the result is positive.
std::vector<Pixel> Covered(int nbRows, const int* rowRange, const int* rowSpans)
{
    std::vector<Pixel> pixels;
    if (nbRows <= 0) return pixels;
    for (int r = rowRange[0]; r <= rowRange[1]; ++r)
        for (int c = rowSpans[2 * r]; c <= rowSpans[2 * r + 1]; ++c) pixels.push_back({r, c});
    return pixels;
}

struct Answer {
    int result;
    std::vector<Pixel> pixels;
};

Answer Triangle(ORBPolyComparRaster& raster, ORBMathPoint2D a, ORBMathPoint2D b, ORBMathPoint2D c)
{
    int range[2] = {-7, -7};
    int* spans = nullptr;
    const int n = raster.GetPixelsImpactedByTriangle(a, b, c, range, spans);
    return {n, Covered(n, range, spans)};
}

std::vector<Pixel> Block(int row0, int row1, int col0, int col1)
{
    std::vector<Pixel> pixels;
    for (int r = row0; r <= row1; ++r)
        for (int c = col0; c <= col1; ++c) pixels.push_back({r, c});
    return pixels;
}

// A 10 x 8 grid of unit pixels from (0, 0), with a tolerance of 0.01.
ORBPolyComparRaster UnitGrid() { return ORBPolyComparRaster(0.0, 0.0, 1.0, 1.0, 10, 8, 0.01); }

struct TriangleCase {
    std::string name;
    std::array<ORBMathPoint2D, 3> points;
    int result;
    std::vector<Pixel> pixels;
};
void PrintTo(const TriangleCase& c, std::ostream* os) { *os << c.name; }

class RasterTriangleTest : public testing::TestWithParam<TriangleCase> {};

TEST_P(RasterTriangleTest, CoversExpectedPixels)
{
    const TriangleCase& tc = GetParam();
    ORBPolyComparRaster raster = UnitGrid();
    // Every vertex order gives the same answer.
    std::array<int, 3> order = {0, 1, 2};
    do {
        const Answer answer =
            Triangle(raster, tc.points[order[0]], tc.points[order[1]], tc.points[order[2]]);
        EXPECT_EQ(answer.result, tc.result);
        EXPECT_EQ(answer.pixels, tc.pixels);
    } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RasterTriangleTest,
    testing::Values(
        TriangleCase{"WhollyLeft", {{{-3, 1}, {-0.5, 2}, {-1, 5}}}, 0, {}},
        TriangleCase{"WhollyRight", {{{10.02, 1}, {14, 2}, {11, 5}}}, 0, {}},
        // Within the tolerance (a fraction of a pixel) of the right border.
        TriangleCase{"VertexNearRightBorder", {{{10.005, 1.5}, {14, 1.5}, {14, 1.6}}}, 1, Block(1, 1, 9, 9)},
        TriangleCase{"WhollyBelow", {{{1, -0.5}, {3, -0.02}, {2, -3}}}, 0, {}},
        // Just below the origin but within the tolerance: still nothing.
        TriangleCase{"BelowWithinTolerance", {{{1, -0.005}, {3, -0.005}, {2, -0.009}}}, 0, {}},
        TriangleCase{"WhollyAbove", {{{1, 8}, {3, 9}, {2, 12}}}, 0, {}},
        TriangleCase{"CrossesWholeGrid", {{{-5, 2.2}, {15, 2.2}, {15, 2.8}}}, 1, Block(2, 2, 0, 9)},
        TriangleCase{"CoversTheGrid", {{{-20, -20}, {40, -20}, {-20, 40}}}, 8, Block(0, 7, 0, 9)},
        TriangleCase{"PointOnInnerCorner", {{{3, 4}, {3, 4}, {3, 4}}}, 2, Block(3, 4, 2, 3)},
        // Just above a row line and right of a column line, within the
        // tolerance: the pixels across both lines count too.
        TriangleCase{"PointNearInnerCorner", {{{3.004, 4.004}, {3.004, 4.004}, {3.004, 4.004}}}, 2, Block(3, 4, 2, 3)},
        TriangleCase{"EdgeOnRowLine",
                     {{{1.5, 2}, {4.5, 2}, {3, 3.5}}},
                     3,
                     {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}}},
        TriangleCase{"PointInsidePixel", {{{3.5, 4.5}, {3.5, 4.5}, {3.5, 4.5}}}, 1, Block(4, 4, 3, 3)},
        // Corner of the grid: only the one pixel inside.
        TriangleCase{"PointOnGridOrigin", {{{0, 0}, {0, 0}, {0, 0}}}, 1, Block(0, 0, 0, 0)},
        TriangleCase{"HorizontalInOneRow", {{{1.2, 5.5}, {6.7, 5.5}, {3.0, 5.5}}}, 1, Block(5, 5, 1, 6)},
        // Slanted edges: rows take the hull of their crossings and vertices.
        TriangleCase{"Slanted",
                     {{{0.5, 0.5}, {4.5, 0.5}, {0.5, 2.5}}},
                     3,
                     {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}}},
        // Partly above the top: rows clipped to the grid.
        TriangleCase{"ClippedAtTop", {{{2.5, 6.5}, {2.5, 20}, {2.6, 20}}}, 2, Block(6, 7, 2, 2)}),
    [](const testing::TestParamInfo<TriangleCase>& info) { return info.param.name; });

TEST(RasterTest, NoTouchLeavesSpansAndRangeAsPassed)
{
    ORBPolyComparRaster raster = UnitGrid();
    int sentinel[2] = {0, 0};
    int* spans = sentinel;
    // Lowest vertex at the top of the grid: rowRange is not written.
    int range[2] = {-7, -9};
    EXPECT_EQ(raster.GetPixelsImpactedByTriangle({1, 8}, {2, 9}, {3, 8}, range, spans), 0);
    EXPECT_EQ(range[0], -7);
    EXPECT_EQ(range[1], -9);
    EXPECT_EQ(spans, sentinel);
    // Scanned but empty rows: either untouched or (last + 1, last).
    EXPECT_EQ(raster.GetPixelsImpactedByTriangle({-3, 1}, {-1, 2}, {-2, 5.5}, range, spans), 0);
    EXPECT_EQ(range[0], 6);
    EXPECT_EQ(range[1], 5);
    EXPECT_EQ(spans, sentinel);
}

TEST(RasterTest, OnlyTheQueriedRowsAreRewritten)
{
    ORBPolyComparRaster raster = UnitGrid();
    int range[2];
    int* spans = nullptr;
    ASSERT_EQ(raster.GetPixelsImpactedByTriangle({1.5, 1.5}, {1.5, 1.5}, {1.5, 1.5}, range, spans), 1);
    // Untouched since set-up: (nbPixelsX + 1, -1).
    EXPECT_EQ(spans[0], 11);
    EXPECT_EQ(spans[1], -1);
    EXPECT_EQ(spans[4], 11);
    ASSERT_EQ(raster.GetPixelsImpactedByTriangle({4.5, 2.5}, {4.5, 2.5}, {4.5, 2.5}, range, spans), 1);
    EXPECT_EQ(spans[2], 1);  // row 1 keeps the previous answer
    EXPECT_EQ(spans[3], 1);
    EXPECT_EQ(spans[4], 4);
    EXPECT_EQ(spans[5], 4);
}

TEST(RasterTest, SpecsAndSingleRowGrid)
{
    ORBPolyComparRaster raster(1.5, -2.0, 0.25, 0.5, 7, 0, 1e-3);
    double ox, oy, sx, sy, tol;
    int nx, ny;
    raster.GetRasterSpecs(ox, oy, sx, sy, nx, ny, tol);
    EXPECT_EQ(ox, 1.5);
    EXPECT_EQ(oy, -2.0);
    EXPECT_EQ(sx, 0.25);
    EXPECT_EQ(sy, 0.5);
    EXPECT_EQ(nx, 7);
    EXPECT_EQ(ny, 1);
    EXPECT_EQ(tol, 1e-3);
    const Answer answer = Triangle(raster, {1.6, -1.9}, {1.9, -1.9}, {1.9, -1.8});
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.pixels, Block(0, 0, 0, 1));
}

TEST(RasterTest, PixelSizeAtEpsilonMapsEverythingToIndexZero)
{
    // 1e-12 is the default tolerance's epsilon: not above it, so no inverse.
    ORBPolyComparRaster raster(0.0, 0.0, 1e-12, 1e-12, 5, 5, 0.01);
    const Answer answer = Triangle(raster, {3, 3}, {40, 3}, {3, 70});
    EXPECT_EQ(answer.result, 1);
    EXPECT_EQ(answer.pixels, Block(0, 0, 0, 0));
    EXPECT_EQ(Triangle(raster, {-1, 3}, {-2, 3}, {-1, 70}).result, 0);
}

TEST(RasterTest, ReInitAndCopiesOwnTheirTables)
{
    ORBPolyComparRaster raster = UnitGrid();
    ORBPolyComparRaster copy;
    copy = raster;
    ORBPolyComparRaster constructed(raster);
    int range[2];
    int* spansOriginal = nullptr;
    int* spansCopy = nullptr;
    ASSERT_EQ(raster.GetPixelsImpactedByTriangle({1.5, 1.5}, {1.5, 1.5}, {1.5, 1.5}, range, spansOriginal), 1);
    ASSERT_EQ(copy.GetPixelsImpactedByTriangle({5.5, 1.5}, {5.5, 1.5}, {5.5, 1.5}, range, spansCopy), 1);
    EXPECT_NE(spansOriginal, spansCopy);
    EXPECT_EQ(spansOriginal[2], 1);
    EXPECT_EQ(spansCopy[2], 5);
    EXPECT_EQ(Triangle(constructed, {7.5, 7.5}, {7.5, 7.5}, {7.5, 7.5}).pixels, Block(7, 7, 7, 7));

    copy = copy;  // self-assignment keeps the table
    EXPECT_EQ(Triangle(copy, {2.5, 2.5}, {2.5, 2.5}, {2.5, 2.5}).pixels, Block(2, 2, 2, 2));

    raster.Init(10.0, 10.0, 2.0, 2.0, 3, 2, 0.0);
    EXPECT_EQ(Triangle(raster, {11, 11}, {15, 11}, {11, 13.5}).pixels,
              (std::vector<Pixel>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));
}

TEST(RasterTest, SegmentsAndFloatTriangles)
{
    ORBPolyComparRaster raster = UnitGrid();
    int range[2];
    int* spans = nullptr;
    const float left[2] = {1.25f, 5.5f}, right[2] = {6.75f, 5.5f};
    ASSERT_EQ(raster.GetPixelsImpactedBySegment(right, left, range, spans), 1);
    EXPECT_EQ(Covered(1, range, spans), Block(5, 5, 1, 6));

    const float low[2] = {0.5f, 0.5f}, high[2] = {2.5f, 3.5f};
    for (const auto& [p, q] : {std::pair{low, high}, std::pair{high, low}}) {
        const int n = raster.GetPixelsImpactedBySegment(p, q, range, spans);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(Covered(n, range, spans),
                  (std::vector<Pixel>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}));
    }

    // Single-precision input is widened as it is, not rounded again.
    const float a[2] = {0.1f, 0.3f}, b[2] = {7.7f, 1.9f}, c[2] = {3.3f, 6.2f};
    const int nf = raster.GetPixelsImpactedByTriangle(a, b, c, range, spans);
    const std::vector<Pixel> fromFloats = Covered(nf, range, spans);
    EXPECT_EQ(Triangle(raster, {a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}).pixels, fromFloats);
}

TEST(RasterTest, CoordinatesFarOutsideAreClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    ORBPolyComparRaster raster = UnitGrid();
    // One vertex inside, the others beyond any int: the spans run to the
    // last column and the last row.
    EXPECT_EQ(Triangle(raster, {2.5, 2.5}, {1e300, 2.5}, {2.5, 1e300}).pixels, Block(2, 7, 2, 9));
    // Above row 2 this sliver lies wholly right of the grid.
    EXPECT_EQ(Triangle(raster, {2.5, 2.5}, {1e300, 2.5}, {1e300, 3.5}).pixels, Block(2, 2, 2, 9));
    EXPECT_EQ(Triangle(raster, {2.5, 2.5}, {inf, 2.5}, {2.5, 2.6}).pixels, Block(2, 2, 2, 9));
    EXPECT_EQ(Triangle(raster, {2.5, -1e300}, {2.5, 1e300}, {-1e300, 2.5}).pixels, Block(0, 7, 0, 2));
    EXPECT_EQ(Triangle(raster, {1e300, 1e300}, {2e300, 1e300}, {1e300, 3e300}).result, 0);

    // A tolerance of a hundredth of a world unit over pixels of 2e-12: the
    // origin's tolerance band spans billions of pixels below index 0.
    ORBPolyComparRaster fine(0.0, 0.0, 2e-12, 2e-12, 4, 4, 0.01);
    const Answer answer = Triangle(fine, {-0.005, -0.005}, {1.0, -0.005}, {-0.005, 1.0});
    EXPECT_EQ(answer.result, 4);
    EXPECT_EQ(answer.pixels, Block(0, 3, 0, 3));
}

// --- Brute-force check: conservative on random triangles and segments ---

using Point = std::array<double, 2>;

// Closed square of pixel (row, column) against the closed triangle, by
// separating axes: the two grid axes and the three edge normals.
bool SquareMeetsTriangle(double x0, double y0, double x1, double y1, const std::array<Point, 3>& t)
{
    const auto separated = [&](double nx, double ny) {
        double tmin = std::numeric_limits<double>::infinity(), tmax = -tmin;
        for (const Point& p : t) {
            const double d = nx * p[0] + ny * p[1];
            tmin = std::min(tmin, d);
            tmax = std::max(tmax, d);
        }
        double smin = std::numeric_limits<double>::infinity(), smax = -smin;
        for (const Point& q : std::array<Point, 4>{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}}) {
            const double d = nx * q[0] + ny * q[1];
            smin = std::min(smin, d);
            smax = std::max(smax, d);
        }
        return tmax < smin || smax < tmin;
    };
    if (separated(1, 0) || separated(0, 1)) return false;
    for (int e = 0; e < 3; ++e) {
        const Point& p = t[e];
        const Point& q = t[(e + 1) % 3];
        const double nx = -(q[1] - p[1]), ny = q[0] - p[0];
        if ((nx != 0 || ny != 0) && separated(nx, ny)) return false;
    }
    return true;
}

struct Grid {
    double ox, oy, sx, sy;
    int nx, ny;
    double tolerance;
};
void PrintTo(const Grid& g, std::ostream* os)
{
    *os << g.nx << "x" << g.ny << " pixels " << g.sx << "x" << g.sy << " tolerance " << g.tolerance;
}

class RasterBruteForceTest : public testing::TestWithParam<Grid> {
protected:
    // Every pixel that meets the shape is answered; every answered pixel,
    // grown by the tolerance and a rounding margin, meets it.
    void Check(const std::array<Point, 3>& t, int n, const int* range, const int* spans)
    {
        const Grid& g = GetParam();
        const std::vector<Pixel> answered = Covered(n, range, spans);
        const double growX = (g.tolerance + 1e-9) * g.sx, growY = (g.tolerance + 1e-9) * g.sy;
        for (int r = 0; r < g.ny; ++r) {
            for (int c = 0; c < g.nx; ++c) {
                const double x0 = g.ox + c * g.sx, y0 = g.oy + r * g.sy;
                const bool isAnswered = std::binary_search(answered.begin(), answered.end(), Pixel{r, c});
                if (SquareMeetsTriangle(x0, y0, x0 + g.sx, y0 + g.sy, t)) {
                    ASSERT_TRUE(isAnswered) << "missed pixel row " << r << " column " << c;
                } else if (isAnswered) {
                    ASSERT_TRUE(SquareMeetsTriangle(x0 - growX, y0 - growY, x0 + g.sx + growX,
                                                    y0 + g.sy + growY, t))
                        << "far pixel row " << r << " column " << c;
                }
            }
        }
        ASSERT_TRUE(n == 0 || (range[0] >= 0 && range[1] < g.ny && range[0] <= range[1]));
    }
};

TEST_P(RasterBruteForceTest, RandomTrianglesAreCoveredConservatively)
{
    const Grid& g = GetParam();
    ORBPolyComparRaster raster(g.ox, g.oy, g.sx, g.sy, g.nx, g.ny, g.tolerance);
    std::mt19937 rng(1234);
    // Points over the grid and a margin round it; some triangles are tiny.
    std::uniform_real_distribution<double> ux(g.ox - 0.3 * g.nx * g.sx, g.ox + 1.3 * g.nx * g.sx);
    std::uniform_real_distribution<double> uy(g.oy - 0.3 * g.ny * g.sy, g.oy + 1.3 * g.ny * g.sy);
    std::uniform_real_distribution<double> small(-0.7, 0.7);
    for (int k = 0; k < 4000; ++k) {
        std::array<Point, 3> t;
        t[0] = {ux(rng), uy(rng)};
        const double scale = k % 4 == 0 ? std::min(g.sx, g.sy) : g.nx * g.sx;
        for (int v = 1; v < 3; ++v) t[v] = {t[0][0] + scale * small(rng), t[0][1] + scale * small(rng)};
        if (k % 7 == 0) t[2][1] = t[1][1];  // a horizontal edge
        int range[2];
        int* spans = nullptr;
        const int n = raster.GetPixelsImpactedByTriangle({t[0][0], t[0][1]}, {t[1][0], t[1][1]},
                                                         {t[2][0], t[2][1]}, range, spans);
        Check(t, n, range, spans);
        if (HasFatalFailure()) return;
    }
}

TEST_P(RasterBruteForceTest, RandomSegmentsAreCoveredConservatively)
{
    const Grid& g = GetParam();
    ORBPolyComparRaster raster(g.ox, g.oy, g.sx, g.sy, g.nx, g.ny, g.tolerance);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> ux(float(g.ox - 0.3 * g.nx * g.sx), float(g.ox + 1.3 * g.nx * g.sx));
    std::uniform_real_distribution<float> uy(float(g.oy - 0.3 * g.ny * g.sy), float(g.oy + 1.3 * g.ny * g.sy));
    for (int k = 0; k < 4000; ++k) {
        const float p[2] = {ux(rng), uy(rng)};
        const float q[2] = {ux(rng), k % 5 == 0 ? p[1] : uy(rng)};
        int range[2];
        int* spans = nullptr;
        const int n = raster.GetPixelsImpactedBySegment(p, q, range, spans);
        Check({{{p[0], p[1]}, {q[0], q[1]}, {p[0], p[1]}}}, n, range, spans);
        if (HasFatalFailure()) return;
    }
}

// Vertices on the half-pixel lattice: corners, borders and edges that run
// along grid lines, where closed squares only just touch.
TEST_P(RasterBruteForceTest, LatticeTrianglesTouchingBordersAreCovered)
{
    const Grid& g = GetParam();
    ORBPolyComparRaster raster(g.ox, g.oy, g.sx, g.sy, g.nx, g.ny, g.tolerance);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> kx(-3, 2 * g.nx + 3), ky(-3, 2 * g.ny + 3), near(-3, 3);
    for (int k = 0; k < 4000; ++k) {
        std::array<Point, 3> t;
        const int x0 = kx(rng), y0 = ky(rng);
        for (Point& p : t) {
            const int ix = k % 2 ? x0 + near(rng) : kx(rng), iy = k % 2 ? y0 + near(rng) : ky(rng);
            p = {g.ox + ix * 0.5 * g.sx, g.oy + iy * 0.5 * g.sy};
        }
        int range[2];
        int* spans = nullptr;
        const int n = raster.GetPixelsImpactedByTriangle({t[0][0], t[0][1]}, {t[1][0], t[1][1]},
                                                         {t[2][0], t[2][1]}, range, spans);
        // Pixels are half-open: a shape whose lowest point is on the top
        // border (or above) lies beyond the last row and touches nothing.
        const double lowest = std::min({t[0][1], t[1][1], t[2][1]});
        if ((lowest - g.oy) / g.sy >= g.ny - 1e-9) {
            EXPECT_EQ(n, 0);
            continue;
        }
        Check(t, n, range, spans);
        if (HasFatalFailure()) return;
    }
}

// The clear spans are exact: a point at either end of a pixel's span is
// answered by that pixel alone, and the next float beyond, inside the grid,
// is not.
TEST_P(RasterBruteForceTest, ClearSpansEndWhereAPointStopsBeingOnePixel)
{
    const Grid& g = GetParam();
    ORBPolyComparRaster raster(g.ox, g.oy, g.sx, g.sy, g.nx, g.ny, g.tolerance);
    std::vector<float> lowest[2], highest[2];
    for (int axis = 0; axis < 2; ++axis) {
        raster.GetClearSpans(axis, lowest[axis], highest[axis]);
        ASSERT_EQ(lowest[axis].size(), static_cast<size_t>(axis == 0 ? g.nx : g.ny));
    }
    const auto alone = [&](float x, float y, int column, int row) {
        const float p[2] = {x, y};
        int range[2];
        int* spans = nullptr;
        const int n = raster.GetPixelsImpactedByTriangle(p, p, p, range, spans);
        return Covered(n, range, spans) == std::vector<Pixel>{{row, column}};
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 2; ++axis) {
        // The other coordinate in the middle of the other axis' first pixel.
        const int other = 1 - axis;
        ASSERT_LE(lowest[other][0], highest[other][0]);
        const float middle = std::midpoint(lowest[other][0], highest[other][0]);
        for (size_t pixel = 0; pixel < lowest[axis].size(); ++pixel) {
            const float low = lowest[axis][pixel], high = highest[axis][pixel];
            ASSERT_LE(low, high) << "pixel " << pixel;
            const int index = static_cast<int>(pixel);
            for (const float end : {low, high, std::midpoint(low, high)}) {
                const float x = axis == 0 ? end : middle, y = axis == 0 ? middle : end;
                EXPECT_TRUE(alone(x, y, axis == 0 ? index : 0, axis == 0 ? 0 : index)) << "pixel " << pixel;
            }
            // Beyond the grid's outer borders the neighbour is cut off, and
            // a point there is still answered by the border pixel alone.
            std::vector<float> beyond;
            if (pixel > 0) beyond.push_back(std::nextafter(low, -inf));
            if (pixel + 1 < lowest[axis].size()) beyond.push_back(std::nextafter(high, inf));
            for (const float end : beyond) {
                const float x = axis == 0 ? end : middle, y = axis == 0 ? middle : end;
                EXPECT_FALSE(alone(x, y, axis == 0 ? index : 0, axis == 0 ? 0 : index)) << "pixel " << pixel;
            }
        }
    }
}

// Small triangles with vertices in pixels, on their borders and within a few
// tolerances of them: where a triangle's box lies in the clear spans of one
// column and one row, the walk answers that pixel alone.
TEST_P(RasterBruteForceTest, BoxInOnePixelsClearSpansIsTheWholeAnswer)
{
    const Grid& g = GetParam();
    ORBPolyComparRaster raster(g.ox, g.oy, g.sx, g.sy, g.nx, g.ny, g.tolerance);
    std::vector<float> lowest[2], highest[2];
    for (int axis = 0; axis < 2; ++axis) raster.GetClearSpans(axis, lowest[axis], highest[axis]);
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> ix(-1, g.nx), iy(-1, g.ny), kind(0, 3);
    std::uniform_real_distribution<double> inside(0.0, 1.0), nearBorder(-3.0, 3.0);
    // A fraction of a pixel: anywhere, or a few tolerances from either border.
    const auto fraction = [&] {
        switch (kind(rng)) {
            case 0: return nearBorder(rng) * g.tolerance;
            case 1: return 1.0 + nearBorder(rng) * g.tolerance;
            default: return inside(rng);
        }
    };
    // The pixel whose clear span holds [low, high] on one axis, or -1.
    const auto holding = [&](int axis, float low, float high) {
        for (size_t pixel = 0; pixel < lowest[axis].size(); ++pixel)
            if (low >= lowest[axis][pixel] && high <= highest[axis][pixel]) return static_cast<int>(pixel);
        return -1;
    };
    int held = 0, refused = 0;
    for (int k = 0; k < 20000; ++k) {
        const int column = ix(rng), row = iy(rng);
        float p[3][2];
        for (auto& v : p) {
            v[0] = static_cast<float>(g.ox + (column + fraction()) * g.sx);
            v[1] = static_cast<float>(g.oy + (row + fraction()) * g.sy);
        }
        const int heldColumn = holding(0, std::min({p[0][0], p[1][0], p[2][0]}), std::max({p[0][0], p[1][0], p[2][0]}));
        const int heldRow = holding(1, std::min({p[0][1], p[1][1], p[2][1]}), std::max({p[0][1], p[1][1], p[2][1]}));
        if (heldColumn < 0 || heldRow < 0) {
            ++refused;
            continue;
        }
        ++held;
        int range[2];
        int* spans = nullptr;
        const int n = raster.GetPixelsImpactedByTriangle(p[0], p[1], p[2], range, spans);
        ASSERT_EQ(Covered(n, range, spans), (std::vector<Pixel>{{heldRow, heldColumn}})) << "triangle " << k;
    }
    EXPECT_GT(held, 200);
    EXPECT_GT(refused, 200);
}

INSTANTIATE_TEST_SUITE_P(Grids, RasterBruteForceTest,
                         testing::Values(Grid{0.0, 0.0, 1.0, 1.0, 10, 8, 1e-6},
                                         Grid{-1.3, 0.7, 0.37, 0.29, 17, 23, 1e-9},
                                         Grid{100.0, -50.0, 0.01, 0.05, 40, 9, 0.05},
                                         Grid{0.0, 0.0, 1.0, 1.0, 1, 1, 1e-6}));

}  // namespace
