#pragma once
// Colours of distances for the PLY maps. Signed distances get a diverging
// map (blue, white at the middle of the range, red); unsigned ones a
// sequential map (dark violet to yellow, as viridis). Values outside the
// range take the colour of its nearer end.

#include "Tolerance.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

// Saturated and on neither scale, so that a distance outside the tolerance
// stands out whatever the scale.
constexpr Rgb kAboveBandColour = {255, 0, 255};
constexpr Rgb kBelowBandColour = {0, 255, 255};

// How one run colours all its maps, so that a colour means the same
// distance in every file and picture of the run.
struct ColourRule {
    ColourScale scale = ColourScale::Sequential;
    ColourRange range;
    std::optional<ToleranceBand> band;  // distances outside: the band colours
};

// The range is the given one, else the band's (in-tolerance distances then
// span the whole scale; unsigned distances start at 0), else the default
// range of all the run's distances.
ColourRule MakeColourRule(ColourScale iScale, const std::optional<ColourRange>& iGivenRange,
                          const std::optional<ToleranceBand>& iBand, std::span<const double> iAllDistances);

Rgb ColourOf(const ColourRule& iRule, double iDistance);
std::vector<Rgb> ColourDistances(const ColourRule& iRule, const double* iDistances, std::size_t iCount);

}  // namespace polycompar
