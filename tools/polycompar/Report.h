#pragma once
// Summary numbers of distance maps, as printed and as stored in the JSON
// reports.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace polycompar {

// Over the distances d of one map. With no distance, every value is NaN
// (null in JSON). p95Abs is the nearest-rank 95th percentile of |d|: the
// smallest |d| that at least 95 % of the samples do not exceed.
struct DistanceStatistics {
    std::size_t samples = 0;
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    double meanAbs = 0.0;
    double p95Abs = 0.0;
    double maxAbs = 0.0;
};

DistanceStatistics ComputeStatistics(const double* iDistances, std::size_t iCount);

// Bins of equal width over [low, high] (the last one closed); with all
// distances equal, one bin holds them all.
struct Histogram {
    double low = 0.0;
    double high = 0.0;
    std::vector<std::size_t> counts;
};

Histogram ComputeHistogram(const double* iDistances, std::size_t iCount, std::size_t iBins);

// The bins of a comparison's histograms in the reports.
constexpr std::size_t kReportHistogramBins = 32;

// The larger largest |d| of the two directions; a direction without samples
// (NaN) does not count.
double HausdorffDistance(const DistanceStatistics& iAToB, const DistanceStatistics& iBToA);

nlohmann::json ToJson(const DistanceStatistics& iStatistics);
nlohmann::json ToJson(const Histogram& iHistogram);

// The column titles and one row per map, for the console.
std::string StatisticsHeader();
std::string StatisticsRow(const std::string& iLabel, const DistanceStatistics& iStatistics);

// Written whole or not at all, indented by 2.
void WriteJsonReport(const std::filesystem::path& iFile, const nlohmann::json& iReport);

}  // namespace polycompar
