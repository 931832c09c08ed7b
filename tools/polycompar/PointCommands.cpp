// distance, sample, project and rays: one mesh and a set of points.
#include "Commands.h"

#include "DistanceMapFile.h"
#include "Interrupt.h"
#include "MeshIO.h"
#include "Operations.h"
#include "PointsIO.h"
#include "Progress.h"
#include "Report.h"
#include "ToolErrors.h"
#include "Writers.h"

#include <cmath>
#include <deque>
#include <limits>
#include <ostream>

namespace polycompar {
namespace {

using ProjectionOpe = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;

// Queries are cheap: look at the stop request and the bar this often.
constexpr std::size_t kQueriesPerCheck = 4096;

void CheckOptionalTableOutput(const std::filesystem::path& iFile)
{
    if (!iFile.empty())
        CheckTableOutput(iFile);
}

ProjectionOpe::Direction DirectionOf(char iAxis)
{
    return iAxis == 'x' ? ProjectionOpe::AlongX : iAxis == 'y' ? ProjectionOpe::AlongY : ProjectionOpe::AlongZ;
}

int DepthAxisOf(char iAxis)
{
    return iAxis - 'x';
}

// The 3D point of plane point (u, v) at a depth along the axis.
ORBMathPoint PointOnLine(char iAxis, const ORBMathPoint2D& iPlanePoint, double iDepth)
{
    switch (iAxis) {
    case 'x': return ORBMathPoint(iDepth, iPlanePoint.x, iPlanePoint.y);
    case 'y': return ORBMathPoint(iPlanePoint.x, iDepth, iPlanePoint.y);
    default: return ORBMathPoint(iPlanePoint.x, iPlanePoint.y, iDepth);
    }
}

// The operator is kept alive with the mesh it borrows.
std::unique_ptr<ProjectionOpe> MakeProjection(const ORBIPolyMesh& iMesh, const ProjectOptions& iOptions)
{
    std::unique_ptr<ProjectionOpe> projection(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
        &iMesh, DirectionOf(iOptions.axis), iOptions.overlap ? ProjectionOpe::Overlap : ProjectionOpe::NoOverlap,
        ORBGetDefaultTolerance()));
    if (!projection)
        throw ComputationError("the projection operator could not be created");
    return projection;
}

void ReportQueryProgress(std::size_t iDone, std::size_t iTotal, ProgressBar& ioProgress)
{
    if (iDone % kQueriesPerCheck != 0)
        return;
    ThrowIfStopRequested();
    ioProgress.Update(100.0 * static_cast<double>(iDone) / static_cast<double>(iTotal));
}

}  // namespace

void RunDistance(const DistanceCommandOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    const PointsHandle<double> points = MakePointsContainer(ReadPoints(iOptions.points));
    ThrowIfStopRequested();

    DistanceOptions options;
    options.signedDistances = iOptions.signedDistances;
    options.closestPoints = iOptions.closest;
    options.squared = iOptions.squared;
    ComputeDistances(*mesh, *points, options, ioContext.progress, "distances");

    const std::size_t count = points->GetNbPoints();
    const DistanceStatistics statistics = ComputeStatistics(points->GetDistancesData(0), count);
    ioContext.out << iOptions.points.string() << " against " << iOptions.mesh.string() << ": " << count << " points"
                  << (iOptions.signedDistances ? ", signed" : "") << (iOptions.squared ? ", squared" : "") << '\n'
                  << StatisticsHeader() << '\n'
                  << StatisticsRow("P -> M", statistics) << '\n';
    if (iOptions.outFile.empty())
        return;
    const Offsets offsets = iOptions.closest ? CopyClosestOffsets(*points) : Offsets();
    const ColourScale scale = iOptions.signedDistances ? ColourScale::Diverging : ColourScale::Sequential;
    const ColourRange range = iOptions.colourRange ? *iOptions.colourRange
                                                   : DefaultColourRange(scale, points->GetDistancesData(0), count);
    WriteDistanceMap(iOptions.outFile, *points, iOptions.closest ? &offsets : nullptr, scale, range);
}

void RunSample(const SampleOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    ThrowIfStopRequested();
    const double step = iOptions.step ? *iOptions.step : DefaultSamplingStep({mesh.get()});
    Table table;
    PointsHandle<double> samples;
    PointsHandle<float> samplesFloat;
    const auto addColumns = [&table](const auto* first) { AppendXyzColumns(table, "x", "y", "z", first); };
    if (iOptions.singlePrecision) {
        samplesFloat = SampleMeshFloat(*mesh, step, iOptions.mesh.string());
        table.rows = samplesFloat->GetNbPoints();
        static const ORBPolyComparVec3<float> kNoPoint(0.0, 0.0, 0.0);
        addColumns(table.rows ? samplesFloat->GetPointsData(0) : &kNoPoint);
    } else {
        samples = SampleMesh(*mesh, step, iOptions.mesh.string());
        table.rows = samples->GetNbPoints();
        static const ORBPolyComparVec3<double> kNoPoint(0.0, 0.0, 0.0);
        addColumns(table.rows ? samples->GetPointsData(0) : &kNoPoint);
    }
    ThrowIfStopRequested();
    ioContext.out << iOptions.mesh.string() << ": " << table.rows << " samples, step " << step << '\n';
    if (!iOptions.outFile.empty())
        WriteTable(iOptions.outFile, table);
}

void RunProject(const ProjectOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    const std::vector<ORBMathPoint> points = ReadPoints(iOptions.points);
    ThrowIfStopRequested();
    const std::unique_ptr<ProjectionOpe> projection = MakeProjection(*mesh, iOptions);

    // A miss leaves its projection NaN and its hit flag 0.
    constexpr double kMiss = std::numeric_limits<double>::quiet_NaN();
    std::vector<ORBMathPoint> projected(points.size(), ORBMathPoint(kMiss, kMiss, kMiss));
    std::vector<std::uint8_t> hit(points.size(), 0);
    std::vector<double> displacement(points.size(), kMiss);
    std::vector<double> hitDisplacements;
    const int depthAxis = DepthAxisOf(iOptions.axis);
    ioContext.progress.Start("projection");
    for (std::size_t i = 0; i < points.size(); ++i) {
        ReportQueryProgress(i, points.size(), ioContext.progress);
        if (!projection->ComputeProjection(points[i], projected[i]))
            continue;
        hit[i] = 1;
        displacement[i] = projected[i][depthAxis] - points[i][depthAxis];
        hitDisplacements.push_back(displacement[i]);
    }
    ioContext.progress.Finish();
    ThrowIfStopRequested();

    ioContext.out << iOptions.points.string() << " along " << iOptions.axis << " onto " << iOptions.mesh.string()
                  << ": " << points.size() << " points, " << hitDisplacements.size() << " projected, "
                  << points.size() - hitDisplacements.size() << " missed\n"
                  << StatisticsHeader() << '\n'
                  << StatisticsRow("moved", ComputeStatistics(hitDisplacements.data(), hitDisplacements.size()))
                  << '\n';
    if (iOptions.outFile.empty())
        return;
    Table table;
    table.rows = points.size();
    AppendXyzColumns(table, "x", "y", "z", points.data());
    table.columns.push_back(MakeColumn("hit", hit.data()));
    AppendXyzColumns(table, "px", "py", "pz", projected.data());
    table.columns.push_back(MakeColumn("displacement", displacement.data()));
    WriteTable(iOptions.outFile, table);
}

void RunRays(const ProjectOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    const std::vector<ORBMathPoint2D> lines = ReadPlanePoints(iOptions.points);
    ThrowIfStopRequested();
    const std::unique_ptr<ProjectionOpe> projection = MakeProjection(*mesh, iOptions);

    // One row per crossing.
    std::vector<std::int32_t> lineOf;
    std::vector<ORBMathPoint> crossings;
    std::vector<double> depths;
    std::vector<std::int32_t> triangles;
    std::vector<double> us, vs;
    std::size_t linesHit = 0;
    std::deque<ProjectionOpe::Intersection> found;
    ioContext.progress.Start("rays");
    for (std::size_t l = 0; l < lines.size(); ++l) {
        ReportQueryProgress(l, lines.size(), ioContext.progress);
        if (!projection->ComputeIntersectionsWithRay(lines[l], found, iOptions.mergeTolerance))
            continue;
        ++linesHit;
        for (const ProjectionOpe::Intersection& crossing : found) {
            lineOf.push_back(static_cast<std::int32_t>(l));
            us.push_back(lines[l].x);
            vs.push_back(lines[l].y);
            crossings.push_back(PointOnLine(iOptions.axis, lines[l], crossing.first));
            depths.push_back(crossing.first);
            triangles.push_back(crossing.second);
        }
    }
    ioContext.progress.Finish();
    ThrowIfStopRequested();

    ioContext.out << iOptions.points.string() << " along " << iOptions.axis << " through " << iOptions.mesh.string()
                  << ": " << lines.size() << " lines, " << linesHit << " crossing the mesh, " << depths.size()
                  << " crossings\n";
    if (iOptions.outFile.empty())
        return;
    static const ORBMathPoint kNoPoint;
    static const double kNoValue = 0.0;
    static const std::int32_t kNoIndex = 0;
    const bool empty = depths.empty();
    const ORBMathPoint* first = empty ? &kNoPoint : crossings.data();
    Table table;
    table.rows = depths.size();
    table.columns.push_back(MakeColumn("line", empty ? &kNoIndex : lineOf.data()));
    table.columns.push_back(MakeColumn("u", empty ? &kNoValue : us.data()));
    table.columns.push_back(MakeColumn("v", empty ? &kNoValue : vs.data()));
    AppendXyzColumns(table, "x", "y", "z", first);
    table.columns.push_back(MakeColumn("depth", empty ? &kNoValue : depths.data()));
    table.columns.push_back(MakeColumn("triangle", empty ? &kNoIndex : triangles.data()));
    WriteTable(iOptions.outFile, table);
}

}  // namespace polycompar
