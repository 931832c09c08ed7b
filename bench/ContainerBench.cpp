// Filling and sorting a points container: the block copy that the sampler
// relies on and the parallel sort above 2048 points.
#include "ORBPolyComparDistanceMapPoints.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Times SortPoints alone. Each iteration fills a new container with the clock paused, since
// sorting the same one again would start from points already in order.
void BM_ContainerSortPoints(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const bool parallel = state.range(1) != 0;
    // The fixed seed gives the serial and the parallel run the same values in the same order for a
    // given n.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> xs(n);
    for (double& x : xs) x = u(rng);
    for (auto _ : state) {
        state.PauseTiming();
        ORBPolyComparDistanceMapPoints<double>* c = ORBPolyComparCreateDistanceMapPointsContainer();
        c->Resize(n);
        for (size_t i = 0; i < n; ++i) c->SetPoint(i, xs[i], 0.0, 0.0);
        state.ResumeTiming();
        c->SortPoints([](const ORBPolyComparVec3<double>& a, const ORBPolyComparVec3<double>& b) { return a.x < b.x; },
                      parallel);
        state.PauseTiming();
        c->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
// Four runs: 1e5 and 1e6 points, each with the parallel flag at 0 and at 1.
BENCHMARK(BM_ContainerSortPoints)->ArgsProduct({{100000, 1000000}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
