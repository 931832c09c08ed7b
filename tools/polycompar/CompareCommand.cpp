// compare and demo: two meshes, two distance maps, a summary and a report.
#include "Commands.h"

#include "AtomicFile.h"
#include "DistanceMapFile.h"
#include "HtmlReport.h"
#include "Interrupt.h"
#include "MeshIO.h"
#include "MeshMapFile.h"
#include "Operations.h"
#include "Placement.h"
#include "PointsIO.h"
#include "Report.h"
#include "SamplingPlan.h"
#include "TextHistogram.h"
#include "ToolErrors.h"
#include "Writers.h"
#include "FileNames.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <span>
#include <tuple>

namespace polycompar {
namespace {

// Counts on the steady clock, so a change of the system time during a run cannot make a timing
// jump or go negative. The result is in seconds with a fraction: 1500 ms gives 1.5.
double SecondsSince(std::chrono::steady_clock::time_point iStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

// A sample count for each mesh, not for the two together; a double because CompareOptions::samples
// is one.
constexpr double kDemoSamples = 1e5;

// Refuses what the options alone show to be wrong. RunCompare calls it first, so a mistyped output
// name does not cost the reading of two large meshes.
void CheckCompareOutputs(const CompareOptions& iOptions)
{
    // The optional tolerance counts as true when a band was given, whatever its limits. The JSON
    // report is left out of this list because a fast run fills and writes one too.
    const bool distanceOutputs = !iOptions.aToBFile.empty() || !iOptions.bToAFile.empty() ||
                                 !iOptions.aToBMeshFile.empty() || !iOptions.bToAMeshFile.empty() ||
                                 !iOptions.htmlFile.empty() || iOptions.tolerance;
    if (iOptions.fast && distanceOutputs)
        throw UsageError("--fast computes no distances: --a2b, --b2a, --a2b-mesh, --b2a-mesh, --html and "
                         "--tolerance need the exact comparison");
    for (const std::filesystem::path& map : {iOptions.aToBFile, iOptions.bToAFile})
        if (!map.empty())
            CheckTableOutput(map);
    for (const std::filesystem::path& mesh : {iOptions.aToBMeshFile, iOptions.bToAMeshFile})
        if (!mesh.empty())
            CheckMeshMapOutput(mesh);
    if (!iOptions.htmlFile.empty())
        CheckHtmlOutput(iOptions.htmlFile);
    CheckColourRangeUse(iOptions.colourRange,
                        {iOptions.aToBFile, iOptions.bToAFile, iOptions.aToBMeshFile, iOptions.bToAMeshFile});
    if (!iOptions.reportFile.empty()) {
        // The comparison is case-sensitive: report.JSON is refused as well.
        if (iOptions.reportFile.extension() != ".json")
            throw UsageError(iOptions.reportFile.string() + ": the report is a .json file");
        CheckOutputFolder(iOptions.reportFile);
    }
}

// A is a mesh, or a point cloud whose points are measured as they stand.
struct SurfaceA {
    // A null mesh is what marks A as a point cloud; cloud is filled in that case only, so test
    // IsCloud() before using either.
    MeshHandle mesh;
    std::vector<ORBMathPoint> cloud;
    bool IsCloud() const { return !mesh; }
};

// A text points file, or a file of vertices without a face: the points as
// `distance` reads them (a PLY's in full, none merged).
SurfaceA ReadSurfaceA(const CompareOptions& iOptions, CommandContext& ioContext)
{
    SurfaceA surface;
    std::string note;
    // The text format is settled by the file itself before any mesh reading, and only this branch
    // can use --columns; the other one refuses the option instead of ignoring it.
    if (IsTextPointsFile(iOptions.meshA)) {
        surface.cloud = ReadPoints(iOptions.meshA, iOptions.columns, &note);
    } else {
        if (!iOptions.columns.empty())
            throw UsageError("--columns chooses the columns of a text points file as A (.xyz, .txt, .csv, .asc, .pts)");
        MeshData data = ReadMeshData(iOptions.meshA);
        // The first triangle decides. With one, the file is a mesh; without any, a .ply is read a
        // second time through ReadPoints, while other formats hand over the vertices already read.
        // So a mesh file of another format with 500 vertices and no face becomes a cloud of 500
        // points, and one with neither is an input error.
        if (!data.triangles.empty())
            surface.mesh = MakeMesh(std::move(data));
        else if (LowerExtension(iOptions.meshA) == ".ply")
            surface.cloud = ReadPoints(iOptions.meshA);
        else if (!data.vertices.empty())
            surface.cloud = std::move(data.vertices);
        else
            throw InputError(iOptions.meshA, "no triangles and no points");
    }
    // Still empty unless ReadPoints filled it in the text branch.
    if (!note.empty())
        Note(ioContext, note);
    return surface;
}

// Unlike A, B has no fallback to points: the distances of a cloud are measured to B's triangles,
// so a file without any stops the run here.
MeshHandle ReadMeshB(const std::filesystem::path& iFile)
{
    MeshData data = ReadMeshData(iFile);
    if (data.triangles.empty())
        throw InputError(iFile, "no triangles: B must be a mesh (a point cloud can be A, measured against B)");
    return MakeMesh(std::move(data));
}

// What A's being a point cloud rules out, known only once A is read.
void CheckCloudOptions(const CompareOptions& iOptions)
{
    const std::string cloud = "A (" + iOptions.meshA.string() + ") is a point cloud";
    if (iOptions.fast)
        throw UsageError("--fast compares two meshes, and " + cloud);
    // These are the outputs that would use the B -> A map or A's triangles, neither of which
    // exists for a cloud. ReportComparison relies on this refusal when it dereferences the B -> A
    // map for --b2a. The --a2b map, the JSON report and --tolerance stay allowed.
    if (!iOptions.bToAFile.empty() || !iOptions.aToBMeshFile.empty() || !iOptions.bToAMeshFile.empty() ||
        !iOptions.htmlFile.empty())
        throw UsageError("--b2a, --a2b-mesh, --b2a-mesh and --html need A's triangles, and " + cloud +
                         ": --a2b writes its distances to B");
}

nlohmann::json MeshJson(const std::filesystem::path& iFile, const ORBIPolyMesh& iMesh)
{
    return {{"file", iFile.string()}, {"vertices", iMesh.GetNbVertices()}, {"triangles", iMesh.GetNbTriangles()}};
}

std::string MeshLine(const char* iLabel, const std::filesystem::path& iFile, const ORBIPolyMesh& iMesh)
{
    return std::string(iLabel) + "  " + iFile.string() + ": " + std::to_string(iMesh.GetNbVertices()) + " vertices, " +
           std::to_string(iMesh.GetNbTriangles()) + " triangles\n";
}

std::string CloudLine(const std::filesystem::path& iFile, std::size_t iPoints)
{
    return "A  " + iFile.string() + ": " + std::to_string(iPoints) +
           " points, a point cloud: measured against B as they stand; B -> A needs triangles on A and is skipped\n";
}

// One colour rule for the run's maps, meshes and pictures.
ColourRule JointColourRule(const CompareOptions& iOptions, const Comparison& iComparison)
{
    // Signed distances lie on both sides of zero and need a scale with two directions; unsigned
    // ones start at zero and need one.
    const ColourScale scale = iOptions.signedDistances ? ColourScale::Diverging : ColourScale::Sequential;
    // The distances of both directions are pooled, so one colour stands for the same distance in
    // either map. Three distances from A and two from B give a list of five. A missing map is
    // skipped, and so is an empty one, which has no element 0 to point to.
    std::vector<double> all;
    for (auto* map : {iComparison.aToB.get(), iComparison.bToA.get()})
        if (map && map->GetNbPoints() > 0)
            all.insert(all.end(), map->GetDistancesData(0), map->GetDistancesData(0) + map->GetNbPoints());
    return MakeColourRule(scale, iOptions.colourRange, iOptions.tolerance, all);
}

void RunFastComparison(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB,
                       const std::array<double, 2>& iSteps, nlohmann::json& ioReport, CommandContext& ioContext)
{
    const FastComparison fast = CompareFast(iMeshA, iMeshB, iSteps);
    // Prints the smaller of the two steps as the box size. Levels count from zero, so a deepest
    // level of 7 is printed as 8 levels, while the JSON report below keeps the 7.
    ioContext.out << "fast comparison, down to boxes of " << FormatShort(std::fmin(iSteps[0], iSteps[1])) << " ("
                  << fast.deepestLevel + 1 << " levels); where the surfaces are apart, boxes that hold only A: "
                  << fast.onlyA << ", only B: " << fast.onlyB << "; boxes left with one triangle of each: "
                  << fast.trianglePairs
                  << "\n(no distances are measured: the exact comparison, without --fast, says by how much)\n";
    ioReport["fast"] = {{"deepest_level", fast.deepestLevel},
                        {"voxels_only_a", fast.onlyA},
                        {"voxels_only_b", fast.onlyB},
                        {"voxels_one_triangle_each", fast.trianglePairs}};
    ioReport["timings_s"]["fast"] = fast.seconds;
}

// A view into the container, not a copy: it must not outlive the map. An empty map gives a null
// pointer with length zero, since the address of element 0 may not be asked for.
std::span<const double> DistancesOf(ORBPolyComparDistanceMapPoints<double>& iMap)
{
    const std::size_t n = iMap.GetNbPoints();
    return {n ? iMap.GetDistancesData(0) : nullptr, n};
}

void PrintHistogram(const char* iLabel, std::span<const double> iDistances, CommandContext& ioContext)
{
    const std::string bars =
        HistogramBars(ComputeHistogram(iDistances.data(), iDistances.size(), kTextHistogramBins));
    // Without bars the label is left out too, so that no heading stands over nothing.
    if (!bars.empty())
        ioContext.out << iLabel << " histogram\n" << bars;
}

void JudgeTolerance(const ToleranceBand& iBand, const Comparison& iComparison, nlohmann::json& ioReport,
                    CommandContext& ioContext)
{
    std::vector<LabelledCheck> checks;
    // Each direction carries its printed label and its JSON key. For a point cloud the B -> A map
    // is null, and the verdict rests on A -> B alone.
    for (const auto& [label, key, map] : {std::tuple{"A -> B", "a_to_b", iComparison.aToB.get()},
                                          std::tuple{"B -> A", "b_to_a", iComparison.bToA.get()}}) {
        if (!map)
            continue;
        const std::span<const double> distances = DistancesOf(*map);
        checks.push_back({label, key, CheckTolerance(iBand, distances.data(), distances.size())});
    }
    ioContext.out << ToleranceSummary(iBand, checks);
    ioReport["tolerance"] = ToleranceJson(iBand, checks);
    // A failed tolerance does not throw: the flag is left for the caller, and the run goes on to
    // write its maps and report, which are wanted most when the verdict is FAIL.
    ioContext.outsideTolerance = !AllPassed(checks);
}

// The coloured meshes and the HTML report need the distances at the
// meshes' own vertices, which the samples do not give.
void WriteMeshOutputs(const CompareOptions& iOptions, const ORBPolyTriangleMesh& iMeshA,
                      const ORBPolyTriangleMesh& iMeshB, const ColourRule& iRule, const nlohmann::json& iReport,
                      CommandContext& ioContext)
{
    // The HTML report shows both meshes, so it needs both sets of vertex distances even when no
    // coloured mesh is asked for. With --b2a-mesh alone, verticesA stays null and A's vertices are
    // not measured.
    const bool html = !iOptions.htmlFile.empty();
    PointsHandle<double> verticesA, verticesB;
    if (html || !iOptions.aToBMeshFile.empty())
        verticesA = VertexDistances(iMeshA, iMeshB, iOptions.signedDistances, ioContext.progress, "A vertices");
    if (html || !iOptions.bToAMeshFile.empty())
        verticesB = VertexDistances(iMeshB, iMeshA, iOptions.signedDistances, ioContext.progress, "B vertices");
    // A stop asked for during the two measurements takes effect here, before a coloured mesh or
    // the HTML report is begun. The distance maps were already written by ReportComparison.
    ThrowIfStopRequested();
    // The handle cannot be null here: the same option made the measurement above run. Keep the two
    // conditions in step.
    if (!iOptions.aToBMeshFile.empty())
        WriteMeshMap(iOptions.aToBMeshFile, *verticesA, iMeshA.GetTriangles(), iRule);
    if (!iOptions.bToAMeshFile.empty())
        WriteMeshMap(iOptions.bToAMeshFile, *verticesB, iMeshB.GetTriangles(), iRule);
    // The report goes in as it stands now. RunCompare adds the total time only afterwards, so the
    // HTML page does not receive it, while the JSON file does.
    if (html)
        WriteHtmlReport(iOptions.htmlFile, iReport, {{"A -> B", "a_to_b"}, {"B -> A", "b_to_a"}}, iRule,
                        {{"A", iMeshA.GetVertices(), iMeshA.GetTriangles(), DistancesOf(*verticesA)},
                         {"B", iMeshB.GetVertices(), iMeshB.GetTriangles(), DistancesOf(*verticesB)}});
}

void WarnIfFewSamples(const char* iMesh, const ORBPolyComparDistanceMapPoints<double>& iSamples,
                      nlohmann::json& ioReport, CommandContext& ioContext)
{
    const std::size_t count = iSamples.GetNbPoints();
    // Exactly kFewSamples samples pass without a warning.
    if (static_cast<double>(count) >= kFewSamples)
        return;
    const std::string warning = "only " + std::to_string(count) + (count == 1 ? " sample of " : " samples of ") +
                                iMesh + ": too few for distances to trust (a smaller --step, or leave it out for "
                                        "the default)";
    Warn(ioContext, warning);
    // The first warning creates the array: pushing to a null JSON value turns it into one. A
    // report without warnings therefore has no such key from here.
    ioReport["warnings"].push_back(warning);
}

// The summary, the tolerance and the maps of an exact comparison; B -> A is
// null when A is a point cloud.
ColourRule ReportComparison(const CompareOptions& iOptions, Comparison& ioComparison, nlohmann::json& ioReport,
                            CommandContext& ioContext)
{
    const auto statisticsOf = [](ORBPolyComparDistanceMapPoints<double>& map) {
        const std::span<const double> d = DistancesOf(map);
        return std::make_pair(ComputeStatistics(d.data(), d.size()),
                              ComputeHistogram(d.data(), d.size(), kReportHistogramBins));
    };
    // Both callers fill the A -> B map before they come here, so it is not tested; only B -> A may
    // be null.
    const auto [aToB, aToBHistogram] = statisticsOf(*ioComparison.aToB);
    ioContext.out << StatisticsHeader() << '\n' << StatisticsRow("A -> B", aToB) << '\n';
    // This assignment replaces the whole a_to_b object, so the histogram has to be added after it.
    // The same order holds for b_to_a below.
    ioReport["a_to_b"] = ToJson(aToB);
    ioReport["a_to_b"]["histogram"] = ToJson(aToBHistogram);
    ioReport["timings_s"]["a_to_b"] = ioComparison.secondsAToB;
    if (ioComparison.bToA) {
        const auto [bToA, bToAHistogram] = statisticsOf(*ioComparison.bToA);
        const double hausdorff = HausdorffDistance(aToB, bToA);
        ioContext.out << StatisticsRow("B -> A", bToA) << '\n'
                      << "Hausdorff distance " << FormatShort(hausdorff) << '\n';
        ioReport["b_to_a"] = ToJson(bToA);
        ioReport["b_to_a"]["histogram"] = ToJson(bToAHistogram);
        // JSON has no infinity or NaN, so a distance that is not finite is stored as null.
        ioReport["hausdorff"] = std::isfinite(hausdorff) ? nlohmann::json(hausdorff) : nlohmann::json(nullptr);
        ioReport["timings_s"]["b_to_a"] = ioComparison.secondsBToA;
    } else {
        // One side only bounds the Hausdorff distance from below: it is not
        // reported as one.
        ioContext.out << "B -> A      skipped: A is a point cloud\n"
                      << "largest |d| A -> B " << FormatShort(aToB.maxAbs) << '\n';
        // Written as null instead of being left out, so that a reader of the report finds the same
        // keys for a cloud as for two meshes.
        ioReport["b_to_a"] = nullptr;
        ioReport["hausdorff"] = nullptr;
    }
    // Printed once the rows are done, so that both rows of statistics stay together under their
    // header.
    PrintHistogram("A -> B", DistancesOf(*ioComparison.aToB), ioContext);
    if (ioComparison.bToA)
        PrintHistogram("B -> A", DistancesOf(*ioComparison.bToA), ioContext);
    if (iOptions.tolerance)
        JudgeTolerance(*iOptions.tolerance, ioComparison, ioReport, ioContext);

    // Made once from both maps and returned, so that the coloured meshes and the HTML report use
    // the very colours of the map files.
    const ColourRule rule = JointColourRule(iOptions, ioComparison);
    // The null offsets leave the columns ox, oy and oz out of the file.
    if (!iOptions.aToBFile.empty())
        WriteDistanceMap(iOptions.aToBFile, *ioComparison.aToB, nullptr, rule);
    if (!iOptions.bToAFile.empty())
        WriteDistanceMap(iOptions.bToAFile, *ioComparison.bToA, nullptr, rule);
    return rule;
}

void RunExactComparison(const CompareOptions& iOptions, const ORBPolyTriangleMesh& iMeshA,
                        const ORBPolyTriangleMesh& iMeshB, const std::array<double, 2>& iSteps,
                        nlohmann::json& ioReport, CommandContext& ioContext)
{
    // Fills both directions, unlike CompareCloud, so the B -> A map can be dereferenced just
    // below.
    Comparison comparison = CompareExact(iMeshA, iMeshB, iSteps, iOptions.signedDistances, ioContext.progress);
    WarnIfFewSamples("A", *comparison.aToB, ioReport, ioContext);
    WarnIfFewSamples("B", *comparison.bToA, ioReport, ioContext);
    // Has to come before the mesh outputs: it makes their colour rule and puts into the report the
    // statistics that the HTML page is given.
    const ColourRule rule = ReportComparison(iOptions, comparison, ioReport, ioContext);
    WriteMeshOutputs(iOptions, iMeshA, iMeshB, rule, ioReport, ioContext);
}

void CompareCloud(const CompareOptions& iOptions, const std::vector<ORBMathPoint>& iCloud,
                  const ORBPolyTriangleMesh& iMeshB, nlohmann::json& ioReport, CommandContext& ioContext)
{
    // The clock starts before the container is built, so the A -> B time includes copying the
    // cloud into it as well as the measurement.
    const auto start = std::chrono::steady_clock::now();
    // Its B -> A map is left null, which ReportComparison takes as the sign that A is a cloud.
    Comparison comparison;
    comparison.aToB = MakePointsContainer(iCloud);
    DistanceOptions options;
    options.signedDistances = iOptions.signedDistances;
    ComputeDistances(iMeshB, *comparison.aToB, options, ioContext.progress, "A -> B");
    comparison.secondsAToB = SecondsSince(start);
    // The returned colour rule is dropped: coloured meshes and the HTML report were refused for a
    // cloud, so nothing is left to colour.
    ReportComparison(iOptions, comparison, ioReport, ioContext);
}

std::vector<SamplingRequest> SamplingRequests(const CompareOptions& iOptions, const ORBIPolyMesh& iMeshA,
                                              const ORBIPolyMesh& iMeshB)
{
    SamplingRequest a, b;
    // A mesh's own step wins over the common one: --step 0.5 with a step of 0.1 for A gives 0.1
    // for A and 0.5 for B. With neither, the request stays empty.
    a.step = iOptions.stepA ? iOptions.stepA : iOptions.step;
    b.step = iOptions.stepB ? iOptions.stepB : iOptions.step;
    // The count goes to each mesh in full and is not shared out between them.
    a.samples = b.samples = iOptions.samples;
    // The fast comparator takes no samples: its steps are the size where
    // its subdivision stops, which a sample count's fine step would only
    // make slower.
    if (iOptions.fast && !iOptions.samples)
        for (SamplingRequest* request : {&a, &b})
            if (!request->step)
                request->step = DefaultSamplingStep({&iMeshA, &iMeshB});
    // A first, then B: PlanSampling is given the meshes in this order, and its plan is read back
    // by index.
    return {a, b};
}

std::string SamplingLine(const SamplingPlan& iPlan, std::optional<std::uint64_t> iAvailable, bool iFast)
{
    std::string line =
        "sampling steps: A " + FormatShort(iPlan.meshes[0].step) + ", B " + FormatShort(iPlan.meshes[1].step);
    // A fast run takes no samples, so its line ends before the parenthesis with counts and memory
    // is opened; the last return closes that parenthesis.
    if (iFast)
        return line;
    line += " (about " + FormatCount(iPlan.meshes[0].ExpectedSamples()) + " and " +
            FormatCount(iPlan.meshes[1].ExpectedSamples()) + " samples; memory up to " +
            FormatBytes(static_cast<double>(iPlan.EstimatedBytes()));
    // When the available memory is not known, the estimate is printed alone.
    if (iAvailable)
        line += " of " + FormatBytes(static_cast<double>(*iAvailable)) + " available";
    return line + ")";
}

// Lists the files by option, in the order PrintWrote receives them, and not by what is on disk;
// call it only once everything has been written.
std::vector<std::filesystem::path> OutputsOf(const CompareOptions& iOptions)
{
    std::vector<std::filesystem::path> outputs;
    for (const std::filesystem::path& file : {iOptions.aToBFile, iOptions.bToAFile, iOptions.aToBMeshFile,
                                              iOptions.bToAMeshFile, iOptions.reportFile, iOptions.htmlFile})
        if (!file.empty())
            outputs.push_back(file);
    return outputs;
}

void CompareMeshes(const CompareOptions& iOptions, const ORBPolyTriangleMesh& iMeshA,
                   const ORBPolyTriangleMesh& iMeshB, nlohmann::json& ioReport, CommandContext& ioContext)
{
    // Asked for once, so that the plan, the printed line and the memory check all work with the
    // same figure.
    const std::optional<std::uint64_t> available = AvailableMemoryBytes();
    const SamplingPlan plan = PlanSampling({&iMeshA, &iMeshB}, SamplingRequests(iOptions, iMeshA, iMeshB), available);
    ioContext.out << SamplingLine(plan, available, iOptions.fast)
                  << (iOptions.signedDistances ? "; signed distances\n" : "\n");
    if (plan.reducedToFit)
        Note(ioContext, "fewer samples than the default, to fit in the available memory");
    // Comes after the sampling line is printed, so a user whose run is refused has seen the steps
    // and the estimate behind it. The fast comparison is exempt because it stores no samples.
    if (!iOptions.fast)
        CheckFitsInMemory(plan, available, iOptions.allowLarge);
    const std::array<double, 2> steps = {plan.meshes[0].step, plan.meshes[1].step};
    ioReport["steps"] = {{"a", steps[0]}, {"b", steps[1]}};
    if (iOptions.fast)
        RunFastComparison(iMeshA, iMeshB, steps, ioReport, ioContext);
    else
        RunExactComparison(iOptions, iMeshA, iMeshB, steps, ioReport, ioContext);
}

}  // namespace

// Runs in a fixed order: check the options, read A and B, place them, measure and write the maps,
// then write the JSON report last. Anything that throws on the way leaves the later steps undone.
void RunCompare(const CompareOptions& iOptions, CommandContext& ioContext)
{
    CheckCompareOutputs(iOptions);
    // Planned before the clock starts, so its time is in neither the read nor the total timing.
    const PlacementPlan placement = PlanPlacement(iOptions.placement);
    const auto start = std::chrono::steady_clock::now();
    SurfaceA a = ReadSurfaceA(iOptions, ioContext);
    // Checked before B is read, so that options a cloud rules out are refused without waiting for
    // a second file.
    if (a.IsCloud())
        CheckCloudOptions(iOptions);
    MeshHandle meshB = ReadMeshB(iOptions.meshB);
    const double readSeconds = SecondsSince(start);
    ThrowIfStopRequested();

    nlohmann::json report = {{"tool", "polycompar"},
                             {"command", iOptions.fast ? "compare --fast" : "compare"},
                             {"signed", iOptions.signedDistances}};
    // Creates the timings object; the later steps add their own keys to it and must not assign it
    // as a whole.
    report["timings_s"]["read"] = readSeconds;
    if (a.IsCloud()) {
        ioContext.out << CloudLine(iOptions.meshA, a.cloud.size()) << MeshLine("B", iOptions.meshB, *meshB);
        report["meshes"] = {{"a", {{"file", iOptions.meshA.string()}, {"points", a.cloud.size()}, {"point_cloud", true}}},
                            {"b", MeshJson(iOptions.meshB, *meshB)}};
        PlacePoints(placement, a.cloud, meshB, report, ioContext);
        ioContext.out << (iOptions.signedDistances ? "signed distances\n" : "");
        // Nothing is sampled from a cloud, so there is no step to report.
        report["steps"] = nullptr;
        CompareCloud(iOptions, a.cloud, *meshB, report, ioContext);
    } else {
        // Printed and recorded before the placement, so these lines describe the files as they
        // were read.
        ioContext.out << MeshLine("A", iOptions.meshA, *a.mesh) << MeshLine("B", iOptions.meshB, *meshB);
        report["meshes"] = {{"a", MeshJson(iOptions.meshA, *a.mesh)}, {"b", MeshJson(iOptions.meshB, *meshB)}};
        PlaceMeshes(placement, a.mesh, meshB, report, ioContext);
        // From the placed meshes: their sizes are the ones sampled.
        CompareMeshes(iOptions, *a.mesh, *meshB, report, ioContext);
    }
    // Counts from the start of reading and is taken before the JSON report is written, as it has
    // to be stored in it.
    report["timings_s"]["total"] = SecondsSince(start);
    if (!iOptions.reportFile.empty())
        WriteJsonReport(iOptions.reportFile, report);
    PrintWrote(ioContext, OutputsOf(iOptions));
}

void RunDemo(const DemoOptions& iOptions, CommandContext& ioContext)
{
    std::error_code error;
    // With the error code this call reports failure without throwing. The test below decides by
    // whether the folder is there, and the code only adds its message to the error.
    std::filesystem::create_directories(iOptions.folder, error);
    if (!std::filesystem::is_directory(iOptions.folder))
        throw InputError(iOptions.folder, "cannot be created as a folder" + (error ? " (" + error.message() + ")" : ""));

    // A sphere and the same sphere with six smooth bumps and dents, so that
    // the signed maps show both colours of the diverging scale.
    const ORBMathPoint centre(0.0, 0.0, 0.0);
    // The first term changes sign between neighbouring octants, the second depends on z alone. For
    // direction (0, 0, 1) the sum is 0.02 * 0.7 = 0.014, for (1, 0, 0) it is 0.02 * -0.3 = -0.006,
    // and along the diagonal of the positive octant about 0.039.
    const auto bumps = [](const ORBMathPoint& direction) {
        return 0.04 * direction.x * direction.y * direction.z * 5.0 + 0.02 * (direction.z * direction.z - 0.3);
    };
    CompareOptions compare;
    compare.meshA = iOptions.folder / "sphere.ply";
    compare.meshB = iOptions.folder / "bumped-sphere.ply";
    // Both spheres get the same radius, centre and 64 by 128 division, so the bumps are the only
    // intended difference between them.
    WritePlyMesh(compare.meshA, PolyComparMeshGen::UVSphere(1.0, centre, 64, 128));
    WritePlyMesh(compare.meshB, PolyComparMeshGen::BumpedSphere(1.0, centre, 64, 128, bumps));
    // Listed here because RunCompare names only its own outputs, and to it these two files are
    // inputs.
    PrintWrote(ioContext, {compare.meshA, compare.meshB});
    compare.signedDistances = true;
    // Maps small enough for a viewer to open at once.
    compare.samples = kDemoSamples;
    compare.aToBFile = iOptions.folder / "sphere-to-bumped.ply";
    compare.bToAFile = iOptions.folder / "bumped-to-sphere.ply";
    compare.reportFile = iOptions.folder / "report.json";
    compare.bToAMeshFile = iOptions.folder / "bumped-coloured.ply";
    compare.htmlFile = iOptions.folder / "report.html";
    // The demo goes through the ordinary command, reading its meshes back from disk, so it
    // exercises the same path as a user's run.
    RunCompare(compare, ioContext);
}

}  // namespace polycompar
