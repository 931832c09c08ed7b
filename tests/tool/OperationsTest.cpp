/*
 * Runs the tool's operations in process and checks them against the library they are built on. One
 * test compares the output arrays of an exact comparison byte by byte with the library
 * comparator's, two stop a run, by a signal and by a caller's query, and expect Interrupted, and
 * the last pins the text for result codes. The signal's stop request outlives the call that it
 * ends, so the test that raises it must also reset it before another run can finish.
 */
#include "Interrupt.h"
#include "MeshIO.h"
#include "Operations.h"
#include "Progress.h"
#include "ToolErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>

using namespace polycompar;

namespace {

MeshHandle Sphere(double iRadius)
{
    return MakeMesh(PolyComparMeshGen::UVSphere(iRadius, ORBMathPoint(0.1, 0.2, 0.3), 12, 24));
}

// The tool composes the exact comparison from the sampler and the distance
// operator so that it can show progress and stop; it must give the library
// comparator's results bit for bit.
TEST(OperationsTest, ExactComparisonMatchesTheLibraryComparator)
{
    const MeshHandle a = Sphere(1.0);
    const MeshHandle b = MakeMesh(PolyComparMeshGen::BumpedSphere(
        1.0, ORBMathPoint(0.1, 0.2, 0.3), 12, 24, [](const ORBMathPoint& d) { return 0.1 * d.z; }));
    // The steps differ so that a mix-up of the two would change the sampled points and show up
    // below.
    const std::array<double, 2> steps = {0.05, 0.07};
    for (const bool isSigned : {false, true}) {
        ProgressBar progress(false);
        const Comparison tool = CompareExact(*a, *b, steps, isSigned, progress);
        const std::unique_ptr<ORBPolyComparMeshMeshComparator> library(
            ORBPolyComparCreateMeshMeshComparator(a.get(), b.get(), steps, ORBGetDefaultTolerance()));
        // The mode has to be set before Run, which computes the distances.
        library->SetSignedDistanceMode(isSigned);
        ASSERT_EQ(library->Run(), ORBPolyComparOK);
        const PointsHandle<double> libraryAToB(library->GetAtoBPointsAndDistances());
        const PointsHandle<double> libraryBToA(library->GetBtoAPointsAndDistances());
        for (const auto& [mine, theirs] : {std::make_pair(tool.aToB.get(), libraryAToB.get()),
                                           std::make_pair(tool.bToA.get(), libraryBToA.get())}) {
            const std::size_t n = theirs->GetNbPoints();
            ASSERT_EQ(mine->GetNbPoints(), n);
            // Guards against an empty pass: memcmp over zero bytes returns 0.
            ASSERT_GT(n, 100u);
            // Compares bit patterns with no tolerance, so even 0.0 against -0.0 would fail.
            EXPECT_EQ(std::memcmp(mine->GetPointsData(0), theirs->GetPointsData(0), n * sizeof(ORBPolyComparVec3<double>)), 0);
            EXPECT_EQ(std::memcmp(mine->GetDistancesData(0), theirs->GetDistancesData(0), n * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(mine->GetClosestTrianglesData(0), theirs->GetClosestTrianglesData(0), n * sizeof(std::size_t)), 0);
        }
    }
}

// A stop request reaches the distance operator through its callback: the
// run ends as Interrupted, not as a failure.
TEST(OperationsTest, AStopRequestEndsTheDistanceRunAsInterrupted)
{
    const MeshHandle mesh = Sphere(1.0);
    const PointsHandle<double> points = MakePointsContainer({ORBMathPoint(0, 0, 0), ORBMathPoint(2, 2, 2)});
    ProgressBar progress(false);
    InstallInterruptHandlers();
    // raise returns only after the handler has run, so the request is already pending when the
    // computation starts.
    std::raise(SIGINT);
    EXPECT_THROW(ComputeDistances(*mesh, *points, DistanceOptions(), progress, "test"), Interrupted);
    // Without the reset the request would still stand and the next run would throw as well.
    ResetStopRequest();
    EXPECT_NO_THROW(ComputeDistances(*mesh, *points, DistanceOptions(), progress, "test"));
    // From the centre (0.1, 0.2, 0.3) to (2, 2, 2) is (1.9, 1.8, 1.7), of length 3.121; less the
    // radius 1 that is 2.121. The 0.05 allows for the flat facets of a 12 by 24 sphere.
    EXPECT_NEAR(points->GetDistance(1), std::sqrt(1.9 * 1.9 + 1.8 * 1.8 + 1.7 * 1.7) - 1.0, 0.05);
}

// A host without our signal handlers brings its own stop query: it is asked
// by the operator's callback and between the comparison's steps.
TEST(OperationsTest, ACallersStopQueryEndsTheRunAsInterrupted)
{
    const MeshHandle mesh = Sphere(1.0);
    const PointsHandle<double> points = MakePointsContainer({ORBMathPoint(0, 0, 0), ORBMathPoint(2, 2, 2)});
    ProgressBar progress(false);
    std::atomic<int> asked{0};
    // True from the first call on; the counter shows that the query was really asked.
    const StopQuery stop = [&asked] { return ++asked > 0; };
    EXPECT_THROW(ComputeDistances(*mesh, *points, DistanceOptions(), progress, "test", stop), Interrupted);
    EXPECT_GT(asked.load(), 0);
    EXPECT_THROW(CompareExact(*mesh, *mesh, {0.1, 0.1}, false, progress, stop), Interrupted);
    const AxisQuery query;
    EXPECT_THROW(ProjectAlongAxis(*mesh, {ORBMathPoint(0, 0, 5)}, query, progress, stop), Interrupted);
    EXPECT_THROW(CastRays(*mesh, {ORBMathPoint2D(0, 0)}, query, 0.0, progress, stop), Interrupted);
    // The caller's query must not leave the signal's own stop request set.
    EXPECT_FALSE(StopRequested());
}

TEST(OperationsTest, ResultCodesAreNamed)
{
    EXPECT_EQ(ResultCodeName(ORBPolyComparAborted), "ORBPolyComparAborted (49)");
    EXPECT_EQ(ResultCodeName(ORBPolyComparMeshQueryFailed), "ORBPolyComparMeshQueryFailed (8)");
    // A code without a name still shows its number.
    EXPECT_EQ(ResultCodeName(5), "unknown result code (5)");
}

}  // namespace
