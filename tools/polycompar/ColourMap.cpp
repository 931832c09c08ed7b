/*
 * Turns distances into colours in two stages: a rule (scale, range and perhaps a band) is set up
 * once, then applied to one distance after another. ColourOf tests the band first, then rescales
 * the distance to t and passes it to ColourAt, which picks the control table and interpolates. The
 * ColourDistances overload without a rule builds one that has no band and forwards to the other.
 */
#include "ColourMap.h"

#include <algorithm>
#include <cmath>

namespace polycompar {
namespace {

// Control colours at evenly spaced t, interpolated linearly in RGB.
constexpr std::array<Rgb, 9> kSequential = {{{68, 1, 84},
                                             {71, 44, 122},
                                             {59, 81, 139},
                                             {44, 113, 142},
                                             {33, 144, 141},
                                             {39, 173, 129},
                                             {92, 200, 99},
                                             {170, 220, 50},
                                             {253, 231, 37}}};
constexpr std::array<Rgb, 5> kDiverging = {{{59, 76, 192}, {141, 176, 254}, {221, 221, 221}, {244, 154, 123}, {180, 4, 38}}};

template <std::size_t N>
Rgb Interpolate(const std::array<Rgb, N>& iControls, double iT)
{
    const double position = iT * static_cast<double>(N - 1);
    // With nine controls, t = 0.3 gives position 2.4, so below is 2, the fraction 0.4 and red 59 +
    // 0.4 * (44 - 59) = 53. At t = 1 the position is 8; the cap at 7 keeps below + 1 inside the
    // table, and the fraction 1 yields the last control.
    const std::size_t below = std::min(static_cast<std::size_t>(position), N - 2);
    const double fraction = position - static_cast<double>(below);
    Rgb colour;
    for (int c = 0; c < 3; ++c) {
        const double value = iControls[below][c] + fraction * (iControls[below + 1][c] - iControls[below][c]);
        colour[c] = static_cast<std::uint8_t>(std::lround(value));
    }
    return colour;
}

}  // namespace

ColourRange DefaultColourRange(ColourScale iScale, const double* iDistances, std::size_t iCount)
{
    // With no elements, minmax_element returns the end pointer, which must not be read.
    if (iCount == 0)
        return {};
    const auto [low, high] = std::minmax_element(iDistances, iDistances + iCount);
    if (iScale == ColourScale::Sequential)
        return {*low, *high};
    // Distances from -0.2 to 0.5 give [-0.5, 0.5], so 0 lands on the middle control.
    const double largest = std::max(std::fabs(*low), std::fabs(*high));
    return {-largest, largest};
}

Rgb ColourAt(ColourScale iScale, double iT)
{
    // Must precede the clamp, which lets a NaN through to the index conversion.
    if (std::isnan(iT))
        return {128, 128, 128};
    const double t = std::clamp(iT, 0.0, 1.0);
    return iScale == ColourScale::Sequential ? Interpolate(kSequential, t) : Interpolate(kDiverging, t);
}

std::vector<Rgb> ColourDistances(ColourScale iScale, const double* iDistances, std::size_t iCount,
                                 const std::optional<ColourRange>& iRange)
{
    ColourRule rule;
    rule.scale = iScale;
    rule.range = iRange ? *iRange : DefaultColourRange(iScale, iDistances, iCount);
    return ColourDistances(rule, iDistances, iCount);
}

ColourRule MakeColourRule(ColourScale iScale, const std::optional<ColourRange>& iGivenRange,
                          const std::optional<ToleranceBand>& iBand, std::span<const double> iAllDistances)
{
    ColourRule rule;
    rule.scale = iScale;
    rule.band = iBand;
    if (iGivenRange)
        rule.range = *iGivenRange;
    else if (iBand)
        rule.range = {iScale == ColourScale::Sequential ? std::max(iBand->low, 0.0) : iBand->low, iBand->high};
    else
        rule.range = DefaultColourRange(iScale, iAllDistances.data(), iAllDistances.size());
    return rule;
}

Rgb ColourOf(const ColourRule& iRule, double iDistance)
{
    // Strict comparisons: a distance equal to a limit is within the band. A NaN fails both tests
    // and goes on to the scale.
    if (iRule.band && iDistance > iRule.band->high)
        return kAboveBandColour;
    if (iRule.band && iDistance < iRule.band->low)
        return kBelowBandColour;
    const double width = iRule.range.high - iRule.range.low;
    // A range of zero width (all distances equal) maps to the middle.
    return ColourAt(iRule.scale, width > 0.0 ? (iDistance - iRule.range.low) / width : 0.5);
}

std::vector<Rgb> ColourDistances(const ColourRule& iRule, const double* iDistances, std::size_t iCount)
{
    std::vector<Rgb> colours(iCount);
    for (std::size_t i = 0; i < iCount; ++i)
        colours[i] = ColourOf(iRule, iDistances[i]);
    return colours;
}

}  // namespace polycompar
