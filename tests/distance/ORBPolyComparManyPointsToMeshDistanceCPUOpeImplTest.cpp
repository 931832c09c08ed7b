// The distance operator's run: set-up, partition sizing, progress and stop
// requests, options, signs and console lines.
#include "ORBPolyComparDistanceMapPointsImpl.h"
#include "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.h"
#include "ORBPolyComparPerfo.h"
#include "ORBPolyComparPointTriangleDistance.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>  // mkdtemp

namespace {

using PolyComparMeshGen::MeshData;
using PolyComparTest::Lines;
using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;
using Triangle = std::array<ORBMathPoint, 3>;
using Impl = ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl;

// The expected warning and error texts carry this path, the class name and a literal line number,
// and the tests compare them whole. Moving a message in the operator's source therefore changes
// the number a test has to name, even when the behaviour stays the same.
const std::string kPath =
    "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.cpp";
const std::string kClass = "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl";

// The spacing and the wording are part of the comparison. A warning says "Warning In function" and
// an error "Error happened in function", so the two helpers can't share one template.
std::string WarningLine(const std::string& message, const std::string& function, int line)
{
    return "[w] " + message + " ( Warning In function " + kClass + "::" + function + " / Source : " + kPath +
           " / Line : " + std::to_string(line) + ")";
}

std::string ErrorLine(const std::string& message, const std::string& function, int line)
{
    return "[E] " + message + " ( Error happened in function " + kClass + "::" + function +
           " / Source : " + kPath + " / Line : " + std::to_string(line) + ")";
}

// Timing lines with their seconds replaced by '#'.
std::vector<std::string> NormalisedLines(const std::string& text)
{
    std::vector<std::string> lines = Lines(text);
    for (std::string& l : lines) {
        // The last ": " is taken because a line may hold several colons. The size check asks for
        // at least one character between it and the closing 's'. For "[i] Time spent in Main Loop
        // : 0.012s" the number is "0.012", made of the accepted characters alone, and the line
        // becomes "... Main Loop : #s". A line such as "NbTriangles in Mesh : 1" does not end in
        // 's' and is kept as it is.
        const size_t colon = l.rfind(": ");
        if (colon == std::string::npos || l.size() < colon + 4 || l.back() != 's') continue;
        const std::string number = l.substr(colon + 2, l.size() - colon - 3);
        if (number.find_first_not_of("-+.e0123456789") == std::string::npos) l = l.substr(0, colon) + ": #s";
    }
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

MeshData Soup(const std::vector<Triangle>& triangles)
{
    MeshData data;
    for (const Triangle& t : triangles) {
        // Each triangle gets three vertices of its own, so triangle k uses the vertices 3k, 3k + 1
        // and 3k + 2, and its index is its place in the input. The tests rely on this when they
        // expect closest triangle 0 or 1.
        const int base = static_cast<int>(data.vertices.size());
        data.vertices.insert(data.vertices.end(), t.begin(), t.end());
        data.triangles.push_back({base, base + 1, base + 2});
    }
    return data;
}

double Area(const Triangle& t)
{
    // Half the length of the cross product of the two edges that leave the first vertex, which is
    // 0 for a flat triangle.
    const ORBMathPoint u(t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z);
    const ORBMathPoint v(t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z);
    return 0.5 * std::sqrt(std::pow(u.y * v.z - u.z * v.y, 2) + std::pow(u.z * v.x - u.x * v.z, 2) +
                           std::pow(u.x * v.y - u.y * v.x, 2));
}

// A triangle soup over [0, 6]^3 whose partition is 6 x 6 x 6 voxels of edge
// 1: the extras first (triangles 0, 1, ...), two tiny corner markers, then
// 70 fillers in voxel (5, 5, 5) sized so that the average area is 0.11,
// which asks for 18 * ceil(216 / (0.11 * 64)^1.5) = 216 voxels.
MeshData SixCubed(std::vector<Triangle> triangles)
{
    // The markers stretch the mesh's box to exactly [0, 6] on each axis, which gives voxels of
    // edge 1. Extras or query points outside that cube would widen the partition box and shift the
    // voxels the tests count on.
    triangles.push_back({ORBMathPoint(0, 0, 0), ORBMathPoint(0.01, 0, 0), ORBMathPoint(0, 0.01, 0)});
    triangles.push_back({ORBMathPoint(6, 6, 6), ORBMathPoint(5.99, 6, 6), ORBMathPoint(6, 5.99, 6)});
    // Together with the two markers this makes at least 72 triangles. A mesh of 64 triangles or
    // fewer gets a single voxel whatever its area, so the number of fillers must keep the total
    // above 64.
    const int fillers = 70;
    double area = 0;
    for (const Triangle& t : triangles) area += Area(t);
    // The fillers share what is left of the wanted total area. Without extras that is (0.11 * 72 -
    // 0.0001) / 70 = 0.1131 each, so the legs are sqrt(0.2263) = 0.476 and reach 5.676, still
    // inside voxel (5, 5, 5). The extras' own area has to stay well below the total, or this value
    // drops to zero or less and the square root below fails.
    const double each = (0.11 * static_cast<double>(triangles.size() + fillers) - area) / fillers;
    const double leg = std::sqrt(2 * each);
    for (int f = 0; f < fillers; ++f)
        triangles.push_back({ORBMathPoint(5.2, 5.2, 5.5), ORBMathPoint(5.2 + leg, 5.2, 5.5),
                             ORBMathPoint(5.2, 5.2 + leg, 5.5)});
    return Soup(triangles);
}

// Tests that depend on voxel positions look for this line first. With another partition, the
// triangles they place would fall in other voxels and the test would no longer exercise the case
// it describes.
const std::string kSixCubedLine = "Result Partition Vox : 216--> 6,6,6";

// Owns one container for the length of a scope: the constructor creates it and the destructor
// releases it. Pass it by reference, because a copy would hold the same pointer and release it a
// second time. The accessors return a modifiable container even from a const object, which lets
// Run take a const reference and still have results written.
class Points {
public:
    explicit Points(const std::vector<ORBMathPoint>& points = {})
        : m_Container(ORBPolyComparCreateDistanceMapPointsContainer())
    {
        for (const ORBMathPoint& p : points) m_Container->AddPoint(p.x, p.y, p.z);
    }
    ~Points() { m_Container->Release(); }
    ORBPolyComparDistanceMapPoints<double>* operator->() const { return m_Container; }
    ORBPolyComparDistanceMapPoints<double>* get() const { return m_Container; }
    // Gives the concrete type, for the counts of stored offsets and second-closest records. The
    // cast is unchecked and relies on the factory above having created that type.
    ORBPolyComparDistanceMapPointsImpl<double>& Impl() const
    {
        return static_cast<ORBPolyComparDistanceMapPointsImpl<double>&>(*m_Container);
    }

private:
    ORBPolyComparDistanceMapPoints<double>* m_Container;
};

struct Outcome {
    ORBPolyComparErrorTypes result;
    std::vector<std::string> lines;
};

// The test framework builds a new fixture for each test, so the operator starts from its defaults.
// Within one test it is the same object throughout, and an option set before one run is still in
// force for the next.
class DistanceOperator : public testing::Test {
protected:
    DistanceOperator() : m_Op(static_cast<Impl*>(ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance())))
    {
    }

    // Sets the mesh and the points afresh, then captures only what the operator's own Run prints,
    // since the capture starts after the two setters. The text is read before the capture goes out
    // of scope. Timings are already replaced, so callers can compare whole lines.
    Outcome Run(const ORBIPolyMesh* mesh, const Points& points)
    {
        m_Op->SetTargetMesh(mesh);
        m_Op->SetPointsContainer(points.get());
        ORBKRNOutputCapture capture;
        const ORBPolyComparErrorTypes result = m_Op->Run();
        return {result, NormalisedLines(capture.Text())};
    }

    std::unique_ptr<Impl> m_Op;
};

// ---------------------------------------------------------------------------

TEST_F(DistanceOperator, StartsWithItsDefaultsAndNeedsAMeshAndPoints)
{
    EXPECT_EQ(m_Op->GetMaxNbVoxels(), 262144u);
    EXPECT_EQ(m_Op->GetMinSearchDistance(), ORBGetDefaultTolerance().GetEpsilon());
    EXPECT_EQ(m_Op->GetMaxSearchDistance(), DBL_MAX);
    EXPECT_EQ(m_Op->GetPartition(), nullptr);

    Points points({ORBMathPoint(0, 0, 1)});
    // The value 7.0 is a marker. A run resets the distances before it searches, so finding 7.0
    // afterwards proves that the run ended before the reset. Other tests of refused or stopped
    // runs use the same marker.
    points->SetDistance(0, 7.0);
    Outcome noMesh = Run(nullptr, points);
    EXPECT_EQ(noMesh.result, ORBPolyComparNullPointer);
    EXPECT_EQ(
        noMesh.lines,
        (std::vector<std::string>{ErrorLine("Error Null Pointer : (m_TargetMesh)", "InitPartition", 416)}));

    // The missing container is reported before any box work.
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}}));
    // The setters are called directly here because the Run helper takes a Points object and can't
    // pass a null container. The mesh is set so that the first of the two null checks passes and
    // the second one is reached.
    m_Op->SetTargetMesh(mesh.get());
    m_Op->SetPointsContainer(nullptr);
    ORBKRNOutputCapture capture;
    EXPECT_EQ(m_Op->Run(), ORBPolyComparNullPointer);
    EXPECT_EQ(Lines(capture.Text()), (std::vector<std::string>{ErrorLine(
                                         "Error Null Pointer : (m_PointsContainer)", "InitPartition", 417)}));
    EXPECT_EQ(points->GetDistance(0), 7.0);
}

TEST_F(DistanceOperator, HoldsTheMeshAndTheContainerWhileTheyAreSet)
{
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}}));
    Points points;
    m_Op->SetTargetMesh(mesh.get());
    m_Op->SetTargetMesh(mesh.get());  // the same mesh again changes nothing
    m_Op->SetPointsContainer(points.get());
    // Still 1 after setting the same mesh twice, so the operator must not take a second hold that
    // a single later release would leave behind.
    EXPECT_EQ(mesh->GetRefCount(), 1);
    EXPECT_EQ(points->GetRefCount(), 1);
    m_Op->SetTargetMesh(nullptr);
    EXPECT_EQ(mesh->GetRefCount(), 0);
    m_Op->SetTargetMesh(mesh.get());
    // Destroying the operator must give up both holds, just as setting null did for the mesh. The
    // mesh and the container are still alive here through the test's own owners, so their counts
    // can be read.
    m_Op.reset();
    EXPECT_EQ(mesh->GetRefCount(), 0);
    EXPECT_EQ(points->GetRefCount(), 0);
}

// A one-triangle run, signed: every line of the console, in order.
TEST_F(DistanceOperator, ConsoleLinesOfASingleVoxelRun)
{
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}}));
    Points points({ORBMathPoint(0.25, 0.25, -2)});
    // The triangle's normal points to +z and the point lies 2 below its plane, hence the signed
    // result of -2. The point also stretches the partition box down to z = -2, while the mesh box
    // stays flat. With a single voxel no voxelisation or sorting lines are printed, which the
    // exact list below checks.
    m_Op->SetSignedDistance(true);
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparOK);
    EXPECT_EQ(
        o.lines,
        (std::vector<std::string>{
            "Mesh Box =[(0, 0, 0) - (1, 1, 0)]", "Partition Box Coord [(0, 0, -2) - (1, 1, 0)]",
            "NbTriangles in Mesh : 1", "Required Partition Vox : 1", "Result Partition Vox : 1--> 1,1,1",
            "[i] NbVoxel With Points 1", "[i] NbVoxel With Triangles 1", "[i] Time spent in Main Loop : #s",
            "[i] Time Spent in Square Rooting All Distances : #s",
            "[i] Time Spent in Sign Computation : #s"}));
    EXPECT_EQ(points->GetDistance(0), -2.0);
    EXPECT_EQ(points->GetClosestTriangle(0), 0u);
}

TEST_F(DistanceOperator, MultiVoxelRunTimesItsThreePhases)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points({ORBMathPoint(0.5, 0.5, 0.5), ORBMathPoint(2.5, 0.5, 0.5)});
    const Outcome o = Run(mesh.get(), points);
    ASSERT_EQ(o.result, ORBPolyComparOK);
    // Only the presence of these lines is checked, not their order. The points lie in voxels (0,
    // 0, 0) and (2, 0, 0), which gives the count of 2 voxels with points.
    const std::vector<std::string> expected = {"Required Partition Vox : 216",
                                               kSixCubedLine,
                                               "[i] Time spent in Mesh Voxelisation : #s",
                                               "[i] Time spent in TriangleSort : #s",
                                               "[i] Time spent in PointsVoxelisation : #s",
                                               "[i] NbVoxel With Points 2",
                                               "[i] NbVoxel With Triangles 2"};  // (0, 0, 0) and (5, 5, 5)
    for (const std::string& line : expected) EXPECT_TRUE(Contains(o.lines, line)) << line;
    EXPECT_EQ(m_Op->GetPartition()->GetVoxelSize(), 1.0);
}

// ---------------------------------------------------------------------------
// Partition sizing.

// n right triangles of legs `leg` in planes z = const, spread along the
// diagonal of [0, 10]^3 (with a point at (10, 10, 10) the box is that cube).
MeshData RightTriangles(int n, double leg)
{
    std::vector<Triangle> triangles;
    for (int k = 0; k < n; ++k) {
        // The offsets run evenly from 0 to 10 - leg, so the last triangle reaches 10 in x and y.
        // With 100 triangles of leg 1 the step is 9 / 99. The lower bound of 1 on the divisor
        // avoids dividing by zero for a single triangle.
        const double b = (10 - leg) * k / std::max(n - 1, 1);
        triangles.push_back(
            {ORBMathPoint(b, b, b), ORBMathPoint(b + leg, b, b), ORBMathPoint(b, b + leg, b)});
    }
    return Soup(triangles);
}

struct SizingCase {
    const char* name;
    int triangles;
    double leg;  // 0: degenerate (collinear) triangles
    unsigned int required;
};

class PartitionSizing : public DistanceOperator, public testing::WithParamInterface<SizingCase> {};

TEST_P(PartitionSizing, RequiresVoxelsFromTheAverageTriangleArea)
{
    const SizingCase& c = GetParam();
    // A leg of 0 would collapse each triangle into one point. Leg 1 is built instead, and copying
    // x into y turns the vertices into (b, b, b), (b + 1, b + 1, b) and (b, b, b), which have
    // extent but no area.
    MeshData data = RightTriangles(c.triangles, c.leg == 0 ? 1 : c.leg);
    if (c.leg == 0)
        for (auto& v : data.vertices) v.y = v.x;  // every triangle flat on a line: area 0
    const MeshPtr mesh = MakeMesh(data);
    // The two corner points fix the partition box to [0, 10]^3 whatever the leg, so the volume in
    // the sizing formula is 1000 in each case.
    Points points({ORBMathPoint(10, 10, 10), ORBMathPoint(0, 0, 0)});
    // The spy writes its report when destroyed: into a folder of our own.
    std::string folder = (std::filesystem::temp_directory_path() / "polycompar-distance-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    // The variable is set only around the spy's construction and removed straight after, so that
    // spies made later in the same process do not write into this test's folder.
    setenv("WKB_TSR_OUT", folder.c_str(), 1);
    auto spy = std::make_unique<ORBPolyComparPerfo>("sizing");
    unsetenv("WKB_TSR_OUT");
    m_Op->SetSpy(spy.get());
    const Outcome o = Run(mesh.get(), points);
    ASSERT_EQ(o.result, ORBPolyComparOK);
    EXPECT_TRUE(Contains(o.lines, "Partition Box Coord [(0, 0, 0) - (10, 10, 10)]"));
    EXPECT_TRUE(Contains(o.lines, "NbTriangles in Mesh : " + std::to_string(c.triangles)));
    EXPECT_TRUE(Contains(o.lines, "Required Partition Vox : " + std::to_string(c.required)));
    // The area is timed only when it is needed.
    std::ostringstream report;
    spy->DumpTimers(&report);
    // With 64 triangles the answer is one voxel without looking at the area, so no "MeshArea"
    // timer may appear. With 100 triangles the timer has to be there.
    EXPECT_EQ(report.str().find("MeshArea") != std::string::npos, c.triangles > 64) << report.str();
    {
        // The spy has to go before the folder is removed, since its destructor writes there. The
        // capture keeps whatever it prints off the test's console.
        ORBKRNOutputCapture quiet;
        spy.reset();
    }
    std::filesystem::remove_all(folder);
}

// The required count is 18 * ceil(volume / (average area * 64)^1.5), held to the limit of 262144.
// For "HundredRightTriangles" that is 1000 / 181.02 = 5.52, rounded up to 6, times 18 = 108. For
// "CappedCount" 18 * 44194 is about 795,000, above the limit. "BeyondAnInt" has a count too large
// for a 32-bit integer, and "NoArea" would divide by zero. Both must also end at the limit instead
// of wrapping round or failing.
INSTANTIATE_TEST_SUITE_P(Table, PartitionSizing,
                         testing::Values(SizingCase{"SixtyFourTriangles", 64, 1e-3, 1},
                                         // Area 50, volume 1000: cell (0.5 * 64)^1.5 = 181.02, 6 cells.
                                         SizingCase{"HundredRightTriangles", 100, 1, 108},
                                         SizingCase{"CappedCount", 100, 0.05, 262144},  // 44194 cells
                                         SizingCase{"BeyondAnInt", 100, 1e-4, 262144},  // 5.5e12 cells
                                         SizingCase{"NoArea", 100, 0, 262144}),
                         [](const testing::TestParamInfo<SizingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DistanceOperator, InflatesABoxSmallerThanTheResolutionCubed)
{
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1e-7, 0, 0), ORBMathPoint(0, 1e-7, 0)}}));
    // The joint box has edges of 1e-7. It grows by 1e-6 on each side, so its low corner becomes
    // -1e-06 and its high corner 1e-7 + 1e-6 = 1.1e-06.
    Points points({ORBMathPoint(1e-7, 1e-7, 1e-7)});
    const Outcome o = Run(mesh.get(), points);
    ASSERT_EQ(o.result, ORBPolyComparOK);
    EXPECT_TRUE(
        Contains(o.lines, kClass + "::InitPartition" + kClass + " Small Box Volume -> Small Inflate"));
    EXPECT_TRUE(
        Contains(o.lines, "Partition Box Coord [(-1e-06, -1e-06, -1e-06) - (1.1e-06, 1.1e-06, 1.1e-06)]"));
}

// The points' box is taken on all cores in blocks; it must keep the bits of
// the container's own fold, whose NaN drops every point before it.
TEST_F(DistanceOperator, PartitionBoxIsTheContainersBoxOverManyBlocksOfPoints)
{
    struct Case {
        const char* name;
        std::size_t outlier;  // the point at (-4, 3, 3)
        std::size_t nan;      // the point whose x is NaN; 0: none
        const char* box;
    };
    // The mesh gives [0, 6] on each axis and the ordinary points at (3, 3, 3) lie inside it, so
    // the low x alone tells whether the outlier counted. It is -4 if the outlier was kept and 0 if
    // a later NaN dropped it. The mesh's part of the box is untouched by the NaN. The outlier's
    // index is placed before the NaN in the second case and after it in the third, many points
    // apart.
    const Case cases[] = {
        {"an outlier in a late block counts", 69000, 0, "[(-4, 0, 0) - (6, 6, 6)]"},
        {"a NaN drops the outlier before it", 10, 40000, "[(0, 0, 0) - (6, 6, 6)]"},
        {"the outlier after a NaN counts", 50000, 40000, "[(-4, 0, 0) - (6, 6, 6)]"},
    };
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    for (const Case& c : cases) {
        std::vector<ORBMathPoint> positions(70000, ORBMathPoint(3, 3, 3));
        positions[c.outlier] = ORBMathPoint(-4, 3, 3);
        // Index 0 stands for "no NaN" in the table, so a case can't put the NaN at the very first
        // point.
        if (c.nan != 0) positions[c.nan].x = std::numeric_limits<double>::quiet_NaN();
        Points points(positions);
        const Outcome o = Run(mesh.get(), points);
        EXPECT_EQ(o.result, ORBPolyComparOK) << c.name;
        EXPECT_TRUE(Contains(o.lines, std::string("Partition Box Coord ") + c.box)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Runs without something.

TEST_F(DistanceOperator, NoPointsRunsThroughOnTheMeshBox)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points none;
    const Outcome o = Run(mesh.get(), none);
    EXPECT_EQ(o.result, ORBPolyComparOK);
    EXPECT_TRUE(Contains(o.lines, "Partition Box Coord [(0, 0, 0) - (6, 6, 6)]"));
    EXPECT_TRUE(Contains(o.lines, "[i] NbVoxel With Points 0"));
    // With no points that phase is skipped altogether, so its timing line must be missing even
    // though the partition has many voxels.
    EXPECT_FALSE(Contains(o.lines, "[i] Time spent in PointsVoxelisation : #s"));
}

// A mesh that must never be asked for a triangle's positions.
class CountingMesh final : public ORBPolyTriangleMesh {
public:
    CountingMesh(std::vector<ORBMathPoint> v, std::vector<std::array<int, 3>> t)
        : ORBPolyTriangleMesh(std::move(v), std::move(t))
    {
    }
    int GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const override
    {
        // The counter is atomic because the operator may ask for positions from several threads,
        // and mutable because the interface method is const.
        ++m_Calls;
        return ORBPolyTriangleMesh::GetTrianglePositions(iTriangle, oPositions);
    }
    mutable std::atomic<int> m_Calls{0};
};

TEST_F(DistanceOperator, NoTrianglesLeavesEveryPointUnreachedAndUnsigned)
{
    // The two vertices give the mesh a box even though it has no triangles, so the run gets past
    // the partition step and on to the search.
    const MeshPtr mesh(new CountingMesh({ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1)}, {}));
    for (const bool keepSquared : {false, true}) {
        Points points({ORBMathPoint(0.5, 0.5, 0.5), ORBMathPoint(2, 2, 2)});
        m_Op->SetSignedDistance(true);
        m_Op->SetKeepSquaredDistances(keepSquared);
        const Outcome o = Run(mesh.get(), points);
        EXPECT_EQ(o.result, ORBPolyComparOK);
        // The square root is taken of each distance, also of the DBL_MAX that marks a point no
        // triangle reached. Without the squared option an unreached point therefore holds
        // sqrt(DBL_MAX), about 1.34e154, and not DBL_MAX itself.
        const double unreached = keepSquared ? DBL_MAX : std::sqrt(DBL_MAX);
        EXPECT_EQ(points->GetDistance(0), unreached);
        EXPECT_EQ(points->GetDistance(1), unreached);
        // The closest triangle stays at its reset value of 0, which is also a valid index. Only
        // the distance tells an unreached point from one whose nearest triangle is number 0.
        EXPECT_EQ(points->GetClosestTriangle(0), 0u);
        EXPECT_TRUE(Contains(o.lines, "[i] NbVoxel With Triangles 1"));
        EXPECT_EQ(static_cast<const CountingMesh&>(*mesh).m_Calls.load(), 0);
        for (const std::string& l : o.lines) EXPECT_EQ(l.find("Doubly"), std::string::npos) << l;
    }
}

struct MeshFailureCase {
    const char* name;
    int iteratorResult;  // < 0: the call fails; 0 with no iterator
    ORBPolyComparErrorTypes expected;
    bool logged;
};

class FailingIteratorMesh final : public ORBPolyTriangleMesh {
public:
    FailingIteratorMesh(std::vector<ORBMathPoint> v, std::vector<std::array<int, 3>> t, int result)
        : ORBPolyTriangleMesh(std::move(v), std::move(t)), m_Result(result)
    {
    }
    // The iterator reference is left as the caller passed it. With a result of 0 the call looks
    // successful yet delivers no iterator, and that is the case "NullIterator" checks.
    int GetTriangleIterator(ORBIPolyTriangleIterator*&) const override { return m_Result; }
    int m_Result;
};

class MeshFailures : public DistanceOperator, public testing::WithParamInterface<MeshFailureCase> {};

TEST_P(MeshFailures, EndTheRunWithTheMeshsResult)
{
    const MeshData data = Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}});
    const MeshPtr mesh(new FailingIteratorMesh(data.vertices, data.triangles, GetParam().iteratorResult));
    Points points({ORBMathPoint(0, 0, 1)});
    points->SetDistance(0, 7.0);
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, GetParam().expected);
    // A failed call logs an error as the last line. A null iterator is reported through the result
    // alone, so the last line is still the one from the partition step.
    EXPECT_EQ(o.lines.back(), GetParam().logged ? ErrorLine("HResult!=SUCCEEDED", "PrepareVoxels", 1146)
                                                : "Result Partition Vox : 1--> 1,1,1");
    EXPECT_EQ(points->GetDistance(0), 7.0);  // not reset
}

INSTANTIATE_TEST_SUITE_P(
    Table, MeshFailures,
    testing::Values(MeshFailureCase{"IteratorFails", -1, ORBPolyComparMeshQueryFailed, true},
                    MeshFailureCase{"NullIterator", 0, ORBPolyComparNullPointer, false}),
    [](const testing::TestParamInfo<MeshFailureCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The ring search.

// In voxel (2, 2, 2): the point near the voxel's low x face and one small
// triangle near its far corner; two voxels away in x, just across the face
// x = 1, a nearer one. Ring 1 holds nothing, so only a search that goes on
// to ring 2 finds the nearer triangle.
const Triangle kFarCornerOfOwnVoxel = {ORBMathPoint(2.97, 2.97, 2.97), ORBMathPoint(2.99, 2.97, 2.97),
                                       ORBMathPoint(2.97, 2.99, 2.97)};
// Lies in voxel (0, 2, 2). Ring 1 around voxel (2, 2, 2) spans x from 1 to 4, so this triangle at
// x = 0.99 is just outside it.
const Triangle kRingTwo = {ORBMathPoint(0.99, 2.4, 2.4), ORBMathPoint(0.99, 2.6, 2.4),
                           ORBMathPoint(0.99, 2.4, 2.6)};
// The far-corner triangle is sqrt(0.95^2 + 0.47^2 + 0.47^2) = 1.16 away from this point, and the
// face x = 1 only 1.02. A search that stops after the empty ring 1 would answer 1.16. The right
// answer is 2.02 - 0.99 = 1.03, from ring 2.
const ORBMathPoint kNearLowFace(2.02, 2.5, 2.5);

TEST_F(DistanceOperator, RingsGoOnWhileAFartherRingCanHoldANearerTriangle)
{
    const MeshPtr mesh = MakeMesh(SixCubed({kFarCornerOfOwnVoxel, kRingTwo}));
    Points points({kNearLowFace});
    const Outcome o = Run(mesh.get(), points);
    ASSERT_TRUE(Contains(o.lines, kSixCubedLine));
    EXPECT_DOUBLE_EQ(points->GetDistance(0), 2.02 - 0.99);
    // The extras come first in the mesh, so index 0 is the far-corner triangle and index 1 the
    // nearer one.
    EXPECT_EQ(points->GetClosestTriangle(0), 1u);
    EXPECT_DOUBLE_EQ(points->GetDistance(0) * points->GetDistance(0),
                     PolyComparTest::BruteClosest(*mesh, kNearLowFace).squaredDistance);
}

TEST_F(DistanceOperator, PointsCloserThanTheMinimumSearchDistanceSearchNoRing)
{
    const MeshPtr mesh = MakeMesh(SixCubed({kFarCornerOfOwnVoxel, kRingTwo}));
    Points points({kNearLowFace});
    m_Op->SetMinSearchDistance(2.0);  // squared; the own voxel's triangle is at 1.38
    m_Op->SetKeepSquaredDistances(true);
    ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
    // Triangle 1 is nearer, at a squared distance of 1.03 * 1.03 = 1.0609, but it lies in ring 2.
    // The own voxel's triangle is already below the minimum, so no ring is searched and triangle 0
    // stays the answer. This shows that the minimum trades exactness for less work.
    EXPECT_EQ(points->GetClosestTriangle(0), 0u);
    ORBMathPoint v[3];
    mesh->GetTrianglePositions(0, v);
    EXPECT_DOUBLE_EQ(points->GetDistance(0),
                     PolyComparTest::BruteSquaredDistanceToTriangle(kNearLowFace, v[0], v[1], v[2]));
}

// Equal distances: the triangle met first (the lower index within a voxel)
// stays closest; the signed run records the other as second closest.
TEST_F(DistanceOperator, TiesKeepTheFirstTriangleAndSignedRunsRecordTheOther)
{
    const Triangle up = {ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)};
    // The vertices run the other way round than in the triangle below, so this normal points down
    // to z = 0 while the other points up. The point midway is on the positive side of both, and
    // the expected distance is +1 whichever of them is taken.
    const Triangle down = {ORBMathPoint(0, 0, 2), ORBMathPoint(0, 1, 2), ORBMathPoint(1, 0, 2)};
    for (const bool multiVoxel : {false, true}) {
        MeshData data = multiVoxel ? SixCubed({up, down}) : Soup({up, down});
        const MeshPtr mesh = MakeMesh(data);
        Points points({ORBMathPoint(0.25, 0.25, 1)});
        m_Op->SetSignedDistance(true);
        m_Op->SetKeepSquaredDistances(true);
        ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
        EXPECT_EQ(points->GetDistance(0), 1.0);
        EXPECT_EQ(points->GetClosestTriangle(0), 0u);
        EXPECT_EQ(points->GetSecondClosestTriangle(0), 1u);
        EXPECT_EQ(points->GetSecondDistance(0), 1.0);
    }
}

// One voxel crowded with triangles, searched by many points at once, meets
// its triangles out of list order; the records must still be those of the
// list order (the mesh's order in a single voxel): every candidate through
// the kernel, ascending, first met kept on ties. Two parallel dyadic grids
// and a lattice of points over their vertices and edges make exact ties of
// the closest and of the second closest; points near the grids and far
// from them take the other paths of the search. The finer grids give the
// voxel more runs of triangles than a group of points is seeded from.
struct CrowdedGrids {
    // The grid step is size / cells, which gives 8 / 16 = 0.5 and 4 / 64 = 0.0625. Both are powers
    // of two, so vertex coordinates and the distances of lattice points are computed without
    // rounding and ties come out exactly equal.
    double size;
    int cells;
};

class CrowdedVoxel : public DistanceOperator, public testing::WithParamInterface<CrowdedGrids> {};

TEST_P(CrowdedVoxel, KeepsTheRecordsOfItsListOrder)
{
    const double size = GetParam().size;
    MeshData data = PolyComparMeshGen::PlaneGrid(size, GetParam().cells);
    const MeshData upper = PolyComparMeshGen::PlaneGrid(size, GetParam().cells);
    const int offset = static_cast<int>(data.vertices.size());
    for (ORBMathPoint v : upper.vertices) {
        // The second grid is the same mesh lifted to z = 1. Its vertices follow the first grid's,
        // hence the index offset. Two corners of each triangle are swapped to turn its normal the
        // other way.
        v.z = 1.0;
        data.vertices.push_back(v);
    }
    for (const auto& t : upper.triangles) data.triangles.push_back({t[0] + offset, t[2] + offset, t[1] + offset});
    const MeshPtr mesh = MakeMesh(data);

    std::vector<ORBMathPoint> query;
    // Steps of 0.25 are exact in binary, so both loops include their end value. For size 8 that
    // makes 37 * 37 points on each of the four levels, 5476 in all, before the 2000 points near
    // the surface are added.
    for (const double z : {0.5, 0.25, -0.75, 3.0})
        for (double y = -0.5; y <= size + 0.5; y += 0.25)
            for (double x = -0.5; x <= size + 0.5; x += 0.25) query.push_back(ORBMathPoint(x, y, z));
    for (const auto& p : PolyComparTest::PointsNearSurface(*mesh, 2000, 0.05, 31)) query.push_back(p);

    namespace K = PolyComparPointTriangle;
    struct Record {
        double distance = DBL_MAX, second = DBL_MAX;
        std::size_t closest = 0, secondTriangle = 0;
    };
    std::vector<Record> expected(query.size());
    for (std::size_t i = 0; i < query.size(); ++i) {
        const ORBPolyComparVec3<double> point(query[i].x, query[i].y, query[i].z);
        Record& r = expected[i];
        // The records point at single variables, not arrays, so the kernel is called with index 0.
        // The reference loop offers it each triangle in ascending order, with no voxels and no
        // skipping.
        K::PointRecords records;
        records.points = &point;
        records.distances = &r.distance;
        records.closestTriangles = &r.closest;
        records.secondDistances = &r.second;
        records.secondTriangles = &r.secondTriangle;
        for (int t = 0; t < mesh->GetNbTriangles(); ++t) {
            ORBMathPoint v[3];
            mesh->GetTrianglePositions(t, v);
            // The signed variant is used for both runs because it also keeps the second closest.
            // The plain run is then compared on the closest triangle and distance only.
            K::MeasurePoint<K::SignedVariant>(K::MakeTriangleRecord(v), static_cast<std::size_t>(t), records, 0);
        }
    }

    for (const bool signedRun : {true, false}) {
        SCOPED_TRACE(signedRun ? "signed" : "plain");
        // Forces a single voxel. With 1024 or more triangles the sizing by area could otherwise
        // ask for several, and the test would not reach the crowded search. The line checked after
        // the run confirms it.
        m_Op->SetMaxNbVoxels(1);
        m_Op->SetSignedDistance(signedRun);
        m_Op->SetKeepSquaredDistances(true);
        Points points(query);
        const Outcome outcome = Run(mesh.get(), points);
        ASSERT_EQ(outcome.result, ORBPolyComparOK);
        ASSERT_NE(std::find(outcome.lines.begin(), outcome.lines.end(), "Result Partition Vox : 1--> 1,1,1"),
                  outcome.lines.end());
        std::size_t ties = 0;
        for (std::size_t i = 0; i < query.size(); ++i) {
            const Record& r = expected[i];
            // The signed run gives negative values for points behind the surface, while the
            // reference holds plain squared distances, so the sign is dropped before an exact
            // comparison.
            ASSERT_EQ(std::fabs(points->GetDistance(i)), r.distance) << "point " << i;
            ASSERT_EQ(points->GetClosestTriangle(i), r.closest) << "point " << i;
            if (signedRun) {
                ASSERT_EQ(points->GetSecondClosestTriangle(i), r.secondTriangle) << "point " << i;
                ASSERT_EQ(points->GetSecondDistance(i), r.second) << "point " << i;
            }
            ties += r.second == r.distance;
        }
        // Makes sure that the test has something to prove. If fewer than a quarter of the points
        // had equal closest and second-closest distances, a search that breaks ties in the wrong
        // order could pass unnoticed.
        EXPECT_GT(ties, query.size() / 4);
    }
}

// 1024 triangles (128 runs), and 16384 (2048 runs); dyadic steps for exact ties.
INSTANTIATE_TEST_SUITE_P(Grids, CrowdedVoxel, testing::Values(CrowdedGrids{8.0, 16}, CrowdedGrids{4.0, 64}),
                         [](const testing::TestParamInfo<CrowdedGrids>& info) {
                             return std::to_string(2 * 2 * info.param.cells * info.param.cells) + "Triangles";
                         });

// Points spread over the box of a thin surface with many shared vertices,
// whose nearest triangles tie: the far points' shortcuts must give the
// records the ring walk gives, which keeps the first tie it meets, and in
// a signed run the second. Enough points share voxels for tasks of several
// points, whose walk is decided by all of them. With few points the
// hierarchy asks the mesh for each triangle instead of keeping them.
struct FarCase {
    // The default number of points is high enough for many points to share a voxel. The case with
    // 2000 points covers the other side, where the search structure asks the mesh for triangles on
    // demand. The crowded test divides this number by 6.
    const char* name;
    PolyComparMeshGen::MeshData (*make)(long long);
    bool signedMode, closestPoints;
    std::size_t nbPoints = 60000;
};

class FarPoints : public DistanceOperator, public testing::WithParamInterface<FarCase> {
protected:
    // The records of a run with the shortcuts against those of the walk
    // alone, bit for bit; the walk's squared distances.
    std::vector<double> ExpectTheWalksRecords(const ORBIPolyMesh* mesh, const std::vector<ORBMathPoint>& query)
    {
        const FarCase& c = GetParam();
        // Two containers with the same points, filled by the same operator one after the other.
        // The only option that differs between the two runs is the one that switches the shortcuts
        // off, so any difference in the records comes from them.
        const Points shortcuts(query), walked(query);
        for (const Points* points : {&shortcuts, &walked}) {
            m_Op->SetSignedDistance(c.signedMode);
            m_Op->SetComputeClosestPoints(c.closestPoints);
            m_Op->SetKeepSquaredDistances(true);
            m_Op->SetWalkOnly(points == &walked);
            EXPECT_EQ(Run(mesh, *points).result, ORBPolyComparOK);
        }
        std::vector<double> squared;
        for (std::size_t i = 0; i < query.size(); ++i) {
            const double got = shortcuts->GetDistance(i), expected = walked->GetDistance(i);
            squared.push_back(std::fabs(expected));
            // Comparing the bytes is stricter than ==, which would accept 0.0 for -0.0 and so miss
            // a wrong sign on a point that lies on the surface.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << "point " << i;
            EXPECT_EQ(shortcuts->GetClosestTriangle(i), walked->GetClosestTriangle(i)) << "point " << i;
            if (c.signedMode) {
                EXPECT_EQ(shortcuts->GetSecondClosestTriangle(i), walked->GetSecondClosestTriangle(i))
                    << "point " << i;
            }
            if (c.closestPoints) {
                EXPECT_EQ(std::memcmp(&shortcuts->GetClosestOffset(i), &walked->GetClosestOffset(i),
                                      sizeof(ORBPolyComparVec3<double>)),
                          0)
                    << "point " << i;
            }
            // Stops at the first point that fails, instead of printing a message for up to 60000
            // of them. The returned list is then shorter than the query.
            if (testing::Test::HasFailure()) break;
        }
        return squared;
    }
};

TEST_P(FarPoints, GetTheRecordsOfTheRingWalk)
{
    const FarCase& c = GetParam();
    const MeshPtr mesh = MakeMesh(c.make(20000));
    ORBMathBox box;
    mesh->GetBoundingBox(box);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    // The box diagonal. The points are drawn from the box widened by 5 % of it, so some of them
    // also lie a little outside the mesh's box.
    const double size = std::hypot(hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    ExpectTheWalksRecords(mesh.get(), PolyComparTest::PointsInBox(box, 0.05 * size, c.nbPoints, 5));
}

// Points near the surface in voxels of hundreds of triangles, which take
// the hierarchy too where they are many (too few to pay for it, they take
// the walk alone). About half are nearer to a triangle than the floor: the
// walk keeps for each what it met until the voxel that took it there.
TEST_P(FarPoints, GetTheRecordsOfTheRingWalkInCrowdedVoxels)
{
    const FarCase& c = GetParam();
    const MeshPtr mesh = MakeMesh(c.make(20000));
    m_Op->SetMaxNbVoxels(512);
    // The minimum search distance is compared with squared distances, so its square root is the
    // matching length. The points are spread up to 1.5 times that length from the surface, to land
    // on both sides of the limit.
    const double floor = m_Op->GetMinSearchDistance();
    const int count = static_cast<int>(c.nbPoints / 6);
    const std::vector<double> squared = ExpectTheWalksRecords(
        mesh.get(), PolyComparTest::PointsNearSurface(*mesh, count, 1.5 * std::sqrt(floor), 9));
    const auto below = std::count_if(squared.begin(), squared.end(), [&](double d) { return d < floor; });
    // Guards the mix the test needs: more than an eighth of the points must be below the floor and
    // more than an eighth must not. For 60000 points count is 10000, so the number below must lie
    // between 1250 and 8750.
    EXPECT_GT(below, count / 8);
    EXPECT_LT(below, count - count / 8);
}

INSTANTIATE_TEST_SUITE_P(Meshes, FarPoints,
                         testing::Values(FarCase{"Blob", PolyComparMeshGen::SpikyBlob, false, false},
                                         FarCase{"SignedBlobWithOffsets", PolyComparMeshGen::SpikyBlob, true, true},
                                         FarCase{"Tree", PolyComparMeshGen::TubeTree, false, false},
                                         FarCase{"SignedTree", PolyComparMeshGen::TubeTree, true, false},
                                         FarCase{"FewPointsSignedTree", PolyComparMeshGen::TubeTree, true, false,
                                                 2000}),
                         [](const testing::TestParamInfo<FarCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Options.

TEST_F(DistanceOperator, SquaredSignedAndClosestPointOptions)
{
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}}));
    {
        Points points({ORBMathPoint(0.25, 0.25, 3)});
        // This setting carries over to the second block, which is why its results are squared too.
        // The zero counts below show that offsets and second-closest records are not stored unless
        // asked for.
        m_Op->SetKeepSquaredDistances(true);
        ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
        EXPECT_EQ(points->GetDistance(0), 9.0);
        EXPECT_EQ(points.Impl().GetNbClosestOffsets(), 0u);
        EXPECT_EQ(points.Impl().GetNbSecondClosest(), 0u);
    }
    {
        Points points({ORBMathPoint(0.25, 0.25, -2), ORBMathPoint(2, 2, 0.5), ORBMathPoint(0.2, 0.2, 5e-7)});
        m_Op->SetSignedDistance(true);
        m_Op->SetComputeClosestPoints(true);
        ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
        EXPECT_EQ(points->GetDistance(0), -4.0);  // signed on the squared value
        // The nearest point is (0.5, 0.5, 0) on the slanted edge, so the squared distance is 1.5^2
        // + 1.5^2 + 0.5^2 = 4.75.
        EXPECT_EQ(points->GetDistance(1), 4.75);
        EXPECT_NEAR(points->GetDistance(2), 2.5e-13, 1e-25);
        // The offset leads from the query point to the nearest point on the mesh: (0.5, 0.5, 0) -
        // (2, 2, 0.5) = (-1.5, -1.5, -0.5). For the first point, 2 below the plane, z is +2.
        const ORBPolyComparVec3<double>& offset = points->GetClosestOffset(1);
        EXPECT_EQ(offset.x, -1.5);
        EXPECT_EQ(offset.y, -1.5);
        EXPECT_EQ(offset.z, -0.5);
        EXPECT_EQ(points->GetClosestOffset(0).z, 2.0);
    }
}

// ---------------------------------------------------------------------------
// Progress and stop requests.

std::vector<ORBMathPoint> VoxelCentres(int count)
{
    // One point in the middle of each voxel, so the count asked for is also the number of voxels
    // with points. The x index runs fastest. Indices i and j stop at 4, which keeps the points out
    // of the fillers' voxel (5, 5, 5). At most 5 * 5 * 6 = 150 points are made, however many are
    // asked for.
    std::vector<ORBMathPoint> centres;
    for (int k = 0; k < 6 && static_cast<int>(centres.size()) < count; ++k)
        for (int j = 0; j < 5 && static_cast<int>(centres.size()) < count; ++j)
            for (int i = 0; i < 5 && static_cast<int>(centres.size()) < count; ++i)
                centres.push_back(ORBMathPoint(i + 0.5, j + 0.5, k + 0.5));
    return centres;
}

class Recorder {
public:
    // Stops (answers 1) at the given call, counted from 1; 0: never.
    explicit Recorder(int stopAtCall = 0) : m_StopAt(stopAtCall) {}
    // The returned function keeps a pointer to the recorder, which must outlive the runs that use
    // it. Reports may arrive from several worker threads, hence the lock. It covers both the push
    // and the count, so exactly one call can match the stop number.
    ORBPolyComparManyPointsToMeshDistanceOpe::InterruptCallback Callback()
    {
        return [this](double p) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Calls.push_back(p);
            return static_cast<int>(m_Calls.size()) == m_StopAt ? 1 : 0;
        };
    }
    std::vector<double> Sorted() const
    {
        // Worker threads may deliver their reports in any order, so the list is sorted before it
        // is compared with the expected one.
        std::vector<double> s = m_Calls;
        std::sort(s.begin(), s.end());
        return s;
    }
    std::vector<double> m_Calls;

private:
    std::mutex m_Mutex;
    int m_StopAt;
};

struct ProgressCase {
    int voxels;
    // With 25 voxels a tenth is 2 whole voxels, so the loop reports after the 1st, 3rd, 5th and so
    // on up to the 25th: 4, 12, 20 ... 100 %. With 10 voxels it reports after each one. The start
    // adds a 0 and the end a second 100.
    std::vector<double> percentages;  // in ascending order, start and end calls included
};

class Progress : public DistanceOperator, public testing::WithParamInterface<ProgressCase> {};

TEST_P(Progress, ReportsAboutEveryTenthOfTheVoxels)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(GetParam().voxels));
    Recorder recorder;
    m_Op->SetInterruptCallback(recorder.Callback());
    const Outcome o = Run(mesh.get(), points);
    ASSERT_EQ(o.result, ORBPolyComparOK);
    ASSERT_TRUE(Contains(o.lines, "[i] NbVoxel With Points " + std::to_string(GetParam().voxels)));
    // The first and last calls come from outside the parallel loop, so their places are fixed on
    // any number of threads, unlike those between them.
    EXPECT_EQ(recorder.m_Calls.front(), 0.0);
    EXPECT_EQ(recorder.m_Calls.back(), 100.0);
    EXPECT_EQ(recorder.Sorted(), GetParam().percentages);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Progress,
    testing::Values(ProgressCase{10, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}},
                    ProgressCase{25, {0, 4, 12, 20, 28, 36, 44, 52, 60, 68, 76, 84, 92, 100, 100}}));

TEST_F(DistanceOperator, StopAtTheStartLeavesTheContainerUntouched)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(3));
    points->SetDistance(1, 7.0);
    Recorder recorder(1);
    m_Op->SetInterruptCallback(recorder.Callback());
    m_Op->SetSignedDistance(true);
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparAborted);
    // The warning is the whole output: the question is put before the partition is sized, so not
    // even the box lines are printed. Nothing is allocated for the signed mode either.
    EXPECT_EQ(o.lines, (std::vector<std::string>{
                           WarningLine("The user has break the computation at 100%", "RunOnCPUMT", 1349)}));
    EXPECT_EQ(points->GetDistance(1), 7.0);
    EXPECT_EQ(points.Impl().GetNbSecondClosest(), 0u);
    EXPECT_EQ(recorder.m_Calls, std::vector<double>{0.0});
}

TEST_F(DistanceOperator, StopInTheLoopLeavesLaterVoxelsUnsearched)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(25));
    Recorder recorder(2);  // the first report of the loop
    m_Op->SetInterruptCallback(recorder.Callback());
    Outcome o;
    {
        // With one thread the first voxel is searched and reported, 1 of 25 = 4 %, before another
        // begins. More threads could have further voxels under way when the stop arrives, and the
        // number searched would vary. The braces give the parallelism back afterwards.
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        o = Run(mesh.get(), points);
    }
    EXPECT_EQ(o.result, ORBPolyComparAborted);
    EXPECT_TRUE(Contains(
        o.lines, WarningLine("The user has break the computation at 4%", "RunOnCPUMT::SearchVoxel", 1835)));
    EXPECT_TRUE(Contains(o.lines, "[i] Time spent in Main Loop : #s"));
    EXPECT_FALSE(Contains(o.lines, "[i] Time Spent in Square Rooting All Distances : #s"));
    int searched = 0;
    for (size_t i = 0; i < 25; ++i) {
        const double d = points->GetDistance(i);
        // DBL_MAX is the value the run starts from, so it marks a point whose voxel was not
        // reached. After a stop the square roots are not taken either, and the points that were
        // searched hold squared distances.
        if (d == DBL_MAX) continue;
        ++searched;
        EXPECT_EQ(
            d,
            PolyComparTest::BruteClosest(*mesh, points->GetPointValue(i)).squaredDistance);  // still squared
    }
    EXPECT_EQ(searched, 1);
    EXPECT_EQ(recorder.m_Calls, (std::vector<double>{0.0, 4.0}));
}

TEST_F(DistanceOperator, StopAtTheEndKeepsCompleteResults)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(10));
    Recorder recorder(12);  // 0, ten reports in the loop, then the end
    m_Op->SetInterruptCallback(recorder.Callback());
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparOK);
    // The line number in the warning tells the three places of a stop apart: 1349 is the one at
    // the start, 1835 the one inside the loop and 1997 the one at the end. The last leaves the
    // result OK, since the work was complete when the question came.
    EXPECT_EQ(o.lines.back(), WarningLine("The user has break the computation at 100%", "RunOnCPUMT", 1997));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(points->GetDistance(i) * points->GetDistance(i),
                         PolyComparTest::BruteClosest(*mesh, points->GetPointValue(i)).squaredDistance);
}

// The last task's report comes once every task has been handed out, on any
// number of threads: a stop it asks for is the end's, and the results are
// whole.
TEST_F(DistanceOperator, StopAtTheLastTaskKeepsCompleteResults)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(10));
    // Reports may come in any order; the last task's is the loop's 100 %.
    std::mutex mutex;
    std::vector<double> calls;
    m_Op->SetInterruptCallback([&](double p) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(p);
        // Refuses the first 100 only. The report has been added just before the count, so a count
        // of 1 means this one. The end's own 100 is answered with 0, yet the end's warning is
        // expected, so the loop's refusal has to be remembered until then.
        return p == 100.0 && std::count(calls.begin(), calls.end(), 100.0) == 1 ? 1 : 0;
    });
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparOK);
    EXPECT_EQ(o.lines.back(), WarningLine("The user has break the computation at 100%", "RunOnCPUMT", 1997));
    std::sort(calls.begin(), calls.end());
    // Two values of 100 show that the end still makes its own report after the loop's last one was
    // refused.
    EXPECT_EQ(calls, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
    for (size_t i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ(points->GetDistance(i) * points->GetDistance(i),
                         PolyComparTest::BruteClosest(*mesh, points->GetPointValue(i)).squaredDistance);
}

TEST_F(DistanceOperator, EmptyCallbackThrowsAtTheFirstReport)
{
    const MeshPtr mesh =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0)}}));
    Points points({ORBMathPoint(0, 0, 1)});
    m_Op->SetTargetMesh(mesh.get());
    m_Op->SetPointsContainer(points.get());
    // An empty function is not the same as having set none: the tests that never call this setter
    // run normally, while this one fails at the first report. The exception has to come out of Run
    // to the caller.
    m_Op->SetInterruptCallback({});
    EXPECT_THROW(m_Op->Run(), std::bad_function_call);
}

// A second run starts the distances over; the partition is replaced.
TEST_F(DistanceOperator, RunsAgainFromScratch)
{
    const MeshPtr mesh = MakeMesh(SixCubed({}));
    Points points(VoxelCentres(4));
    ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
    std::vector<double> first;
    for (size_t i = 0; i < 4; ++i) first.push_back(points->GetDistance(i));
    // A single triangle gives a single voxel, unlike the first mesh. The four points have x + y of
    // at most 4 and so lie above the triangle's inside, which makes each distance equal to the
    // point's z.
    const MeshPtr other =
        MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(6, 0, 0), ORBMathPoint(0, 6, 0)}}));
    ASSERT_EQ(Run(other.get(), points).result, ORBPolyComparOK);
    EXPECT_EQ(m_Op->GetPartition()->GetNbVoxelsX(), 1u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(points->GetDistance(i), points->GetPointValue(i).z);
        EXPECT_EQ(points->GetClosestTriangle(i), 0u);
    }
    // Going back to the first mesh must give the first values exactly. Distances or a partition
    // left over from the run in between would show here.
    ASSERT_EQ(Run(mesh.get(), points).result, ORBPolyComparOK);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(points->GetDistance(i), first[i]);
}

// A callback refused only at 100 % gets complete results and the end's
// warning once, also when the loop's own last report says 100 % (every
// single-voxel run; the last of 10 or of 25 voxels with points).
struct HundredCase {
    const char* name;
    bool oneVoxelPartition;
    int voxels;       // with points
    bool alsoTheEnd;  // refuse the end's 100 too, not only the loop's
};

class StopAtHundred : public DistanceOperator, public testing::WithParamInterface<HundredCase> {};

TEST_P(StopAtHundred, IsTheEndOfARunThatSearchedEveryVoxel)
{
    const HundredCase& c = GetParam();
    const MeshPtr mesh =
        c.oneVoxelPartition
            ? MakeMesh(Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(6, 0, 0), ORBMathPoint(0, 6, 0)}}))
            : MakeMesh(SixCubed({}));
    std::vector<ORBMathPoint> centres = VoxelCentres(c.voxels);
    for (ORBMathPoint& p : centres) p.z += 2.5;  // a z of 3 over the one triangle
    Points points(centres);
    int hundreds = 0;
    m_Op->SetInterruptCallback([&](double p) {
        if (p != 100.0) return 0;
        // The first 100 is refused in each case and the second only when the table says so. The
        // increment stands before the || so that it is counted whichever way the answer goes.
        return ++hundreds == 1 || c.alsoTheEnd ? 1 : 0;
    });
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparOK);
    EXPECT_EQ(hundreds, 2);  // the loop's last report, then the end
    // Searching for the prefix from position 0 tests whether the line starts with it. There must
    // be a single warning even where both reports were refused.
    EXPECT_EQ(std::count_if(o.lines.begin(), o.lines.end(),
                            [](const std::string& l) { return l.rfind("[w] ", 0) == 0; }),
              1);
    EXPECT_EQ(o.lines.back(), WarningLine("The user has break the computation at 100%", "RunOnCPUMT", 1997));
    for (size_t i = 0; i < centres.size(); ++i)
        EXPECT_EQ(points->GetDistance(i),
                  std::sqrt(PolyComparTest::BruteClosest(*mesh, points->GetPointValue(i)).squaredDistance));
}

INSTANTIATE_TEST_SUITE_P(Table, StopAtHundred,
                         testing::Values(HundredCase{"OneVoxelPartition", true, 1, true},
                                         HundredCase{"OneVoxelPartitionLoopOnly", true, 3, false},
                                         HundredCase{"TenVoxels", false, 10, true},
                                         HundredCase{"TwentyFiveVoxelsLoopOnly", false, 25, false}),
                         [](const testing::TestParamInfo<HundredCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Meshes whose triangle numbering is not 0 ... n - 1: sub-mesh views, meshes
// with deleted triangles, iterators that misbehave.

// Triangle k of the data is numbered numbers[k]; the iterator gives
// `listed`. Counts the positions asked for and those asked of a number that
// names no triangle.
class RenumberedMesh final : public ORBPolyTriangleMesh {
public:
    RenumberedMesh(const MeshData& iData, const std::vector<int>& iNumbers, std::vector<int> iListed)
        : ORBPolyTriangleMesh(iData.vertices, iData.triangles), m_Listed(std::move(iListed))
    {
        // Maps the mesh's number back to the place in the data, which is what the base class
        // understands. The iterator's list is kept apart from this map, so a case can list numbers
        // that repeat or name no triangle.
        for (size_t k = 0; k < iNumbers.size(); ++k) m_Triangle[iNumbers[k]] = static_cast<int>(k);
    }
    int GetTriangle(int iTriangle, int oVertices[3]) const override
    {
        const auto it = m_Triangle.find(iTriangle);
        return it == m_Triangle.end() ? -1 : ORBPolyTriangleMesh::GetTriangle(it->second, oVertices);
    }
    int GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const override
    {
        // Each request is counted, and one for an unknown number is counted a second time as stray
        // and fails with -1. The result of a failed request could be ignored by the caller, but
        // the counter still shows that it was made.
        ++m_PositionCalls;
        const auto it = m_Triangle.find(iTriangle);
        if (it != m_Triangle.end()) return ORBPolyTriangleMesh::GetTrianglePositions(it->second, oPositions);
        ++m_StrayCalls;
        return -1;
    }
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        // The new iterator is handed to the caller. It refers to the mesh's list without copying
        // it, so the mesh has to stay alive while the iterator is in use.
        oIterator = new Listing(m_Listed);
        return 0;
    }
    mutable std::atomic<long> m_PositionCalls{0}, m_StrayCalls{0};

private:
    class Listing final : public ORBIPolyTriangleIterator {
    public:
        explicit Listing(const std::vector<int>& iListed) : m_Listed(iListed) {}
        void Begin() override { m_At = 0; }
        bool IsExhausted() const override { return m_At >= m_Listed.size(); }
        void Next() override { ++m_At; }
        int GetCurrentTriangle() const override { return m_Listed[m_At]; }

    private:
        const std::vector<int>& m_Listed;
        size_t m_At = 0;
    };

    std::vector<int> m_Listed;
    std::unordered_map<int, int> m_Triangle;
};

std::vector<int> Numbered(size_t iCount, const std::function<int(int)>& iNumber)
{
    std::vector<int> numbers(iCount);
    for (size_t k = 0; k < iCount; ++k) numbers[k] = iNumber(static_cast<int>(k));
    return numbers;
}

struct NumberingCase {
    const char* name;
    bool oneVoxelPartition;
    std::function<int(int)> number;  // of triangle k
    // What the iterator gives, from the numbers in triangle order.
    std::function<std::vector<int>(std::vector<int>)> list;
};

std::vector<int> AsNumbered(std::vector<int> iNumbers)
{
    return iNumbers;
}

class Numbering : public DistanceOperator, public testing::WithParamInterface<NumberingCase> {};

// The same run as on the mesh numbered 0 ... n - 1, with the mesh's own
// numbers in the results, and not one more call for a triangle's positions
// (nor any for a number that names none).
TEST_P(Numbering, GivesTheResultsAndCallsOfTheDenseMesh)
{
    const NumberingCase& c = GetParam();
    // Both variants hold more than one triangle, so a mix-up of numbers would show in the results.
    // The single-voxel one has 3 triangles and the other 74: the two ring-search triangles, two
    // markers and 70 fillers.
    const MeshData data = c.oneVoxelPartition
                              ? Soup({{ORBMathPoint(0, 0, 0), ORBMathPoint(6, 0, 0), ORBMathPoint(0, 6, 0)},
                                      {ORBMathPoint(0, 0, 6), ORBMathPoint(6, 0, 6), ORBMathPoint(0, 6, 6)},
                                      {ORBMathPoint(6, 6, 0), ORBMathPoint(6, 6, 6), ORBMathPoint(6, 0, 3)}})
                              : SixCubed({kFarCornerOfOwnVoxel, kRingTwo});
    const std::vector<int> numbers = Numbered(data.triangles.size(), c.number);
    const MeshPtr dense(new CountingMesh(data.vertices, data.triangles));
    const MeshPtr view(new RenumberedMesh(data, numbers, c.list(numbers)));
    const std::vector<ORBMathPoint> centres = VoxelCentres(30);

    // The signed mode makes both runs record the second-closest distance, which is compared below
    // as well.
    m_Op->SetSignedDistance(true);
    Points expected(centres), points(centres);
    const Outcome denseRun = Run(dense.get(), expected);
    const Outcome viewRun = Run(view.get(), points);
    ASSERT_EQ(viewRun.result, ORBPolyComparOK);
    // The whole output must match once the timings are replaced, including the counts of triangles
    // and voxels. Large numbers or repeated entries may not change what is reported.
    EXPECT_EQ(viewRun.lines, denseRun.lines);
    for (size_t i = 0; i < centres.size(); ++i) {
        EXPECT_EQ(points->GetDistance(i), expected->GetDistance(i)) << i;
        // The dense run gives the place in the data, and numbers translates it to the number the
        // view should report. The numbers grow with k in each case, so ascending order is the same
        // for both meshes and ties fall to the same triangle.
        EXPECT_EQ(points->GetClosestTriangle(i), numbers[expected->GetClosestTriangle(i)]) << i;
        EXPECT_EQ(points->GetSecondDistance(i), expected->GetSecondDistance(i)) << i;
    }
    const RenumberedMesh& v = static_cast<const RenumberedMesh&>(*view);
    // Equal counts show that the view costs no extra requests: gaps in the numbering are not
    // probed and a repeated entry is not fetched again.
    EXPECT_EQ(v.m_PositionCalls.load(), static_cast<const CountingMesh&>(*dense).m_Calls.load());
    EXPECT_EQ(v.m_StrayCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Numbering,
    testing::Values(
        NumberingCase{"FromFiveMillion", false, [](int k) { return 5000000 + k; }, AsNumbered},
        NumberingCase{"NearTheTopOfInt", false, [](int k) { return INT_MAX - 100 + k; }, AsNumbered},
        NumberingCase{"EveryThirdDeleted", false, [](int k) { return 3 * k + 1; }, AsNumbered},
        NumberingCase{"OneVoxelFromFiveMillion", true, [](int k) { return 5000000 + k; }, AsNumbered},
        // The lists are sorted by the mesh's numbers whatever the iterator's
        // order, and a triangle listed twice is still tested once.
        NumberingCase{"ReversedWithRepeats", false, [](int k) { return 1000 + k; },
                      [](std::vector<int> n) {
                          // With 74 triangles the reversed list starts at 1073 and ends at 1000.
                          // Then 1073 is added again at the end and n[5] = 1068 at the front, so
                          // the list has 76 entries for 74 triangles and is sorted neither way.
                          std::reverse(n.begin(), n.end());
                          n.push_back(n.front());
                          n.insert(n.begin(), n[5]);
                          return n;
                      }}),
    [](const testing::TestParamInfo<NumberingCase>& info) { return std::string(info.param.name); });

struct NegativeIndexCase {
    const char* name;
    std::vector<int> listed;
};

std::vector<int> WithFirst(int iFirst, int iCount)
{
    // Lists 0 to iCount - 1 with the first entry replaced, so iCount must be at least 1. The cases
    // pass 72, the number of triangles in the mesh without extras.
    std::vector<int> listed(static_cast<size_t>(iCount));
    for (int k = 0; k < iCount; ++k) listed[static_cast<size_t>(k)] = k;
    listed[0] = iFirst;
    return listed;
}

class NegativeIndex : public DistanceOperator, public testing::WithParamInterface<NegativeIndexCase> {};

// Refused as a failed mesh query before the search sizes anything: the
// error names the index, and the distances are not reset.
TEST_P(NegativeIndex, IsRefusedBeforeTheSearch)
{
    const MeshData data = SixCubed({});
    const std::vector<int> numbers = Numbered(data.triangles.size(), [](int k) { return k; });
    const MeshPtr mesh(new RenumberedMesh(data, numbers, GetParam().listed));
    Points points(VoxelCentres(4));
    points->SetDistance(2, 7.0);
    const Outcome o = Run(mesh.get(), points);
    EXPECT_EQ(o.result, ORBPolyComparMeshQueryFailed);
    // The error names the first negative index in the iterator's order, so with -1, -2, -3 it is
    // -1. Each case must list at least one negative number, or this reads past the end.
    const int bad =
        *std::find_if(GetParam().listed.begin(), GetParam().listed.end(), [](int t) { return t < 0; });
    EXPECT_EQ(o.lines.back(),
              ErrorLine("Triangle iterator gave the index " + std::to_string(bad), "PrepareVoxels", 1152));
    EXPECT_EQ(points->GetDistance(2), 7.0);
    // No positions were asked for, even when valid indices came before the bad one. The whole list
    // is checked before any triangle is used.
    EXPECT_EQ(static_cast<const RenumberedMesh&>(*mesh).m_PositionCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, NegativeIndex,
                         testing::Values(NegativeIndexCase{"MinusOneThenTheRest", WithFirst(-1, 72)},
                                         NegativeIndexCase{"LowestIntAmongMany", WithFirst(INT_MIN, 72)},
                                         NegativeIndexCase{"LastOfMany",
                                                           [] {
                                                               // WithFirst(0, 72) leaves the list as it is, and
                                                               // only its last entry is then made negative. A check
                                                               // of the first entry alone would miss it.
                                                               std::vector<int> l = WithFirst(0, 72);
                                                               l.back() = -7;
                                                               return l;
                                                           }()},
                                         NegativeIndexCase{"AllNegative", {-1, -2, -3}}),
                         [](const testing::TestParamInfo<NegativeIndexCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
