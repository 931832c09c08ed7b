// The many-points-to-mesh distance on a sphere: points near the surface
// (the comparators' case) and spread through the box, on one thread and on
// all cores, and the search against the partition's voxel limit.
#include "ORBMathStream.h"
#include "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.h"
#include "PolyComparMeshGen.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int kNbPoints = 100000;
constexpr double kRadius = 10.0;

// A null mesh marks a scene that is not built yet; SphereScene tests it before filling the rest.
struct Scene {
    ORBPolyTriangleMesh* mesh = nullptr;
    std::vector<ORBMathPoint> nearSurface, spread;
};

// Built once per size for the whole run.
const Scene& SphereScene(long long triangles)
{
    static std::map<long long, Scene> scenes;
    // Creates an empty entry for a new size. References into a std::map stay valid when other
    // sizes are added, so callers can hold on to the scene.
    Scene& scene = scenes[triangles];
    if (scene.mesh) return scene;
    const auto resolution = PolyComparMeshGen::SphereResolutionFor(triangles);
    scene.mesh = PolyComparMeshGen::ToMesh(
        PolyComparMeshGen::UVSphere(kRadius, ORBMathPoint(0, 0, 0), resolution[0], resolution[1]));
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss(0, 1);
    // With a radius of 10, the offset lies within 0.1 of the surface and the box runs from -12 to
    // 12 on each axis.
    std::uniform_real_distribution<double> offset(-0.01 * kRadius, 0.01 * kRadius),
        box(-1.2 * kRadius, 1.2 * kRadius);
    for (int i = 0; i < kNbPoints; ++i) {
        // Three independent normal values give a direction with no preferred axis. Dividing by its
        // length and scaling to between 9.9 and 10.1 puts the point near the sphere.
        ORBMathPoint d(gauss(rng), gauss(rng), gauss(rng));
        const double r = (kRadius + offset(rng)) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        scene.nearSurface.push_back(ORBMathPoint(d.x * r, d.y * r, d.z * r));
        // The box has a volume of 24^3 = 13824 and the sphere about 4189, so roughly 30% of these
        // points fall inside.
        scene.spread.push_back(ORBMathPoint(box(rng), box(rng), box(rng)));
    }
    return scene;
}

// One run of the operator over fresh points; the console is silenced.
void RunDistance(benchmark::State& state, const Scene& scene, const std::vector<ORBMathPoint>& points,
                 unsigned int maxNbVoxels, int threads)
{
    std::optional<tbb::global_control> limit;
    // Stays in force until the function returns, so it covers every Run() below; 0 sets no cap.
    if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
    std::ostream* const sink = ORBKRNOutput::GetOut().SetSink(nullptr);
    // The cast is unchecked and needs the factory to create exactly this class. SetMaxNbVoxels is
    // called through the derived type.
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl> op(
        static_cast<ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl*>(
            ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance())));
    op->SetTargetMesh(scene.mesh);
    op->SetMaxNbVoxels(maxNbVoxels);
    for (auto _ : state) {
        state.PauseTiming();
        ORBPolyComparDistanceMapPoints<double>* container = ORBPolyComparCreateDistanceMapPointsContainer();
        container->Reserve(points.size());
        for (const ORBMathPoint& p : points) container->AddPoint(p.x, p.y, p.z);
        op->SetPointsContainer(container);
        // Drops the local reference before Run(), so the operator has to hold its own from
        // SetPointsContainer.
        container->Release();
        state.ResumeTiming();
        benchmark::DoNotOptimize(op->Run());
    }
    // Detaches the last container, which the operator would otherwise keep until its own
    // destruction.
    op->SetPointsContainer(nullptr);
    ORBKRNOutput::GetOut().SetSink(sink);
    // kIsRate only divides by the time, so the points are multiplied by the iterations here.
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(state.iterations() * points.size()),
                                                    benchmark::Counter::kIsRate);
    // A request of 0 is shown as TBB's default concurrency, so the counter gives a real thread
    // count.
    state.counters["threads"] = threads > 0 ? threads : tbb::info::default_concurrency();
}

// Arguments: triangles, points (0 near the surface, 1 spread), threads (0: all).
void BM_DistanceSphere(benchmark::State& state)
{
    const Scene& scene = SphereScene(state.range(0));
    // 0x40000 is 262144 voxels, equal to the middle setting, 1 << 18, of the voxel limit
    // benchmark.
    RunDistance(state, scene, state.range(1) == 0 ? scene.nearSurface : scene.spread, 0x40000,
                static_cast<int>(state.range(2)));
}
BENCHMARK(BM_DistanceSphere)
    ->ArgNames({"triangles", "spread", "threads"})
    ->ArgsProduct({{20000, 200000}, {0, 1}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: voxel limit, on all cores, points near a 2e5-triangle sphere.
void BM_DistanceVoxelLimit(benchmark::State& state)
{
    const Scene& scene = SphereScene(200000);
    RunDistance(state, scene, scene.nearSurface, static_cast<unsigned int>(state.range(0)), 0);
}
// Each limit is eight times the one before: 32768, 262144 and 2097152 voxels.
BENCHMARK(BM_DistanceVoxelLimit)
    ->ArgNames({"maxvoxels"})
    ->Arg(1 << 15)
    ->Arg(1 << 18)
    ->Arg(1 << 21)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
