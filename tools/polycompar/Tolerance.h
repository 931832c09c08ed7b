#pragma once
// Pass or fail of distance maps against a tolerance band: a QA gate wants one
// verdict, and where the samples that break it lie.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace polycompar {

// Closed: a distance d passes when low <= d <= high. One value T on the
// command line is the band [-T, T], that is |d| <= T for signed distances
// and d <= T for unsigned ones.
struct ToleranceBand {
    double low = 0.0;
    double high = 0.0;

    bool Contains(double iDistance) const { return iDistance >= low && iDistance <= high; }
};

// From the values of --tolerance: T (finite, 0 or more) or LOW HIGH (finite,
// LOW <= HIGH). Throws UsageError otherwise.
ToleranceBand ToleranceBandFrom(const std::vector<double>& iValues);

// The band as the user reads it: "|d| <= T" or "LOW <= d <= HIGH".
std::string DescribeBand(const ToleranceBand& iBand);

struct ToleranceCheck {
    std::size_t samples = 0;
    std::size_t within = 0;
    // How far the sample farthest outside the band lies beyond it (0 when
    // every sample is within), and that sample's distance (NaN then).
    double largestExcursion = 0.0;
    double worstDistance = 0.0;

    // A map without samples proves nothing, so it does not pass.
    bool Passed() const { return samples > 0 && within == samples; }
    // In percent; NaN without samples.
    double PercentWithin() const;
};

ToleranceCheck CheckTolerance(const ToleranceBand& iBand, const double* iDistances, std::size_t iCount);

nlohmann::json ToJson(const ToleranceCheck& iCheck);

// "A -> B   99.5 % within, largest excursion 0.0012 (d = 0.0112)".
std::string ToleranceLine(const std::string& iLabel, const ToleranceCheck& iCheck);

// The tolerance section of a run's report and the verdict lines of its
// summary, over the maps of the run (one per direction).
struct LabelledCheck {
    std::string label;  // "A -> B"
    std::string key;    // "a_to_b", the direction's key in the report
    ToleranceCheck check;
};
bool AllPassed(const std::vector<LabelledCheck>& iChecks);
nlohmann::json ToleranceJson(const ToleranceBand& iBand, const std::vector<LabelledCheck>& iChecks);
std::string ToleranceSummary(const ToleranceBand& iBand, const std::vector<LabelledCheck>& iChecks);

}  // namespace polycompar
