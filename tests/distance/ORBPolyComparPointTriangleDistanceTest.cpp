// The point-to-triangle kernel, the update rules and the sign of distances.
#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparPointTriangleDistance.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace K = PolyComparPointTriangle;
using Vec = ORBPolyComparVec3<double>;

struct KernelResult {
    double q;
    Vec v;
};

KernelResult Kernel(const ORBMathPoint (&t)[3], const ORBMathPoint& p)
{
    KernelResult r;
    K::SquaredDistance(K::MakeTriangleRecord(t), Vec(p), r.q, r.v);
    return r;
}

const ORBMathPoint kRight[3] = {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)};

struct RegionCase {
    const char* region;
    ORBMathPoint triangle[3];
    ORBMathPoint point;
    ORBMathPoint nearest;
};

class KernelRegions : public testing::TestWithParam<RegionCase> {};

TEST_P(KernelRegions, GivesTheNearestPointAndItsSquaredDistance)
{
    const RegionCase& c = GetParam();
    const KernelResult r = Kernel(c.triangle, c.point);
    const Vec expected(c.nearest.x - c.point.x, c.nearest.y - c.point.y, c.nearest.z - c.point.z);
    EXPECT_NEAR(r.v.x, expected.x, 1e-15);
    EXPECT_NEAR(r.v.y, expected.y, 1e-15);
    EXPECT_NEAR(r.v.z, expected.z, 1e-15);
    EXPECT_NEAR(r.q, expected.SquareNorm(), 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KernelRegions,
    testing::Values(
        RegionCase{"0 inside",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(0.25, 0.25, 2),
                   ORBMathPoint(0.25, 0.25, 0)},
        RegionCase{"1 beyond p1-p2",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(2, 2, 0),
                   ORBMathPoint(0.5, 0.5, 0)},
        RegionCase{"1 clamped at p2",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(0.2, 3, 1),
                   ORBMathPoint(0, 1, 0)},
        RegionCase{
            "2 at p2", {kRight[0], kRight[1], kRight[2]}, ORBMathPoint(-1, 2, 0), ORBMathPoint(0, 1, 0)},
        RegionCase{"2 at p2, off the plane",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(-0.1, 1.5, 0.3),
                   ORBMathPoint(0, 1, 0)},
        RegionCase{"3 on p0-p2",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(-1, 0.5, 0),
                   ORBMathPoint(0, 0.5, 0)},
        RegionCase{
            "4 at p0", {kRight[0], kRight[1], kRight[2]}, ORBMathPoint(-1, -1, 0), ORBMathPoint(0, 0, 0)},
        RegionCase{"4 obtuse, d < 0",
                   {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(-1, 1, 0)},
                   ORBMathPoint(0.5, -1, 0),
                   ORBMathPoint(0.5, 0, 0)},
        RegionCase{"5 on p0-p1",
                   {kRight[0], kRight[1], kRight[2]},
                   ORBMathPoint(0.5, -1, 0),
                   ORBMathPoint(0.5, 0, 0)},
        RegionCase{
            "6 at p1", {kRight[0], kRight[1], kRight[2]}, ORBMathPoint(2, -1, 0), ORBMathPoint(1, 0, 0)},
        RegionCase{"6 obtuse at p1, on p1-p2",
                   {ORBMathPoint(0, 0, 0), ORBMathPoint(2, 0, 0), ORBMathPoint(3, 1, 0)},
                   ORBMathPoint(3, -0.5, 0),
                   ORBMathPoint(2.25, 0.25, 0)}));

// Every region of every shape against an independent method.
TEST(Kernel, AgreesWithTheEdgeAndPlaneMethodAroundManyTriangles)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    const std::vector<std::array<ORBMathPoint, 3>> triangles = {
        {kRight[0], kRight[1], kRight[2]},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(-1, 1, 0)},  // obtuse at p0
        {ORBMathPoint(0, 0, 0), ORBMathPoint(2, 0, 0), ORBMathPoint(3, 1, 0)},   // obtuse at p1
        {ORBMathPoint(0.1, 0.2, 0.3), ORBMathPoint(1.4, -0.2, 0.9), ORBMathPoint(-0.3, 0.8, -1.1)},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0.5, 1e-4, 0)},  // sliver
    };
    for (const auto& t : triangles) {
        const K::TriangleRecord record = K::MakeTriangleRecord(t.data());
        for (int i = 0; i < 2000; ++i) {
            const ORBMathPoint p(u(rng), u(rng), u(rng));
            double q;
            Vec v;
            K::SquaredDistance(record, Vec(p), q, v);
            const double brute = PolyComparTest::BruteSquaredDistanceToTriangle(p, t[0], t[1], t[2]);
            ASSERT_NEAR(q, brute, 1e-12 * (1 + brute)) << p.x << " " << p.y << " " << p.z;
            EXPECT_DOUBLE_EQ(q, v.SquareNorm());
        }
    }
}

// The four-at-a-time kernel gives the scalar kernel's bits in every region,
// on degenerate triangles (NaN) and at non-finite points, whatever the
// number of points (the last group of four is padded).
TEST(Kernel, VectorsGiveTheScalarBits)
{
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    const std::vector<std::array<ORBMathPoint, 3>> triangles = {
        {kRight[0], kRight[1], kRight[2]},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(-1, 1, 0)},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(2, 0, 0), ORBMathPoint(3, 1, 0)},
        {ORBMathPoint(0.1, 0.2, 0.3), ORBMathPoint(1.4, -0.2, 0.9), ORBMathPoint(-0.3, 0.8, -1.1)},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0.5, 1e-4, 0)},
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1), ORBMathPoint(2, 2, 2)},  // a segment
        {ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1)},  // a point
        // Nearly a segment, whose a * c - b * b rounds below zero.
        {ORBMathPoint(-0.009129825816118098, -0.10101787042252375, 0.3031859454455259),
         ORBMathPoint(-1.4716728493665132, 1.288717077326407, 1.358284421351982),
         ORBMathPoint(-1.237227458116221, 1.0659428079115723, 1.189152319931136)},
    };
    std::vector<double> x, y, z;
    for (int i = 0; i < 3001; ++i) {
        x.push_back(u(rng));
        y.push_back(u(rng));
        z.push_back(u(rng));
    }
    // On the vertices and edges' lines, and not finite.
    for (const ORBMathPoint& p :
         {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0.5, 0.5, 0), ORBMathPoint(inf, 0, 0),
          ORBMathPoint(0, -inf, 1), ORBMathPoint(std::nan(""), 0, 0)}) {
        x.push_back(p.x);
        y.push_back(p.y);
        z.push_back(p.z);
    }
    std::vector<std::uint32_t> kept(x.size());
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<std::uint32_t>(kept.size() - 1 - i);
    const K::PointCoordinates points{x.data(), y.data(), z.data()};
    const auto same = [](double a, double b) {
        return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, 8) == 0;
    };
    // One point against several triangles at once, read from their frames
    // in any order, lanes padded too: the bits of the whole records.
    std::vector<K::TriangleRecord> records;
    std::vector<K::TriangleFrame> frames;
    for (const auto& t : triangles) {
        records.push_back(K::MakeTriangleRecord(t.data()));
        frames.push_back(K::MakeTriangleFrame(t.data()));
    }
    for (std::size_t i = 0; i < x.size(); i += 7) {
        const Vec point(x[i], y[i], z[i]);
        for (const std::size_t count : {std::size_t(1), std::size_t(3), frames.size()}) {
            std::uint32_t places[8];
            for (std::size_t k = 0; k < count; ++k)
                places[k] = static_cast<std::uint32_t>(frames.size() - 1 - k);
            double scalarQ[8], vectorQ[8];
            Vec scalarV[8], vectorV[8];
            K::SquaredDistancesToFramesScalar(frames.data(), places, count, point, scalarQ, scalarV);
            ASSERT_TRUE(
                K::SquaredDistancesToFramesVectors(frames.data(), places, count, point, vectorQ, vectorV));
            for (std::size_t k = 0; k < count; ++k) {
                double q;
                Vec v;
                K::SquaredDistance(records[places[k]], point, q, v);
                ASSERT_TRUE(same(q, scalarQ[k])) << i << " " << k;
                ASSERT_TRUE(same(scalarQ[k], vectorQ[k])) << i << " " << k;
                if (std::isnan(scalarQ[k])) continue;
                ASSERT_TRUE(same(v.x, scalarV[k].x) && same(v.y, scalarV[k].y) && same(v.z, scalarV[k].z))
                    << i << " " << k;
                ASSERT_TRUE(same(scalarV[k].x, vectorV[k].x) && same(scalarV[k].y, vectorV[k].y) &&
                            same(scalarV[k].z, vectorV[k].z))
                    << i << " " << k;
            }
        }
    }
    for (const auto& t : triangles) {
        const K::TriangleRecord record = K::MakeTriangleRecord(t.data());
        for (const std::size_t count : {std::size_t(1), std::size_t(6), kept.size()}) {
            std::vector<double> scalarQ(count), vectorQ(count, -1);
            std::vector<Vec> scalarV(count), vectorV(count, Vec(-1, -1, -1));
            K::SquaredDistancesScalar(record, points, kept.data(), count, scalarQ.data(), scalarV.data());
            K::SquaredDistancesVectors(record, points, kept.data(), count, vectorQ.data(), vectorV.data());
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_TRUE(same(scalarQ[k], vectorQ[k])) << k << ": " << scalarQ[k] << " " << vectorQ[k];
                if (std::isnan(scalarQ[k])) continue;  // NaN replaces nothing: its offset is never read
                ASSERT_TRUE(same(scalarV[k].x, vectorV[k].x) && same(scalarV[k].y, vectorV[k].y) &&
                            same(scalarV[k].z, vectorV[k].z))
                    << k;
            }
        }
    }
}

TEST(Kernel, DegenerateTrianglesGiveAnEdgePointOrNothing)
{
    // Three points on a line, exactly: s = t = 0 lands in the inside
    // region, 0 / 0 gives NaN. Rounded onto a line: whatever region the
    // rounding picks gives a point of the segment, or NaN.
    const ORBMathPoint exact[3] = {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(2, 0, 0)};
    const ORBMathPoint a(0.1, 0.7, 0.3), dir(0.3, -0.2, 0.9);
    const ORBMathPoint rounded[3] = {a, ORBMathPoint(a.x + 0.3 * dir.x, a.y + 0.3 * dir.y, a.z + 0.3 * dir.z),
                                     ORBMathPoint(a.x + 0.7 * dir.x, a.y + 0.7 * dir.y, a.z + 0.7 * dir.z)};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 3);
    int numbers = 0;
    for (int i = 0; i < 500; ++i) {
        const ORBMathPoint p(u(rng), u(rng), u(rng));
        EXPECT_TRUE(std::isnan(Kernel(exact, p).q));
        const KernelResult r = Kernel(rounded, p);
        if (std::isnan(r.q)) continue;
        ++numbers;
        const ORBMathPoint nearest(p.x + r.v.x, p.y + r.v.y, p.z + r.v.z);
        EXPECT_LT(PolyComparTest::BruteSquaredDistanceToTriangle(nearest, rounded[0], rounded[0], rounded[2]),
                  1e-20);
        EXPECT_GE(r.q, PolyComparTest::BruteSquaredDistanceToTriangle(p, rounded[0], rounded[0], rounded[2]) -
                           1e-12);
    }
    EXPECT_GT(numbers, 0);

    // A triangle shrunk to a point.
    const ORBMathPoint point[3] = {ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1)};
    const KernelResult r = Kernel(point, ORBMathPoint(3, 1, 1));
    EXPECT_TRUE(std::isnan(r.q));
    double distances[1] = {DBL_MAX};
    std::size_t closest[1] = {7};
    double second[1] = {DBL_MAX};
    std::size_t secondTriangles[1] = {7};
    const Vec points[1] = {Vec(3, 1, 1)};
    K::PointRecords records;
    records.points = points;
    records.distances = distances;
    records.closestTriangles = closest;
    records.secondDistances = second;
    records.secondTriangles = secondTriangles;
    K::TestPoint<K::SignedVariant>(K::MakeTriangleRecord(point), 9, records, 0);
    EXPECT_EQ(distances[0], DBL_MAX);
    EXPECT_EQ(closest[0], 7u);
    EXPECT_EQ(second[0], DBL_MAX);
}

// ---------------------------------------------------------------------------
// Update rules: a sequence of candidates (triangle, q) for one point.

struct Candidate {
    std::size_t triangle;
    double q;
};

struct PointState {
    double distance;
    std::size_t closest;
    double second;
    std::size_t secondTriangle;
    double offsetX;  // offsets carry the candidate's q in x, to see which one stuck
    bool operator==(const PointState&) const = default;
};

// f(records) on the one point's records of s; the offset's x comes back in
// s.offsetX.
template <class F>
PointState WithRecords(PointState s, const F& f)
{
    const Vec point(0, 0, 0);
    Vec offset(s.offsetX, 0, 0);
    K::PointRecords r;
    r.points = &point;
    r.distances = &s.distance;
    r.closestTriangles = &s.closest;
    r.secondDistances = &s.second;
    r.secondTriangles = &s.secondTriangle;
    r.offsets = &offset;
    f(r);
    s.offsetX = offset.x;
    return s;
}

template <class Variant>
PointState Apply(PointState s, const std::vector<Candidate>& candidates)
{
    return WithRecords(s, [&](K::PointRecords& r) {
        for (const Candidate& c : candidates) K::UpdatePoint<Variant>(r, 0, c.triangle, c.q, Vec(c.q, 0, 0));
    });
}

TEST(UpdateRules, StrictComparisonsKeepTheFirstOfEqualCandidates)
{
    const PointState fresh{DBL_MAX, 0, DBL_MAX, 0, -1};
    const std::vector<Candidate> sequence = {{4, 9.0}, {2, 4.0}, {6, 4.0}, {1, 6.0}, {3, 5.0}, {8, 16.0}};

    // Plain: the closest only; the tie (6 at 4) loses to 2.
    EXPECT_EQ(Apply<K::PlainVariant>(fresh, sequence), (PointState{4.0, 2, DBL_MAX, 0, -1}));
    // Closest points: the offset of the triangle that became closest.
    EXPECT_EQ(Apply<K::ClosestPointsVariant>(fresh, sequence), (PointState{4.0, 2, DBL_MAX, 0, 4.0}));
    // Signed: 2 pushes 4 (at 9) to second, the tie 6 takes the second, and
    // later candidates beat neither.
    EXPECT_EQ(Apply<K::SignedVariant>(fresh, sequence), (PointState{4.0, 2, 4.0, 6, -1}));
    EXPECT_EQ(Apply<K::SignedClosestPointsVariant>(fresh, sequence), (PointState{4.0, 2, 4.0, 6, 4.0}));

    // Without the tie, the best of the rest becomes second.
    EXPECT_EQ(Apply<K::SignedVariant>(fresh, {{4, 9.0}, {2, 4.0}, {1, 6.0}, {3, 5.0}}),
              (PointState{4.0, 2, 5.0, 3, -1}));
    // A new closest hands its predecessor over as second, even when the
    // recorded second was better (left from an earlier run).
    EXPECT_EQ(Apply<K::SignedVariant>(PointState{9.0, 5, 1.0, 7, -1}, {{2, 4.0}}),
              (PointState{4.0, 2, 9.0, 5, -1}));
    // Equal to the stored distance: nothing moves in the plain variants.
    EXPECT_EQ(Apply<K::ClosestPointsVariant>(PointState{4.0, 5, DBL_MAX, 0, -1}, {{2, 4.0}}),
              (PointState{4.0, 5, DBL_MAX, 0, -1}));
}

// Candidates met in any order, some twice, each with its place in the
// sequence, leave the records UpdatePoint leaves when they are met once each
// in sequence: ties decided by place, NaN candidates, and records left from
// an earlier run whose second is better than their closest.
template <class Variant>
PointState ApplyInAnyOrder(PointState s, const std::vector<Candidate>& candidates,
                           const std::vector<std::size_t>& visitOrder)
{
    return WithRecords(s, [&](K::PointRecords& r) {
        std::uint32_t closestOrder = 0, secondOrder = 0;
        for (const std::size_t k : visitOrder) {
            const Candidate& c = candidates[k];
            K::UpdatePointInAnyOrder<Variant>(r, 0, c.triangle, c.q, Vec(c.q, 0, 0),
                                              static_cast<std::uint32_t>(k + 1), closestOrder, secondOrder);
        }
    });
}

template <class Variant>
void ExpectAnyOrderMatchesSequence(std::mt19937_64& rng)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Few values, so that most sequences hold ties.
    const std::vector<double> values = {1.0, 2.0, 2.0, 3.0, 4.0, DBL_MAX, inf, nan};
    const auto pick = [&] { return values[rng() % values.size()]; };
    const auto bits = [](const PointState& s) {
        std::array<unsigned char, sizeof(double) * 3 + sizeof(std::size_t) * 2> b{};
        std::memcpy(b.data(), &s.distance, sizeof(double));
        std::memcpy(b.data() + 8, &s.second, sizeof(double));
        std::memcpy(b.data() + 16, &s.offsetX, sizeof(double));
        std::memcpy(b.data() + 24, &s.closest, sizeof(std::size_t));
        std::memcpy(b.data() + 32, &s.secondTriangle, sizeof(std::size_t));
        return b;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        PointState start{rng() % 2 ? DBL_MAX : pick(), 100, pick(), 101, -1};
        std::vector<Candidate> candidates(1 + rng() % 10);
        for (std::size_t k = 0; k < candidates.size(); ++k) candidates[k] = {k, pick()};
        std::vector<std::size_t> visitOrder(candidates.size());
        for (std::size_t k = 0; k < visitOrder.size(); ++k) visitOrder[k] = k;
        // Some candidates met twice.
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (rng() % 3 == 0) visitOrder.push_back(k);
        std::shuffle(visitOrder.begin(), visitOrder.end(), rng);
        ASSERT_EQ(bits(ApplyInAnyOrder<Variant>(start, candidates, visitOrder)),
                  bits(Apply<Variant>(start, candidates)))
            << "trial " << trial;
    }
}

TEST(UpdateRules, AnyOrderWithPlacesGivesTheSequenceRecords)
{
    std::mt19937_64 rng(13);
    ExpectAnyOrderMatchesSequence<K::PlainVariant>(rng);
    ExpectAnyOrderMatchesSequence<K::ClosestPointsVariant>(rng);
    ExpectAnyOrderMatchesSequence<K::SignedVariant>(rng);
    ExpectAnyOrderMatchesSequence<K::SignedClosestPointsVariant>(rng);
}

// ---------------------------------------------------------------------------
// The block screen, and the reach masks of a group, keep exactly the points
// TestPoint's box test keeps, on both of their paths, at the edges where a
// branch-free form could differ:
// coordinates on and one ulp off the box faces, NaN, infinities, signed
// zeros, tiny differences, and reaches on either side of the box distance.

std::vector<double> ScreenCoordinates(double lo, double hi, std::mt19937_64& rng)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {lo,
                             hi,
                             std::nextafter(lo, -inf),
                             std::nextafter(lo, inf),
                             std::nextafter(hi, -inf),
                             std::nextafter(hi, inf),
                             0.0,
                             -0.0,
                             DBL_TRUE_MIN,
                             -DBL_TRUE_MIN,
                             inf,
                             -inf,
                             std::nan(""),
                             DBL_MAX,
                             -DBL_MAX};
    std::uniform_real_distribution<double> around(lo - 2.0, hi + 2.0);
    while (v.size() < 40) v.push_back(around(rng));
    return v;
}

TEST(ScreenPoints, KeepsExactlyThePointsTheBoxTestKeeps)
{
    const double inf = std::numeric_limits<double>::infinity();
    const ORBMathPoint triangles[][3] = {
        {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0.5, 0), ORBMathPoint(0.25, 1, 0.75)},
        {ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1), ORBMathPoint(1, 1, 1)},  // a point
        {ORBMathPoint(-inf, 0, 0), ORBMathPoint(inf, 1, 0), ORBMathPoint(0, 0, 1)},
        {ORBMathPoint(DBL_TRUE_MIN, -DBL_TRUE_MIN, 0), ORBMathPoint(0, 0, 0),
         ORBMathPoint(0, DBL_TRUE_MIN, 0)},
    };
    std::mt19937_64 rng(3);
    int kept = 0, passed = 0;
    for (const auto& t : triangles) {
        const K::TriangleRecord record = K::MakeTriangleRecord(t);
        const std::vector<double> xs = ScreenCoordinates(record.low.x, record.high.x, rng),
                                  ys = ScreenCoordinates(record.low.y, record.high.y, rng),
                                  zs = ScreenCoordinates(record.low.z, record.high.z, rng);
        std::vector<double> x, y, z, distances, second;
        std::vector<Vec> points;
        std::uniform_int_distribution<std::size_t> pick(0, xs.size() - 1);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 1031; ++i) {
            const Vec p(xs[pick(rng)], ys[pick(rng)], zs[pick(rng)]);
            points.push_back(p);
            x.push_back(p.x);
            y.push_back(p.y);
            z.push_back(p.z);
            // Reaches around the box distance itself, so that both sides of
            // the comparison are met.
            const double boxDistance = K::SquaredDistanceToBox(record, p);
            const double choices[] = {boxDistance,
                                      boxDistance / K::kBoxRejectionSlack,
                                      std::nextafter(boxDistance / K::kBoxRejectionSlack, 0.0),
                                      std::nextafter(boxDistance / K::kBoxRejectionSlack, inf),
                                      unit(rng) * 4,
                                      0.0,
                                      DBL_MAX};
            distances.push_back(choices[i % 7]);
            second.push_back(choices[(i / 7) % 7]);
        }
        const K::PointCoordinates coordinates{x.data(), y.data(), z.data()};
        for (const bool withSecond : {false, true}) {
            std::vector<double> d = distances, s = second;
            K::PointRecords records;
            records.points = points.data();
            records.distances = d.data();
            records.secondDistances = s.data();
            const auto expected = [&](std::size_t begin, std::size_t end) {
                std::vector<std::uint32_t> e;
                for (std::size_t i = begin; i < end; ++i) {
                    const double reach = withSecond ? K::Replaceable<K::SignedVariant>(records, i)
                                                    : K::Replaceable<K::PlainVariant>(records, i);
                    if (!(K::SquaredDistanceToBox(record, points[i]) > reach * K::kBoxRejectionSlack))
                        e.push_back(static_cast<std::uint32_t>(i));
                }
                return e;
            };
            const double* secondArray = withSecond ? s.data() : nullptr;
            for (const auto& [begin, end] :
                 {std::pair<std::size_t, std::size_t>{0, 0}, {0, 3}, {5, 261}, {0, 1031}}) {
                const std::vector<std::uint32_t> want = expected(begin, end);
                std::vector<std::uint32_t> got(end - begin + 1);
                got.resize(K::ScreenPointsScalar(record, coordinates, d.data(), secondArray, begin, end,
                                                 got.data()));
                EXPECT_EQ(got, want) << "scalar " << begin << ".." << end;
                got.assign(end - begin + 1, 0);
                got.resize(
                    K::ScreenPoints(record, coordinates, d.data(), secondArray, begin, end, got.data()));
                EXPECT_EQ(got, want) << "dispatched " << begin << ".." << end;
                if (__builtin_cpu_supports("avx2")) {
                    got.assign(end - begin + 1, 0);
                    got.resize(K::ScreenPointsVectors(record, coordinates, d.data(), secondArray, begin, end,
                                                      got.data()));
                    EXPECT_EQ(got, want) << "vectors " << begin << ".." << end;
                }
                kept += static_cast<int>(want.size());
                passed += static_cast<int>(end - begin - want.size());
            }
            // The same tests as masks of up to 32 points, with the triangle's box.
            const K::Box box{record.low, record.high};
            for (std::size_t begin = 0; begin < 1031; begin += 29) {
                const std::size_t end = std::min<std::size_t>(1031, begin + 1 + begin % 32);
                std::uint32_t want = 0, scalar = ~0u, dispatched = ~0u;
                for (const std::uint32_t i : expected(begin, end)) want |= 1u << (i - begin);
                K::ReachMasksOneByOne(&box, 1, coordinates, d.data(), secondArray, begin, end, &scalar);
                K::ReachMasks(&box, 1, coordinates, d.data(), secondArray, begin, end, &dispatched);
                EXPECT_EQ(scalar, want) << "scalar masks " << begin << ".." << end;
                EXPECT_EQ(dispatched, want) << "dispatched masks " << begin << ".." << end;
            }
        }
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(passed, 1000);
}

// Boxes rounded out to float only ever bring a box nearer, so a search may
// pass over whatever they put beyond its reach; both ways give the same bits.
TEST(WideBoxes, NeverFartherThanTheDoubleBoxAndTheWaysAgree)
{
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    const double scales[] = {1e-30, 1e-3, 1.0, 3e5, 1e39, 1e300};
    int nearer = 0;
    for (const double scale : scales) {
        for (int round = 0; round < 200; ++round) {
            K::WideBoxes wide;
            K::Box boxes[K::WideBoxes::kWidth];
            const std::size_t used = 1 + static_cast<std::size_t>(round) % K::WideBoxes::kWidth;
            for (std::size_t b = 0; b < K::WideBoxes::kWidth; ++b) {
                const Vec a(u(rng) * scale, u(rng) * scale, u(rng) * scale);
                const Vec c(u(rng) * scale, u(rng) * scale, u(rng) * scale);
                boxes[b] = {Vec::Low(a, c), round % 5 == 0 ? Vec::Low(a, c) : Vec::High(a, c)};
                if (b < used)
                    wide.Set(b, boxes[b]);
                else
                    wide.Clear(b);
            }
            // Points inside, outside and on the double boxes' faces.
            const Vec point = round % 3 == 0 ? boxes[0].low
                                             : Vec(u(rng) * 2 * scale, u(rng) * 2 * scale, u(rng) * 2 * scale);
            // A reach of nothing, of one slot's own distance (a box at
            // exactly the reach is within) and of everything.
            double probe[K::WideBoxes::kWidth];
            K::SquaredDistancesToWideBoxesScalar(wide, point, 0.0, probe);
            const double reaches[] = {0.0, probe[static_cast<std::size_t>(round) % used],
                                      std::numeric_limits<double>::infinity()};
            const double reach = reaches[round % 3];
            double scalar[K::WideBoxes::kWidth], vectors[K::WideBoxes::kWidth], dispatched[K::WideBoxes::kWidth];
            const std::uint32_t byScalar = K::SquaredDistancesToWideBoxesScalar(wide, point, reach, scalar);
            const std::uint32_t byDispatch = K::SquaredDistancesToWideBoxes(wide, point, reach, dispatched);
            std::uint32_t byVectors = 0;
            const bool hasVectors =
                K::SquaredDistancesToWideBoxesVectors(wide, point, reach, vectors, byVectors);
            std::uint32_t expected = 0;
            for (std::size_t b = 0; b < K::WideBoxes::kWidth; ++b)
                expected |= static_cast<std::uint32_t>(scalar[b] <= reach) << b;
            EXPECT_EQ(byScalar, expected) << scale << " reach " << reach;
            EXPECT_EQ(byDispatch, expected);
            if (hasVectors) {
                EXPECT_EQ(byVectors, expected);
            }
            for (std::size_t b = 0; b < K::WideBoxes::kWidth; ++b) {
                if (b < used) {
                    const double exact = K::SquaredDistanceToBox(boxes[b], point);
                    EXPECT_LE(scalar[b], exact) << scale << " box " << b;
                    nearer += scalar[b] < exact;
                } else {
                    EXPECT_EQ(scalar[b], std::numeric_limits<double>::infinity());
                }
                EXPECT_EQ(std::bit_cast<std::uint64_t>(dispatched[b]), std::bit_cast<std::uint64_t>(scalar[b]));
                if (hasVectors) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(vectors[b]), std::bit_cast<std::uint64_t>(scalar[b]));
                }
            }
        }
    }
    EXPECT_GT(nearer, 100);  // the rounding did move boxes
    EXPECT_EQ(K::FloatBelow(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(K::FloatAbove(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(K::FloatBelow(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_LE(static_cast<double>(K::FloatBelow(0.1)), 0.1);
    EXPECT_GE(static_cast<double>(K::FloatAbove(0.1)), 0.1);
    EXPECT_EQ(K::FloatBelow(0.5), 0.5f);
    // Doubles just off a float on either side, at zero, the subnormals and
    // the ends of the range: the float below them and above them are
    // std::nextafter's.
    const double floats[] = {0.0,
                             static_cast<double>(std::numeric_limits<float>::denorm_min()),
                             static_cast<double>(std::numeric_limits<float>::min()),
                             1.0,
                             0.1f,
                             3.5e-39f,
                             static_cast<double>(std::numeric_limits<float>::max())};
    const float down = -std::numeric_limits<float>::infinity(), up = std::numeric_limits<float>::infinity();
    for (const double f : floats) {
        for (const double v : {f, -f}) {
            const double off = std::max(std::abs(v) * 1e-12, 1e-300);
            const float at = static_cast<float>(v);
            const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
            EXPECT_EQ(bits(K::FloatBelow(v)), bits(at)) << v;
            EXPECT_EQ(bits(K::FloatBelow(v - off)), bits(std::nextafter(at, down))) << v;
            EXPECT_EQ(bits(K::FloatAbove(v + off)), bits(std::nextafter(at, up))) << v;
        }
    }
}

// ---------------------------------------------------------------------------
// The sign pass, on a container and a mesh of a few triangles.

class SignDistance : public testing::Test {
protected:
    void SetUp() override
    {
        PolyComparMeshGen::MeshData data;
        data.vertices = {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0),
                         ORBMathPoint(3, 0, 0), ORBMathPoint(4, 0, 0), ORBMathPoint(3, 0, 1),
                         ORBMathPoint(0, 3, 0), ORBMathPoint(1, 3, 0)};
        data.triangles = {{0, 1, 2},   // 0: z = 0, normal +z
                          {3, 4, 5},   // 1: y = 0, normal -y
                          {6, 7, 2}};  // 2: z = 0 too
        m_Mesh = PolyComparTest::MakeMesh(data);
        m_Points = ORBPolyComparCreateDistanceMapPointsContainer();
    }
    void TearDown() override { m_Points->Release(); }

    // Adds a point with a recorded (distance, closest, second) and signs it.
    double Sign(const ORBMathPoint& p, double distance, std::size_t closest, std::size_t second,
                double unreached = std::sqrt(DBL_MAX))
    {
        m_Points->AddPoint(p.x, p.y, p.z);
        const std::size_t i = m_Points->GetNbPoints() - 1;
        m_Points->InitSecondClosest();
        m_Points->SetDistance(i, distance);
        m_Points->SetClosestTriangle(i, closest);
        m_Points->SetSecondClosestTriangle(i, second);
        K::SignDistance(*m_Mesh, *m_Points, m_Points->GetDistancesData(0), i, unreached);
        return m_Points->GetDistance(i);
    }

    PolyComparTest::MeshPtr m_Mesh;
    ORBPolyComparDistanceMapPoints<double>* m_Points = nullptr;
};

TEST_F(SignDistance, AboveIsPositiveBelowIsNegativeOnTheMeshUnsigned)
{
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, 1), 1.0, 0, 0), 1.0);
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -1), 1.0, 0, 0), -1.0);
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -5e-7), 5e-7, 0, 0), 5e-7);
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -1e-6), 1e-6, 0, 0), 1e-6);  // not greater than the threshold
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -2e-6), 2e-6, 0, 0), -2e-6);
}

TEST_F(SignDistance, PointsNoSearchReachedAreLeftAlone)
{
    // Triangle index 99 does not exist: the pass must not ask for it.
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -1), std::sqrt(DBL_MAX), 99, 99), std::sqrt(DBL_MAX));
    EXPECT_EQ(Sign(ORBMathPoint(0.2, 0.2, -1), DBL_MAX, 99, 99, DBL_MAX), DBL_MAX);
}

TEST_F(SignDistance, InTheClosestPlaneTheSecondDecides)
{
    // (2, 0.5, 0) lies in triangle 0's plane; triangle 1 (y = 0, normal -y)
    // sees it on its positive side, (2, -0.5, 0) on its negative side.
    EXPECT_EQ(Sign(ORBMathPoint(2, 0.5, 0), 1.5, 0, 1), -1.5);
    EXPECT_EQ(Sign(ORBMathPoint(2, -0.5, 0), 1.5, 0, 1), 1.5);
}

// The line is printed once per process, so this runs in a fresh process of
// its own, whatever ran before it in this one.
TEST_F(SignDistance, BothPlanesThroughThePointPrintTheLineOncePerProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto twice = [this] {
        std::string first, second;
        {
            ORBKRNOutputCapture capture;
            if (Sign(ORBMathPoint(2, 2, 0), 1.5, 0, 2) != 1.5) std::exit(2);
            first = capture.Text();
        }
        {
            ORBKRNOutputCapture capture;
            if (Sign(ORBMathPoint(2, 2.5, 0), 1.5, 0, 2) != 1.5) std::exit(3);
            second = capture.Text();
        }
        std::fprintf(stderr, "first [%s] second [%s]", first.c_str(), second.c_str());
        const bool once =
            first == "Doubly On Triangle Sign may be wrong for Point Id0 Closest Tri=0 2nd Closest Tri=2\n" &&
            second.empty();
        std::exit(once ? 0 : 1);
    };
    EXPECT_EXIT(twice(), testing::ExitedWithCode(0), "");
}

}  // namespace
