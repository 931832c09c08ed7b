#pragma once
// The one way the library runs parallel loops. It is the only file that
// includes the runtime's algorithms; callers say "for each index" or "for
// each entry" and the runtime's automatic partitioning splits the work. The
// calling thread waits until the loop has finished. Loops may nest.

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace PolyComparParallel {

inline void ReleasePages(void* iData, std::size_t iBytes);

// Sizing a vector with it leaves elements of a trivially constructible type
// unwritten, so that the parallel loop that fills a fresh buffer is the
// first to touch its pages and the kernel zeroes them on all cores: a sized
// std::vector writes every byte on the calling thread first, which costs
// more than the loop that fills it. Freeing a large one gives its pages back
// on all cores too (ReleasePages).
template <class T>
struct UnwrittenAllocator : std::allocator<T> {
    using value_type = T;
    UnwrittenAllocator() = default;
    template <class U>
    UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept
    {
    }
    template <class U>
    struct rebind {
        using other = UnwrittenAllocator<U>;
    };
    void deallocate(T* p, std::size_t n)
    {
        ReleasePages(p, n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
    template <class U>
    void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U))
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A vector to be filled by a parallel loop: resize() and the sizing
// constructor leave its elements for the loop to write, every one of them.
template <class T>
using Buffer = std::vector<T, UnwrittenAllocator<T>>;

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

// ioBuffer sized to n copies of iValue, written on all cores: sizing a
// std::vector with a value writes every byte, and makes every fresh page,
// on the calling thread alone.
template <class T>
void Fill(Buffer<T>& ioBuffer, std::size_t n, const T& iValue)
{
    ioBuffer.resize(n);
    ForEachIndex(std::size_t(0), n, [&](std::size_t i) { ioBuffer[i] = iValue; });
}

// f() and g() at once, each free to run parallel loops of its own: two
// phases that do not depend on each other, neither of which keeps every
// core busy alone.
template <class F, class G>
void Together(const F& f, const G& g)
{
    tbb::parallel_invoke(f, g);
}

// Whether p(i) holds for some i in [begin, end), every i tested, in
// blocks on all cores.
template <class Index, class Pred>
bool AnyIndex(Index begin, Index end, const Pred& p)
{
    constexpr Index kBlock = Index(1) << 14;
    if (end <= begin) return false;
    std::atomic<bool> found{false};
    ForEachIndex(Index(0), (end - begin + kBlock - 1) / kBlock, [&](Index b) {
        bool any = false;
        for (Index i = begin + b * kBlock; i < std::min(end, begin + (b + 1) * kBlock); ++i) any = any || p(i);
        if (any) found.store(true, std::memory_order_relaxed);
    });
    return found.load();
}

// Buffers from this size on give their pages back on all cores.
constexpr std::size_t kParallelReleaseBytes = std::size_t(4) << 20;

// Before a large buffer is freed, the whole pages inside it go back to the
// system, a part per core: the unmapping that freeing it would do on the
// calling thread alone, page by page, costs a few milliseconds per hundred
// megabytes, and the buffers of a large run add up to hundreds. The
// allocator keeps nothing in those pages (its own records lie outside the
// block), and what it hands out again from them reads as zeros, which no
// caller of an allocation relies on not to.
inline void ReleasePages(void* iData, std::size_t iBytes)
{
#if defined(__linux__)
    if (iBytes < kParallelReleaseBytes) return;
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(iData) + page - 1) / page * page;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(iData) + iBytes) / page * page;
    if (last <= first) return;
    constexpr std::size_t kPart = std::size_t(1) << 20;
    const std::size_t bytes = static_cast<std::size_t>(last - first);
    // A refusal, or a loop that cannot start, leaves the pages to the free
    // that follows.
    try {
        ForEachIndex(std::size_t(0), (bytes + kPart - 1) / kPart, [&](std::size_t part) {
            madvise(reinterpret_cast<void*>(first + part * kPart), std::min(kPart, bytes - part * kPart),
                    MADV_DONTNEED);
        });
    } catch (...) {
    }
#else
    (void)iData;
    (void)iBytes;
#endif
}

// Tasks of very unequal costs, listed costliest first, handed out one at a
// time in ascending order to whichever thread is free, where the loops of
// a task are shared with the other threads from the start: before it takes
// its next task, a thread helps with the loops that running tasks have
// open. A task that holds a large part of the work is then spread over
// every core while it runs, not only once the list is exhausted (the
// runtime's own nested loops get help only from threads that have left
// their tasks). The threads that take tasks are the runtime's; a task's
// shared loop runs only its own iterations and those of other tasks'
// loops, never another task, so a thread's state between tasks is safe.
class OrderedTasks {
public:
    OrderedTasks() : m_Slots(static_cast<std::size_t>(tbb::this_task_arena::max_concurrency())) {}
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;

    // f(i) for every i in [begin, end), ascending as handed out.
    template <class Index, class F>
    void ForEach(Index begin, Index end, const F& f)
    {
        if (end <= begin) return;
        // Its own cache line: every thread takes its indices from it.
        struct alignas(64) Counter {
            std::atomic<Index> next;
        } counter{begin};
        const int takers = static_cast<int>(std::min<Index>(end - begin, static_cast<Index>(m_Slots.size())));
        m_Shared = takers > 1;
        const auto take = [&](int) {
            for (;;) {
                while (HelpOnce()) {
                }
                const Index i = counter.next.fetch_add(1, std::memory_order_relaxed);
                if (i >= end) break;
                const Running running(m_Running);
                // Whatever f waits for inside, this thread takes no other task meanwhile.
                tbb::this_task_arena::isolate([&] { f(i); });
            }
            // The last tasks' loops still want hands.
            while (m_Running.count.load(std::memory_order_acquire) != 0)
                if (!HelpOnce()) std::this_thread::yield();
        };
        if (!m_Shared) {
            take(0);
            return;
        }
        tbb::parallel_for(0, takers, 1, take, tbb::simple_partitioner());
    }

    // From within a task: f(i) for every i in [begin, end), by the calling
    // thread and any that comes by, in chunks of at least iGrain indices.
    // Returns once every iteration has finished. An exception of one is
    // thrown here once the others have (the rest of its chunk is skipped).
    template <class Index, class F>
    void ForEachShared(Index begin, Index end, std::size_t iGrain, const F& f)
    {
        if (end <= begin) return;
        const std::size_t count = static_cast<std::size_t>(end - begin);
        const std::size_t chunk = std::max<std::size_t>(
            {iGrain, std::size_t(1), count / (kChunksPerThread * m_Slots.size())});
        const std::size_t nbChunks = (count + chunk - 1) / chunk;
        const auto runChunk = [&](std::size_t c) {
            const Index first = begin + static_cast<Index>(c * chunk);
            const Index last = begin + static_cast<Index>(std::min(count, (c + 1) * chunk));
            for (Index i = first; i != last; ++i) f(i);
        };
        if (!m_Shared || nbChunks == 1) {
            for (std::size_t c = 0; c < nbChunks; ++c) runChunk(c);
            return;
        }
        Loop loop;
        loop.nbChunks = nbChunks;
        loop.body = &runChunk;
        loop.run = [](const void* iBody, std::size_t c) { (*static_cast<decltype(&runChunk)>(iBody))(c); };
        Slot& slot = m_Slots[static_cast<std::size_t>(tbb::this_task_arena::current_thread_index())];
        slot.loop.store(&loop, std::memory_order_seq_cst);
        while (RunChunk(loop)) {
        }
        slot.loop.store(nullptr, std::memory_order_seq_cst);
        // The chunks the others took, then the others out of the slot:
        // the loop lives on this stack.
        while (loop.done.load(std::memory_order_acquire) != nbChunks)
            if (!HelpOnce()) std::this_thread::yield();
        while (slot.users.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        if (loop.error) std::rethrow_exception(loop.error);
    }

private:
    static constexpr std::size_t kChunksPerThread = 4;

    struct Loop {
        std::size_t nbChunks = 0;
        const void* body = nullptr;
        void (*run)(const void*, std::size_t) = nullptr;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::atomic<bool> failed{false};
        std::exception_ptr error;  // written by the first to fail only
    };

    // The loop a thread has open; its own cache line, read by every helper.
    struct alignas(64) Slot {
        std::atomic<Loop*> loop{nullptr};
        // Helpers that may hold the loop: counted before the loop is read,
        // so that once the owner has cleared it and seen none, none can.
        std::atomic<int> users{0};
    };

    struct alignas(64) RunningCount {
        std::atomic<std::size_t> count{0};
    };

    class Running {
    public:
        explicit Running(RunningCount& ioCount) : m_Count(ioCount) { m_Count.count.fetch_add(1); }
        ~Running() { m_Count.count.fetch_sub(1, std::memory_order_release); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        RunningCount& m_Count;
    };

    // One chunk of the loop, if one is left; false when none is.
    static bool RunChunk(Loop& ioLoop)
    {
        if (ioLoop.next.load(std::memory_order_relaxed) >= ioLoop.nbChunks) return false;
        const std::size_t c = ioLoop.next.fetch_add(1, std::memory_order_relaxed);
        if (c >= ioLoop.nbChunks) return false;
        try {
            ioLoop.run(ioLoop.body, c);
        } catch (...) {
            if (!ioLoop.failed.exchange(true)) ioLoop.error = std::current_exception();
        }
        ioLoop.done.fetch_add(1, std::memory_order_release);
        return true;
    }

    // One chunk of another thread's open loop; false when none is left.
    bool HelpOnce()
    {
        const std::size_t n = m_Slots.size();
        const std::size_t self = static_cast<std::size_t>(std::max(0, tbb::this_task_arena::current_thread_index()));
        for (std::size_t k = 1; k <= n; ++k) {
            Slot& slot = m_Slots[(self + k) % n];
            if (slot.loop.load(std::memory_order_relaxed) == nullptr) continue;
            slot.users.fetch_add(1, std::memory_order_seq_cst);
            Loop* const loop = slot.loop.load(std::memory_order_seq_cst);
            const bool ran = loop && RunChunk(*loop);
            slot.users.fetch_sub(1, std::memory_order_seq_cst);
            if (ran) return true;
        }
        return false;
    }

    std::vector<Slot> m_Slots;  // by the runtime's thread index
    RunningCount m_Running;
    bool m_Shared = false;
};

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
template <class T, class Allocator>
T ExclusiveScan(std::vector<T, Allocator>& ioValues)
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

// The parts end to end, copied on all cores; the parts are emptied.
template <class T>
Buffer<T> Concatenate(std::vector<std::vector<T>>& ioParts)
{
    std::vector<std::size_t> firsts(ioParts.size() + 1, 0);
    for (std::size_t p = 0; p < ioParts.size(); ++p) firsts[p] = ioParts[p].size();
    Buffer<T> whole(ExclusiveScan(firsts));
    ForEachIndex(std::size_t(0), ioParts.size(), [&](std::size_t p) {
        std::copy(ioParts[p].begin(), ioParts[p].end(), whole.begin() + static_cast<std::ptrdiff_t>(firsts[p]));
        std::vector<T>().swap(ioParts[p]);
    });
    return whole;
}

// Indices listed by key: the keys that occur, ascending, and each one's
// indices, ascending, end to end.
struct KeyLists {
    std::vector<unsigned int> keys;
    Buffer<std::size_t> firsts;  // where each key's list starts, and the end
    Buffer<std::size_t> indices;
};

// Chunks of at least this many indices are counted on their own.
constexpr std::size_t kSmallestListingChunk = 4096;
constexpr std::size_t kMostListingChunks = 64;
// With fewer chunks than this the keys are too many for chunks to share
// the counting (a point cloud spread over a fine grid puts one or two
// points in each of its voxels); their lists are then placed through one
// counter per key, unless a list this long would keep one counter busy.
constexpr std::size_t kFewestListingChunks = 8;
constexpr std::size_t kLongestCountedList = 1024;
// Keys a range holds when the lists are made range by range: its counters
// (16 KB) stay in a core's first cache.
constexpr std::size_t kKeysPerRange = 4096;
static_assert(kKeysPerRange <= 65536, "a key within its range is kept in 16 bits");
// A range may hold at most this share of the indices (1 / 16), or this
// many, whichever is more: its thread lists that many in a few tens of
// microseconds, where the ranking that replaces the ranges passes over the
// whole key space (the triangles of a small mesh crowding a few planes of
// a grid of a quarter million voxels took three times as long).
constexpr std::size_t kMostRangeShare = 16;
constexpr std::size_t kFewestRangeLimit = 16384;

namespace Detail {

// Each index's key renumbered densely among the keys that occur (below
// iNbKeys), which go ascending into oKeys.
inline void RankKeys(std::span<unsigned int> ioKeys, unsigned int iNbKeys, std::vector<unsigned int>& oKeys)
{
    const std::size_t n = ioKeys.size();
    // rank[k]: how many of the keys below k occur.
    Buffer<unsigned int> rank;
    Fill(rank, iNbKeys + std::size_t(1), 0u);
    ForEachIndex(std::size_t(0), n, [&](std::size_t i) {
        // Read first: a voxel's many points would otherwise keep its line
        // moving between the threads' caches.
        std::atomic_ref<unsigned int> seen(rank[ioKeys[i]]);
        if (seen.load(std::memory_order_relaxed) == 0) seen.store(1, std::memory_order_relaxed);
    });
    const std::size_t nbUsed = ExclusiveScan(rank);  // at most iNbKeys
    oKeys.resize(nbUsed);
    ForEachIndex(std::size_t(0), std::size_t(iNbKeys), [&](std::size_t k) {
        if (rank[k + 1] != rank[k]) oKeys[rank[k]] = static_cast<unsigned int>(k);
    });
    ForEachIndex(std::size_t(0), n, [&](std::size_t i) { ioKeys[i] = static_cast<unsigned int>(rank[ioKeys[i]]); });
}

// The lists of dense keys placed through one counter per key, then each
// list sorted: the counters give out places in whatever order the threads
// come. False, with nothing listed, when a list is longer than
// kLongestCountedList.
inline bool ListByCounters(std::span<const unsigned int> iKeys, std::size_t iNbUsed, KeyLists& oLists)
{
    const std::size_t n = iKeys.size();
    Fill(oLists.firsts, iNbUsed + 1, std::size_t(0));
    ForEachIndex(std::size_t(0), n, [&](std::size_t i) {
        std::atomic_ref<std::size_t>(oLists.firsts[iKeys[i]]).fetch_add(1, std::memory_order_relaxed);
    });
    if (AnyIndex(std::size_t(0), iNbUsed, [&](std::size_t k) { return oLists.firsts[k] > kLongestCountedList; }))
        return false;
    ExclusiveScan(oLists.firsts);
    // Each key's start gives out its places and ends at the next key's: the
    // starts come back shifted by one, where a copy to count from would be
    // fresh pages, as dear to fault in as the counting.
    oLists.indices.resize(n);
    ForEachIndex(std::size_t(0), n, [&](std::size_t i) {
        oLists.indices[std::atomic_ref<std::size_t>(oLists.firsts[iKeys[i]]).fetch_add(
            1, std::memory_order_relaxed)] = i;
    });
    std::copy_backward(oLists.firsts.begin(), oLists.firsts.begin() + static_cast<std::ptrdiff_t>(iNbUsed),
                       oLists.firsts.end());
    oLists.firsts[0] = 0;
    ForEachIndex(std::size_t(0), iNbUsed, [&](std::size_t k) {
        const auto first = oLists.indices.begin() + static_cast<std::ptrdiff_t>(oLists.firsts[k]);
        const auto end = oLists.indices.begin() + static_cast<std::ptrdiff_t>(oLists.firsts[k + 1]);
        if (end - first > 1) std::sort(first, end);
    });
    return true;
}

// The indices [0, n) listed by iKeyOf(i), below iNbUsed, counted in
// iNbChunks chunks of consecutive indices, each chunk counted and placed
// on its own, and the places of a key given out chunk after chunk, so
// every list comes out ascending. False, once they are counted and before
// any is placed, when a list is longer than iLongest. iPlaced(i, place) as
// each index is placed, where the caller may keep what it needs of the
// index beside it.
struct NothingKept {
    void operator()(std::size_t, std::size_t) const {}
};
template <class KeyOf, class Placed = NothingKept>
bool ListByChunks(std::size_t n, const KeyOf& iKeyOf, std::size_t iNbUsed, std::size_t iNbChunks, KeyLists& oLists,
                  std::size_t iLongest = std::numeric_limits<std::size_t>::max(), const Placed& iPlaced = {})
{
    const std::size_t chunk = (n + iNbChunks - 1) / iNbChunks;
    // next[c * iNbUsed + k]: where chunk c puts its next index of key k.
    Buffer<std::size_t> next(iNbChunks * iNbUsed);
    ForEachIndex(std::size_t(0), iNbChunks, [&](std::size_t c) {
        std::size_t* const counts = next.data() + c * iNbUsed;
        std::fill(counts, counts + iNbUsed, std::size_t(0));
        for (std::size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) ++counts[iKeyOf(i)];
    });
    oLists.firsts.resize(iNbUsed + 1);
    ForEachIndex(std::size_t(0), iNbUsed, [&](std::size_t k) {
        std::size_t count = 0;
        for (std::size_t c = 0; c < iNbChunks; ++c) count += next[c * iNbUsed + k];
        oLists.firsts[k] = count;
    });
    oLists.firsts[iNbUsed] = 0;
    if (iLongest < n && AnyIndex(std::size_t(0), iNbUsed, [&](std::size_t k) { return oLists.firsts[k] > iLongest; }))
        return false;
    ExclusiveScan(oLists.firsts);
    ForEachIndex(std::size_t(0), iNbUsed, [&](std::size_t k) {
        std::size_t place = oLists.firsts[k];
        for (std::size_t c = 0; c < iNbChunks; ++c) {
            const std::size_t count = next[c * iNbUsed + k];
            next[c * iNbUsed + k] = place;
            place += count;
        }
    });
    oLists.indices.resize(n);
    ForEachIndex(std::size_t(0), iNbChunks, [&](std::size_t c) {
        std::size_t* const places = next.data() + c * iNbUsed;
        for (std::size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
            const std::size_t place = places[iKeyOf(i)]++;
            oLists.indices[place] = i;
            iPlaced(i, place);
        }
    });
    return true;
}

// The lists made range of keys by range of keys: the indices first listed
// by the range of kKeysPerRange keys their key falls in, then each range's
// own lists counted and placed by one thread, over counters that stay in
// its cache. Where indices are few per key, a single listing over all the
// keys reads and writes arrays the size of the key space at random, and on
// a grid of a quarter million voxels that waits on memory for every index.
// A range's indices come ascending from the first listing and are placed
// in order, so each list is ascending; the ranges' lists follow each other
// in key order, and a range's indices take, in the final lists, the places
// they take in the first listing. Keys and their lists are found as they
// are counted: no ranking first. False, with nothing listed, when one
// range holds more than a kMostRangeShare-th of the indices (and more
// than kFewestRangeLimit): its thread would list them alone (triangles
// crowd the voxels of a thin surface, a few planes of the grid), where the
// chunks share any key's indices.
// Each index's range is worked out where it is counted and placed, not
// kept: a buffer of them would be fresh pages, dearer than the division,
// and on all cores they wait on one another's faults.
inline bool ListByRanges(std::span<const unsigned int> iKeys, unsigned int iNbKeys, KeyLists& oLists)
{
    const std::size_t n = iKeys.size();
    const std::size_t nbRanges = (std::size_t(iNbKeys) + kKeysPerRange - 1) / kKeysPerRange;
    KeyLists byRange;
    // Each index's key within its range, in byRange's places: kept as the
    // index is placed, where its key is at hand, and read in order by the
    // range's thread, where reading the key through the index would miss
    // the caches for every index.
    Buffer<std::uint16_t> local(n);
    if (!ListByChunks(
            n, [&](std::size_t i) { return iKeys[i] / kKeysPerRange; }, nbRanges,
            std::clamp<std::size_t>(n / kSmallestListingChunk, 1, kMostListingChunks), byRange,
            std::max(n / kMostRangeShare, kFewestRangeLimit), [&](std::size_t i, std::size_t iPlace) {
                local[iPlace] = static_cast<std::uint16_t>(iKeys[i] % kKeysPerRange);
            }))
        return false;
    // Per range, how many keys occur.
    std::vector<std::size_t> keysBefore(nbRanges + 1, 0);
    tbb::enumerable_thread_specific<std::vector<std::uint32_t>> counters(kKeysPerRange, 0u);
    ForEachIndex(std::size_t(0), nbRanges, [&](std::size_t r) {
        std::vector<std::uint32_t>& count = counters.local();
        std::size_t used = 0;
        for (std::size_t p = byRange.firsts[r]; p < byRange.firsts[r + 1]; ++p) used += count[local[p]]++ == 0;
        // Left as found, all zeros, for the next range.
        for (std::size_t p = byRange.firsts[r]; p < byRange.firsts[r + 1]; ++p) count[local[p]] = 0;
        keysBefore[r] = used;
    });
    const std::size_t nbUsed = ExclusiveScan(keysBefore);
    oLists.keys.resize(nbUsed);
    oLists.firsts.resize(nbUsed + 1);
    oLists.indices.resize(n);
    ForEachIndex(std::size_t(0), nbRanges, [&](std::size_t r) {
        std::vector<std::uint32_t>& next = counters.local();
        const std::size_t first = byRange.firsts[r], end = byRange.firsts[r + 1];
        if (first == end) return;
        for (std::size_t p = first; p < end; ++p) ++next[local[p]];
        // Counts become places from the range's first, and each key that
        // occurs takes the next rank. Without a branch: where keys are
        // spread thinly, whether the next one occurs is a coin's toss, and
        // a key that does not writes its rank's entries into a sink.
        std::size_t place = first, rank = keysBefore[r];
        unsigned int* const keys = oLists.keys.data();
        std::size_t* const firsts = oLists.firsts.data();
        unsigned int sinkKey;
        std::size_t sinkFirst;
        for (std::size_t key = 0; key < kKeysPerRange; ++key) {
            const std::uint32_t count = next[key];
            const bool occurs = count != 0;
            *(occurs ? keys + rank : &sinkKey) = static_cast<unsigned int>(r * kKeysPerRange + key);
            *(occurs ? firsts + rank : &sinkFirst) = place;
            next[key] = static_cast<std::uint32_t>(place - first);
            place += count;
            rank += occurs;
        }
        for (std::size_t p = first; p < end; ++p) {
            const std::size_t index = byRange.indices[p];
            oLists.indices[first + next[local[p]]++] = index;
        }
        // Every key took a place, occurring or not: all zeros again for
        // the next range.
        std::fill(next.begin(), next.end(), 0u);
    });
    oLists.firsts[nbUsed] = n;
    return true;
}

}  // namespace Detail

// The indices [0, ioKeys.size()) listed by key (keys below iNbKeys), every
// list ascending on any number of threads. ioKeys is scratch: the listing
// may leave its values changed. Where there are no more indices than twice
// the keys, and no range of keys holds too many, the lists are made range
// of keys by range; otherwise the keys that occur are ranked, and chunks of
// indices counted on their own hold at least two indices per key that
// occurs on average, so that their counts take at most a word per index.
// Where too few such chunks would share the work, the ranks are listed
// range by range.
inline void ListByKey(std::span<unsigned int> ioKeys, unsigned int iNbKeys, KeyLists& oLists)
{
    const std::size_t n = ioKeys.size();
    if (n <= 2 * std::size_t(iNbKeys) && Detail::ListByRanges(ioKeys, iNbKeys, oLists)) return;
    Detail::RankKeys(ioKeys, iNbKeys, oLists.keys);
    const std::size_t nbUsed = oLists.keys.size();
    const std::size_t nbChunks = std::clamp<std::size_t>(
        std::min(n / (2 * std::max<std::size_t>(nbUsed, 1)), n / kSmallestListingChunk), 1, kMostListingChunks);
    if (nbChunks < kFewestListingChunks && n >= kFewestListingChunks * kSmallestListingChunk) {
        // A few indices to each key that occurs: the ranks are as dense as
        // keys get, and range by range their counters stay in a core's
        // cache, where one shared counter per key takes an atomic add per
        // index and leaves every list to sort. Every rank occurs, so the
        // lists' keys are the ranked ones, in the same order.
        KeyLists byRank;
        if (Detail::ListByRanges(ioKeys, static_cast<unsigned int>(nbUsed), byRank)) {
            byRank.keys = std::move(oLists.keys);
            oLists = std::move(byRank);
            return;
        }
        if (Detail::ListByCounters(ioKeys, nbUsed, oLists)) return;
    }
    Detail::ListByChunks(
        n, [&](std::size_t i) { return ioKeys[i]; }, nbUsed, nbChunks, oLists);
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
