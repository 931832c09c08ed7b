// Dexel sampling of a sphere: samples produced per second, for two mesh sizes
// and two steps. The sampler runs on the calling thread only, so there is no
// thread count to vary.
#include "ORBMathStream.h"
#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "PolyComparMeshGen.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

struct MeshRelease {
    void operator()(const ORBPolyTriangleMesh* m) const { m->Release(); }
};
using SphereMesh = std::unique_ptr<ORBPolyTriangleMesh, MeshRelease>;

// Unit spheres built once per size and kept for the whole run.
const ORBPolyTriangleMesh& UnitSphere(long long triangles)
{
    static std::map<long long, SphereMesh> spheres;
    SphereMesh& sphere = spheres[triangles];
    if (!sphere) {
        const std::array<int, 2> resolution = PolyComparMeshGen::SphereResolutionFor(triangles);
        sphere.reset(PolyComparMeshGen::ToMesh(
            PolyComparMeshGen::UVSphere(1.0, ORBMathPoint(0, 0, 0), resolution[0], resolution[1])));
    }
    return *sphere;
}

// Arguments: triangles, and dexels across the sphere's box (step = 2 / that):
// 512 gives about 1.1e6 samples.
void BM_DexelSampleSphere(benchmark::State& state)
{
    const ORBPolyTriangleMesh& sphere = UnitSphere(state.range(0));
    const double step = 2.0 / static_cast<double>(state.range(1));
    std::ostream* previous = ORBKRNOutput::GetOut().SetSink(nullptr);
    size_t samples = 0;
    for (auto _ : state) {
        const ORBPolyComparAlaDexelMeshSampler sampler(step, &sphere);
        ORBPolyComparDistanceMapPoints<double>* points = sampler.SampleForDistanceMapDouble();
        samples = points->GetNbPoints();
        points->Release();
    }
    ORBKRNOutput::GetOut().SetSink(previous);
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["triangles"] = static_cast<double>(sphere.GetNbTriangles());
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DexelSampleSphere)
    ->ArgsProduct({{20000, 200000}, {256, 512}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
