// The HTML report's pictures: both meshes coloured by distance, drawn from
// five sides at 800 x 600 and encoded as PNG, with the rotatable view's
// points, for meshes of 2e4 to 1e6 triangles. The statistics and the
// histograms cost nothing beside them; the page's size is a counter.
#include "HtmlReport.h"
#include "PolyComparMeshGen.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace {

struct ColouredPair {
    PolyComparMeshGen::MeshData a, b;
    std::vector<double> distancesA, distancesB;
};

const ColouredPair& Pair(int iTriangles)
{
    static std::map<int, ColouredPair> pairs;
    auto [entry, added] = pairs.try_emplace(iTriangles);
    if (added) {
        const auto res = PolyComparMeshGen::SphereResolutionFor(iTriangles);
        const auto bump = [](const ORBMathPoint& d) { return 0.02 * std::sin(6 * d.x) * std::cos(5 * d.y); };
        entry->second.a = PolyComparMeshGen::UVSphere(1.0, ORBMathPoint(0, 0, 0), res[0], res[1]);
        entry->second.b = PolyComparMeshGen::BumpedSphere(1.0, ORBMathPoint(0, 0, 0), res[0], res[1], bump);
        // The radial offset stands in for the distance: the same smooth field.
        for (const ORBMathPoint& v : entry->second.b.vertices)
            entry->second.distancesB.push_back(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0);
        for (const ORBMathPoint& v : entry->second.a.vertices)
            entry->second.distancesA.push_back(-0.02 * std::sin(6 * v.x) * std::cos(5 * v.y));
    }
    return entry->second;
}

void BM_HtmlReportPictures(benchmark::State& state)
{
    const ColouredPair& pair = Pair(static_cast<int>(state.range(0)));
    polycompar::ColourRule rule;
    rule.scale = polycompar::ColourScale::Diverging;
    rule.range = {-0.02, 0.02};
    const nlohmann::json report = {{"command", "compare"}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string html = polycompar::HtmlReportText(
            report, {}, rule,
            {{"A", pair.a.vertices, pair.a.triangles, pair.distancesA},
             {"B", pair.b.vertices, pair.b.triangles, pair.distancesB}});
        bytes = html.size();
        benchmark::DoNotOptimize(html.data());
    }
    const double triangles = static_cast<double>(pair.a.triangles.size() + pair.b.triangles.size());
    state.counters["triangles_drawn_per_s"] =
        benchmark::Counter(triangles * 5.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["page_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_HtmlReportPictures)->Arg(20000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
