// A distance run stopped through its interrupt callback returns Aborted and
// leaves the operator and the container fit for use: running again gives
// the very results of a run that was never stopped.

#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;

// unique_ptr calls its deleter only for a non-null pointer, so no null test is needed here. The
// container is given back through Release(), not delete.
struct ContainerReleaser {
    void operator()(ORBPolyComparDistanceMapPoints<double>* iPoints) const { iPoints->Release(); }
};
using ContainerPtr = std::unique_ptr<ORBPolyComparDistanceMapPoints<double>, ContainerReleaser>;

// Points go in by index order, so containers filled from the same vector can be compared entry by
// entry.
ContainerPtr MakeContainer(const std::vector<ORBMathPoint>& iPoints)
{
    ContainerPtr container(ORBPolyComparCreateDistanceMapPointsContainer());
    for (const ORBMathPoint& p : iPoints) container->AddPoint(p.x, p.y, p.z);
    return container;
}

// Equality is exact, with no tolerance: one distance differing in its last bit, or another
// triangle at equal distance, makes two results differ. A NaN distance would make a result unequal
// even to itself.
struct DistanceResult {
    std::vector<double> distances;
    std::vector<size_t> triangles;
    bool operator==(const DistanceResult&) const = default;
};

// Copies the values out, so a later run on the same container cannot change a result already
// taken.
DistanceResult ResultOf(const ORBPolyComparDistanceMapPoints<double>& iPoints)
{
    DistanceResult result;
    for (size_t i = 0; i < iPoints.GetNbPoints(); ++i) {
        result.distances.push_back(iPoints.GetDistance(i));
        result.triangles.push_back(iPoints.GetClosestTriangle(i));
    }
    return result;
}

// The operator gets the addresses of the mesh and the container, which the caller owns and must
// keep alive through Run(). Results are read from the container, so the operator itself may be a
// temporary.
std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> MakeOperator(const ORBIPolyMesh& iMesh,
                                                                      ORBPolyComparDistanceMapPoints<double>& ioPoints,
                                                                      bool iSigned)
{
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> ope(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    ope->SetTargetMesh(&iMesh);
    ope->SetPointsContainer(&ioPoints);
    ope->SetSignedDistance(iSigned);
    return ope;
}

// Where the stop comes: at the start, or at the first progress report of the
// main loop (after some voxels are done), or at the last one inside it.
enum class StopAt { Start, FirstInLoopReport, LateInLoop };

// The mesh and the points are built once for the suite and only read by the cases; each case fills
// its own containers.
class InterruptedDistance : public testing::TestWithParam<std::tuple<StopAt, bool>> {
protected:
    static void SetUpTestSuite()
    {
        // The mesh comes first because the points are generated from it.
        s_Mesh = new MeshPtr(MakeMesh(PolyComparMeshGen::UVSphere(1.0, ORBMathPoint(0, 0, 0), 48, 96)));
        s_Points = new std::vector<ORBMathPoint>(PolyComparTest::PointsNearSurface(**s_Mesh, 60000, 0.2, 17));
    }
    static void TearDownTestSuite()
    {
        delete s_Mesh;
        delete s_Points;
    }
    static MeshPtr* s_Mesh;
    static std::vector<ORBMathPoint>* s_Points;
};
MeshPtr* InterruptedDistance::s_Mesh = nullptr;
std::vector<ORBMathPoint>* InterruptedDistance::s_Points = nullptr;

TEST_P(InterruptedDistance, RunAgainGivesTheUninterruptedResults)
{
    const auto [stopAt, isSigned] = GetParam();
    const ORBIPolyMesh& mesh = **s_Mesh;
    ORBKRNOutputCapture capture;  // timing lines, and the warning of each stop

    const ContainerPtr reference = MakeContainer(*s_Points);
    ASSERT_EQ(MakeOperator(mesh, *reference, isSigned)->Run(), ORBPolyComparOK);
    const DistanceResult expected = ResultOf(*reference);

    const ContainerPtr points = MakeContainer(*s_Points);
    const auto ope = MakeOperator(mesh, *points, isSigned);
    std::atomic<int> reports{0};
    // A non-zero return asks for the stop. The counter sees only reports strictly between 0 and
    // 100, so a report at 0 does not use up the "first" one. fetch_add returns the value before
    // the increment, so exactly one report gets 0, even if calls overlap. For LateInLoop, 79 lets
    // the run go on and 80 stops it.
    ope->SetInterruptCallback([stopAt, &reports](double iPercent) {
        if (iPercent <= 0.0) return stopAt == StopAt::Start ? 1 : 0;
        if (iPercent >= 100.0) return 0;
        const int report = reports.fetch_add(1);
        return (stopAt == StopAt::FirstInLoopReport && report == 0) || (stopAt == StopAt::LateInLoop && iPercent >= 80.0)
                   ? 1
                   : 0;
    });
    EXPECT_EQ(ope->Run(), ORBPolyComparAborted);
    // Shows that the stop really left different results; otherwise the check after the second run
    // could pass on values already there.
    EXPECT_NE(ResultOf(*points), expected);

    // Same operator, same container, the callback gone quiet.
    ope->SetInterruptCallback([](double) { return 0; });
    ASSERT_EQ(ope->Run(), ORBPolyComparOK);
    EXPECT_TRUE(ResultOf(*points) == expected);

    // And a new operator on a container that an aborted run left behind.
    const ContainerPtr again = MakeContainer(*s_Points);
    const auto stopper = MakeOperator(mesh, *again, isSigned);
    // Stops at any report inside the loop: 0 and 100 pass, 50 aborts.
    stopper->SetInterruptCallback([](double iPercent) { return iPercent > 0.0 && iPercent < 100.0 ? 1 : 0; });
    ASSERT_EQ(stopper->Run(), ORBPolyComparAborted);
    ASSERT_EQ(MakeOperator(mesh, *again, isSigned)->Run(), ORBPolyComparOK);
    EXPECT_TRUE(ResultOf(*again) == expected);
}

std::string StopName(const testing::TestParamInfo<std::tuple<StopAt, bool>>& iInfo)
{
    // Indexed by the enum's value, so the order must follow StopAt: LateInLoop is 2, and with true
    // gives "LateInLoopSigned".
    const char* const names[] = {"AtStart", "AtFirstReport", "LateInLoop"};
    return std::string(names[static_cast<int>(std::get<0>(iInfo.param))]) +
           (std::get<1>(iInfo.param) ? "Signed" : "Unsigned");
}

// Three stops times two sign modes give six cases, each with a distinct name, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(Stops, InterruptedDistance,
                         testing::Combine(testing::Values(StopAt::Start, StopAt::FirstInLoopReport, StopAt::LateInLoop),
                                          testing::Bool()),
                         StopName);

}  // namespace
