/*
 * Tests the fast mesh-to-mesh comparator through what it prints: it offers no points or distances
 * here, so the console lines are the evidence of how deep it went and which voxels it sampled.
 * Each run goes through one helper that captures the output and returns it with the result code.
 * The tests then count labels, look for the deepest level or compare whole messages, so rewording
 * a message in the comparator breaks them. Small hand-made meshes cover sampling, recursion and
 * its bound, and failing or null meshes cover the error paths.
 */
#include "FailingMesh.h"
#include "ORBPolyComparFastMeshMeshComparatorImpl.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;

MeshPtr Triangle(ORBMathPoint a, ORBMathPoint b, ORBMathPoint c)
{
    return MakeMesh({{a, b, c}, {{0, 1, 2}}});
}

struct FastRun {
    ORBPolyComparErrorTypes code;
    std::vector<std::string> lines;
};

// The capture is created before the comparator so that it covers construction as well as the run,
// and its text is read before it goes out of scope. The null checks use EXPECT because gtest's
// ASSERT macros can't be used in a function that returns a value.
FastRun RunFast(const ORBIPolyMesh* a, const ORBIPolyMesh* b, std::array<double, 2> steps)
{
    ORBKRNOutputCapture console;
    ORBPolyComparFastMeshMeshComparatorImpl comparator(a, b, steps);
    const ORBPolyComparErrorTypes code = comparator.Run();
    EXPECT_EQ(comparator.GetAtoBPointsAndDistances(), nullptr);
    EXPECT_EQ(comparator.GetBtoAPointsAndDistances(), nullptr);
    return {code, PolyComparTest::Lines(console.Text())};
}

// A line that was never printed has no entry: at() then throws and fails the test, count() gives
// 0, and operator[] adds a zero entry.
std::map<std::string, int> CountLines(const std::vector<std::string>& lines)
{
    std::map<std::string, int> counts;
    for (const std::string& l : lines) ++counts[l];
    return counts;
}

TEST(FastComparator, TheStopSizeIsTheFinerStep)
{
    MeshPtr t = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Both orders are tried, so taking always the first or always the second step would fail one
    // of the checks.
    EXPECT_EQ(ORBPolyComparFastMeshMeshComparatorImpl(t.get(), t.get(), {0.3, 0.2}).GetDistanceTol(), 0.2);
    EXPECT_EQ(ORBPolyComparFastMeshMeshComparatorImpl(t.get(), t.get(), {0.2, 0.3}).GetDistanceTol(), 0.2);
}

// Two small triangles at opposite corners of the joint box: each sits in one
// root voxel of its own, so level 0 reports one voxel per mesh and stops.
TEST(FastComparator, FarApartMeshesAreSampledSeparately)
{
    MeshPtr a = Triangle({0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0.1});
    MeshPtr b = Triangle({9.9, 9.9, 9.8}, {10, 10, 10}, {9.9, 10, 10});
    const FastRun r = RunFast(a.get(), b.get(), {0.5, 0.5});
    ASSERT_EQ(r.code, ORBPolyComparOK);
    // Exactly four lines: tolerance, level and one label per mesh. The labels are counted, not
    // indexed, so their order is free.
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0], "Checking Distance Tol 0.5");
    EXPECT_EQ(r.lines[1], "Level Of Recursion 0");
    const std::map<std::string, int> counts = CountLines(r.lines);
    EXPECT_EQ(counts.at("First Mesh Sampling"), 1);
    EXPECT_EQ(counts.at("Second Mesh Sampling"), 1);
}

// Two unit squares (two triangles each) crossing at right angles through the
// middle of the joint box.
struct CrossingSquares {
    // Square a lies in the plane z = 0 and b in y = 0.1, so they meet along y = 0.1, z = 0 for x
    // from -1 to 1. Their joint box is 2 units a side.
    MeshPtr a = MakeMesh({{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}});
    MeshPtr b = MakeMesh({{{-1, 0.1, -1}, {1, 0.1, -1}, {1, 0.1, 1}, {-1, 0.1, 1}}, {{0, 1, 2}, {0, 2, 3}}});
};

TEST(FastComparator, StepsLargerThanTheRootVoxelsStopAtLevelZero)
{
    CrossingSquares m;
    // A step of 5 exceeds even the whole joint box, 2 units a side, so no voxel can be larger than
    // it.
    const FastRun r = RunFast(m.a.get(), m.b.get(), {5.0, 5.0});
    ASSERT_EQ(r.code, ORBPolyComparOK);
    std::map<std::string, int> counts = CountLines(r.lines);
    EXPECT_EQ(counts["Level Of Recursion 0"], 1);
    EXPECT_EQ(counts.count("Level Of Recursion 1"), 0u);
    EXPECT_EQ(counts.count("Simple Triangle Dist "), 0u);
    // Voxels with one mesh only are still labelled; those with both say nothing.
    EXPECT_GT(counts["First Mesh Sampling"], 0);
    EXPECT_GT(counts["Second Mesh Sampling"], 0);
}

TEST(FastComparator, CrossingSingleTrianglesEndInSimpleTriangleDistances)
{
    // Triangle a lies in z = 0 and b in x = 0. They meet from (0, -0.5, 0) to (0, 0.7, 0), well
    // inside a, which spans y from -1 to 1 at x = 0.
    MeshPtr a = Triangle({-1, -1, 0}, {1, -1, 0}, {0, 1, 0});
    MeshPtr b = Triangle({0, -0.5, -1}, {0, -0.5, 1}, {0, 0.7, 0});
    const FastRun r = RunFast(a.get(), b.get(), {0.01, 0.01});
    ASSERT_EQ(r.code, ORBPolyComparOK);
    const std::map<std::string, int> counts = CountLines(r.lines);
    // The trailing space belongs to the label; without it the lookup would miss and throw.
    EXPECT_GT(counts.at("Simple Triangle Dist "), 0);
    // One triangle per mesh: nothing holds two of a mesh, so no voxel is
    // ever subdivided.
    EXPECT_EQ(counts.count("Level Of Recursion 1"), 0u);
}

TEST(FastComparator, FinerStepsRecurseDeeper)
{
    CrossingSquares m;
    const FastRun coarse = RunFast(m.a.get(), m.b.get(), {0.3, 0.3});
    const FastRun fine = RunFast(m.a.get(), m.b.get(), {0.01, 0.01});
    ASSERT_EQ(coarse.code, ORBPolyComparOK);
    ASSERT_EQ(fine.code, ORBPolyComparOK);
    // rfind with position 0 is a prefix test, and 19 is the length of that prefix: "Level Of
    // Recursion 3" leaves "3". The result is -1 when no level was printed.
    auto deepest = [](const FastRun& r) {
        int level = -1;
        for (const std::string& l : r.lines)
            if (l.rfind("Level Of Recursion ", 0) == 0) level = std::max(level, std::stoi(l.substr(19)));
        return level;
    };
    // Rules out -1, with which the next check would pass even if the coarse run had printed no
    // level.
    EXPECT_GE(deepest(coarse), 0);
    EXPECT_GT(deepest(fine), deepest(coarse));
}

// A step of 0 would subdivide the shared diagonal of each square for ever;
// the depth bound ends the run with one warning.
TEST(FastComparator, AZeroStepEndsAtTheDepthBoundWithOneWarning)
{
    CrossingSquares m;
    const FastRun r = RunFast(m.a.get(), m.b.get(), {0.0, 0.0});
    ASSERT_EQ(r.code, ORBPolyComparOK);
    int warnings = 0, deepest = -1;
    for (const std::string& l : r.lines) {
        if (l.rfind("[w] ", 0) == 0) {
            ++warnings;
            // The depth is spelled out here but taken from kMaxLevel below, so changing the bound
            // means changing this text too. The source line number in the warning is left open.
            EXPECT_NE(l.find("Recursion stopped at level 16"), std::string::npos) << l;
            EXPECT_NE(l.find(" ( Warning In function ORBPolyComparFastMeshMeshComparatorImpl::ProcessLevel / Source : "
                             "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/"
                             "ORBPolyComparFastMeshMeshComparatorImpl.cpp / Line : "),
                      std::string::npos)
                << l;
        }
        if (l.rfind("Level Of Recursion ", 0) == 0) deepest = std::max(deepest, std::stoi(l.substr(19)));
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(deepest, ORBPolyComparFastMeshMeshComparatorImpl::kMaxLevel);
}

// One failing query and what the run must answer. errorLine holds the message only up to the
// source path; the test appends the path and line number.
struct FaultCase {
    const char* name;
    MeshFault fault;
    ORBPolyComparErrorTypes code;
    const char* errorLine;  // empty: no message
};

class FastComparatorFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FastComparatorFaults, ReportTheirCodeAndLine)
{
    const FaultCase& c = GetParam();
    MeshPtr good = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Held by a raw pointer and released by hand at the end. Only EXPECT checks come between, as a
    // failed ASSERT would return early and skip the release.
    FailingMesh* broken = new FailingMesh(*good, c.fault);
    const FastRun r = RunFast(good.get(), broken, {0.1, 0.1});
    EXPECT_EQ(r.code, c.code);
    const std::string path = "PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/ORBPolyComparFastMeshMeshComparatorImpl.cpp";
    bool found = false;
    // The whole line must match, including the reported source line: 213 for the bounding box, 224
    // for the iterator. A shift of either number in the message fails the test.
    for (const std::string& l : r.lines) found = found || l == std::string(c.errorLine) + path + " / Line : " +
                                                              (c.fault == MeshFault::BoundingBox ? "213)" : "224)");
    EXPECT_EQ(found, c.errorLine[0] != '\0');
    broken->Release();
}

// The lambda makes each case's name the end of its test name, as in
// Meshes/FastComparatorFaults.ReportTheirCodeAndLine/BoundingBox, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Meshes, FastComparatorFaults,
    testing::Values(
        FaultCase{"BoundingBox", MeshFault::BoundingBox, ORBPolyComparMeshQueryFailed,
                  "[E] HResult!=SUCCEEDED ( Error happened in function "
                  "ORBPolyComparFastMeshMeshComparatorImpl::RunMultiRes / Source : "},
        FaultCase{"TriangleIterator", MeshFault::TriangleIterator, ORBPolyComparMeshQueryFailed,
                  "[E] HResult!=SUCCEEDED ( Error happened in function "
                  "ORBPolyComparFastMeshMeshComparatorImpl::RunMultiRes / Source : "},
        FaultCase{"NullIterator", MeshFault::NullTriangleIterator, ORBPolyComparNullPointer, ""}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(FastComparator, NullMeshIsReportedByTheRun)
{
    MeshPtr good = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const FastRun r = RunFast(good.get(), nullptr, {0.1, 0.1});
    EXPECT_EQ(r.code, ORBPolyComparNullPointer);
    // A single line means the run stopped before printing its tolerance or any level; the ASSERT
    // also protects the access to lines[0] below.
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0],
              "[E] Null InputMesh ( Error happened in function ORBPolyComparFastMeshMeshComparatorImpl::RunMultiRes / "
              "Source : PolyhedralOperatorsAdv/ORBPolyComparOperators.m/src/ORBPolyComparFastMeshMeshComparatorImpl.cpp "
              "/ Line : 206)");
}

}  // namespace
