#pragma once
// The one way the library runs parallel loops. It is the only file that
// includes the runtime's algorithms; callers say "for each index" or "for
// each entry" and the runtime's automatic partitioning splits the work. The
// calling thread waits until the loop has finished. Loops may nest.

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace PolyComparParallel {

// f(i) for every i in [begin, end); a single index runs inline.
template <class Index, class F>
void ForEachIndex(Index begin, Index end, const F& f)
{
    if (end <= begin) return;
    if (end - begin == 1) {
        f(begin);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<Index>(begin, end), [&](const tbb::blocked_range<Index>& r) {
        for (Index i = r.begin(); i != r.end(); ++i) f(i);
    });
}

// f(i) for every i in [begin, end), handed out one at a time, in ascending
// order, to whichever thread is free. For tasks of very unequal costs listed
// costliest first: the long ones start early, and the short ones at the end
// fill the gaps, where the automatic partitioning could leave one thread
// with a range of long tasks. Loops nested in f run as usual.
template <class Index, class F>
void ForEachIndexInOrder(Index begin, Index end, const F& f)
{
    if (end <= begin) return;
    // Its own cache line: every thread takes its indices from it.
    struct alignas(64) Counter {
        std::atomic<Index> next;
    } counter{begin};
    const int takers = static_cast<int>(
        std::min<Index>(end - begin, static_cast<Index>(tbb::this_task_arena::max_concurrency())));
    const auto take = [&](int) {
        for (Index i = counter.next.fetch_add(1, std::memory_order_relaxed); i < end;
             i = counter.next.fetch_add(1, std::memory_order_relaxed))
            f(i);
    };
    if (takers <= 1) {
        take(0);
        return;
    }
    tbb::parallel_for(0, takers, 1, take, tbb::simple_partitioner());
}

// ForEachIndex for a loop nested in a task that keeps state per thread:
// while it waits, the calling thread runs only this loop's iterations, never
// another outer task that would reuse that thread's state.
template <class Index, class F>
void ForEachIndexIsolated(Index begin, Index end, const F& f)
{
    tbb::this_task_arena::isolate([&] { ForEachIndex(begin, end, f); });
}

// f(entry) for every entry of a runtime container that offers range()
// (concurrent hash maps, concurrent vectors).
template <class Container, class F>
void ForEachEntry(Container& container, const F& f)
{
    using Range = decltype(container.range());
    tbb::parallel_for(container.range(), [&](const Range& r) {
        for (auto it = r.begin(); it != r.end(); ++it) f(*it);
    });
}

// In place, each value becomes the sum of those before it; returns the sum
// of all. Blocks are summed in parallel, integers only: the same sums on any
// number of threads.
template <class T>
T ExclusiveScan(std::vector<T>& ioValues)
{
    constexpr std::size_t kBlock = std::size_t(1) << 14;
    const std::size_t n = ioValues.size();
    const std::size_t nbBlocks = (n + kBlock - 1) / kBlock;
    std::vector<T> sums(nbBlocks, 0);
    ForEachIndex(std::size_t(0), nbBlocks, [&](std::size_t b) {
        T sum = 0;
        for (std::size_t k = b * kBlock; k < std::min(n, (b + 1) * kBlock); ++k) sum += ioValues[k];
        sums[b] = sum;
    });
    T total = 0;
    for (T& sum : sums) {
        const T blockSum = sum;
        sum = total;
        total += blockSum;
    }
    ForEachIndex(std::size_t(0), nbBlocks, [&](std::size_t b) {
        T running = sums[b];
        for (std::size_t k = b * kBlock; k < std::min(n, (b + 1) * kBlock); ++k) {
            const T value = ioValues[k];
            ioValues[k] = running;
            running += value;
        }
    });
    return total;
}

// Unstable parallel sort.
template <class Iterator, class Less>
void Sort(Iterator first, Iterator last, const Less& less)
{
    tbb::parallel_sort(first, last, less);
}

// Processors the runtime may use in this process.
inline int NbProcessors() { return tbb::info::default_concurrency(); }

}  // namespace PolyComparParallel
