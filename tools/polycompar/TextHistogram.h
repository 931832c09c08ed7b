#pragma once
// A histogram as a few lines of text bars, for the terminal, where a user
// looks first.

#include "Report.h"

#include <cstddef>
#include <string>

namespace polycompar {

// Few enough bins to read at a glance.
constexpr std::size_t kTextHistogramBins = 8;

// One line per bin: its range, a bar scaled to the fullest bin (a bin that
// holds anything shows at least one mark) and its count. Empty text for an
// empty histogram.
std::string HistogramBars(const Histogram& iHistogram, std::size_t iBarWidth = 40);

}  // namespace polycompar
