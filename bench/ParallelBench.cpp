// Listing indices by key, as a run lists its points and its triangles by
// voxel: points spread thinly over a fine grid (one to four a voxel), points
// crowded near a surface (hundreds a voxel), and triangles by the voxel of
// their centre (a few voxels in a hundred hold any), spread over the grid
// or crowding a few planes of it, as a thin surface's do.
#include "ORBPolyComparParallel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct KeyShape {
    std::size_t nbIndices;
    unsigned int nbKeys;
    unsigned int nbUsed;  // keys drawn from the first nbUsed of every span / nbUsed
    unsigned int span;    // the keys drawn lie below it
};

constexpr KeyShape kShapes[] = {
    {200000, 270000, 270000, 270000},  // spread points
    {1000000, 270000, 4000, 270000},   // points near a surface
    {200000, 270000, 3600, 270000},    // triangles by voxel
    {250000, 262144, 4400, 32768},     // triangles of a thin surface, in a few planes
    {200000, 88000, 88000, 88000},     // points spread over a coarser grid (two or three a voxel)
    {1000000, 262144, 262144, 262144}, // more points spread over the grid (four a voxel)
    {20000, 262144, 1500, 32768},      // a small thin mesh's triangles, in a few planes
};

void BM_ListByKey(benchmark::State& state)
{
    const KeyShape& shape = kShapes[state.range(0)];
    std::mt19937 random(7);
    const unsigned int stride = shape.span / shape.nbUsed;
    std::vector<unsigned int> drawn(shape.nbIndices);
    for (unsigned int& key : drawn) key = static_cast<unsigned int>(random() % shape.nbUsed) * stride;
    std::vector<unsigned int> keys(drawn.size());
    for (auto _ : state) {
        state.PauseTiming();
        keys = drawn;
        state.ResumeTiming();
        PolyComparParallel::KeyLists lists;
        PolyComparParallel::ListByKey(keys, shape.nbKeys, lists);
        benchmark::DoNotOptimize(lists.indices.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.nbIndices));
}
BENCHMARK(BM_ListByKey)->DenseRange(0, 6)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
