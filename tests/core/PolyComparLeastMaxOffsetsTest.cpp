// One axis of the empty-ring measure: every entry's least max(offset,
// value) against the walk out from each entry that it replaces.
#include "ORBPolyComparLeastMaxOffsets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<std::int32_t> ByWalkingOut(const std::vector<std::int32_t>& iValues)
{
    std::vector<std::int32_t> least(iValues.size());
    for (std::size_t k = 0; k < iValues.size(); ++k) {
        std::int64_t best = iValues[k];
        for (std::size_t j = 0; j < iValues.size(); ++j)
            best = std::min<std::int64_t>(best, std::max<std::int64_t>(std::llabs(std::int64_t(k) - std::int64_t(j)),
                                                                        iValues[j]));
        least[k] = static_cast<std::int32_t>(best);
    }
    return least;
}

std::vector<std::int32_t> BySweeps(const std::vector<std::int32_t>& iValues)
{
    std::vector<std::int32_t> least(iValues.size(), -1);
    std::vector<std::size_t> queue;
    PolyComparLeastMax::LeastMaxOffsets(iValues, least, queue);
    return least;
}

TEST(LeastMaxOffsets, HandPickedLines)
{
    constexpr std::int32_t none = 65535;
    const std::vector<std::vector<std::int32_t>> lines = {
        {},
        {7},
        {none, none, none},
        {0, none, none, none, none},
        {none, none, none, 0},
        // An entry past its value is the least further on: 3 at the end.
        {0, 5, 5, 5},
        // Equal values, and a lower one that hides a higher one's plateau.
        {4, 4, 1, 4, 4, 9, 9, 2, 9},
        {3, 2, 1, 0, 1, 2, 3},
    };
    for (const auto& line : lines) EXPECT_EQ(BySweeps(line), ByWalkingOut(line)) << "line of " << line.size();
}

TEST(LeastMaxOffsets, MatchesTheWalkOnRandomLines)
{
    std::mt19937 random(11);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::size_t n = 1 + random() % 70;
        // Mostly empty lines with a few near entries, as a thin surface's
        // grid gives after the first axis, and lines of small values.
        const std::int32_t top = trial % 2 == 0 ? 65535 : std::int32_t(1 + random() % 12);
        std::vector<std::int32_t> line(n);
        for (std::int32_t& v : line) v = random() % 4 == 0 ? std::int32_t(random() % 8) : top - std::int32_t(random() % 2);
        ASSERT_EQ(BySweeps(line), ByWalkingOut(line)) << "trial " << trial;
    }
}

}  // namespace
