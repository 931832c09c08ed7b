/*
 * Brings A into B's frame in a fixed order: scale both sides, compare their sizes, then move A by
 * a given matrix or a computed alignment. The plan is made first from the options and carries any
 * matrices read from files. PlaceMeshes and PlacePoints then run the same steps on two meshes or
 * on points and a mesh, and both leave the choice of motion to MotionOfA. Each step that changes
 * or suspects something writes to the console and to the JSON report. B is only ever scaled; the
 * motion goes to A alone.
 */
#include "Placement.h"

#include "Alignment.h"
#include "Operations.h"

#include <chrono>
#include <cmath>
#include <ostream>
#include <sstream>

namespace polycompar {
namespace {

// The bounds are inclusive: a ratio of exactly 10 gives no warning. The smallest unit factor,
// 25.4, still matches down to 25.4 / 1.5 = 16.9, so its whole window lies beyond this threshold.
constexpr double kUnitsRatio = 10.0;
// A measured ratio this close to a unit factor names it: a scan may cover
// less than its model, so the sizes rarely match exactly.
constexpr double kFactorSlack = 1.5;
// The points of a cloud registered at most: more pin the motion no better.
constexpr std::size_t kRegisteredPoints = 40000;

// The factor is the one above 1; UnitsWarning tries its inverse too, so a pair of units needs one
// entry whichever side is larger.
struct UnitFactor {
    double factor;
    const char* units;
};
// With the slack of 1.5 the windows are about 16.9 to 38.1, 203 to 457 and 667 to 1500. They do
// not overlap, so a ratio matches one entry at most.
constexpr UnitFactor kUnitFactors[] = {
    {25.4, "inches and millimetres"}, {304.8, "feet and millimetres"}, {1000.0, "metres and millimetres"}};

// Stream formatting keeps six significant digits, so 1 / 25.4 reads 0.0393701; std::to_string
// would cut it to 0.039370.
std::string Number(double iValue)
{
    std::ostringstream text;
    text << iValue;
    return text.str();
}

// The counterpart of JointDiagonal for a bare cloud. An empty cloud gives 0, which UnitsWarning
// takes as nothing to compare.
double PointsDiagonal(const std::vector<ORBMathPoint>& iPoints)
{
    if (iPoints.empty())
        return 0.0;
    // Both corners start at a point of the cloud, not at zero, which would pull the origin into
    // the box.
    Eigen::Vector3d low = ToVector(iPoints.front()), high = low;
    for (const ORBMathPoint& point : iPoints) {
        low = low.cwiseMin(ToVector(point));
        high = high.cwiseMax(ToVector(point));
    }
    return (high - low).norm();
}

// Uniform and about the origin, so a part lying away from the origin also changes its place.
Transform Scaling(double iFactor)
{
    return Transform(Eigen::Scaling(iFactor));
}

// Works on a copy of the vertices and triangles: the source mesh stays as it was, so a caller may
// assign the result to the handle that holds the source.
MeshHandle TransformedMesh(const ORBPolyTriangleMesh& iMesh, const Transform& iTransform)
{
    MeshData data{iMesh.GetVertices(), iMesh.GetTriangles()};
    ApplyTransform(iTransform, data.vertices);
    return MakeMesh(std::move(data));
}

void ScaleMesh(MeshHandle& ioMesh, double iFactor)
{
    // A factor of 1 keeps the mesh held now and spares the copy.
    if (iFactor != 1.0)
        ioMesh = TransformedMesh(*ioMesh, Scaling(iFactor));
}

// When either factor differs from 1 both are reported, so the reader sees the full pair; otherwise
// the report gets no scale entry.
void ReportScales(const PlacementOptions& iOptions, nlohmann::json& ioReport, CommandContext& ioContext)
{
    if (iOptions.scaleA == 1.0 && iOptions.scaleB == 1.0)
        return;
    ioContext.out << "scaled: A by " << iOptions.scaleA << ", B by " << iOptions.scaleB << '\n';
    ioReport["scale"] = {{"a", iOptions.scaleA}, {"b", iOptions.scaleB}};
}

void WarnOfUnits(double iDiagonalA, double iDiagonalB, const std::string& iWhatA, const std::string& iWhatB,
                 nlohmann::json& ioReport, CommandContext& ioContext)
{
    const std::optional<std::string> warning = UnitsWarning(iDiagonalA, iDiagonalB, iWhatA, iWhatB);
    if (!warning)
        return;
    Warn(ioContext, *warning);
    // push_back turns a missing entry into an array, so the report has a warnings list only once
    // there is something to warn of.
    ioReport["warnings"].push_back(*warning);
}

// Needs iPlan.given to be set, as it dereferences it; MotionOfA checks that first.
void ReportGiven(const PlacementPlan& iPlan, nlohmann::json& ioReport, CommandContext& ioContext)
{
    ioContext.out << "A moved by " << iPlan.options.transformFile.string() << ":\n"
                  << FormatMatrix(*iPlan.given, "  ");
    ioReport["transform_a"] = {{"file", iPlan.options.transformFile.string()}, {"transform", MatrixJson(*iPlan.given)}};
}

const char* StopNote(AlignmentStop iStop)
{
    switch (iStop) {
    case AlignmentStop::Converged: return "";
    case AlignmentStop::IterationLimit: return " (the limit, not converged)";
    case AlignmentStop::Unpinned: return " (stopped: the pairs within the cutoff fix no motion)";
    }
    return "";
}

void ReportAlignment(const PlacementPlan& iPlan, const Alignment& iAlignment, nlohmann::json& ioReport,
                     CommandContext& ioContext)
{
    const std::string start = iPlan.start ? "start " + iPlan.options.initialFile.string() : "principal-axes start";
    ioContext.out << "alignment (" << start << "): " << iAlignment.iterations << (iAlignment.iterations == 1 ? " iteration" : " iterations")
                  << StopNote(iAlignment.stop) << "; RMS " << iAlignment.rmsBefore
                  << " -> " << iAlignment.rmsAfter << " over " << iAlignment.points << " points of A, "
                  << iAlignment.kept << " within the cutoff\n"
                  << "A moved by (a --transform-a file):\n"
                  << FormatMatrix(iAlignment.transform, "  ");
    // Here converged is false both for the iteration limit and for pairs that fix no motion; only
    // the console note tells the two apart.
    nlohmann::json json = {{"start", iPlan.start ? "initial" : "principal axes"},
                           {"iterations", iAlignment.iterations},
                           {"converged", iAlignment.stop == AlignmentStop::Converged},
                           {"rms_before", iAlignment.rmsBefore},
                           {"rms_after", iAlignment.rmsAfter},
                           {"points", iAlignment.points},
                           {"kept", iAlignment.kept},
                           {"transform", MatrixJson(iAlignment.transform)}};
    if (iPlan.start)
        json["initial_file"] = iPlan.options.initialFile.string();
    ioReport["alignment"] = json;
}

// The motion that puts A into B's frame; iRegistrationPoints gives A's
// points to register, asked only when aligning.
template <class PointsOfA>
std::optional<Transform> MotionOfA(const PlacementPlan& iPlan, const PointsOfA& iRegistrationPoints,
                                   const ORBPolyTriangleMesh& iMeshB, nlohmann::json& ioReport,
                                   CommandContext& ioContext)
{
    // A given matrix wins over alignment: when both are asked for, nothing is registered.
    if (iPlan.given) {
        ReportGiven(iPlan, ioReport, ioContext);
        return iPlan.given;
    }
    if (!iPlan.options.align)
        return std::nullopt;
    // The time covers sampling B, fetching A's points, the registration and its report.
    const auto start = std::chrono::steady_clock::now();
    // B's samples are passed only when no start was given, for the principal-axes start; with an
    // initial matrix the sampling is spared.
    const std::vector<ORBMathPoint> meshSamples =
        iPlan.start ? std::vector<ORBMathPoint>() : RegistrationSamples(iMeshB, "mesh B");
    const Alignment alignment =
        AlignToMesh(iRegistrationPoints(), iMeshB, meshSamples, iPlan.start, ioContext.progress);
    ReportAlignment(iPlan, alignment, ioReport, ioContext);
    ioReport["timings_s"]["alignment"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return alignment.transform;
}

}  // namespace

PlacementPlan PlanPlacement(const PlacementOptions& iOptions)
{
    PlacementPlan plan;
    plan.options = iOptions;
    // An option left empty leaves its optional unset, and that is what MotionOfA tests later. The
    // given matrix may be affine, while the start of a registration must be rigid.
    if (!iOptions.transformFile.empty())
        plan.given = ReadTransformFile(iOptions.transformFile, MatrixKind::Affine);
    if (!iOptions.initialFile.empty())
        plan.start = ReadTransformFile(iOptions.initialFile, MatrixKind::Rigid);
    return plan;
}

void PlaceMeshes(const PlacementPlan& iPlan, MeshHandle& ioMeshA, MeshHandle& ioMeshB, nlohmann::json& ioReport,
                 CommandContext& ioContext)
{
    ScaleMesh(ioMeshA, iPlan.options.scaleA);
    ScaleMesh(ioMeshB, iPlan.options.scaleB);
    ReportScales(iPlan.options, ioReport, ioContext);
    // Sizes are compared after scaling, so the right factor on the command line silences the
    // warning, and before the motion, since an affine matrix may change A's size.
    WarnOfUnits(JointDiagonal({ioMeshA.get()}), JointDiagonal({ioMeshB.get()}), "A", "B", ioReport, ioContext);
    // The handle is captured by reference and read only if MotionOfA aligns, so the samples come
    // from A as scaled.
    const auto samplesOfA = [&ioMeshA] { return RegistrationSamples(*ioMeshA, "mesh A"); };
    if (const std::optional<Transform> motion = MotionOfA(iPlan, samplesOfA, *ioMeshB, ioReport, ioContext))
        ioMeshA = TransformedMesh(*ioMeshA, *motion);
}

void PlacePoints(const PlacementPlan& iPlan, std::vector<ORBMathPoint>& ioPoints, MeshHandle& ioMesh,
                 nlohmann::json& ioReport, CommandContext& ioContext)
{
    if (iPlan.options.scaleA != 1.0)
        ApplyTransform(Scaling(iPlan.options.scaleA), ioPoints);
    ScaleMesh(ioMesh, iPlan.options.scaleB);
    ReportScales(iPlan.options, ioReport, ioContext);
    WarnOfUnits(PointsDiagonal(ioPoints), JointDiagonal({ioMesh.get()}), "the points (A)", "the mesh (B)",
                ioReport, ioContext);
    // Only the registration works on the subset; the motion found is then applied to every point.
    const auto pointsOfA = [&ioPoints] { return EvenSubset(ioPoints, kRegisteredPoints); };
    if (const std::optional<Transform> motion = MotionOfA(iPlan, pointsOfA, *ioMesh, ioReport, ioContext))
        ApplyTransform(*motion, ioPoints);
}

std::optional<std::string> UnitsWarning(double iDiagonalA, double iDiagonalB, const std::string& iWhatA,
                                        const std::string& iWhatB)
{
    // Written as a negation so that a NaN diagonal also ends here, before the division and the
    // logarithms.
    if (!(iDiagonalA > 0.0 && iDiagonalB > 0.0))
        return std::nullopt;
    // What A's coordinates would have to be multiplied by.
    const double ratio = iDiagonalB / iDiagonalA;
    if (ratio <= kUnitsRatio && ratio >= 1.0 / kUnitsRatio)
        return std::nullopt;
    // The unit factor nearest to the ratio (as factors go: by their logs),
    // when it is near enough; else the ratio itself.
    double factorOfA = ratio;
    // Stays null when no unit factor is near enough, which selects the plainer wording below.
    const char* units = nullptr;
    // Starting at the log of the slack makes it the limit: a ratio of 50 is 1.97 times 25.4, too
    // far, and keeps 50 itself as the factor. A ratio of 25 lies within the limit and becomes
    // 25.4.
    double nearest = std::log(kFactorSlack);
    for (const UnitFactor& unit : kUnitFactors)
        for (const double candidate : {unit.factor, 1.0 / unit.factor}) {
            const double gap = std::fabs(std::log(ratio / candidate));
            if (gap < nearest) {
                nearest = gap;
                factorOfA = candidate;
                units = unit.units;
            }
        }
    // A ratio above 1 means A is the smaller one. The message inverts ratios below 1, so 0.04
    // reads as 25 times larger.
    const bool smaller = ratio > 1.0;
    std::string text = "the box diagonal of " + iWhatA + " (" + Number(iDiagonalA) + ") is " +
                       Number(smaller ? ratio : 1.0 / ratio) + " times " + (smaller ? "smaller" : "larger") +
                       " than that of " + iWhatB + " (" + Number(iDiagonalB) + "): different units? ";
    text += units ? "The likely factor is " + Number(smaller ? factorOfA : 1.0 / factorOfA) + " (" + units + "): "
                  : "To match the sizes: ";
    // The two options are alternatives with inverse factors: diagonals of 10 and 250 suggest
    // --scale-a 25.4 or --scale-b 0.0393701.
    return text + "--scale-a " + Number(factorOfA) + " or --scale-b " + Number(1.0 / factorOfA);
}

}  // namespace polycompar
