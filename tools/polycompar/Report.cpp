/*
 * Turns an array of signed distances into summary figures and equal-width bins, and renders these
 * as JSON values or fixed-width console text. Data flows one way: the compute functions read the
 * caller's array without changing it, and the formatting functions work from the resulting structs
 * alone. A figure that does not exist travels as NaN, which becomes null in the statistics' JSON
 * and a dash in a console row.
 */
#include "Report.h"

#include "AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace polycompar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

nlohmann::json NumberOrNull(double iValue)
{
    return std::isfinite(iValue) ? nlohmann::json(iValue) : nlohmann::json(nullptr);
}

// The width of 13 matches the titles in StatisticsHeader; the dash is padded to it too, so a map
// without samples keeps its columns aligned.
std::string Cell(double iValue)
{
    char text[32];
    if (std::isnan(iValue))
        std::snprintf(text, sizeof(text), "%13s", "-");
    else
        std::snprintf(text, sizeof(text), "%13.6g", iValue);
    return text;
}

}  // namespace

DistanceStatistics ComputeStatistics(const double* iDistances, std::size_t iCount)
{
    DistanceStatistics statistics;
    statistics.samples = iCount;
    if (iCount == 0) {
        statistics.min = statistics.max = statistics.mean = statistics.rms = kNaN;
        statistics.meanAbs = statistics.p95Abs = statistics.maxAbs = kNaN;
        return statistics;
    }
    // Summed in index order, so the figures do not depend on threads.
    double sum = 0.0, sumAbs = 0.0, sumSquares = 0.0;
    std::vector<double> magnitudes(iCount);
    for (std::size_t i = 0; i < iCount; ++i) {
        const double d = iDistances[i];
        sum += d;
        sumAbs += std::fabs(d);
        sumSquares += d * d;
        magnitudes[i] = std::fabs(d);
    }
    const auto [low, high] = std::minmax_element(iDistances, iDistances + iCount);
    const double count = static_cast<double>(iCount);
    statistics.min = *low;
    statistics.max = *high;
    statistics.mean = sum / count;
    statistics.rms = std::sqrt(sumSquares / count);
    statistics.meanAbs = sumAbs / count;
    // Ranks count from 1 and iterators from 0: 30 samples give ceil(28.5) = 29, so the magnitude
    // at sorted index 28 is wanted.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * count));
    const auto p95 = magnitudes.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(rank, 1) - 1);
    // Puts just that element in its sorted place, which spares a full sort; it reorders the copy,
    // not the caller's array.
    std::nth_element(magnitudes.begin(), p95, magnitudes.end());
    statistics.p95Abs = *p95;
    statistics.maxAbs = std::max(std::fabs(*low), std::fabs(*high));
    return statistics;
}

Histogram ComputeHistogram(const double* iDistances, std::size_t iCount, std::size_t iBins)
{
    Histogram histogram;
    if (iCount == 0 || iBins == 0)
        return histogram;
    const auto [low, high] = std::minmax_element(iDistances, iDistances + iCount);
    histogram.low = *low;
    histogram.high = *high;
    const double width = histogram.high - histogram.low;
    histogram.counts.assign(width > 0.0 ? iBins : 1, 0);
    const std::size_t last = histogram.counts.size() - 1;
    for (std::size_t i = 0; i < iCount; ++i) {
        // With low -1, high 3 and 4 bins, a distance of 0 gives position 1 and lands in bin 1,
        // while the maximum gives position 4 and needs the clamp to bin 3.
        const double position = width > 0.0 ? (iDistances[i] - histogram.low) / width * static_cast<double>(iBins) : 0.0;
        ++histogram.counts[std::min(static_cast<std::size_t>(position), last)];
    }
    return histogram;
}

double HausdorffDistance(const DistanceStatistics& iAToB, const DistanceStatistics& iBToA)
{
    // fmax returns the other operand when one is NaN, so the result is NaN only if both are.
    return std::fmax(iAToB.maxAbs, iBToA.maxAbs);
}

nlohmann::json ToJson(const DistanceStatistics& iStatistics)
{
    return {{"samples", iStatistics.samples},       {"min", NumberOrNull(iStatistics.min)},
            {"max", NumberOrNull(iStatistics.max)}, {"mean", NumberOrNull(iStatistics.mean)},
            {"rms", NumberOrNull(iStatistics.rms)}, {"mean_abs", NumberOrNull(iStatistics.meanAbs)},
            {"p95_abs", NumberOrNull(iStatistics.p95Abs)}, {"max_abs", NumberOrNull(iStatistics.maxAbs)}};
}

nlohmann::json ToJson(const Histogram& iHistogram)
{
    return {{"low", iHistogram.low}, {"high", iHistogram.high}, {"counts", iHistogram.counts}};
}

std::string StatisticsHeader()
{
    char text[160];
    // The widths must stay equal to those in StatisticsRow and Cell. The largest |d| has no column
    // here.
    std::snprintf(text, sizeof(text), "%-8s%10s%13s%13s%13s%13s%13s%13s", "", "samples", "min", "max", "mean", "RMS",
                  "mean |d|", "p95 |d|");
    return text;
}

std::string StatisticsRow(const std::string& iLabel, const DistanceStatistics& iStatistics)
{
    char head[64];
    std::snprintf(head, sizeof(head), "%-8s%10zu", iLabel.c_str(), iStatistics.samples);
    return head + Cell(iStatistics.min) + Cell(iStatistics.max) + Cell(iStatistics.mean) + Cell(iStatistics.rms) +
           Cell(iStatistics.meanAbs) + Cell(iStatistics.p95Abs);
}

void WriteJsonReport(const std::filesystem::path& iFile, const nlohmann::json& iReport)
{
    AtomicFile file(iFile);
    // dump throws on text that is not valid UTF-8; Commit is then never reached.
    file.Stream() << iReport.dump(2) << '\n';
    file.Commit();
}

}  // namespace polycompar
