// The sampler's frame, quantisation shift, gridded vertices, block lists,
// thinning, containers, copies, failures and console lines.

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparSetOf3DPointByVoxel.h"
#include "SamplerProbe.h"
#include "SamplerTestMeshes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Probe = ORBPolyComparAlaDexelMeshSamplerProbe;
using Sampler = ORBPolyComparAlaDexelMeshSampler;
using PolyComparTest::Lines;
using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;
using namespace SamplerTest;

// The tests compare captured console output line by line as whole strings, so a change of a single
// character in one of these lines fails several tests. The time line is expected with the value 0,
// whatever the run takes.
const std::string kSamplingLine = "ORBPolyComparAlaDexelMeshSampler::Sample : Sampling by dexels !!!";
const std::string kTimeLine = "*-*-*TIME_TARGET3DMAP=0";
std::string SkippedLine(size_t n)
{
    return "*-*-*SKIPPEDPOINT_TARGETSAMPLING=" + std::to_string(n);
}

MeshPtr Cube(double low, double high, int n = 1)
{
    return MakeMesh(PolyComparMeshGen::Box(ORBMathPoint(low, low, low), ORBMathPoint(high, high, high), n));
}

// Returns the message of the std::runtime_error that f throws. Another kind of exception passes
// through and fails the test, and a call that returns normally yields a text that differs from the
// messages expected here, so a missing throw shows up in the comparison.
std::string ThrownBy(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// A box, a step and the grids they should give. dexels[d][side] is the dexel count of direction d
// along axis (d + side) mod 3, so direction 2 has z on its first side and x on its second: {32,
// 96} for a box of 100 x 50 x 10.
struct FrameCase {
    const char* name;
    ORBMathPoint low, high;
    double step;
    int dexels[3][2];
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of a dump of its bytes.
void PrintTo(const FrameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SamplerFrame : public testing::TestWithParam<FrameCase> {};

// The sample count asked of the settings is the box's area over step^2, so
// the dexel spacing comes out close to the step.
TEST_P(SamplerFrame, GridsFollowTheAreaOverTheSquaredStep)
{
    const FrameCase& c = GetParam();
    MeshPtr mesh = MakeMesh(PolyComparMeshGen::Box(c.low, c.high, 1));
    ORBKRNOutputCapture capture;
    const Sampler sampler(c.step, mesh.get());
    // A box with real volume is taken as it is, without the console line that
    // FlatPartIsSampledInAnInflatedBox expects.
    EXPECT_EQ(capture.Text(), "");
    unsigned blocks = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // The local frame has its origin at the box's centre, so the local bounds are plus and
        // minus half the extent: the box from -3 to 7 runs from -5 to 5.
        const double half = (c.high[axis] - c.low[axis]) / 2;
        EXPECT_EQ(Probe::LocalMin(sampler)[axis], -half);
        EXPECT_EQ(Probe::LocalMax(sampler)[axis], half);
    }
    for (int d = 0; d < 3; ++d) {
        for (int side = 0; side < 2; ++side) {
            const int axis = (d + side) % 3;
            // A block is 8 dexels wide on each side, so 32 dexels make 4 blocks and 96 make 12.
            EXPECT_EQ(Probe::NbBlocks(sampler, d, side), c.dexels[d][side] / 8) << d << " " << side;
            EXPECT_DOUBLE_EQ(Probe::DexelSize(sampler, d, side),
                             (c.high[axis] - c.low[axis]) / c.dexels[d][side]);
        }
        // The three directions share one numbering, each starting where the previous one ends. For
        // the 100 x 50 x 10 box they hold 12 * 4 = 48, 4 * 4 = 16 and 4 * 12 = 48 blocks, so they
        // start at 0, 48 and 64 and the total is 112.
        EXPECT_EQ(Probe::FirstBlockOf(sampler, d), blocks);
        blocks += static_cast<unsigned>(Probe::NbBlocks(sampler, d, 0) * Probe::NbBlocks(sampler, d, 1));
    }
    EXPECT_EQ(Probe::TotalBlocks(sampler), blocks);
    EXPECT_EQ(Probe::Lists(sampler).size(), blocks);
}

// In these cases the extent over the step is cut down to whole groups of 32 dexels, with one group
// as the least: 100 gives 96, 50 gives 32 and 10 still gives 32.
INSTANTIATE_TEST_SUITE_P(
    Boxes, SamplerFrame,
    testing::Values(
        // 600 samples: h = 0.1, ten dexels' worth, one group of 32.
        FrameCase{"UnitCubeStepTenth", {0, 0, 0}, {1, 1, 1}, 0.1, {{32, 32}, {32, 32}, {32, 32}}},
        // 6 * 64^2 samples: h = 1/64, two groups; half as many would give one.
        FrameCase{"UnitCubeStep64th", {0, 0, 0}, {1, 1, 1}, 1.0 / 64, {{64, 64}, {64, 64}, {64, 64}}},
        FrameCase{"Cube10StepTenth", {-3, -3, -3}, {7, 7, 7}, 0.1, {{96, 96}, {96, 96}, {96, 96}}},
        FrameCase{"Box100x50x10", {0, 0, 0}, {100, 50, 10}, 1.0, {{96, 32}, {32, 32}, {32, 96}}}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// A plane has a box of no thickness, which would leave no extent to grid along z. The constructor
// widens the box and says so, and the samples must still lie on the plane itself.
TEST(Sampler, FlatPartIsSampledInAnInflatedBox)
{
    MeshPtr plane = MakeMesh(PolyComparMeshGen::PlaneGrid(1.0, 4));
    ORBKRNOutputCapture capture;
    const Sampler sampler(0.1, plane.get());
    EXPECT_EQ(Lines(capture.Text()),
              std::vector<std::string>{"ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler "
                                       "Small Box Volume -> Small Inflate"});
    // The half extents grow by 0.1 on each side: 0.5 becomes 0.6 in the plane, and 0 becomes 0.1
    // across it.
    EXPECT_DOUBLE_EQ(Probe::LocalMax(sampler)[0], 0.6);
    EXPECT_DOUBLE_EQ(Probe::LocalMax(sampler)[2], 0.1);
    const std::vector<ORBMathPoint> samples = sampler.Sample();
    ASSERT_FALSE(samples.empty());
    for (const ORBMathPoint& p : samples) {
        // The tolerance leaves room for the single-precision coordinates the sampler works in. The
        // bounds on x show that the widened margin around the plane yields no samples.
        EXPECT_LE(std::fabs(p.z), 1e-7);
        EXPECT_GE(p.x, -1e-7);
        EXPECT_LE(p.x, 1 + 1e-7);
    }
}

// A cube of side size centred at (centre, centre, centre). The sizes run from 1e-3 to 1e8, and the
// off-centre cases check that the shift is worked out in the local frame and not from world
// coordinates.
struct ShiftCase {
    const char* name;
    double size;
    double centre;
};
void PrintTo(const ShiftCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuantisationShift : public testing::TestWithParam<ShiftCase> {};

// After the shift every local coordinate of the box lies in one binade
// [P, 2P), where floats are evenly spaced: quantised coordinates sit on one
// grid, their differences are exact floats.
TEST_P(QuantisationShift, PutsTheWholeBoxInOneBinade)
{
    const ShiftCase& c = GetParam();
    MeshPtr mesh = Cube(c.centre - c.size / 2, c.centre + c.size / 2);
    const Sampler sampler(c.size / 10, mesh.get());
    const float* shift = Probe::Shift(sampler);
    for (int axis = 0; axis < 3; ++axis) {
        // frexp writes the shift as m * 2^exponent with m in [0.5, 1), so 2^(exponent - 1) is the
        // largest power of two not above it. A shift of 5 is 0.625 * 2^3, which gives P = 4.
        int exponent = 0;
        std::frexp(shift[axis], &exponent);
        const double P = std::ldexp(1.0, exponent - 1);
        const double halfExtent = Probe::LocalMax(sampler)[axis];
        // Rounded addition keeps order, so when both ends of the box land in [P, 2P) the
        // coordinates between them do too.
        for (double x : {-halfExtent, 0.0, halfExtent}) {
            // volatile makes the compiler store the value as a real float. Without it a wider
            // register could keep extra digits and the check would be made on a sum the sampler
            // does not see.
            volatile float rounded = static_cast<float>(x);
            volatile float shifted = rounded + shift[axis];
            EXPECT_GE(shifted, P) << "axis " << axis << " x " << x;
            EXPECT_LT(shifted, 2 * P) << "axis " << axis << " x " << x;
        }
        // Quantised coordinates: on the grid, within half its spacing of x,
        // with exact differences.
        const double spacing = std::ldexp(P, -23);
        // Two uneven fractions of the half extent, one on each side of the centre, so that the
        // points are unlikely to sit on the grid before they are quantised.
        const float low = Quantised(-0.37 * halfExtent, shift[axis]);
        const float high = Quantised(0.81 * halfExtent, shift[axis]);
        EXPECT_TRUE(OnShiftGrid(low, shift[axis]));
        EXPECT_TRUE(OnShiftGrid(high, shift[axis]));
        // Two roundings add up here: at most half a grid spacing from the quantisation, and at
        // most halfExtent * 2^-24 from turning the double coordinate into a float first.
        EXPECT_LE(std::fabs(low - (-0.37 * halfExtent)), spacing / 2 + std::ldexp(halfExtent, -24));
        // Both values are multiples of the same spacing and lie close enough together for their
        // difference to fit a float's 24 bits, so the float subtraction must agree with the one in
        // double.
        volatile float difference = high - low;
        EXPECT_EQ(static_cast<double>(difference), static_cast<double>(high) - static_cast<double>(low));
        // For a small box the shift has to shrink with it. A fixed shift of 1 or more would also
        // keep the box in one binade, but on a grid needlessly coarse for a millimetre-sized part.
        if (c.size <= 1e-3) {
            EXPECT_LT(P, 1.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, QuantisationShift,
                         testing::Values(ShiftCase{"Milli", 1e-3, 0}, ShiftCase{"MilliOffCentre", 1e-3, 0.37},
                                         ShiftCase{"Unit", 1, 0}, ShiftCase{"Kilo", 1e3, -2.5e3},
                                         ShiftCase{"Mega", 1e6, 1e5}, ShiftCase{"HundredMega", 1e8, 0},
                                         ShiftCase{"HundredMegaOffCentre", 1e8, 3e7}),
                         [](const testing::TestParamInfo<ShiftCase>& info) {
                             return std::string(info.param.name);
                         });

// Recomputes the shift step by step for a box whose bounds are not exact in binary. The half
// extents 0.8, 0.55 and 1.3 give r = 1.6225, a margin of 0.0162 and an enlarged radius of 1.7848.
// Its log2 rounds up to 1, so P = 2^2 = 4 and the shift is 4 + 1.7848 + 0.0162 = 5.801. Local
// coordinates up to 1.3 either way then land between 4.5 and 7.1, inside [4, 8).
TEST(Sampler, ShiftMatchesItsDefinitionInSinglePrecision)
{
    MeshPtr mesh =
        MakeMesh(PolyComparMeshGen::Box(ORBMathPoint(0.1, 0.2, 0.3), ORBMathPoint(1.7, 1.3, 2.9), 1));
    const Sampler sampler(0.1, mesh.get());
    const ORBMathPoint high(1.7, 1.3, 2.9);
    const ORBMathPoint centre((0.1 + 1.7) * 0.5, (0.2 + 1.3) * 0.5, (0.3 + 2.9) * 0.5);
    const double r = std::sqrt(high.SquareDistanceTo(centre));
    // The margin alone is rounded to single precision here, while the radius stays in double.
    // Keeping the margin in double could change the last bit of the shift, and the comparison
    // below is exact.
    volatile float margin = static_cast<float>(0.01 * r);
    const double enlarged = r + 10.0 * margin;
    // The extra factor of two makes P at least twice the enlarged radius, so the box's whole width
    // fits between P and 2P.
    const double P = std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(enlarged))) + 1);
    for (int axis = 0; axis < 3; ++axis) {
        // The local centre is 0 up to the rounding of the box's centre.
        const double localCentre = Probe::Frame(sampler).XYZtoUVW(Probe::Frame(sampler).GetCenter())[axis];
        EXPECT_EQ(Probe::Shift(sampler)[axis], static_cast<float>(P - (localCentre - enlarged) + margin));
    }
}

// Boxes that have no quantisation shift: too large for it, or with a
// coordinate that is not finite (an infinite vertex; its radius overflows).
// Refused at construction, not left to sample nothing.
struct UnshiftableCase {
    const char* name;
    ORBMathPoint extra;  // a vertex added to the unit cube
    // For the box of 1e9 a step of 1e8 asks for only about 600 samples, so the refusal comes from
    // the shift and not from the limit on the sample count.
    double step;
};
void PrintTo(const UnshiftableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnshiftableBox : public testing::TestWithParam<UnshiftableCase> {};

TEST_P(UnshiftableBox, IsRefusedAtConstruction)
{
    PolyComparMeshGen::MeshData data = PolyComparMeshGen::Box({0, 0, 0}, {1, 1, 1}, 1);
    data.vertices.push_back(GetParam().extra);
    const int extra = static_cast<int>(data.vertices.size()) - 1;
    // The triangle puts the extra vertex on the surface, so it is more than an unused entry in the
    // vertex list.
    data.triangles.push_back({0, 1, extra});
    MeshPtr mesh = MakeMesh(std::move(data));
    ORBKRNOutputCapture capture;
    // The sampler is a temporary: the constructor itself has to throw, before any sampling is
    // asked for.
    EXPECT_EQ(ThrownBy([&] { Sampler(GetParam().step, mesh.get()); }),
              "ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler : error in InitShift !!!");
    // Refused before the grids are sized.
    for (const std::string& line : Lines(capture.Text()))
        EXPECT_EQ(line.find("GetGridSize"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, UnshiftableBox,
    testing::Values(UnshiftableCase{"TooLargeForTheShift", {1e9, 1e9, 1e9}, 1e8},
                    UnshiftableCase{"InfiniteCoordinate", {HUGE_VAL, 0.5, 0.5}, 0.1},
                    UnshiftableCase{"MinusInfiniteCoordinate", {0.5, -HUGE_VAL, 0.5}, 0.1},
                    UnshiftableCase{"InfiniteCorner", {HUGE_VAL, HUGE_VAL, HUGE_VAL}, 0.1},
                    UnshiftableCase{"RadiusOverflows", {1.5e308, -1.5e308, 1.5e308}, 1e300}),
    [](const testing::TestParamInfo<UnshiftableCase>& info) { return std::string(info.param.name); });

// The box's area over step^2 is handed on as an int: beyond its range the
// step is refused rather than wrapped into a count that samples nothing.
TEST(Sampler, RefusesAStepThatAsksForMoreThanAnIntOfSamples)
{
    MeshPtr mesh = Cube(0, 1);
    // 6 / step^2 = 2^31 - 1 would be the most that is taken (and sized
    // grids of half a gigabyte: not tried here).
    const double largestCount = std::sqrt(6.0 / 2147483647.0);
    // largestCount holds a step, about 5.29e-5, and not a count. Shortened by one part in a
    // million it asks for some 4300 samples more than 2^31 - 1; 1e-6 asks for 6e12; the square of
    // 1e-300 underflows to zero in double, so the quotient is no longer finite.
    for (double step : {largestCount * (1 - 1e-6), 1e-6, 1e-300}) {
        EXPECT_EQ(
            ThrownBy([&] { Sampler(step, mesh.get()); }),
            "ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler : too many samples for the "
            "step, 2^31 or more !!!")
            << step;
    }
}

TEST(Sampler, RefusesAStepThatIsNotAPositiveLength)
{
    MeshPtr mesh = Cube(0, 1);
    // NaN compares false with everything, so a plain test for step <= 0 would let it through, and
    // infinity is positive without being a usable length. Both need the same refusal as zero and
    // negative steps.
    for (double step : {0.0, -0.1, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(
            ThrownBy([&] { Sampler(step, mesh.get()); }),
            "ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler : invalid sampling step !!!")
            << step;
    }
}

// The box is read while the sampler is constructed, so this failure appears there. A mesh that
// fails to hand out its iterators is noticed only when sampling starts, as MeshQueryFailure shows.
TEST(Sampler, ReportsAFailedBoundingBox)
{
    MeshPtr mesh = MakeFailingMesh(PolyComparMeshGen::Box({0, 0, 0}, {1, 1, 1}, 1), Failure::BoundingBox);
    EXPECT_EQ(
        ThrownBy([&] { Sampler(0.1, mesh.get()); }),
        "ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler : error in GetBoundingBox !!!");
}

// A null mesh does not make the constructor throw. It is counted once through the null hook and
// leaves a sampler without blocks, and the error comes with each later call to sample.
TEST(Sampler, NullMeshIsReportedAndNothingIsSampled)
{
    // Only the difference matters, since tests that ran earlier in the process may have raised the
    // counter already.
    const long hooks = ORBKRNnullCount();
    ORBKRNOutputCapture capture;
    const Sampler sampler(0.1, nullptr);
    EXPECT_EQ(ORBKRNnullCount(), hooks + 1);
    EXPECT_EQ(Probe::TotalBlocks(sampler), 0u);
    const std::string noMesh = "ORBPolyComparAlaDexelMeshSampler::Sample : no _ConcatenedMesh !!!";
    EXPECT_EQ(ThrownBy([&] { sampler.Sample(); }), noMesh);
    EXPECT_EQ(ThrownBy([&] { sampler.SampleForDistanceMapDouble(); }), noMesh);
    EXPECT_EQ(ThrownBy([&] { sampler.SampleForDistanceMapFloat(); }), noMesh);
    // The three sampling calls each print their opening line before they look at the mesh, hence
    // three copies. The capture was in place before the sampler was built, so this also shows that
    // construction printed nothing.
    EXPECT_EQ(Lines(capture.Text()), std::vector<std::string>(3, kSamplingLine));

    capture.Clear();
    // Called directly, the two steps return an error code and do not throw; it is the sampling
    // call that turns a failure into an exception.
    EXPECT_EQ(Probe::GridSolidPoints(sampler), ORBPolyComparNullPointer);
    EXPECT_EQ(Probe::BlockTriangles(sampler), ORBPolyComparNullPointer);
    // Only the gridding step prints an error, while the block step returns its code silently. The
    // source path and the line number are literal parts of the expected text and have to match to
    // the character.
    EXPECT_EQ(
        Lines(capture.Text()),
        std::vector<std::string>{
            "[E] Error Null Pointer : (m_Mesh) ( Error happened in function "
            "ORBPolyComparAlaDexelMeshSampler::GridSolidPoints / Source : "
            "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/ORBPolyComparAlaDexelMeshSampler.cpp / "
            "Line : 265)"});
}

// failure selects the query that MakeFailingMesh breaks, line is what the failing step prints on
// the console, and what is the text of the exception that the sampling call then throws.
struct QueryFailureCase {
    const char* name;
    Failure failure;
    const char* line;
    const char* what;
};
void PrintTo(const QueryFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MeshQueryFailure : public testing::TestWithParam<QueryFailureCase> {};

TEST_P(MeshQueryFailure, SampleThrowsAfterItsLine)
{
    const QueryFailureCase& c = GetParam();
    MeshPtr mesh = MakeFailingMesh(PolyComparMeshGen::Box({0, 0, 0}, {1, 1, 1}, 1), c.failure);
    // Built before the capture starts, and expected to succeed: the broken iterators are not
    // needed until sampling.
    const Sampler sampler(0.1, mesh.get());
    ORBKRNOutputCapture capture;
    EXPECT_EQ(ThrownBy([&] { sampler.SampleForDistanceMapDouble(); }), c.what);
    // Neither the time line nor the skipped count appears, because the failure ends the run before
    // the thinning that prints them.
    EXPECT_EQ(Lines(capture.Text()), (std::vector<std::string>{kSamplingLine, c.line}));
}

INSTANTIATE_TEST_SUITE_P(
    Queries, MeshQueryFailure,
    testing::Values(
        QueryFailureCase{"NoVertexIterator", Failure::NoVertexIterator,
                         "ORBPolyComparAlaDexelMeshSampler::GridSolidPoints : no VIterator !!!",
                         "ORBPolyComparAlaDexelMeshSampler::Sample : error in GridSolidPoints !!"},
        QueryFailureCase{"NoTriangleIterator", Failure::NoTriangleIterator,
                         "ORBPolyComparAlaDexelMeshSampler::InitializeTriangleByBlock2 : null pointer !!! ",
                         "ORBPolyComparAlaDexelMeshSampler::Sample : error in InitializeTriangleByBlock2"}),
    [](const testing::TestParamInfo<QueryFailureCase>& info) { return std::string(info.param.name); });

// Runs the gridding step alone and compares each vertex with an expected value worked out
// independently. Vertices 1 and 2 are the ones the failing mesh skips or cannot read; they must
// stay at zero without making the step fail or moving the entries of the vertices after them.
TEST(Sampler, GridsEachReadableVertexOntoTheShiftGrid)
{
    PolyComparMeshGen::MeshData data = PolyComparMeshGen::Box({0.1, -0.3, 0.7}, {1.37, 0.91, 2.03}, 2);
    const size_t nbVertices = data.vertices.size();
    // Copied before the mesh data is moved into the mesh below; afterwards data no longer holds
    // the positions.
    const std::vector<ORBMathPoint> positions = data.vertices;
    MeshPtr mesh = MakeFailingMesh(std::move(data), Failure::SkippedAndUnreadableVertices);
    const Sampler sampler(0.05, mesh.get());
    ASSERT_EQ(Probe::GridSolidPoints(sampler), ORBPolyComparOK);
    const std::vector<ORBMathPointf> gridded = Probe::Gridded(sampler);
    // The array has one entry more than there are vertices. That last entry stays at zero, as
    // checked below.
    ASSERT_EQ(gridded.size(), nbVertices + 1);
    const float* shift = Probe::Shift(sampler);
    int movedByTheGrid = 0;
    for (size_t i = 0; i < nbVertices; ++i) {
        if (i == 1 || i == 2) {
            EXPECT_EQ(gridded[i], ORBMathPointf(0, 0, 0)) << "vertex " << i;
            continue;
        }
        const ORBMathPoint local = Probe::Frame(sampler).XYZtoUVW(positions[i]);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(gridded[i][axis], Quantised(local[axis], shift[axis]))
                << "vertex " << i << " axis " << axis;
            EXPECT_TRUE(OnShiftGrid(gridded[i][axis], shift[axis]));
            // Counts the coordinates that the grid moved away from their plain float value. If
            // there were none, the comparisons above would also pass for a sampler that only
            // rounds to float.
            movedByTheGrid += gridded[i][axis] != static_cast<float>(local[axis]);
        }
    }
    // The grid is coarser than the floats near 0: rounding to float alone
    // would not land there.
    EXPECT_GT(movedByTheGrid, 0);
    EXPECT_EQ(gridded.back(), ORBMathPointf(0, 0, 0));
    // A second pass must overwrite the first one: the size stays the same and no vertex is shifted
    // twice.
    ASSERT_EQ(Probe::GridSolidPoints(sampler), ORBPolyComparOK);
    EXPECT_EQ(Probe::Gridded(sampler), gridded);
}

// Two unused corners give a 10^3 box; step 1 gives 32 x 32 dexels per
// direction, 4 x 4 blocks of side 2.5.
PolyComparMeshGen::MeshData InBigBox(std::vector<ORBMathPoint> corners)
{
    // Vertices 0 and 1 only stretch the bounding box, and the single triangle takes vertices 2, 3
    // and 4. corners must therefore hold at least three points, the first three being the
    // triangle's.
    PolyComparMeshGen::MeshData data;
    data.vertices = {{0, 0, 0}, {10, 10, 10}};
    data.vertices.insert(data.vertices.end(), corners.begin(), corners.end());
    data.triangles.push_back({2, 3, 4});
    return data;
}

// Returns the blocks that list the triangle, in ascending order, and checks on the way that each
// stored count equals the length of its list. A block that listed the triangle twice would appear
// twice in the result and fail the caller's comparison.
std::vector<unsigned> BlocksListing(const Sampler& sampler, int triangle)
{
    std::vector<unsigned> blocks;
    const std::vector<std::vector<int>>& lists = Probe::Lists(sampler);
    for (unsigned b = 0; b < lists.size(); ++b) {
        EXPECT_EQ(Probe::Counts(sampler)[b], lists[b].size());
        for (int t : lists[b]) {
            EXPECT_EQ(t, triangle);
            blocks.push_back(b);
        }
    }
    return blocks;
}

TEST(SamplerBlocks, SmallTriangleIsListedInItsBlockOfEachDirection)
{
    MeshPtr mesh = MakeMesh(InBigBox({{1.0, 1.0, 1.2}, {1.5, 1.1, 1.3}, {1.1, 1.6, 1.4}}));
    const Sampler sampler(1.0, mesh.get());
    ASSERT_EQ(Probe::GridSolidPoints(sampler), ORBPolyComparOK);
    ASSERT_EQ(Probe::BlockTriangles(sampler), ORBPolyComparOK);
    // The coordinates run from 1.0 to 1.6, below the block side of 2.5, so the triangle lies in
    // the first block of each direction. With 4 * 4 = 16 blocks per direction those are numbers 0,
    // 16 and 32.
    EXPECT_EQ(BlocksListing(sampler, 0), (std::vector<unsigned>{0, 16, 32}));
}

TEST(SamplerBlocks, TriangleSeenEdgeOnIsListedAlongItsSegment)
{
    // In the plane x = 6: a segment x = 6, y in [1, 9] seen from direction 0
    // (u = x, v = y), a segment z in [2, 8], x = 6 from direction 2 (u = z,
    // v = x).
    MeshPtr mesh = MakeMesh(InBigBox({{6, 1, 2}, {6, 9, 2}, {6, 5, 8}}));
    const Sampler sampler(1.0, mesh.get());
    ASSERT_EQ(Probe::GridSolidPoints(sampler), ORBPolyComparOK);
    ASSERT_EQ(Probe::BlockTriangles(sampler), ORBPolyComparOK);
    const std::vector<unsigned> blocks = BlocksListing(sampler, 0);
    std::vector<unsigned> direction0, direction2;
    // Blocks 0 to 15 belong to direction 0 and 32 to 47 to direction 2. Those between belong to
    // direction 1, which sees the triangle face on, and are left out here.
    for (unsigned b : blocks) {
        if (b < 16) direction0.push_back(b);
        if (b >= 32) direction2.push_back(b - 32);
    }
    // A block's number within its direction is u + 4 * v. Here u is x = 6, which falls in column 6
    // / 2.5 = 2, and y from 1 to 9 covers rows 0 to 3: 2, 6, 10 and 14.
    EXPECT_EQ(direction0, (std::vector<unsigned>{2, 6, 10, 14}));
    // Now x = 6 selects row 2 and z from 2 to 8 covers columns 0 to 3, which gives 4 * 2 + 0 up to
    // 4 * 2 + 3.
    EXPECT_EQ(direction2, (std::vector<unsigned>{8, 9, 10, 11}));
    // Seen edge-on from directions 0 and 2, crossed by no dexel of theirs.
    EXPECT_TRUE(Probe::Candidates(sampler, 0).empty());
    // Being listed in a block only makes the triangle a candidate for the ray test, which does not
    // count a triangle seen edge-on.
    EXPECT_TRUE(Probe::Candidates(sampler, 2).empty());
    EXPECT_FALSE(Probe::Candidates(sampler, 1).empty());
}

// Sample is const but refills the lists and counts kept in the sampler. If a run added to what the
// previous one left, the counts would grow and the samples could repeat. The comparison also
// covers the order of the samples.
TEST(SamplerBlocks, EachRunRebuildsTheSameLists)
{
    MeshPtr mesh = MakeMesh(PolyComparMeshGen::UVSphere(1.0, {0.2, 0.1, 0}, 8, 12));
    const Sampler sampler(0.1, mesh.get());
    ORBKRNOutputCapture quiet;
    const std::vector<ORBMathPoint> first = sampler.Sample();
    const std::vector<unsigned> counts = Probe::Counts(sampler);
    const std::vector<ORBMathPoint> second = sampler.Sample();
    EXPECT_EQ(Probe::Counts(sampler), counts);
    EXPECT_EQ(second, first);
}

TEST(SamplerBlocks, MeshWithoutTrianglesGivesNoSample)
{
    // The vertices stay, so the mesh still has a valid box and the sampler can be built. Having
    // nothing to sample is not an error: the run prints its usual three lines and returns an empty
    // list.
    PolyComparMeshGen::MeshData data = PolyComparMeshGen::Box({0, 0, 0}, {1, 1, 1}, 1);
    data.triangles.clear();
    MeshPtr mesh = MakeMesh(std::move(data));
    const Sampler sampler(0.1, mesh.get());
    ORBKRNOutputCapture capture;
    EXPECT_TRUE(sampler.Sample().empty());
    for (unsigned count : Probe::Counts(sampler)) EXPECT_EQ(count, 0u);
    EXPECT_EQ(Lines(capture.Text()), (std::vector<std::string>{kSamplingLine, kTimeLine, SkippedLine(0)}));
}

TEST(SamplerThinning, FirstCandidateOfAVoxelWins)
{
    MeshPtr mesh = Cube(0, 10);
    const Sampler sampler(1.0, mesh.get());
    // Voxels of side 1 / (2 sqrt 3) = 0.2887 from the box's low corner: local
    // 0 is world 5, in voxel 17 on each axis, and so is 5.1; 6 is not.
    const std::vector<ORBMathPoint> candidates{{0, 0, 0}, {0.1, 0, 0}, {1, 0, 0}, {0, 0.05, 0.05}};
    ORBKRNOutputCapture capture;
    const std::vector<ORBMathPoint> kept = Probe::Thin(sampler, candidates);
    // The candidates are given in local coordinates and come back in world coordinates. The second
    // and the fourth share the first one's voxel and are skipped; the third lies at 6 / 0.2887 =
    // 20.8, in voxel 20 along x, and is kept.
    EXPECT_EQ(kept, (std::vector<ORBMathPoint>{{5, 5, 5}, {6, 5, 5}}));
    EXPECT_EQ(Lines(capture.Text()), (std::vector<std::string>{kTimeLine, SkippedLine(2)}));
}

// Enough candidates for the thinning to cut its voxels into many slabs: the
// winners are still those of one pass in candidate order, on any number of
// threads.
TEST(SamplerThinning, ManySlabsKeepTheFirstCandidateOfEachVoxel)
{
    MeshPtr mesh = Cube(0, 10);
    const Sampler sampler(0.05, mesh.get());
    // The fixed seed repeats the same candidates in each run. They gather around 61^3 = 226981
    // sites, and the jitter of 0.004 is small beside a voxel side of 0.05 / (2 sqrt 3) = 0.0144,
    // so many of the 400000 draws share a voxel.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> site(0, 60);
    std::uniform_real_distribution<double> jitter(-0.004, 0.004);
    std::vector<ORBMathPoint> candidates;
    for (int k = 0; k < 400000; ++k)
        candidates.emplace_back(site(random) * 0.16 - 5 + jitter(random), site(random) * 0.16 - 5 + jitter(random),
                                site(random) * 0.16 - 5 + jitter(random));

    const float cell = Probe::CellSize(sampler);
    const float cells[3] = {cell, cell, cell};
    // The reference result: one serial pass that offers the candidates in order and keeps a point
    // when InsertPoint accepts it. The points are converted to world coordinates first, since the
    // voxels are laid over the world box.
    ORBPolyComparSetOf3DPointByVoxel voxels(Probe::Box(sampler), cells);
    std::vector<ORBMathPoint> expected;
    for (const ORBMathPoint& c : candidates) {
        const ORBMathPoint world = Probe::Frame(sampler).UVWtoXYZ(c);
        if (voxels.InsertPoint(world)) expected.push_back(world);
    }
    // More than a tenth of the candidates must be dropped, or the comparison below would say
    // little about which candidate wins a voxel.
    ASSERT_LT(expected.size(), candidates.size() * 9 / 10);

    for (const int threads : {1, 4}) {
        // The limit lasts as long as this object, so each pass of the loop runs under its own
        // thread count. Comparing the vectors checks the order of the winners as well as their
        // choice.
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        ORBKRNOutputCapture capture;
        EXPECT_EQ(Probe::Thin(sampler, candidates), expected) << threads;
        EXPECT_EQ(Lines(capture.Text()),
                  (std::vector<std::string>{kTimeLine, SkippedLine(candidates.size() - expected.size())}));
    }
}

TEST(SamplerThinning, CellSizeIsRoundedToSinglePrecision)
{
    MeshPtr mesh = Cube(0, 1);
    const Sampler sampler(0.1, mesh.get());
    const double exact = 0.1 / (2 * std::sqrt(3.0));
    volatile float rounded = static_cast<float>(exact);
    EXPECT_EQ(Probe::CellSize(sampler), rounded);
    // Makes sure the example can tell the two apart: if 0.1 / (2 sqrt 3) happened to be exact in
    // single precision, a cell size kept in double would pass as well.
    EXPECT_NE(static_cast<double>(Probe::CellSize(sampler)), exact);
}

// Rejects each point it is asked about, so nothing reaches the result and the console shows how
// such candidates are counted.
class NowhereSampler final : public Sampler {
public:
    using Sampler::Sampler;
    bool IsPointInSamplingZone(const ORBMathPoint&) const override { return false; }
};

TEST(SamplerThinning, ZoneHookDropsCandidatesWithoutCountingThem)
{
    MeshPtr mesh = Cube(0, 1);
    const NowhereSampler sampler(0.1, mesh.get());
    ORBKRNOutputCapture capture;
    EXPECT_TRUE(sampler.Sample().empty());
    // The skipped count stays at 0 although all candidates were dropped: it covers those that lost
    // their voxel to an earlier one, not those outside the zone.
    EXPECT_EQ(Lines(capture.Text()), (std::vector<std::string>{kSamplingLine, kTimeLine, SkippedLine(0)}));
}

TEST(Sampler, ConsoleCountsTheCandidatesThatThinningSkips)
{
    MeshPtr mesh = MakeMesh(PolyComparMeshGen::UVSphere(1.0, {0, 0, 0}, 10, 16));
    const Sampler sampler(0.05, mesh.get());
    ORBKRNOutputCapture capture;
    size_t candidates = 0;
    // The candidates of the three directions are collected before any thinning, so their number
    // less the number of samples is what the run has to report as skipped.
    for (int d = 0; d < 3; ++d) candidates += Probe::Candidates(sampler, d).size();
    // Drops whatever the probe calls may have printed, so that only the lines of Sample are
    // compared.
    capture.Clear();
    const std::vector<ORBMathPoint> samples = sampler.Sample();
    // With equal numbers the expected count would be 0, which a sampler that did not count at all
    // could also print.
    ASSERT_LT(samples.size(), candidates);
    EXPECT_EQ(Lines(capture.Text()),
              (std::vector<std::string>{kSamplingLine, kTimeLine, SkippedLine(candidates - samples.size())}));
}

TEST(Sampler, CopySamplesLikeItsOriginalAfterItIsGone)
{
    MeshPtr sphere = MakeMesh(PolyComparMeshGen::UVSphere(1.0, {0.3, 0, 0}, 10, 16));
    MeshPtr cube = Cube(0, 1);
    ORBKRNOutputCapture quiet;
    auto original = std::make_unique<Sampler>(0.07, sphere.get());
    const std::vector<ORBMathPoint> expected = original->Sample();
    ASSERT_FALSE(expected.empty());
    const Sampler copy(*original);
    // Starts with another mesh and another step, so the assignment has to replace the frame, the
    // grids and the mesh; anything left over from the cube would change the samples.
    Sampler assigned(0.2, cube.get());
    assigned = *original;
    // The original goes before either copy samples, so a copy that still pointed into it would be
    // caught. The sphere itself stays alive until the end of the test.
    original.reset();
    EXPECT_EQ(copy.Sample(), expected);
    EXPECT_EQ(assigned.Sample(), expected);
}

TEST(Sampler, ContainersHoldTheSamples)
{
    MeshPtr mesh = MakeMesh(PolyComparMeshGen::Torus(1.0, 0.3, {0.1, 0.2, 0.3}, 16, 8));
    const Sampler sampler(0.08, mesh.get());
    ORBKRNOutputCapture quiet;
    const std::vector<ORBMathPoint> samples = sampler.Sample();
    // The caller has to dispose of both containers, and does so through Release at the end rather
    // than with delete.
    ORBPolyComparDistanceMapPoints<double>* points = sampler.SampleForDistanceMapDouble();
    ORBPolyComparDistanceMapPoints<float>* pointsf = sampler.SampleForDistanceMapFloat();
    ASSERT_EQ(points->GetNbPoints(), samples.size());
    ASSERT_EQ(pointsf->GetNbPoints(), samples.size());
    EXPECT_EQ(points->GetRefCount(), 0);
    int roundedAway = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(static_cast<ORBMathPoint>(points->GetPoint(i)), samples[i]);
        // Sampling fills in the positions only. The distance and the closest triangle start at
        // zero, so a zero here does not mean that a distance was computed.
        EXPECT_EQ(points->GetDistance(i), 0.0);
        EXPECT_EQ(points->GetClosestTriangle(i), 0u);
        EXPECT_EQ(pointsf->GetDistance(i), 0.0f);
        for (int axis = 0; axis < 3; ++axis) {
            volatile float rounded = static_cast<float>(samples[i][axis]);
            EXPECT_EQ(pointsf->GetPoint(i)[axis], rounded);
            roundedAway += static_cast<double>(pointsf->GetPoint(i)[axis]) != samples[i][axis];
        }
    }
    // At least one coordinate must lose digits in the float container, or the check above would
    // not tell rounded values from exact ones.
    EXPECT_GT(roundedAway, 0);
    points->Release();
    pointsf->Release();
}

// ---------------------------------------------------------------------------
// Threads: Sample reads the mesh from worker threads too, as its header says.

using ThreadsByCall = std::map<std::string, std::set<std::thread::id>>;

// Records which threads make each call, the zone hook's included.
class CallRecorder {
public:
    // const because the mesh queries and the zone hook that call it are const. The lock is needed
    // since worker threads may record at the same moment.
    void Record(const char* iCall) const
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        m_Threads[iCall].insert(std::this_thread::get_id());
    }
    // Hands over what was recorded and leaves the recorder empty, so each call to Take covers only
    // what happened since the one before.
    ThreadsByCall Take() const
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        ThreadsByCall taken;
        taken.swap(m_Threads);
        return taken;
    }

private:
    mutable std::mutex m_Mutex;
    mutable ThreadsByCall m_Threads;
};

// An in-memory mesh that notes the calling thread of each query before passing it on to the base
// class, so the sampler gets the same answers as from an ordinary mesh.
class RecordingMesh final : public ORBPolyTriangleMesh {
public:
    RecordingMesh(PolyComparMeshGen::MeshData iData, const CallRecorder& iRecorder)
        : ORBPolyTriangleMesh(std::move(iData.vertices), std::move(iData.triangles)), m_Recorder(iRecorder)
    {
    }
    int GetVertexIterator(ORBIPolyVertexIterator*& oIterator) const override
    {
        m_Recorder.Record("GetVertexIterator");
        return ORBPolyTriangleMesh::GetVertexIterator(oIterator);
    }
    int GetNbTriangles() const override
    {
        m_Recorder.Record("GetNbTriangles");
        return ORBPolyTriangleMesh::GetNbTriangles();
    }
    int GetTriangle(int iTriangle, int oVertices[3]) const override
    {
        m_Recorder.Record("GetTriangle");
        return ORBPolyTriangleMesh::GetTriangle(iTriangle, oVertices);
    }
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        m_Recorder.Record("GetTriangleIterator");
        return ORBPolyTriangleMesh::GetTriangleIterator(oIterator);
    }
    int GetBoundingBox(ORBMathBox& oBox) const override
    {
        m_Recorder.Record("GetBoundingBox");
        return ORBPolyTriangleMesh::GetBoundingBox(oBox);
    }
    int GetNbVertices() const override
    {
        m_Recorder.Record("GetNbVertices");
        return ORBPolyTriangleMesh::GetNbVertices();
    }
    int GetVertexPosition(int iVertex, ORBMathPoint& oPosition) const override
    {
        m_Recorder.Record("GetVertexPosition");
        return ORBPolyTriangleMesh::GetVertexPosition(iVertex, oPosition);
    }
    int GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const override
    {
        m_Recorder.Record("GetTrianglePositions");
        return ORBPolyTriangleMesh::GetTrianglePositions(iTriangle, oPositions);
    }

private:
    // Private, so the mesh cannot be put on the stack or deleted directly; its life ends through
    // Release, which MeshPtr calls.
    ~RecordingMesh() override = default;
    // Held by reference: the recorder has to outlive the mesh. The test declares it first, so it
    // is destroyed last.
    const CallRecorder& m_Recorder;
};

// Accepts each point, so the samples are those of a plain Sampler, and notes the thread that
// asked.
class RecordingZoneSampler final : public Sampler {
public:
    RecordingZoneSampler(double iStep, const ORBIPolyMesh* iMesh, const CallRecorder& iRecorder)
        : Sampler(iStep, iMesh), m_Recorder(iRecorder)
    {
    }
    bool IsPointInSamplingZone(const ORBMathPoint&) const override
    {
        m_Recorder.Record("IsPointInSamplingZone");
        return true;
    }

private:
    const CallRecorder& m_Recorder;
};

// Off the calling thread only the mesh's concurrent-reader operations are
// called; iterators, counts, the box and the zone hook stay on it. With one
// thread allowed everything runs on the caller, with the same samples.
TEST(SamplerThreads, ReadsTheMeshFromWorkerThreadsAndAsksTheZoneOnTheCaller)
{
    const CallRecorder recorder;
    const MeshPtr mesh(
        new RecordingMesh(PolyComparMeshGen::UVSphere(1.0, {0.1, 0.2, 0.3}, 24, 32), recorder));
    const RecordingZoneSampler sampler(0.02, mesh.get(), recorder);
    const std::thread::id caller = std::this_thread::get_id();
    ORBKRNOutputCapture quiet;

    std::vector<ORBMathPoint> serial;
    {
        // Confined to its own block because TBB applies the smallest of the limits in force: if
        // this one lived on, the limit of four below would have no effect.
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        // Discards the calls made while the sampler was built, so that only those of Sample are
        // judged.
        recorder.Take();
        serial = sampler.Sample();
        for (const auto& [call, threads] : recorder.Take())
            EXPECT_EQ(threads, std::set<std::thread::id>{caller}) << call;
    }
    ASSERT_FALSE(serial.empty());

    // (The in-memory mesh's GetTriangle asks its own GetNbTriangles.)
    const std::set<std::string> concurrentReads = {"GetTriangle", "GetNbTriangles", "GetTrianglePositions",
                                                   "GetVertexPosition"};
    const tbb::global_control four(tbb::global_control::max_allowed_parallelism, 4);
    // Gathers threads over all attempts, and the loop stops once two different ones have read the
    // mesh.
    std::set<std::thread::id> readers;
    // Thousands of blocks: the workers take some at once in practice; a few
    // tries keep a machine that is busy elsewhere from deciding the test.
    for (int attempt = 0; attempt < 5 && readers.size() < 2; ++attempt) {
        // Each parallel run must return the serial samples in the serial order, so the way the
        // work is split among threads may not show in the result.
        EXPECT_EQ(sampler.Sample(), serial);
        for (const auto& [call, threads] : recorder.Take()) {
            if (concurrentReads.count(call)) {
                readers.insert(threads.begin(), threads.end());
            } else {
                // A call outside the list of concurrent reads fails here as soon as a worker
                // thread makes it. A new mesh query in the parallel part of the sampler belongs in
                // that list only if the mesh allows concurrent readers for it.
                EXPECT_EQ(threads, std::set<std::thread::id>{caller}) << call;
            }
        }
    }
    // Two distinct threads show that at least one reader was not the caller.
    EXPECT_GE(readers.size(), 2u);
}

}  // namespace
