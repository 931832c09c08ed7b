// Hosts that run the library from several threads at once: distance
// operators, samplers, both comparators and projection operators on shared
// meshes and a shared tolerance, each object used by one thread. Every run
// gives the results it gives alone, and the process-wide state (tolerance
// hook, console sink, spies, cached defaults) takes the concurrent calls.
// The suite is also built with ThreadSanitizer (the tsan preset), which
// reports any race between the host threads.

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "ORBPolyComparPerfo.h"
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define POLYCOMPAR_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POLYCOMPAR_UNDER_TSAN 1
#endif
#endif

namespace {

using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;

// What one run gave, compared bit for bit.
struct Outcome {
    int code = 0;
    std::vector<double> values;
    std::vector<long long> indices;
    bool operator==(const Outcome&) const = default;
};

void AppendPoints(const ORBPolyComparDistanceMapPoints<double>& iPoints, Outcome& ioOutcome)
{
    for (size_t i = 0; i < iPoints.GetNbPoints(); ++i) {
        const ORBPolyComparVec3<double>& p = iPoints.GetPoint(i);
        ioOutcome.values.insert(ioOutcome.values.end(), {p.x, p.y, p.z, iPoints.GetDistance(i)});
        ioOutcome.indices.push_back(static_cast<long long>(iPoints.GetClosestTriangle(i)));
    }
}

struct ContainerReleaser {
    void operator()(ORBPolyComparDistanceMapPoints<double>* iPoints) const
    {
        if (iPoints) iPoints->Release();
    }
};
using ContainerPtr = std::unique_ptr<ORBPolyComparDistanceMapPoints<double>, ContainerReleaser>;

// Shared by every thread: read only.
struct Scene {
    MeshPtr sphere = MakeMesh(PolyComparMeshGen::UVSphere(1.0, {0.1, 0.2, 0.3}, 16, 24));
    MeshPtr torus = MakeMesh(PolyComparMeshGen::Torus(1.2, 0.35, {0.3, -0.1, 0.2}, 24, 12));
    // Its validity counter sends every resolution read to the process-wide
    // error hook as well.
    ORBTolerance tolerance = [] {
        ORBTolerance t(1e-6, 1e-12);
        t.SetValidityCounter(1);
        return t;
    }();
    std::vector<ORBMathPoint> points = PolyComparTest::PointsNearSurface(*torus, 1500, 0.4, 11);
};

Outcome DistanceRun(const Scene& iScene, bool iSigned, bool iClosestPoints)
{
    ContainerPtr points(ORBPolyComparCreateDistanceMapPointsContainer());
    for (const ORBMathPoint& p : iScene.points) points->AddPoint(p.x, p.y, p.z);
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> ope(
        ORBPolyComparCreateCPUDistanceOpe(iScene.tolerance));
    ORBPolyComparPerfo spy("concurrent");
    std::atomic<int> reports{0};
    ope->SetTargetMesh(iScene.sphere.get());
    ope->SetPointsContainer(points.get());
    ope->SetSignedDistance(iSigned);
    ope->SetComputeClosestPoints(iClosestPoints);
    ope->SetSpy(&spy);
    ope->SetInterruptCallback([&reports](double) {
        ++reports;
        return 0;
    });
    Outcome outcome;
    outcome.code = ope->Run();
    ope.reset();
    AppendPoints(*points, outcome);
    if (iClosestPoints) {
        for (size_t i = 0; i < points->GetNbPoints(); ++i) {
            const ORBPolyComparVec3<double>& o = points->GetClosestOffset(i);
            outcome.values.insert(outcome.values.end(), {o.x, o.y, o.z});
        }
    }
    outcome.indices.push_back(reports.load());
    return outcome;
}

Outcome SamplerRun(const Scene& iScene)
{
    const ORBPolyComparAlaDexelMeshSampler sampler(0.05, iScene.torus.get());
    Outcome outcome;
    for (const ORBMathPoint& p : sampler.Sample())
        outcome.values.insert(outcome.values.end(), {p.x, p.y, p.z});
    return outcome;
}

Outcome ExactComparatorRun(const Scene& iScene, bool iSigned)
{
    std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(ORBPolyComparCreateMeshMeshComparator(
        iScene.sphere.get(), iScene.torus.get(), {0.08, 0.06}, iScene.tolerance));
    comparator->SetSignedDistanceMode(iSigned);
    Outcome outcome;
    outcome.code = comparator->Run();
    const ContainerPtr aToB(comparator->GetAtoBPointsAndDistances());
    const ContainerPtr bToA(comparator->GetBtoAPointsAndDistances());
    if (aToB) AppendPoints(*aToB, outcome);
    if (bToA) AppendPoints(*bToA, outcome);
    return outcome;
}

// It reports only on the console, which the threads share: its code is all
// a thread can compare.
Outcome FastComparatorRun(const Scene& iScene)
{
    std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
        ORBPolyComparCreateFastMeshMeshComparator(iScene.sphere.get(), iScene.torus.get(), {0.1, 0.1}));
    Outcome outcome;
    outcome.code = comparator->Run();
    return outcome;
}

Outcome ProjectionRun(const Scene& iScene)
{
    using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;
    std::unique_ptr<Ope> ope(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(
        iScene.torus.get(), Ope::AlongZ, Ope::Overlap, iScene.tolerance));
    Outcome outcome;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            const double x = -1.8 + 0.09 * i, y = -1.8 + 0.09 * j;
            ORBMathPoint projection;
            if (ope->ComputeProjection(ORBMathPoint(x, y, 2.0), projection))
                outcome.values.insert(outcome.values.end(), {projection.x, projection.y, projection.z});
            std::deque<Ope::Intersection> crossings;
            ope->ComputeIntersectionsWithRay(ORBMathPoint2D(x, y), crossings, 1e-9);
            for (const Ope::Intersection& c : crossings) {
                outcome.values.push_back(c.first);
                outcome.indices.push_back(c.second);
            }
        }
    }
    return outcome;
}

using Job = std::function<Outcome(const Scene&)>;

std::vector<Job> Jobs()
{
    return {[](const Scene& s) { return DistanceRun(s, false, false); },
            [](const Scene& s) { return DistanceRun(s, true, true); },
            SamplerRun,
            [](const Scene& s) { return ExactComparatorRun(s, false); },
            [](const Scene& s) { return ExactComparatorRun(s, true); },
            FastComparatorRun,
            ProjectionRun};
}

size_t CountLinesStartingWith(const std::string& iText, const std::string& iPrefix)
{
    size_t count = 0;
    for (const std::string& line : PolyComparTest::Lines(iText))
        if (line.rfind(iPrefix, 0) == 0) ++count;
    return count;
}

TEST(ConcurrentHostThreads, EachRunGivesWhatItGivesAloneOnSharedMeshes)
{
#ifdef POLYCOMPAR_UNDER_TSAN
    // The task runtime is not built for the race detector: its hand-over of
    // a task to a worker is invisible to it and would read as a race. Each
    // host thread then runs its loops itself, which is what the detector
    // needs to see: host threads meeting in the library's shared state.
    const tbb::global_control oneThreadEach(tbb::global_control::max_allowed_parallelism, 1);
#endif
    const Scene scene;
    const std::vector<Job> jobs = Jobs();
    const std::string mainLoopLine = "[i] Time spent in Main Loop : ";

    std::vector<Outcome> alone;
    size_t mainLoopsAlone = 0;
    const long hooksBefore = ORBToleranceErrorCount();
    {
        ORBKRNOutputCapture console;
        for (const Job& job : jobs) alone.push_back(job(scene));
        mainLoopsAlone = CountLinesStartingWith(console.Text(), mainLoopLine);
    }
    const long hooksAlone = ORBToleranceErrorCount() - hooksBefore;
    for (const Outcome& o : alone) ASSERT_EQ(o.code, 0);
    // Only the fast comparator has nothing but its code to show.
    ASSERT_EQ(std::count_if(alone.begin(), alone.end(), [](const Outcome& o) { return o.values.empty(); }),
              1);
    ASSERT_EQ(mainLoopsAlone, 6u);  // two runs, two per exact comparison
    ASSERT_GT(hooksAlone, 0);

    // Every thread runs every job, each starting at another one, so that
    // different kinds of run overlap; all start together.
    const size_t nbThreads = 6, rounds = 2;
    std::vector<std::vector<std::optional<Outcome>>> got(nbThreads,
                                                         std::vector<std::optional<Outcome>>(jobs.size()));
    std::string text;
    {
        ORBKRNOutputCapture console;
        std::latch start(static_cast<std::ptrdiff_t>(nbThreads));
        std::vector<std::thread> threads;
        for (size_t t = 0; t < nbThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (size_t r = 0; r < rounds; ++r) {
                    for (size_t k = 0; k < jobs.size(); ++k) {
                        const size_t j = (t + k) % jobs.size();
                        const Outcome o = jobs[j](scene);
                        // A difference in any round is kept.
                        if (!got[t][j] || o != alone[j]) got[t][j] = o;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        text = console.Text();
    }
    for (size_t t = 0; t < nbThreads; ++t)
        for (size_t j = 0; j < jobs.size(); ++j)
            EXPECT_TRUE(got[t][j] == alone[j]) << "thread " << t << ", job " << j;
    // No console line lost or broken, no hook call missed.
    EXPECT_EQ(CountLinesStartingWith(text, mainLoopLine), nbThreads * rounds * mainLoopsAlone);
    EXPECT_EQ(ORBToleranceErrorCount() - hooksBefore, hooksAlone * static_cast<long>(1 + nbThreads * rounds));
}

}  // namespace
