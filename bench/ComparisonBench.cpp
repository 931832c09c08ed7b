// End to end: two meshes of about 2e5 triangles (a sphere and a bumped
// sphere) compared both ways at a step giving about 1e6 samples per side,
// split into its two stages (sampling, distance) and whole, on one thread
// and on all cores.
#include "ORBMathStream.h"
#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "PolyComparMeshGen.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// About 1e6 samples on a unit sphere (dexel density ~1.33 per step^2).
constexpr double kStep = 0.0041;

// The one instance lives in Meshes() and is never released, so both meshes last until the process
// ends.
struct Pair {
    ORBPolyTriangleMesh* a;
    ORBPolyTriangleMesh* b;
};

// Builds the pair on the first call and hands the same two meshes to later ones. The benchmarks
// call it ahead of their loops, which keeps mesh generation out of the measured time.
const Pair& Meshes()
{
    static const Pair pair = [] {
        const auto res = PolyComparMeshGen::SphereResolutionFor(200000);
        Pair p;
        p.a = PolyComparMeshGen::ToMesh(PolyComparMeshGen::UVSphere(1.0, ORBMathPoint(0, 0, 0), res[0], res[1]));
        // Neither factor of the bump exceeds 1 in size, so it stays within 0.02 either way: just
        // under five sampling steps of 0.0041.
        p.b = PolyComparMeshGen::ToMesh(PolyComparMeshGen::BumpedSphere(
            1.0, ORBMathPoint(0, 0, 0), res[0], res[1],
            [](const ORBMathPoint& d) { return 0.02 * std::sin(6 * d.x) * std::cos(5 * d.y); }));
        return p;
    }();
    return pair;
}

// Swaps the output's sink for null while it lives and puts the former one back when destroyed.
// This relies on SetSink returning the sink it replaces.
struct Quiet {
    std::ostream* previous = ORBKRNOutput::GetOut().SetSink(nullptr);
    ~Quiet() { ORBKRNOutput::GetOut().SetSink(previous); }
};

// The cap holds only while the returned object lives, so callers keep it in a local. An argument
// of 1 limits TBB to one thread; 0 leaves the optional empty and the default parallelism in force.
std::optional<tbb::global_control> Threads(benchmark::State& state)
{
    std::optional<tbb::global_control> limit;
    if (state.range(0) > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, state.range(0));
    return limit;
}

void BM_ComparisonSampling(benchmark::State& state)
{
    const Pair& m = Meshes();
    const Quiet quiet;
    size_t samples = 0;
    for (auto _ : state) {
        for (const ORBPolyTriangleMesh* mesh : {m.a, m.b}) {
            ORBPolyComparDistanceMapPoints<double>* c = ORBPolyComparAlaDexelMeshSampler(kStep, mesh).SampleForDistanceMapDouble();
            // Overwritten by each mesh in turn, so the counter reports the samples of m.b, not a
            // sum over both.
            samples = c->GetNbPoints();
            c->Release();
        }
    }
    state.counters["samples_per_side"] = static_cast<double>(samples);
}

void BM_ComparisonDistance(benchmark::State& state)
{
    const Pair& m = Meshes();
    const Quiet quiet;
    const auto limit = Threads(state);
    // Sampled once, ahead of the loop, so that only the distance stage is timed; each iteration
    // reuses the same two containers.
    ORBPolyComparDistanceMapPoints<double>* samples[2] = {
        ORBPolyComparAlaDexelMeshSampler(kStep, m.a).SampleForDistanceMapDouble(),
        ORBPolyComparAlaDexelMeshSampler(kStep, m.b).SampleForDistanceMapDouble()};
    // Crossed against samples: the points of a are measured to mesh b, and those of b to mesh a.
    const ORBPolyTriangleMesh* targets[2] = {m.b, m.a};
    for (auto _ : state) {
        for (int d = 0; d < 2; ++d) {
            // A new operator per direction and iteration, so its construction and set-up count in
            // the time.
            std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> op(ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
            op->SetTargetMesh(targets[d]);
            op->SetPointsContainer(samples[d]);
            benchmark::DoNotOptimize(op->Run());
        }
    }
    // This rate flag multiplies by the iteration count itself, so the value given is the points of
    // one iteration, both sides together.
    state.counters["points_per_second"] = benchmark::Counter(
        static_cast<double>(samples[0]->GetNbPoints() + samples[1]->GetNbPoints()), benchmark::Counter::kIsIterationInvariantRate);
    samples[0]->Release();
    samples[1]->Release();
}

void BM_ComparisonExact(benchmark::State& state)
{
    const Pair& m = Meshes();
    const Quiet quiet;
    const auto limit = Threads(state);
    for (auto _ : state) {
        std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
            ORBPolyComparCreateMeshMeshComparator(m.a, m.b, {kStep, kStep}, ORBGetDefaultTolerance()));
        benchmark::DoNotOptimize(comparator->Run());
        // Both result containers are released in every iteration, while the comparator that handed
        // them out still exists.
        comparator->GetAtoBPointsAndDistances()->Release();
        comparator->GetBtoAPointsAndDistances()->Release();
    }
}

// The sampler runs on the calling thread: no thread argument.
BENCHMARK(BM_ComparisonSampling)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// 0 = all cores.
BENCHMARK(BM_ComparisonDistance)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ComparisonExact)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
