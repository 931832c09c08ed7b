// distance, sample, project and rays: one mesh and a set of points.
#include "Commands.h"

#include "DistanceMapFile.h"
#include "FileNames.h"
#include "HtmlReport.h"
#include "Interrupt.h"
#include "MeshIO.h"
#include "MeshMapFile.h"
#include "Operations.h"
#include "Placement.h"
#include "PointsIO.h"
#include "Progress.h"
#include "Report.h"
#include "SamplingPlan.h"
#include "ToolErrors.h"
#include "Writers.h"

#include <cmath>
#include <ostream>
#include <span>

namespace polycompar {
namespace {

// An empty path means that no table was asked for. The commands call this first, so that an output
// CheckTableOutput rejects stops them before any mesh is read or computed on.
void CheckOptionalTableOutput(const std::filesystem::path& iFile)
{
    if (!iFile.empty())
        CheckTableOutput(iFile);
}

// Shared by RunProject and RunRays so that both read the options alike. Note the inversion:
// overlap is on unless a single layer was asked for.
AxisQuery AxisQueryOf(const ProjectOptions& iOptions)
{
    AxisQuery query;
    query.axis = iOptions.axis;
    query.overlap = !iOptions.singleLayer;
    return query;
}

// The points' mesh when its faces are wanted: --out-mesh needs them, the
// HTML report draws them when the file has them. The points are then that
// mesh's vertices.
MeshHandle PointsMeshIfWanted(const DistanceCommandOptions& iOptions)
{
    // Comes first because --out-mesh cannot do without faces, whatever the kind of file.
    // RunDistance relies on this when it dereferences the result to write that mesh.
    if (!iOptions.outMeshFile.empty())
        return ReadMesh(iOptions.points);
    if (iOptions.htmlFile.empty() || IsTextPointsFile(iOptions.points))
        return nullptr;
    MeshData data = ReadMeshData(iOptions.points);
    // A file with vertices but no triangles gives a null handle, and RunDistance then reads it
    // again through ReadPoints as plain points.
    return data.triangles.empty() ? nullptr : MakeMesh(std::move(data));
}

void NoteIfAny(CommandContext& ioContext, const std::string& iNote)
{
    if (!iNote.empty())
        Note(ioContext, iNote);
}

// Prints the file's name only after WriteTable has returned, so a write that throws is not
// announced.
void WriteOptionalTable(const std::filesystem::path& iFile, const Table& iTable, CommandContext& ioContext)
{
    if (iFile.empty())
        return;
    WriteTable(iFile, iTable);
    PrintWrote(ioContext, {iFile});
}

}  // namespace

// Works in a fixed order: option checks, reading, placement, distances, then the outputs. The
// distances are computed once, and the statistics, the tolerance check, the colours and the files
// all draw on that one result.
void RunDistance(const DistanceCommandOptions& iOptions, CommandContext& ioContext)
{
    // The checks down to the placement plan need nothing but the options, so a mistake there costs
    // no reading or computing.
    CheckOptionalTableOutput(iOptions.outFile);
    if (!iOptions.outMeshFile.empty())
        CheckMeshMapOutput(iOptions.outMeshFile);
    if (!iOptions.htmlFile.empty())
        CheckHtmlOutput(iOptions.htmlFile);
    if (iOptions.tolerance && iOptions.squared)
        throw UsageError("--tolerance judges distances, not squared ones: drop --squared");
    CheckColourRangeUse(iOptions.colourRange, {iOptions.outFile, iOptions.outMeshFile});
    const PlacementPlan placement = PlanPlacement(iOptions.placement);
    MeshHandle mesh = ReadMesh(iOptions.mesh);
    const MeshHandle pointsMesh = PointsMeshIfWanted(iOptions);
    std::string note;
    // When the points have a mesh, its vertices are copied in their own order, so that the
    // triangles' indices still fit them later.
    std::vector<ORBMathPoint> pointsRead =
        pointsMesh ? pointsMesh->GetVertices() : ReadPoints(iOptions.points, iOptions.columns, &note);
    NoteIfAny(ioContext, note);
    ThrowIfStopRequested();
    nlohmann::json placed;
    // Placement acts on pointsRead, not on pointsMesh. From here on only the triangles of
    // pointsMesh are used, paired with the placed points; its own vertices may be out of date. The
    // points must therefore keep their order and number.
    PlacePoints(placement, pointsRead, mesh, placed, ioContext);
    const PointsHandle<double> points = MakePointsContainer(pointsRead);

    DistanceOptions options;
    options.signedDistances = iOptions.signedDistances;
    options.closestPoints = iOptions.closest;
    options.squared = iOptions.squared;
    // The results are stored in the points container itself, from which GetDistancesData and
    // CopyClosestOffsets take them below.
    ComputeDistances(*mesh, *points, options, ioContext.progress, "distances");

    const std::size_t count = points->GetNbPoints();
    // With no points there is no element 0 to ask for, so the span is made empty on a null
    // pointer. It is a view into the points container, which must outlive it.
    const std::span<const double> distances(count ? points->GetDistancesData(0) : nullptr, count);
    const DistanceStatistics statistics = ComputeStatistics(distances.data(), count);
    ioContext.out << iOptions.points.string() << " against " << iOptions.mesh.string() << ": " << count << " points"
                  << (iOptions.signedDistances ? ", signed" : "") << (iOptions.squared ? ", squared" : "") << '\n'
                  << StatisticsHeader() << '\n'
                  << StatisticsRow("P -> M", statistics) << '\n';
    nlohmann::json report = {
        {"command", "distance"},
        {"signed", iOptions.signedDistances},
        {"meshes",
         {{"mesh", {{"file", iOptions.mesh.string()}, {"vertices", mesh->GetNbVertices()}, {"triangles", mesh->GetNbTriangles()}}},
          {"points", {{"file", iOptions.points.string()}, {"points", count}}}}},
        {"points", ToJson(statistics)}};
    report["points"]["histogram"] = ToJson(ComputeHistogram(distances.data(), count, kReportHistogramBins));
    if (iOptions.tolerance) {
        const std::vector<LabelledCheck> checks = {
            {"P -> M", "points", CheckTolerance(*iOptions.tolerance, distances.data(), count)}};
        ioContext.out << ToleranceSummary(*iOptions.tolerance, checks);
        // A failed tolerance sets a flag instead of throwing, so the files below are still written
        // and show where the points fall outside.
        ioContext.outsideTolerance = !AllPassed(checks);
        report["tolerance"] = ToleranceJson(*iOptions.tolerance, checks);
    }
    // Signed distances run both ways from zero and get a diverging scale; unsigned ones start at
    // zero and get a sequential scale.
    const ColourScale scale = iOptions.signedDistances ? ColourScale::Diverging : ColourScale::Sequential;
    // One rule serves the distance map, the mesh map and the HTML report, so a colour means the
    // same distance in all three.
    const ColourRule rule = MakeColourRule(scale, iOptions.colourRange, iOptions.tolerance, distances);
    if (!iOptions.outFile.empty()) {
        // The offsets are passed on by pointer, so they need a named variable that lives through
        // the call. Without --closest the pointer is null.
        const Offsets offsets = iOptions.closest ? CopyClosestOffsets(*points) : Offsets();
        WriteDistanceMap(iOptions.outFile, *points, iOptions.closest ? &offsets : nullptr, rule);
    }
    // pointsMesh needs no test here: a non-empty outMeshFile makes PointsMeshIfWanted return the
    // mesh from ReadMesh, not its null handle.
    if (!iOptions.outMeshFile.empty())
        WriteMeshMap(iOptions.outMeshFile, *points, pointsMesh->GetTriangles(), rule);
    if (!iOptions.htmlFile.empty()) {
        std::vector<ColouredMesh> pictures;
        // Points without faces leave the list empty, and the report is written without a picture.
        if (pointsMesh)
            pictures.push_back({"POINTS " + iOptions.points.filename().string(), pointsRead,
                                pointsMesh->GetTriangles(), distances});
        WriteHtmlReport(iOptions.htmlFile, report, {{"P -> M", "points"}}, rule, pictures);
    }
    // Gathered after all the writing, so a run that fails on one file does not list any as
    // written.
    std::vector<std::filesystem::path> written;
    for (const std::filesystem::path& file : {iOptions.outFile, iOptions.outMeshFile, iOptions.htmlFile})
        if (!file.empty())
            written.push_back(file);
    PrintWrote(ioContext, written);
}

// Whatever way the density is given, it is first turned into one step, then judged against the
// available memory, and only then used to sample the mesh in float or double.
void RunSample(const SampleOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    ThrowIfStopRequested();
    // A step that is not asked for stays the one that a mesh's size gives.
    SamplingRequest request{iOptions.step, iOptions.samples};
    // The default applies only when neither a step nor a number of samples was given. A number
    // alone goes to PlanSampling without a step, and the step to use is read back from the plan.
    if (!request.step && !request.samples)
        request.step = DefaultSamplingStep({mesh.get()});
    const std::optional<std::uint64_t> available = AvailableMemoryBytes();
    const SamplingPlan plan = PlanSampling({mesh.get()}, {request}, available);
    // Must come before the sampling, whose memory use it is there to judge; afterwards the memory
    // would already be taken.
    CheckFitsInMemory(plan, available, iOptions.allowLarge);
    const double step = plan.meshes[0].step;
    Table table;
    // Both handles are declared outside the branches, so the samples whose addresses go into the
    // table's columns are still alive when the table is written. Only one of the two is filled.
    PointsHandle<double> samples;
    PointsHandle<float> samplesFloat;
    // A generic lambda, because the two branches pass pointers to different point types.
    const auto addColumns = [&table](const auto* first) { AppendXyzColumns(table, "x", "y", "z", first); };
    if (iOptions.singlePrecision) {
        samplesFloat = SampleMeshFloat(*mesh, step, iOptions.mesh.string(), &ioContext.progress);
        table.rows = samplesFloat->GetNbPoints();
        // Stands in when there are no samples, so that the columns get a valid address without
        // asking for element 0. It is static so as to outlast this block; with zero rows it stands
        // for no sample.
        static const ORBPolyComparVec3<float> kNoPoint(0.0, 0.0, 0.0);
        addColumns(table.rows ? samplesFloat->GetPointsData(0) : &kNoPoint);
    } else {
        samples = SampleMesh(*mesh, step, iOptions.mesh.string(), &ioContext.progress);
        table.rows = samples->GetNbPoints();
        static const ORBPolyComparVec3<double> kNoPoint(0.0, 0.0, 0.0);
        addColumns(table.rows ? samples->GetPointsData(0) : &kNoPoint);
    }
    ThrowIfStopRequested();
    ioContext.out << iOptions.mesh.string() << ": " << table.rows << " samples, step " << step << '\n';
    // Only a warning: the few samples are still written. The text agrees with the number, as in "1
    // sample" and "2 samples".
    if (static_cast<double>(table.rows) < kFewSamples)
        Warn(ioContext, "only " + std::to_string(table.rows) + (table.rows == 1 ? " sample" : " samples") +
                            ": too few to show the surface (a smaller --step, or more --samples)");
    // Without an output file the command ends with the summary printed above.
    WriteOptionalTable(iOptions.outFile, table, ioContext);
}

// Moves each point along the axis onto the mesh. The points, hit, projected and displacement
// arrays run in parallel: index i means the same point in all of them.
void RunProject(const ProjectOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    std::string note;
    const std::vector<ORBMathPoint> points = ReadPoints(iOptions.points, iOptions.columns, &note);
    NoteIfAny(ioContext, note);
    ThrowIfStopRequested();
    const AxisProjection projection = ProjectAlongAxis(*mesh, points, AxisQueryOf(iOptions), ioContext.progress);
    // Points that missed the mesh have no real displacement, so they are kept out of the
    // statistics. With 10 points and 7 hits, the summary says 7 projected and 3 missed, and the
    // statistics cover 7 values.
    std::vector<double> hitDisplacements;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (projection.hit[i])
            hitDisplacements.push_back(projection.displacement[i]);

    ioContext.out << iOptions.points.string() << " along " << iOptions.axis << " onto " << iOptions.mesh.string()
                  << ": " << points.size() << " points, " << hitDisplacements.size() << " projected, "
                  << points.size() - hitDisplacements.size() << " missed\n"
                  << StatisticsHeader() << '\n'
                  << StatisticsRow("moved", ComputeStatistics(hitDisplacements.data(), hitDisplacements.size()))
                  << '\n';
    if (iOptions.outFile.empty())
        return;
    Table table;
    // Unlike the statistics, the table has a row for each point, missed ones included, so its rows
    // line up with the input. The hit column tells which projected values to use.
    table.rows = points.size();
    AppendXyzColumns(table, "x", "y", "z", points.data());
    table.columns.push_back(MakeColumn("hit", projection.hit.data()));
    AppendXyzColumns(table, "px", "py", "pz", projection.projected.data());
    table.columns.push_back(MakeColumn("displacement", projection.displacement.data()));
    WriteOptionalTable(iOptions.outFile, table, ioContext);
}

// Each input point is a 2D position in the plane across the axis and stands for a whole line. A
// line may cross the mesh several times or not at all, so the results are counted by crossing, not
// by line.
void RunRays(const ProjectOptions& iOptions, CommandContext& ioContext)
{
    CheckOptionalTableOutput(iOptions.outFile);
    const MeshHandle mesh = ReadMesh(iOptions.mesh);
    std::string note;
    const std::vector<ORBMathPoint2D> lines = ReadPlanePoints(iOptions.points, iOptions.columns, &note);
    NoteIfAny(ioContext, note);
    ThrowIfStopRequested();
    const RayCrossings crossings =
        CastRays(*mesh, lines, AxisQueryOf(iOptions), iOptions.mergeTolerance, ioContext.progress);

    ioContext.out << iOptions.points.string() << " along " << iOptions.axis << " through " << iOptions.mesh.string()
                  << ": " << lines.size() << " lines, " << crossings.linesHit << " crossing the mesh, "
                  << crossings.depth.size() << " crossings\n";
    if (iOptions.outFile.empty())
        return;
    // With no crossings, data() of an empty vector may be null. These give each column a valid
    // address of the right type instead, while the row count stays 0.
    static const ORBMathPoint kNoPoint;
    static const double kNoValue = 0.0;
    static const std::int32_t kNoIndex = 0;
    const bool empty = crossings.depth.empty();
    const ORBMathPoint* first = empty ? &kNoPoint : crossings.position.data();
    Table table;
    // One row per crossing: a line that crosses twice fills two rows, and one that misses fills
    // none. The line column ties each row back to its line.
    table.rows = crossings.depth.size();
    table.columns.push_back(MakeColumn("line", empty ? &kNoIndex : crossings.line.data()));
    table.columns.push_back(MakeColumn("u", empty ? &kNoValue : crossings.u.data()));
    table.columns.push_back(MakeColumn("v", empty ? &kNoValue : crossings.v.data()));
    AppendXyzColumns(table, "x", "y", "z", first);
    table.columns.push_back(MakeColumn("depth", empty ? &kNoValue : crossings.depth.data()));
    table.columns.push_back(MakeColumn("triangle", empty ? &kNoIndex : crossings.triangle.data()));
    WriteOptionalTable(iOptions.outFile, table, ioContext);
}

}  // namespace polycompar
