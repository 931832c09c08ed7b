/*
 * Runs the library's sampling, distance, projection and comparison operators, and turns their
 * failures into ComputationError and a user's stop into Interrupted or a stop check. CompareExact
 * chains SampleMesh and ComputeDistances in both directions, while the axis queries loop over
 * points or lines themselves. The operators borrow the meshes by pointer, so a mesh must outlive
 * the call that uses it. Results go into containers or into parallel vectors that share one index.
 */
#include "Operations.h"

#include "Interrupt.h"
#include "Progress.h"
#include "ToolErrors.h"

#include "ORBMathStream.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <sstream>

namespace polycompar {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point iStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

// Finishes the bar when the scope is left, by return or by exception. A null bar is allowed, for
// callers that show no progress.
struct BarFinisher {
    ProgressBar* bar;
    ~BarFinisher()
    {
        if (bar)
            bar->Finish();
    }
};

template <class T>
PointsHandle<T> Sample(const ORBIPolyMesh& iMesh, double iStep, const std::string& iWhat, ProgressBar* ioProgress)
{
    if (ioProgress)
        ioProgress->StartWithoutPercent("sampling " + iWhat);
    // Created after the bar has started, so that the destructor ends it on each way out below,
    // including the throws.
    const BarFinisher finisher{ioProgress};
    try {
        const ORBPolyComparAlaDexelMeshSampler sampler(iStep, &iMesh);
        PointsHandle<T> points;
        // The branch must be chosen at compile time: the two sampler calls give containers of
        // different types, and only one of them fits points.
        if constexpr (std::is_same_v<T, float>)
            points.reset(sampler.SampleForDistanceMapFloat());
        else
            points.reset(sampler.SampleForDistanceMapDouble());
        if (!points)
            throw ComputationError("sampling " + iWhat + " gave no points container");
        return points;
    } catch (const std::runtime_error& error) {
        throw ComputationError("sampling " + iWhat + " failed: " + error.what());
    }
}

bool IsLabel(const std::string& iLine, const char* iLabel)
{
    // Searching backwards from position 0 can match only at the start of the line, so a label
    // further along does not count.
    return iLine.rfind(iLabel, 0) == 0;
}

using ProjectionOpe = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;

// Queries are cheap: look at the stop request and the bar this often.
constexpr std::size_t kQueriesPerCheck = 4096;

ProjectionOpe::Direction DirectionOf(char iAxis)
{
    return iAxis == 'x' ? ProjectionOpe::AlongX : iAxis == 'y' ? ProjectionOpe::AlongY : ProjectionOpe::AlongZ;
}

int DepthAxisOf(char iAxis)
{
    // Gives 0, 1 or 2 for 'x', 'y' or 'z', the coordinate index used on points. Any other
    // character would give an index outside that range.
    return iAxis - 'x';
}

// The 3D point of plane point (u, v) at a depth along the axis.
ORBMathPoint PointOnLine(char iAxis, const ORBMathPoint2D& iPlanePoint, double iDepth)
{
    // The plane point holds the two remaining coordinates in x, y, z order. For axis 'y', the
    // plane point (2, 5) at depth 7 is (2, 7, 5).
    switch (iAxis) {
    case 'x': return ORBMathPoint(iDepth, iPlanePoint.x, iPlanePoint.y);
    case 'y': return ORBMathPoint(iPlanePoint.x, iDepth, iPlanePoint.y);
    default: return ORBMathPoint(iPlanePoint.x, iPlanePoint.y, iDepth);
    }
}

// The operator is kept alive with the mesh it borrows.
std::unique_ptr<ProjectionOpe> MakeProjection(const ORBIPolyMesh& iMesh, const AxisQuery& iQuery)
{
    // The operator receives the mesh's address, so iMesh must stay alive as long as the returned
    // pointer is in use.
    std::unique_ptr<ProjectionOpe> projection(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
        &iMesh, DirectionOf(iQuery.axis), iQuery.overlap ? ProjectionOpe::Overlap : ProjectionOpe::NoOverlap,
        ORBGetDefaultTolerance()));
    if (!projection)
        throw ComputationError("the projection operator could not be created");
    return projection;
}

void ReportQueryProgress(std::size_t iDone, std::size_t iTotal, ProgressBar& ioProgress,
                         const StopQuery& iStopRequested)
{
    // Acts on queries 0, 4096, 8192 and so on, so a stop already requested is noticed before the
    // first query. At 4096 of 16384 queries the bar shows 25 %. The callers come here from inside
    // their loops, so iTotal is not 0.
    if (iDone % kQueriesPerCheck != 0)
        return;
    ThrowIfStopRequested(iStopRequested);
    ioProgress.Update(100.0 * static_cast<double>(iDone) / static_cast<double>(iTotal));
}

}  // namespace

std::string ResultCodeName(int iCode)
{
    // Stays in place for a code the switch does not list; the number added at the end still
    // identifies it.
    const char* name = "unknown result code";
    switch (iCode) {
    case ORBPolyComparOK: name = "ORBPolyComparOK"; break;
    case ORBPolyComparNullPointer: name = "ORBPolyComparNullPointer"; break;
    case ORBPolyComparDegenerateGrid: name = "ORBPolyComparDegenerateGrid"; break;
    case ORBPolyComparMeshQueryFailed: name = "ORBPolyComparMeshQueryFailed"; break;
    case ORBPolyComparInvalidArgument: name = "ORBPolyComparInvalidArgument"; break;
    case ORBPolyComparAborted: name = "ORBPolyComparAborted"; break;
    }
    return std::string(name) + " (" + std::to_string(iCode) + ")";
}

double JointDiagonal(const std::vector<const ORBIPolyMesh*>& iMeshes)
{
    ORBMathBox joint;
    for (const ORBIPolyMesh* mesh : iMeshes) {
        ORBMathBox box;
        // A negative result means failure. Going on would mix an unset box into the joint one and
        // give a wrong diagonal.
        if (mesh->GetBoundingBox(box) < 0)
            throw ComputationError("the mesh gives no bounding box");
        joint.AddInside(box);
    }
    ORBMathPoint low, high;
    joint.GetLowLimit(low);
    joint.GetHighLimit(high);
    return std::sqrt(high.SquareDistanceTo(low));
}

double DefaultSamplingStep(const std::vector<const ORBIPolyMesh*>& iMeshes)
{
    // A joint diagonal of 50 gives a step of 0.25. Passing both meshes of a comparison gives them
    // one common step, whatever their separate sizes.
    const double step = JointDiagonal(iMeshes) / 200.0;
    // All vertices at one point: any positive step samples it.
    return step > 0.0 ? step : 1.0;
}

PointsHandle<double> MakePointsContainer(const std::vector<ORBMathPoint>& iPoints)
{
    PointsHandle<double> container(ORBPolyComparCreateDistanceMapPointsContainer());
    // The size is set before any point is, because SetPoint writes by index. Point i of the
    // container is iPoints[i], an order that callers such as VertexDistances rely on.
    container->Resize(iPoints.size());
    for (std::size_t i = 0; i < iPoints.size(); ++i)
        container->SetPoint(i, iPoints[i].x, iPoints[i].y, iPoints[i].z);
    return container;
}

PointsHandle<double> SampleMesh(const ORBIPolyMesh& iMesh, double iStep, const std::string& iWhat,
                                ProgressBar* ioProgress)
{
    return Sample<double>(iMesh, iStep, iWhat, ioProgress);
}

PointsHandle<float> SampleMeshFloat(const ORBIPolyMesh& iMesh, double iStep, const std::string& iWhat,
                                    ProgressBar* ioProgress)
{
    return Sample<float>(iMesh, iStep, iWhat, ioProgress);
}

void ComputeDistances(const ORBIPolyMesh& iMesh, ORBPolyComparDistanceMapPoints<double>& ioPoints,
                      const DistanceOptions& iOptions, ProgressBar& ioProgress, const std::string& iLabel,
                      const StopQuery& iStopRequested)
{
    const std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> distance(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    if (!distance)
        throw ComputationError(iLabel + ": the distance operator could not be created");
    // The operator only borrows the mesh and the container, and the results are written into
    // ioPoints. All settings have to be made before Run.
    distance->SetTargetMesh(&iMesh);
    distance->SetPointsContainer(&ioPoints);
    distance->SetSignedDistance(iOptions.signedDistances);
    distance->SetKeepSquaredDistances(iOptions.squared);
    distance->SetComputeClosestPoints(iOptions.closestPoints);
    distance->SetInterruptCallback(MakeInterruptCallback(ioProgress, iStopRequested));
    ioProgress.Start(iLabel);
    // A stop requested before the run is seen by the callback's first call.
    const ORBPolyComparErrorTypes code = distance->Run();
    // The bar is finished before the result code is looked at, so it is closed on the failing
    // paths as well.
    ioProgress.Finish();
    // An abort counts as the user's stop only if a stop was really requested. Any other abort
    // falls through to the next test and is reported as a failure.
    if (code == ORBPolyComparAborted && iStopRequested())
        throw Interrupted();
    if (code != ORBPolyComparOK)
        throw ComputationError(iLabel + ": the distance computation failed with " + ResultCodeName(code));
    // The callback's answer at 100 % is not a failure: the results are whole,
    // but the user asked to stop.
    ThrowIfStopRequested(iStopRequested);
}

// Measures both directions, because they differ: a part present only in A shows up as large
// distances in A -> B but may leave B -> A small. Each time covers the sampling and the distances
// of its direction.
Comparison CompareExact(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB, const std::array<double, 2>& iSteps,
                        bool iSigned, ProgressBar& ioProgress, const StopQuery& iStopRequested)
{
    DistanceOptions options;
    options.signedDistances = iSigned;
    Comparison comparison;
    auto start = std::chrono::steady_clock::now();
    comparison.aToB = SampleMesh(iMeshA, iSteps[0], "mesh A", &ioProgress);
    // Sampling takes no stop query, so a request made meanwhile is picked up here, before the
    // distance run begins.
    ThrowIfStopRequested(iStopRequested);
    ComputeDistances(iMeshB, *comparison.aToB, options, ioProgress, "A -> B", iStopRequested);
    comparison.secondsAToB = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    comparison.bToA = SampleMesh(iMeshB, iSteps[1], "mesh B", &ioProgress);
    ThrowIfStopRequested(iStopRequested);
    ComputeDistances(iMeshA, *comparison.bToA, options, ioProgress, "B -> A", iStopRequested);
    comparison.secondsBToA = SecondsSince(start);
    return comparison;
}

AxisProjection ProjectAlongAxis(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints,
                                const AxisQuery& iQuery, ProgressBar& ioProgress, const StopQuery& iStopRequested)
{
    const std::unique_ptr<ProjectionOpe> projection = MakeProjection(iMesh, iQuery);
    // NaN marks a point without projection, since a displacement of 0 is a valid result for a
    // point lying on the mesh. The hit flag says the same without a NaN test.
    constexpr double kMiss = std::numeric_limits<double>::quiet_NaN();
    AxisProjection result;
    // All three vectors get one entry per input point at once, so index i means iPoints[i] in each
    // of them, hit or miss.
    result.projected.assign(iPoints.size(), ORBMathPoint(kMiss, kMiss, kMiss));
    result.hit.assign(iPoints.size(), 0);
    result.displacement.assign(iPoints.size(), kMiss);
    const int depthAxis = DepthAxisOf(iQuery.axis);
    ioProgress.Start("projection");
    for (std::size_t i = 0; i < iPoints.size(); ++i) {
        ReportQueryProgress(i, iPoints.size(), ioProgress, iStopRequested);
        if (!projection->ComputeProjection(iPoints[i], result.projected[i]))
            continue;
        result.hit[i] = 1;
        // Signed along the axis: a point at z = 2 projected to z = 5 gives 3, and one projected to
        // z = -1 gives -3.
        result.displacement[i] = result.projected[i][depthAxis] - iPoints[i][depthAxis];
    }
    ioProgress.Finish();
    // The loop looks at the stop request only every kQueriesPerCheck queries; this catches one
    // made after the last look, or when there was nothing to query.
    ThrowIfStopRequested(iStopRequested);
    return result;
}

RayCrossings CastRays(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint2D>& iLines, const AxisQuery& iQuery,
                      double iMergeTolerance, ProgressBar& ioProgress, const StopQuery& iStopRequested)
{
    const std::unique_ptr<ProjectionOpe> projection = MakeProjection(iMesh, iQuery);
    RayCrossings result;
    std::deque<ProjectionOpe::Intersection> found;
    ioProgress.Start("rays");
    for (std::size_t l = 0; l < iLines.size(); ++l) {
        ReportQueryProgress(l, iLines.size(), ioProgress, iStopRequested);
        if (!projection->ComputeIntersectionsWithRay(iLines[l], found, iMergeTolerance))
            continue;
        ++result.linesHit;
        for (const ProjectionOpe::Intersection& crossing : found) {
            // These six vectors are parallel and must grow together, as entry n of each describes
            // the same crossing.
            result.line.push_back(static_cast<std::int32_t>(l));
            result.u.push_back(iLines[l].x);
            result.v.push_back(iLines[l].y);
            result.position.push_back(PointOnLine(iQuery.axis, iLines[l], crossing.first));
            result.depth.push_back(crossing.first);
            result.triangle.push_back(crossing.second);
        }
    }
    ioProgress.Finish();
    ThrowIfStopRequested(iStopRequested);
    return result;
}

FastComparison CompareFast(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB, const std::array<double, 2>& iSteps)
{
    const std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
        ORBPolyComparCreateFastMeshMeshComparator(&iMeshA, &iMeshB, iSteps));
    if (!comparator)
        throw ComputationError("the fast comparator could not be created");
    FastComparison result;
    std::string console;
    const auto start = std::chrono::steady_clock::now();
    ORBPolyComparErrorTypes code;
    {
        // Its findings exist only as console lines: read them.
        ORBKRNOutputCapture capture;
        // The text is taken while the capture still exists. The scope then closes before the
        // console text is echoed below, so that the echo is written outside the capture.
        code = comparator->Run();
        console = capture.Text();
    }
    result.seconds = SecondsSince(start);
    // Echoed before the result code is tested, so the comparator's own messages reach the user
    // even when the run failed. The time was taken first and leaves out the echo and the parsing.
    ORBKRNOutput::GetOut() << console;
    if (code != ORBPolyComparOK)
        throw ComputationError("the fast comparison failed with " + ResultCodeName(code));
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        // 19 is the length of the label with its trailing space, so atoi starts at the number:
        // "Level Of Recursion 3" gives 3. Changing the label means changing this offset. The
        // levels may come in any order, hence the maximum.
        if (IsLabel(line, "Level Of Recursion "))
            result.deepestLevel = std::max(result.deepestLevel, std::atoi(line.c_str() + 19));
        else if (IsLabel(line, "First Mesh Sampling"))
            ++result.onlyB;
        else if (IsLabel(line, "Second Mesh Sampling"))
            ++result.onlyA;
        else if (IsLabel(line, "Simple Triangle Dist"))
            ++result.trianglePairs;
    }
    // The comparator is given no stop callback, so a request made during the run takes effect only
    // here, once it has ended.
    ThrowIfStopRequested();
    return result;
}

}  // namespace polycompar
