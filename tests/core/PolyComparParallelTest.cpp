// The parallel helpers whose bookkeeping is our own: tasks handed out in
// order with their loops shared, the any-of test, the listing by key, the
// filling of a buffer, and the early return of a large buffer's pages.
#include "ORBPolyComparParallel.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace {

using PolyComparParallel::OrderedTasks;

// Tasks of very unequal sizes: every tenth opens a long shared loop, the
// others a short one, as voxels crowded with points do among the rest.
std::size_t LoopLengthOf(std::size_t iTask) { return iTask % 10 == 0 ? 20000 + iTask : iTask % 7; }

// Every task runs once and every iteration of its shared loop once, and a
// thread never starts a task while one of its own is open: a task that
// finds its thread's marker changed at its end was interleaved with another.
void ExpectEachTaskAndIterationOnce(int iThreads)
{
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, iThreads);
    constexpr std::size_t kTasks = 300;
    std::vector<std::atomic<int>> taskRuns(kTasks);
    std::vector<std::vector<std::atomic<int>>> iterationRuns(kTasks);
    for (std::size_t t = 0; t < kTasks; ++t) iterationRuns[t] = std::vector<std::atomic<int>>(LoopLengthOf(t));
    std::atomic<int> interleaved{0};
    static thread_local std::size_t s_OpenTask = 0;
    OrderedTasks tasks;
    tasks.ForEach(std::size_t(0), kTasks, [&](std::size_t t) {
        ++taskRuns[t];
        s_OpenTask = t + 1;
        tasks.ForEachShared(std::size_t(0), LoopLengthOf(t), 64, [&](std::size_t i) { ++iterationRuns[t][i]; });
        if (s_OpenTask != t + 1) ++interleaved;
        s_OpenTask = 0;
    });
    EXPECT_EQ(interleaved.load(), 0);
    for (std::size_t t = 0; t < kTasks; ++t) {
        ASSERT_EQ(taskRuns[t].load(), 1) << "task " << t;
        for (std::size_t i = 0; i < iterationRuns[t].size(); ++i)
            ASSERT_EQ(iterationRuns[t][i].load(), 1) << "task " << t << " iteration " << i;
    }
}

TEST(OrderedTasks, RunEveryTaskAndSharedIterationOnceOnAllCores) { ExpectEachTaskAndIterationOnce(64); }

TEST(OrderedTasks, RunEveryTaskAndSharedIterationOnceOnOneThread) { ExpectEachTaskAndIterationOnce(1); }

// A failing iteration, on whichever thread it ran, reaches the task that
// opened the loop once no iteration of it runs any more (those after it in
// its chunk are skipped); the other tasks go on.
TEST(OrderedTasks, AnIterationsExceptionReachesItsTaskAfterTheWholeLoop)
{
    constexpr std::size_t kTasks = 40, kIterations = 50000, kFailing = 3;
    std::vector<std::atomic<int>> finished(kTasks);
    std::atomic<int> caught{0}, finishedWhenCaught{-1};
    OrderedTasks tasks;
    tasks.ForEach(std::size_t(0), kTasks, [&](std::size_t t) {
        try {
            tasks.ForEachShared(std::size_t(0), kIterations, 16, [&](std::size_t i) {
                if (t == kFailing && i == kIterations / 2) throw std::runtime_error("iteration");
                ++finished[t];
            });
        } catch (const std::runtime_error&) {
            ++caught;
            finishedWhenCaught = finished[t].load();
        }
    });
    EXPECT_EQ(caught.load(), 1);
    EXPECT_EQ(finished[kFailing].load(), finishedWhenCaught.load());
    EXPECT_LT(finished[kFailing].load(), static_cast<int>(kIterations));
    EXPECT_GE(finished[kFailing].load(), static_cast<int>(kIterations / 2));
    for (std::size_t t = 0; t < kTasks; ++t) {
        if (t == kFailing) continue;
        EXPECT_EQ(finished[t].load(), static_cast<int>(kIterations)) << t;
    }
}

TEST(AnyIndex, FindsAMatchWhereverItIs)
{
    // Sizes around the blocks the test is split into.
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(16383), std::size_t(16384),
                                std::size_t(16385), std::size_t(100000)}) {
        EXPECT_FALSE(PolyComparParallel::AnyIndex(std::size_t(0), n, [](std::size_t) { return false; })) << n;
        for (const std::size_t at : {std::size_t(0), n / 2, n - 1}) {
            if (n == 0) continue;
            EXPECT_TRUE(PolyComparParallel::AnyIndex(std::size_t(0), n, [&](std::size_t i) { return i == at; }))
                << n << " at " << at;
        }
    }
    // A range that does not start at zero tests its own indices only.
    EXPECT_FALSE(PolyComparParallel::AnyIndex(std::size_t(5), std::size_t(40000), [](std::size_t i) { return i < 5; }));
}

// Keys drawn so that each way of listing is taken: a few keys with many
// indices each (counted by chunks), no more indices than twice the keys
// (listed range of keys by range, unless one range holds too many; a small
// draw's crowded range is listed by its thread all the same), more
// indices than that but only a few to a key (counted per key), and such
// keys with one crowded key among them (too long a list to count per key).
struct KeyDraw {
    const char* name;
    std::size_t nbIndices;
    unsigned int nbKeys;
    std::size_t crowdedEvery;  // every this many indices take key 7; 0: none
};

std::vector<unsigned int> DrawKeys(const KeyDraw& iDraw)
{
    std::mt19937 random(12345);
    std::vector<unsigned int> keys(iDraw.nbIndices);
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = iDraw.crowdedEvery != 0 && i % iDraw.crowdedEvery == 0 ? 7u : random() % iDraw.nbKeys;
    return keys;
}

// The lists are those of a stable sort by key, on one thread and on all.
TEST(ListByKey, GivesEachKeyItsIndicesAscendingHoweverTheKeysFall)
{
    const KeyDraw draws[] = {{"empty", 0, 10, 0},
                             {"one key", 50000, 1, 0},
                             {"few keys, many indices each", 300000, 1000, 0},
                             {"keys of one or two indices", 200000, 160000, 0},
                             {"one crowded key among sparse ones", 200000, 160000, 50},
                             {"a quarter of the indices on one key among many", 200000, 160000, 4},
                             {"a quarter of a small draw on one key among many", 20000, 262144, 4},
                             {"a few indices to a key, more indices than keys", 200000, 60000, 0},
                             {"one crowded key among a few to a key", 200000, 60000, 50}};
    for (const KeyDraw& draw : draws) {
        const std::vector<unsigned int> drawn = DrawKeys(draw);
        std::vector<std::size_t> expected(drawn.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::size_t a, std::size_t b) { return drawn[a] < drawn[b]; });
        for (const int threads : {1, 8}) {
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            std::vector<unsigned int> keys = drawn;
            PolyComparParallel::KeyLists lists;
            PolyComparParallel::ListByKey(keys, draw.nbKeys, lists);
            ASSERT_EQ(lists.firsts.size(), lists.keys.size() + 1) << draw.name;
            ASSERT_EQ(lists.firsts.back(), drawn.size()) << draw.name;
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), lists.indices.begin())) << draw.name << ", " << threads;
            for (std::size_t k = 0; k < lists.keys.size(); ++k) {
                ASSERT_LT(lists.firsts[k], lists.firsts[k + 1]) << draw.name << ": an empty list";
                ASSERT_TRUE(k == 0 || lists.keys[k - 1] < lists.keys[k]) << draw.name;
                for (std::size_t p = lists.firsts[k]; p < lists.firsts[k + 1]; ++p)
                    ASSERT_EQ(drawn[lists.indices[p]], lists.keys[k]) << draw.name;
            }
        }
    }
}

// A buffer's resize leaves its elements unwritten: Fill must write every
// one, those the buffer held before as well as the new ones, as callers
// count on the value (a table's zero offsets) wherever they read.
TEST(Fill, WritesEveryElementOldAndNew)
{
    for (const std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(300000)}) {
        PolyComparParallel::Buffer<std::uint64_t> buffer(1000);
        std::fill(buffer.begin(), buffer.end(), std::uint64_t(7));
        PolyComparParallel::Fill(buffer, n, std::uint64_t(0));
        ASSERT_EQ(buffer.size(), n);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint64_t v) { return v == 0; })) << n;
    }
}

// Only whole pages inside the range go back (and read as zeros): the bytes
// of the partial pages at both ends, which may belong to other blocks, and
// all bytes around the range stay.
TEST(ReleasePages, GivesBackOnlyTheWholePagesInsideTheRange)
{
    const std::size_t bytes = PolyComparParallel::kParallelReleaseBytes + 12345;
    std::vector<unsigned char> memory(bytes + 2 * 65536, 0xAB);
    unsigned char* const first = memory.data() + 65536 + 77;  // not on a page boundary
    PolyComparParallel::ReleasePages(first, bytes);
    std::uintptr_t released[2] = {0, 0};  // [low, high) of the pages given back
#if defined(__linux__)
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    released[0] = (reinterpret_cast<std::uintptr_t>(first) + page - 1) / page * page;
    released[1] = (reinterpret_cast<std::uintptr_t>(first) + bytes) / page * page;
    ASSERT_LT(released[0], released[1]);
#endif
    for (std::size_t k = 0; k < memory.size(); ++k) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(memory.data() + k);
        const bool givenBack = at >= released[0] && at < released[1];
        ASSERT_EQ(memory[k], givenBack ? 0 : 0xAB) << "offset " << k;
    }
}

}  // namespace
