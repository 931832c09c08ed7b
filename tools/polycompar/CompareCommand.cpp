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
#include "Report.h"
#include "TextHistogram.h"
#include "ToolErrors.h"
#include "Writers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <span>
#include <tuple>

namespace polycompar {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point iStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

std::string FormatNumber(double iValue)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", iValue);
    return text;
}

void CheckCompareOutputs(const CompareOptions& iOptions)
{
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
    if (!iOptions.reportFile.empty()) {
        if (iOptions.reportFile.extension() != ".json")
            throw UsageError(iOptions.reportFile.string() + ": the report is a .json file");
        CheckOutputFolder(iOptions.reportFile);
    }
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

// One colour rule for the run's maps, meshes and pictures.
ColourRule JointColourRule(const CompareOptions& iOptions, const Comparison& iComparison)
{
    const ColourScale scale = iOptions.signedDistances ? ColourScale::Diverging : ColourScale::Sequential;
    std::vector<double> all;
    for (auto* map : {iComparison.aToB.get(), iComparison.bToA.get()})
        if (map->GetNbPoints() > 0)
            all.insert(all.end(), map->GetDistancesData(0), map->GetDistancesData(0) + map->GetNbPoints());
    return MakeColourRule(scale, iOptions.colourRange, iOptions.tolerance, all);
}

void RunFastComparison(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB,
                       const std::array<double, 2>& iSteps, nlohmann::json& ioReport, CommandContext& ioContext)
{
    const FastComparison fast = CompareFast(iMeshA, iMeshB, iSteps);
    ioContext.out << "fast comparison: subdivided to level " << fast.deepestLevel << "; voxels holding only A: "
                  << fast.onlyA << ", only B: " << fast.onlyB << ", one triangle of each: " << fast.trianglePairs
                  << "\n(the fast comparator computes no distances)\n";
    ioReport["fast"] = {{"deepest_level", fast.deepestLevel},
                        {"voxels_only_a", fast.onlyA},
                        {"voxels_only_b", fast.onlyB},
                        {"voxels_one_triangle_each", fast.trianglePairs}};
    ioReport["timings_s"]["fast"] = fast.seconds;
}

std::span<const double> DistancesOf(ORBPolyComparDistanceMapPoints<double>& iMap)
{
    const std::size_t n = iMap.GetNbPoints();
    return {n ? iMap.GetDistancesData(0) : nullptr, n};
}

void PrintHistogram(const char* iLabel, std::span<const double> iDistances, CommandContext& ioContext)
{
    const std::string bars =
        HistogramBars(ComputeHistogram(iDistances.data(), iDistances.size(), kTextHistogramBins));
    if (!bars.empty())
        ioContext.out << iLabel << " histogram\n" << bars;
}

void JudgeTolerance(const ToleranceBand& iBand, const Comparison& iComparison, nlohmann::json& ioReport,
                    CommandContext& ioContext)
{
    std::vector<LabelledCheck> checks;
    for (const auto& [label, key, map] : {std::tuple{"A -> B", "a_to_b", iComparison.aToB.get()},
                                          std::tuple{"B -> A", "b_to_a", iComparison.bToA.get()}}) {
        const std::span<const double> distances = DistancesOf(*map);
        checks.push_back({label, key, CheckTolerance(iBand, distances.data(), distances.size())});
    }
    ioContext.out << ToleranceSummary(iBand, checks);
    ioReport["tolerance"] = ToleranceJson(iBand, checks);
    ioContext.outsideTolerance = !AllPassed(checks);
}

// The coloured meshes and the HTML report need the distances at the
// meshes' own vertices, which the samples do not give.
void WriteMeshOutputs(const CompareOptions& iOptions, const ORBPolyTriangleMesh& iMeshA,
                      const ORBPolyTriangleMesh& iMeshB, const ColourRule& iRule, const nlohmann::json& iReport,
                      CommandContext& ioContext)
{
    const bool html = !iOptions.htmlFile.empty();
    PointsHandle<double> verticesA, verticesB;
    if (html || !iOptions.aToBMeshFile.empty())
        verticesA = VertexDistances(iMeshA, iMeshB, iOptions.signedDistances, ioContext.progress, "A vertices");
    if (html || !iOptions.bToAMeshFile.empty())
        verticesB = VertexDistances(iMeshB, iMeshA, iOptions.signedDistances, ioContext.progress, "B vertices");
    ThrowIfStopRequested();
    if (!iOptions.aToBMeshFile.empty())
        WriteMeshMap(iOptions.aToBMeshFile, *verticesA, iMeshA.GetTriangles(), iRule);
    if (!iOptions.bToAMeshFile.empty())
        WriteMeshMap(iOptions.bToAMeshFile, *verticesB, iMeshB.GetTriangles(), iRule);
    if (html)
        WriteHtmlReport(iOptions.htmlFile, iReport, {{"A -> B", "a_to_b"}, {"B -> A", "b_to_a"}}, iRule,
                        {{"A", iMeshA.GetVertices(), iMeshA.GetTriangles(), DistancesOf(*verticesA)},
                         {"B", iMeshB.GetVertices(), iMeshB.GetTriangles(), DistancesOf(*verticesB)}});
}

void RunExactComparison(const CompareOptions& iOptions, const ORBPolyTriangleMesh& iMeshA,
                        const ORBPolyTriangleMesh& iMeshB, const std::array<double, 2>& iSteps,
                        nlohmann::json& ioReport, CommandContext& ioContext)
{
    Comparison comparison = CompareExact(iMeshA, iMeshB, iSteps, iOptions.signedDistances, ioContext.progress);
    const auto statisticsOf = [](ORBPolyComparDistanceMapPoints<double>& map) {
        const std::span<const double> d = DistancesOf(map);
        return std::make_pair(ComputeStatistics(d.data(), d.size()),
                              ComputeHistogram(d.data(), d.size(), kReportHistogramBins));
    };
    const auto [aToB, aToBHistogram] = statisticsOf(*comparison.aToB);
    const auto [bToA, bToAHistogram] = statisticsOf(*comparison.bToA);
    const double hausdorff = HausdorffDistance(aToB, bToA);

    ioContext.out << StatisticsHeader() << '\n'
                  << StatisticsRow("A -> B", aToB) << '\n'
                  << StatisticsRow("B -> A", bToA) << '\n'
                  << "Hausdorff distance " << FormatNumber(hausdorff) << '\n';
    PrintHistogram("A -> B", DistancesOf(*comparison.aToB), ioContext);
    PrintHistogram("B -> A", DistancesOf(*comparison.bToA), ioContext);

    ioReport["a_to_b"] = ToJson(aToB);
    ioReport["a_to_b"]["histogram"] = ToJson(aToBHistogram);
    ioReport["b_to_a"] = ToJson(bToA);
    ioReport["b_to_a"]["histogram"] = ToJson(bToAHistogram);
    ioReport["hausdorff"] = std::isfinite(hausdorff) ? nlohmann::json(hausdorff) : nlohmann::json(nullptr);
    ioReport["timings_s"]["a_to_b"] = comparison.secondsAToB;
    ioReport["timings_s"]["b_to_a"] = comparison.secondsBToA;
    if (iOptions.tolerance)
        JudgeTolerance(*iOptions.tolerance, comparison, ioReport, ioContext);

    const ColourRule rule = JointColourRule(iOptions, comparison);
    if (!iOptions.aToBFile.empty())
        WriteDistanceMap(iOptions.aToBFile, *comparison.aToB, nullptr, rule);
    if (!iOptions.bToAFile.empty())
        WriteDistanceMap(iOptions.bToAFile, *comparison.bToA, nullptr, rule);
    WriteMeshOutputs(iOptions, iMeshA, iMeshB, rule, ioReport, ioContext);
}

std::array<double, 2> SamplingSteps(const CompareOptions& iOptions, const ORBIPolyMesh& iMeshA,
                                    const ORBIPolyMesh& iMeshB)
{
    const double fallback = iOptions.step ? *iOptions.step : DefaultSamplingStep({&iMeshA, &iMeshB});
    return {iOptions.stepA ? *iOptions.stepA : fallback, iOptions.stepB ? *iOptions.stepB : fallback};
}

}  // namespace

void RunCompare(const CompareOptions& iOptions, CommandContext& ioContext)
{
    CheckCompareOutputs(iOptions);
    const PlacementPlan placement = PlanPlacement(iOptions.placement);
    const auto start = std::chrono::steady_clock::now();
    MeshHandle meshA = ReadMesh(iOptions.meshA);
    MeshHandle meshB = ReadMesh(iOptions.meshB);
    const double readSeconds = SecondsSince(start);
    ThrowIfStopRequested();

    ioContext.out << MeshLine("A", iOptions.meshA, *meshA) << MeshLine("B", iOptions.meshB, *meshB);
    nlohmann::json report = {{"tool", "polycompar"},
                             {"command", iOptions.fast ? "compare --fast" : "compare"},
                             {"signed", iOptions.signedDistances},
                             {"meshes", {{"a", MeshJson(iOptions.meshA, *meshA)}, {"b", MeshJson(iOptions.meshB, *meshB)}}}};
    PlaceMeshes(placement, meshA, meshB, report, ioContext);
    // From the placed meshes: their joint box is the one measured.
    const std::array<double, 2> steps = SamplingSteps(iOptions, *meshA, *meshB);
    ioContext.out << "sampling steps: A " << FormatNumber(steps[0]) << ", B " << FormatNumber(steps[1])
                  << (iOptions.signedDistances ? "; signed distances\n" : "\n");
    report["steps"] = {{"a", steps[0]}, {"b", steps[1]}};
    report["timings_s"]["read"] = readSeconds;
    if (iOptions.fast)
        RunFastComparison(*meshA, *meshB, steps, report, ioContext);
    else
        RunExactComparison(iOptions, *meshA, *meshB, steps, report, ioContext);
    report["timings_s"]["total"] = SecondsSince(start);
    if (!iOptions.reportFile.empty())
        WriteJsonReport(iOptions.reportFile, report);
}

void RunDemo(const DemoOptions& iOptions, CommandContext& ioContext)
{
    std::error_code error;
    std::filesystem::create_directories(iOptions.folder, error);
    if (!std::filesystem::is_directory(iOptions.folder))
        throw InputError(iOptions.folder, "cannot be created as a folder" + (error ? " (" + error.message() + ")" : ""));

    // A sphere and the same sphere with six smooth bumps and dents, so that
    // the signed maps show both colours of the diverging scale.
    const ORBMathPoint centre(0.0, 0.0, 0.0);
    const auto bumps = [](const ORBMathPoint& direction) {
        return 0.04 * direction.x * direction.y * direction.z * 5.0 + 0.02 * (direction.z * direction.z - 0.3);
    };
    CompareOptions compare;
    compare.meshA = iOptions.folder / "sphere.ply";
    compare.meshB = iOptions.folder / "bumped-sphere.ply";
    WritePlyMesh(compare.meshA, PolyComparMeshGen::UVSphere(1.0, centre, 64, 128));
    WritePlyMesh(compare.meshB, PolyComparMeshGen::BumpedSphere(1.0, centre, 64, 128, bumps));
    compare.signedDistances = true;
    compare.aToBFile = iOptions.folder / "sphere-to-bumped.ply";
    compare.bToAFile = iOptions.folder / "bumped-to-sphere.ply";
    compare.reportFile = iOptions.folder / "report.json";
    compare.bToAMeshFile = iOptions.folder / "bumped-coloured.ply";
    compare.htmlFile = iOptions.folder / "report.html";
    RunCompare(compare, ioContext);
    ioContext.out << "wrote " << compare.meshA.string() << ", " << compare.meshB.string() << ",\n      "
                  << compare.aToBFile.string() << ", " << compare.bToAFile.string() << ",\n      "
                  << compare.bToAMeshFile.string() << ", " << compare.reportFile.string() << ", "
                  << compare.htmlFile.string() << '\n';
}

}  // namespace polycompar
