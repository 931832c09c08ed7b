#pragma once
// Colours of distances for the PLY maps. Signed distances get a diverging
// map (blue, white at the middle of the range, red); unsigned ones a
// sequential map (dark violet to yellow, as viridis). Values outside the
// range take the colour of its nearer end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace polycompar {

using Rgb = std::array<std::uint8_t, 3>;

enum class ColourScale { Sequential, Diverging };

struct ColourRange {
    double low = 0.0;
    double high = 0.0;
};

// Diverging: symmetric about 0, [-max |d|, +max |d|], so that white is 0.
// Sequential: [min d, max d]. Empty input: [0, 0].
ColourRange DefaultColourRange(ColourScale iScale, const double* iDistances, std::size_t iCount);

// t = 0 the low end, 1 the high end; clamped; a NaN is grey.
Rgb ColourAt(ColourScale iScale, double iT);

// One colour per distance: the given range, or the default one.
std::vector<Rgb> ColourDistances(ColourScale iScale, const double* iDistances, std::size_t iCount,
                                 const std::optional<ColourRange>& iRange);

}  // namespace polycompar
