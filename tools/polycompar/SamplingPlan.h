#pragma once
// How densely each mesh is sampled, and what the run will cost, worked out
// from the meshes alone before any sampling starts, so that a run that
// cannot fit is refused at once instead of exhausting the machine.

#include "ORBPolyTriangleMesh.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace polycompar {

// The samples a default comparison takes of each mesh: enough that the
// largest distance found is the largest there is (to a fraction of the
// sampling step), and at least two per triangle on finely meshed parts.
constexpr double kDefaultMinSamples = 1e6;
constexpr double kDefaultSamplesPerTriangle = 2.0;
// Below this a distance map tells little; such a run warns.
constexpr double kFewSamples = 1000.0;

// What the user asked for one mesh: a step, a sample count, or neither
// (the default count).
struct SamplingRequest {
    std::optional<double> step;
    std::optional<double> samples;
};

// What the sampler's count depends on: its three axis grids are sized from
// the mesh's box (rounded to multiples of 32 rays), each ray crosses the
// surface where the area seen along its axis is, and the hits are thinned
// to one per cell of a third of the step.
struct MeshSampling {
    double step = 0.0;
    double area = 0.0;
    int triangles = 0;
    double boxLengths[3] = {0.0, 0.0, 0.0};
    double seenArea[3] = {0.0, 0.0, 0.0};  // along x, y, z, every layer counted

    // The rays' hits before thinning, at a step.
    double CandidatesAt(double iStep) const;
    // After thinning, at a step: no more than the cells the surface passes
    // through. Within about 15 % on curved surfaces; faces whose hits of
    // the three grids fall on one lattice (planes at 45 degrees through
    // grid points) keep fewer.
    double KeptAt(double iStep) const;
    double ExpectedSamples() const;
    // Every hit is held until the thinning: what the memory must hold.
    double MostSamples() const;
};

struct SamplingPlan {
    std::vector<MeshSampling> meshes;
    // The default count was lowered to fit the available memory.
    bool reducedToFit = false;
    std::uint64_t EstimatedBytes() const;
};

// MemAvailable of /proc/meminfo; nullopt where the system does not say.
std::optional<std::uint64_t> AvailableMemoryBytes();

// The step that gives about iSamples samples of the mesh (its step is not
// read).
double StepForSamples(const MeshSampling& iMesh, double iSamples);

// The mesh's area, box and seen areas; step 0.
MeshSampling MeasureMesh(const ORBPolyTriangleMesh& iMesh);

// Steps for each mesh. Throws UsageError for a step so fine that the
// sampler's grid over the mesh's box cannot be sized.
SamplingPlan PlanSampling(const std::vector<const ORBPolyTriangleMesh*>& iMeshes,
                          const std::vector<SamplingRequest>& iRequests,
                          std::optional<std::uint64_t> iAvailableBytes);

// Throws UsageError, with the estimate and the options that change it, when
// the run would not fit in the available memory and iAllowLarge is false.
void CheckFitsInMemory(const SamplingPlan& iPlan, std::optional<std::uint64_t> iAvailableBytes, bool iAllowLarge);

// Six significant digits: steps and distances on the console.
std::string FormatShort(double iValue);
// "1.2e+06" as "1.2e6", "35000" as is: counts in messages.
std::string FormatCount(double iCount);
// "240 MiB", "14.2 GiB".
std::string FormatBytes(double iBytes);

}  // namespace polycompar
