// Projection along z onto a unit sphere: the set-up (pixel grid and triangle
// lists) timed on its own, then 1e6 projections and 1e6 ray crossings per
// iteration on an operator built once, on 1 thread and on all of them.
#include "ORBMathStream.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"
#include "PolyComparMeshGen.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;

constexpr size_t kNbQueries = 1000000;

// Makes unique_ptr give the mesh back through Release() instead of deleting it.
struct MeshRelease {
    void operator()(const ORBPolyTriangleMesh* m) const { m->Release(); }
};

// A sphere of about `triangles` triangles, its operator and the query points,
// built once per size and kept for the whole run.
struct Fixture {
    // Declared before the operator: members are destroyed in reverse order, so the operator goes
    // before the mesh it was built on.
    std::unique_ptr<ORBPolyTriangleMesh, MeshRelease> mesh;
    std::unique_ptr<Ope> ope;
    std::vector<ORBMathPoint> points;
};

// Both the fixture and the set-up benchmark build through here, so the construction that is timed
// has the same direction and options as the operator that answers the queries.
std::unique_ptr<Ope> MakeOperator(const ORBPolyTriangleMesh& mesh)
{
    return std::unique_ptr<Ope>(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
        &mesh, Ope::AlongZ, Ope::Overlap, ORBGetDefaultTolerance()));
}

const Fixture& SphereFixture(long long triangles)
{
    static std::map<long long, Fixture> fixtures;
    // A new size gets an empty entry, whose null mesh triggers the build below. The reference
    // stays valid as the map grows.
    Fixture& f = fixtures[triangles];
    if (!f.mesh) {
        const std::array<int, 2> resolution = PolyComparMeshGen::SphereResolutionFor(triangles);
        f.mesh.reset(PolyComparMeshGen::ToMesh(
            PolyComparMeshGen::UVSphere(1.0, ORBMathPoint(0, 0, 0), resolution[0], resolution[1])));
        f.ope = MakeOperator(*f.mesh);
        // Uniform over the box: about 79% of the lines meet the sphere.
        std::mt19937_64 rng(42);
        // The lines run along z, so x and y alone decide a hit: the unit disc covers pi of the
        // square's area of 4, or 0.785.
        std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
        f.points.resize(kNbQueries);
        for (ORBMathPoint& p : f.points) p = ORBMathPoint(coordinate(rng), coordinate(rng), coordinate(rng));
    }
    return f;
}

// The thread argument: 0 stands for every processor.
int Threads(const benchmark::State& state)
{
    // Reads the second benchmark argument, so it suits only benchmarks registered with two;
    // BM_ProjectionSetUp has one and does not call it.
    return state.range(1) > 0 ? static_cast<int>(state.range(1)) : PolyComparParallel::NbProcessors();
}

void BM_ProjectionSetUp(benchmark::State& state)
{
    const Fixture& f = SphereFixture(state.range(0));
    for (auto _ : state) {
        // The operator is built and destroyed inside the timed loop, so both count. The mesh comes
        // ready from the fixture.
        std::unique_ptr<Ope> ope = MakeOperator(*f.mesh);
        benchmark::DoNotOptimize(ope.get());
    }
    state.counters["triangles"] = static_cast<double>(f.mesh->GetNbTriangles());
    state.counters["triangles_per_s"] = benchmark::Counter(static_cast<double>(f.mesh->GetNbTriangles()),
                                                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ProjectionSetUp)->Arg(20000)->Arg(2000000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: triangles, threads.
void BM_ComputeProjection(benchmark::State& state)
{
    const Fixture& f = SphereFixture(state.range(0));
    const int threads = Threads(state);
    // Has to outlive the loop, as the cap ends when this object is destroyed.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    // One byte per query rather than vector<bool>, whose packed bits would make threads writing
    // neighbouring entries race.
    std::vector<char> hits(kNbQueries);
    for (auto _ : state) {
        PolyComparParallel::ForEachIndex(size_t{0}, kNbQueries, [&](size_t i) {
            ORBMathPoint projection;
            // All threads share one operator, so this call must be able to run concurrently; the
            // projection is local and each index writes only its own slot.
            hits[i] = f.ope->ComputeProjection(f.points[i], projection);
        });
    }
    state.counters["threads"] = threads;
    // Each iteration overwrites the same slots, so this is the hit share of the last one, expected
    // near 0.785.
    state.counters["hit_ratio"] =
        static_cast<double>(std::count(hits.begin(), hits.end(), 1)) / static_cast<double>(kNbQueries);
    state.counters["projections_per_s"] =
        benchmark::Counter(static_cast<double>(kNbQueries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComputeProjection)
    ->ArgsProduct({{20000, 2000000}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ComputeIntersectionsWithRay(benchmark::State& state)
{
    const Fixture& f = SphereFixture(state.range(0));
    const int threads = Threads(state);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    std::vector<unsigned char> counts(kNbQueries);
    for (auto _ : state) {
        PolyComparParallel::ForEachIndex(size_t{0}, kNbQueries, [&](size_t i) {
            // A deque per ray keeps the threads apart; creating and freeing it is part of the
            // measured time.
            std::deque<Ope::Intersection> crossings;
            // Only x and y are passed on, since the ray runs along z and the point's own z plays
            // no part.
            f.ope->ComputeIntersectionsWithRay({f.points[i].x, f.points[i].y}, crossings, 1e-9);
            // A line crosses a sphere at most twice, so the count fits easily in a byte.
            counts[i] = static_cast<unsigned char>(crossings.size());
        });
    }
    state.counters["threads"] = threads;
    // Given per iteration, as the flag multiplies by the iterations: two iterations in one second
    // would show 2e6 rays per second.
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(kNbQueries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComputeIntersectionsWithRay)
    ->ArgsProduct({{20000, 2000000}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
