#pragma once
// One axis of a Chebyshev distance transform over a voxel grid.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace PolyComparLeastMax {

// The least max(|k - j|, iValues[j]) over j, for every k, into oLeast (as
// long as iValues; values 0 or more). For every k the least is an entry j
// still at its own value (k - j <= iValues[j]) or one already past it,
// whose term is then its offset. One sweep from each end, each keeping the
// entries that can still be the least in a queue: an entry is dropped from
// the back once a later one is no larger (it is farther and no smaller for
// every k ahead), so the queue's values rise, and so do the k at which its
// entries pass their values, which leave from the front in that order; of
// those that left, the nearest, the last to leave, has the least offset.
// Each entry joins and leaves once: a line of n entries costs O(n), where
// walking out from each entry to its least costs up to n per entry on the
// long empty lines of a thin surface's grid.
inline void LeastMaxOffsets(std::span<const std::int32_t> iValues, std::span<std::int32_t> oLeast,
                            std::vector<std::size_t>& ioQueue)
{
    const std::size_t n = iValues.size();
    ioQueue.resize(n);
    // Forward from the first entry, then back from the last; each k takes
    // the least of its two sweeps.
    const auto sweep = [&](bool iForward) {
        std::size_t head = 0, tail = 0;
        bool anyPassed = false;
        std::int64_t passed = 0;
        for (std::size_t step = 0; step < n; ++step) {
            const std::size_t k = iForward ? step : n - 1 - step;
            while (tail > head && iValues[ioQueue[tail - 1]] >= iValues[k]) --tail;
            ioQueue[tail++] = k;
            const auto offset = [&](std::size_t j) {
                return iForward ? std::int64_t(k) - std::int64_t(j) : std::int64_t(j) - std::int64_t(k);
            };
            while (offset(ioQueue[head]) > iValues[ioQueue[head]]) {
                passed = std::int64_t(ioQueue[head]);
                anyPassed = true;
                ++head;
            }
            std::int64_t least = iValues[ioQueue[head]];
            if (anyPassed) least = std::min(least, offset(static_cast<std::size_t>(passed)));
            const std::int32_t value = static_cast<std::int32_t>(least);
            oLeast[k] = iForward ? value : std::min(oLeast[k], value);
        }
    };
    sweep(true);
    sweep(false);
}

}  // namespace PolyComparLeastMax
