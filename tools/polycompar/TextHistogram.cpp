/*
 * Draws a histogram as console text, one line per bin with its range, a bar scaled to the fullest
 * bin, and its count.
 */
#include "TextHistogram.h"

#include <algorithm>
#include <cstdio>

namespace polycompar {

std::string HistogramBars(const Histogram& iHistogram, std::size_t iBarWidth)
{
    if (iHistogram.counts.empty())
        return {};
    const std::size_t fullest = *std::max_element(iHistogram.counts.begin(), iHistogram.counts.end());
    const double binWidth = (iHistogram.high - iHistogram.low) / static_cast<double>(iHistogram.counts.size());
    std::string text;
    for (std::size_t b = 0; b < iHistogram.counts.size(); ++b) {
        const std::size_t count = iHistogram.counts[b];
        // Rounds to the nearest mark in integers: with a fullest bin of 200 and width 40, a count
        // of 13 gives (520 + 100) / 200 = 3. The fullest bin gets exactly iBarWidth marks.
        std::size_t marks = fullest ? (count * iBarWidth + fullest / 2) / fullest : 0;
        // A bin that is not empty shows at least one mark, however small its share.
        if (count > 0)
            marks = std::max<std::size_t>(marks, 1);
        const double low = iHistogram.low + binWidth * static_cast<double>(b);
        // The last bin ends exactly at the maximum, whatever the rounding.
        const double high = b + 1 == iHistogram.counts.size() ? iHistogram.high : low + binWidth;
        char range[64];
        std::snprintf(range, sizeof(range), "  %12.5g .. %-12.5g |", low, high);
        text += range + std::string(marks, '#') + std::string(iBarWidth - marks, ' ') + "  " +
                std::to_string(count) + '\n';
    }
    return text;
}

}  // namespace polycompar
