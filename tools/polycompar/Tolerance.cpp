/*
 * Measures distances against a closed band and words the outcome for the terminal and the JSON
 * report. ToleranceBandFrom builds the band, CheckTolerance reduces one map to counts and its
 * worst sample, and the formatting functions work from those results without seeing the distances
 * again. ToleranceJson and ToleranceSummary both take their verdict from AllPassed, so the two
 * agree.
 */
#include "Tolerance.h"

#include "ToolErrors.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace polycompar {
namespace {

std::string Number(double iValue)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", iValue);
    return text;
}

// How far a distance lies outside the band; 0 inside.
double Excursion(const ToleranceBand& iBand, double iDistance)
{
    // For the band [-0.1, 0.3], 0.35 lies 0.05 outside and -0.25 lies 0.15 outside; a distance
    // equal to a limit gives 0.
    if (iDistance > iBand.high)
        return iDistance - iBand.high;
    if (iDistance < iBand.low)
        return iBand.low - iDistance;
    return 0.0;
}

}  // namespace

ToleranceBand ToleranceBandFrom(const std::vector<double>& iValues)
{
    if (iValues.size() == 1) {
        if (!std::isfinite(iValues[0]) || iValues[0] < 0.0)
            throw UsageError("--tolerance: T must be a finite number, 0 or more");
        return {-iValues[0], iValues[0]};
    }
    // Finiteness is tested apart from the order, since a NaN compares false and would get past LOW
    // > HIGH.
    if (iValues.size() != 2 || !std::isfinite(iValues[0]) || !std::isfinite(iValues[1]) || iValues[0] > iValues[1])
        throw UsageError("--tolerance: give T, or LOW HIGH with LOW <= HIGH, all finite");
    return {iValues[0], iValues[1]};
}

std::string DescribeBand(const ToleranceBand& iBand)
{
    // Also true for a symmetric LOW HIGH: -0.5 0.5 reads "|d| <= 0.5".
    if (iBand.low == -iBand.high)
        return "|d| <= " + Number(iBand.high);
    return Number(iBand.low) + " <= d <= " + Number(iBand.high);
}

double ToleranceCheck::PercentWithin() const
{
    if (samples == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * static_cast<double>(within) / static_cast<double>(samples);
}

ToleranceCheck CheckTolerance(const ToleranceBand& iBand, const double* iDistances, std::size_t iCount)
{
    ToleranceCheck check;
    check.samples = iCount;
    // Stays NaN when no sample is outside, which ToJson turns into null.
    check.worstDistance = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < iCount; ++i) {
        // Only a strictly greater excursion replaces the worst, so the first of equally bad
        // samples is kept. With the band [-1, 1], the distances 0.5, 3, -2 give within 1, largest
        // excursion 2 and worst distance 3.
        const double excursion = Excursion(iBand, iDistances[i]);
        if (excursion == 0.0) {
            ++check.within;
        } else if (excursion > check.largestExcursion) {
            check.largestExcursion = excursion;
            check.worstDistance = iDistances[i];
        }
    }
    return check;
}

nlohmann::json ToJson(const ToleranceCheck& iCheck)
{
    const auto numberOrNull = [](double value) {
        return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
    };
    return {{"samples", iCheck.samples},
            {"within", iCheck.within},
            {"percent_within", numberOrNull(iCheck.PercentWithin())},
            {"largest_excursion", iCheck.largestExcursion},
            {"worst_distance", numberOrNull(iCheck.worstDistance)},
            {"pass", iCheck.Passed()}};
}

std::string ToleranceLine(const std::string& iLabel, const ToleranceCheck& iCheck)
{
    char head[64];
    if (iCheck.samples == 0) {
        std::snprintf(head, sizeof(head), "%-8s no samples", iLabel.c_str());
        return head;
    }
    std::snprintf(head, sizeof(head), "%-8s%7.3f %% within", iLabel.c_str(), iCheck.PercentWithin());
    // Compares the counts, not the rounded percentage: 999999 of 1000000 prints as 100.000 % yet
    // still goes on to name its excursion.
    if (iCheck.within == iCheck.samples)
        return head;
    return head + (", largest excursion " + Number(iCheck.largestExcursion) + " (d = " +
                   Number(iCheck.worstDistance) + ")");
}

bool AllPassed(const std::vector<LabelledCheck>& iChecks)
{
    for (const LabelledCheck& labelled : iChecks)
        if (!labelled.check.Passed())
            return false;
    // No maps at all is a FAIL, like a map without samples.
    return !iChecks.empty();
}

nlohmann::json ToleranceJson(const ToleranceBand& iBand, const std::vector<LabelledCheck>& iChecks)
{
    nlohmann::json json = {{"low", iBand.low}, {"high", iBand.high}, {"band", DescribeBand(iBand)}};
    // operator[] creates "directions" on first use, so an empty list leaves that key out; of two
    // checks with the same key only the last would remain.
    for (const LabelledCheck& labelled : iChecks)
        json["directions"][labelled.key] = ToJson(labelled.check);
    json["verdict"] = AllPassed(iChecks) ? "PASS" : "FAIL";
    return json;
}

std::string ToleranceSummary(const ToleranceBand& iBand, const std::vector<LabelledCheck>& iChecks)
{
    std::string text = "tolerance " + DescribeBand(iBand) + '\n';
    for (const LabelledCheck& labelled : iChecks)
        text += ToleranceLine(labelled.label, labelled.check) + '\n';
    text += AllPassed(iChecks) ? "PASS\n" : "FAIL\n";
    return text;
}

}  // namespace polycompar
