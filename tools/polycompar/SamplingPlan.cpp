#include "SamplingPlan.h"

#include "Operations.h"
#include "ToolErrors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace polycompar {
namespace {

// Peak memory of a comparison, measured on meshes of 1e4 to 5e6 triangles
// with 1e5 to 1e7 samples per side (bench/soak): the process and its
// libraries, each triangle of both meshes (mesh, partition, voxel lists),
// each sample of both sides (container, candidates, thinning set).
constexpr double kBaseBytes = 120.0 * 1024 * 1024;
constexpr double kBytesPerTriangle = 80.0;
constexpr double kBytesPerSample = 78.0;
// Thinning keeps about 83 % of the hits on a sphere and all of them on a
// box's faces.
constexpr double kKeptShare = 0.9;
// The share of the available memory a default run may take.
constexpr double kDefaultMemoryShare = 0.5;
constexpr double kRaysPerGroup = 32.0;

double Squared(double iValue)
{
    return iValue * iValue;
}

double BoxArea(const double iLengths[3])
{
    return 2.0 * (iLengths[0] * iLengths[1] + iLengths[1] * iLengths[2] + iLengths[0] * iLengths[2]);
}

// The box the sampler grids: a flat or tiny part's is inflated by the step.
void SampledBox(const MeshSampling& iMesh, double iStep, double oLengths[3])
{
    const double* l = iMesh.boxLengths;
    const bool inflated = iStep * iStep * iStep > l[0] * l[1] * l[2];
    for (int a = 0; a < 3; ++a)
        oLengths[a] = l[a] + (inflated ? 2.0 * iStep : 0.0);
}

// The sampler's rays across a length, for a spacing: whole groups of 32.
double RaysAlong(double iLength, double iSpacing)
{
    const double groups = std::floor(std::floor(iLength / iSpacing + 0.5) / kRaysPerGroup);
    return kRaysPerGroup * std::max(1.0, groups);
}

// The count the sampler sizes its grids by: the box's surface area over the
// step squared.
double DexelsOf(const MeshSampling& iMesh, double iStep)
{
    double lengths[3];
    SampledBox(iMesh, iStep, lengths);
    return BoxArea(lengths) / Squared(iStep);
}

double DefaultSamples(const ORBPolyTriangleMesh& iMesh)
{
    return std::max(kDefaultMinSamples, kDefaultSamplesPerTriangle * iMesh.GetNbTriangles());
}

double StepOf(const ORBPolyTriangleMesh& iMesh, const MeshSampling& iMeasured, const SamplingRequest& iRequest,
              double iDefaultSamples)
{
    if (iRequest.step)
        return *iRequest.step;
    const double step = StepForSamples(iMeasured, iRequest.samples ? *iRequest.samples : iDefaultSamples);
    // A mesh of degenerate triangles only has no area to share out.
    return step > 0.0 && std::isfinite(step) ? step : DefaultSamplingStep({&iMesh});
}

double VariableBytes(const SamplingPlan& iPlan)
{
    double bytes = 0.0;
    for (const MeshSampling& mesh : iPlan.meshes)
        bytes += kBytesPerSample * mesh.MostSamples();
    return bytes;
}

// A default run lowers its counts to take at most its share of the memory;
// what the meshes themselves take is left to the refusal.
void FitDefaultsInMemory(SamplingPlan& ioPlan, const std::vector<const ORBPolyTriangleMesh*>& iMeshes,
                         const std::vector<SamplingRequest>& iRequests, std::uint64_t iAvailableBytes)
{
    const double budget = kDefaultMemoryShare * static_cast<double>(iAvailableBytes);
    const double variable = VariableBytes(ioPlan);
    const double fixed = static_cast<double>(ioPlan.EstimatedBytes()) - variable;
    if (fixed + variable <= budget || budget <= fixed)
        return;
    const double share = (budget - fixed) / variable;
    for (std::size_t m = 0; m < iMeshes.size(); ++m) {
        if (iRequests[m].step || iRequests[m].samples)
            continue;
        MeshSampling& mesh = ioPlan.meshes[m];
        mesh.step = StepOf(*iMeshes[m], mesh, iRequests[m], share * DefaultSamples(*iMeshes[m]));
        ioPlan.reducedToFit = true;
    }
}

}  // namespace

MeshSampling MeasureMesh(const ORBPolyTriangleMesh& iMesh)
{
    MeshSampling measured;
    measured.triangles = iMesh.GetNbTriangles();
    const std::vector<ORBMathPoint>& vertices = iMesh.GetVertices();
    for (const std::array<int, 3>& triangle : iMesh.GetTriangles()) {
        const ORBMathPoint& p0 = vertices[triangle[0]];
        const ORBMathPoint& p1 = vertices[triangle[1]];
        const ORBMathPoint& p2 = vertices[triangle[2]];
        const double e1[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        const double e2[3] = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        // Its length is twice the area; its components twice the areas seen
        // along each axis.
        const double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                  e1[0] * e2[1] - e1[1] * e2[0]};
        measured.area += 0.5 * std::sqrt(Squared(normal[0]) + Squared(normal[1]) + Squared(normal[2]));
        for (int a = 0; a < 3; ++a)
            measured.seenArea[a] += 0.5 * std::fabs(normal[a]);
    }
    ORBMathBox box;
    if (iMesh.GetBoundingBox(box) < 0)
        throw ComputationError("the mesh gives no bounding box");
    ORBMathPoint low, high;
    box.GetLowLimit(low);
    box.GetHighLimit(high);
    for (int a = 0; a < 3; ++a)
        measured.boxLengths[a] = high[a] - low[a];
    return measured;
}

double MeshSampling::CandidatesAt(double iStep) const
{
    double lengths[3];
    SampledBox(*this, iStep, lengths);
    const double wanted = std::floor(BoxArea(lengths) / Squared(iStep) + 0.5);
    const double spacing = std::sqrt(BoxArea(lengths) / std::max(wanted, 1.0));
    // Grid d spans axes d and d + 1; its rays run along d + 2.
    double hits = 0.0;
    for (int d = 0; d < 3; ++d) {
        const int a = d, b = (d + 1) % 3, c = (d + 2) % 3;
        const double cell =
            (lengths[a] / RaysAlong(lengths[a], spacing)) * (lengths[b] / RaysAlong(lengths[b], spacing));
        hits += cell > 0.0 ? seenArea[c] / cell : 0.0;
    }
    return hits;
}

double MeshSampling::KeptAt(double iStep) const
{
    // A surface passes through about (|nx| + |ny| + |nz|) dA / cell^2 cells.
    const double cell = iStep / (2.0 * std::sqrt(3.0));
    const double cells = (seenArea[0] + seenArea[1] + seenArea[2]) / Squared(cell);
    return kKeptShare * std::min(CandidatesAt(iStep), cells);
}

double MeshSampling::ExpectedSamples() const
{
    return KeptAt(step);
}

double MeshSampling::MostSamples() const
{
    return CandidatesAt(step);
}

std::uint64_t SamplingPlan::EstimatedBytes() const
{
    double bytes = kBaseBytes;
    for (const MeshSampling& mesh : meshes)
        bytes += kBytesPerTriangle * mesh.triangles + kBytesPerSample * mesh.MostSamples();
    return bytes < 1.8e19 ? static_cast<std::uint64_t>(bytes) : UINT64_MAX;
}

std::optional<std::uint64_t> AvailableMemoryBytes()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kibibytes = 0;
        if (fields >> key >> kibibytes && key == "MemAvailable:")
            return kibibytes * 1024;
    }
    return std::nullopt;
}

double StepForSamples(const MeshSampling& iMesh, double iSamples)
{
    if (!(iMesh.area > 0.0))
        return 0.0;
    // The count falls as the step grows (in jumps, where a grid loses 32
    // rays): the largest step that still gives it, by bisection on the
    // step's logarithm around the step of an even spread.
    const double even = std::sqrt(iMesh.area / iSamples);
    double small = even / 16.0, large = even * 16.0;
    if (iMesh.KeptAt(large) >= iSamples)
        return large;
    for (int i = 0; i < 60; ++i) {
        const double middle = std::sqrt(small * large);
        (iMesh.KeptAt(middle) >= iSamples ? small : large) = middle;
    }
    return small;
}

SamplingPlan PlanSampling(const std::vector<const ORBPolyTriangleMesh*>& iMeshes,
                          const std::vector<SamplingRequest>& iRequests,
                          std::optional<std::uint64_t> iAvailableBytes)
{
    SamplingPlan plan;
    for (std::size_t m = 0; m < iMeshes.size(); ++m) {
        MeshSampling mesh = MeasureMesh(*iMeshes[m]);
        mesh.step = StepOf(*iMeshes[m], mesh, iRequests[m], DefaultSamples(*iMeshes[m]));
        plan.meshes.push_back(mesh);
    }
    if (iAvailableBytes)
        FitDefaultsInMemory(plan, iMeshes, iRequests, *iAvailableBytes);
    for (const MeshSampling& mesh : plan.meshes) {
        const double dexels = DexelsOf(mesh, mesh.step);
        if (!(dexels < static_cast<double>(INT_MAX)))
            throw UsageError("a step of " + FormatShort(mesh.step) +
                             " is too fine for the sampler on a mesh of this size (its grids would hold " +
                             FormatCount(dexels) + " rays, at most " + FormatCount(INT_MAX) +
                             "): use a larger --step or fewer --samples");
    }
    return plan;
}

void CheckFitsInMemory(const SamplingPlan& iPlan, std::optional<std::uint64_t> iAvailableBytes, bool iAllowLarge)
{
    if (iAllowLarge || !iAvailableBytes || iPlan.EstimatedBytes() <= *iAvailableBytes)
        return;
    std::string samples;
    for (std::size_t m = 0; m < iPlan.meshes.size(); ++m)
        samples += (m ? " and " : "") + FormatCount(iPlan.meshes[m].MostSamples());
    throw UsageError("this run would need about " + FormatBytes(static_cast<double>(iPlan.EstimatedBytes())) +
                     " (up to " + samples + " samples) and " + FormatBytes(static_cast<double>(*iAvailableBytes)) +
                     " are available: use a larger --step or fewer --samples, or --allow-large to run it anyway");
}

std::string FormatShort(double iValue)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", iValue);
    return text;
}

std::string FormatCount(double iCount)
{
    char text[32];
    if (iCount < 1e5) {
        std::snprintf(text, sizeof(text), "%.0f", iCount);
        return text;
    }
    const int exponent = static_cast<int>(std::floor(std::log10(iCount)));
    std::snprintf(text, sizeof(text), "%.2ge%d", iCount / std::pow(10.0, exponent), exponent);
    return text;
}

std::string FormatBytes(double iBytes)
{
    char text[32];
    const double mebibytes = iBytes / (1024.0 * 1024.0);
    if (mebibytes < 1024.0)
        std::snprintf(text, sizeof(text), "%.0f MiB", mebibytes);
    else
        std::snprintf(text, sizeof(text), "%.1f GiB", mebibytes / 1024.0);
    return text;
}

}  // namespace polycompar
