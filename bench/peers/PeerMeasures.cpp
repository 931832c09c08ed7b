/*
 * Times one operation per function and returns the seconds together with the results, so the
 * caller can compare them between libraries. Building a structure and querying it are kept apart:
 * our distance operator does both in one Run, and its build share is read from its captured log,
 * while the CGAL tree is built once and handed to the query functions. Queries made one at a time
 * run in a parallel loop that obeys whatever thread limit the caller has set. RowWriter turns the
 * outcomes into CSV lines, and CalibrateStep finds the sampling step the comparison needs.
 */
#include "PeerMeasures.h"

#include "CgalMeshOracle.h"
#include "ORBMathStream.h"
#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparClock.h"
#include "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"

#include <tbb/enumerable_thread_specific.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>

namespace PolyComparPeers {
namespace {

// The clock counts nanoseconds, so a difference of 2500000 gives 0.0025 s.
double SecondsSince(std::int64_t iStart) { return (PolyComparClock::NowNanoseconds() - iStart) * 1e-9; }

// These containers are handed back through Release and not deleted, and a null one is left alone.
struct ContainerRelease {
    void operator()(ORBPolyComparDistanceMapPoints<double>* c) const
    {
        if (c) c->Release();
    }
};
using ContainerPtr = std::unique_ptr<ORBPolyComparDistanceMapPoints<double>, ContainerRelease>;

// The seconds an information line of the captured log ends with, 0 when the
// line is absent.
double LoggedSeconds(const std::string& iLog, const std::string& iText)
{
    // Takes the first match and parses the number right behind the text, so iText must include
    // everything up to the number, colon and space too.
    const std::size_t at = iLog.find(iText);
    if (at == std::string::npos) return 0.0;
    return std::strtod(iLog.c_str() + at + iText.size(), nullptr);
}

double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size in pages, hence the product with the page
        // size. If the file cannot be read the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}
}  // namespace

RowWriter::RowWriter(const std::filesystem::path& iFile)
{
    // Has to be asked before the file is opened, because opening for append creates it. The header
    // is then written once, however often the file is reopened.
    const bool fresh = !std::filesystem::exists(iFile);
    m_Out.open(iFile, std::ios::app);
    if (fresh) m_Out << "peer,operation,mesh,triangles,set,count,threads,build_s,query_s,note,check\n";
}

void RowWriter::Write(const Row& r)
{
    char times[64];
    std::snprintf(times, sizeof times, "%.6f,%.6f", r.buildSeconds, r.querySeconds);
    // The mesh name and the note are quoted since notes contain commas, which would otherwise
    // split the column. The flush keeps the finished rows if a later measure fails.
    m_Out << r.peer << ',' << r.operation << ",\"" << r.mesh << "\"," << r.triangles << ',' << r.set << ',' << r.count
          << ',' << r.threads << ',' << times << ",\"" << r.note << "\"," << r.check << '\n';
    m_Out.flush();
}

DistanceRun RunOurDistance(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints, bool iSigned,
                           unsigned int iMaxNbVoxels)
{
    // Declared before the operator so that it is destroyed after it: the operator is given a bare
    // pointer to this container.
    ContainerPtr container(ORBPolyComparCreateDistanceMapPointsContainer());
    container->Reserve(iPoints.size());
    for (const ORBMathPoint& p : iPoints) container->AddPoint(p.x, p.y, p.z);
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> ope(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    // The factory makes the CPU operator; the cap has a setter on it only.
    auto* impl = static_cast<ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl*>(ope.get());
    // Zero means the cap the factory chose, so the setter is not called at all.
    if (iMaxNbVoxels != 0) impl->SetMaxNbVoxels(iMaxNbVoxels);
    ope->SetTargetMesh(&iMesh);
    ope->SetPointsContainer(container.get());
    ope->SetSignedDistance(iSigned);

    // The progress reports come while the voxel lists are alive: sample the
    // resident memory there.
    malloc_trim(0);
    // The baseline is taken after the points are loaded and free heap memory has been returned to
    // the system, so the growth is mostly what the run itself takes.
    const double before = ResidentBytes();
    std::atomic<double> peak{before};
    ope->SetInterruptCallback([&peak](double) {
        const double now = ResidentBytes();
        // A failed exchange reloads seen with the current peak, and the loop ends once that is no
        // longer below now. The maximum is therefore kept even when reports arrive from several
        // threads at once.
        double seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        return 0;
    });

    DistanceRun run;
    std::string log;
    {
        // Collects the operator's output, which carries the phase times needed below. The total is
        // taken before the text is fetched, so handling the log is not timed.
        ORBKRNOutputCapture capture;
        const std::int64_t start = PolyComparClock::NowNanoseconds();
        if (ope->Run() != ORBPolyComparOK) throw std::runtime_error("the distance operator failed");
        const double total = SecondsSince(start);
        log = capture.Text();
        // The operator's own phase times, when asked for.
        if (std::getenv("POLYCOMPAR_PEER_LOG")) std::fputs(log.c_str(), stderr);
        run.buildSeconds = LoggedSeconds(log, "Time spent in Mesh Voxelisation : ") +
                           LoggedSeconds(log, "Time spent in TriangleSort : ");
        // What the two logged phases do not cover counts as query time: a total of 1.5 s with 0.3
        // and 0.2 s logged gives 0.5 s build and 1.0 s query. If the log lines are absent,
        // everything counts as query.
        run.querySeconds = total - run.buildSeconds;
    }
    run.peakGrowthBytes = peak.load() - before;
    if (const ORBPolyVoxelPartition* partition = impl->GetPartition())
        run.nbVoxels = partition->GetNbVoxelsX() * partition->GetNbVoxelsY() * partition->GetNbVoxelsZ();
    // Copied out because the container is released when this function returns.
    run.distances.assign(container->GetDistancesData(0), container->GetDistancesData(0) + iPoints.size());
    return run;
}

CgalTree BuildCgalTree(const ORBIPolyMesh& iMesh, bool iForDistances)
{
    CgalTree built;
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    built.tree = std::make_unique<PolyComparOracle::CgalMeshOracle>(iMesh, iForDistances);
    built.buildSeconds = SecondsSince(start);
    return built;
}

QueryRun QueryCgalDistance(const CgalTree& iTree, const std::vector<ORBMathPoint>& iPoints)
{
    QueryRun run;
    run.buildSeconds = iTree.buildSeconds;
    run.distances.resize(iPoints.size());
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    // Each index writes its own slot of the presized vector, so the threads need no lock. The root
    // is taken because the tree returns squared distances and ours are plain ones.
    PolyComparParallel::ForEachIndex(std::size_t(0), iPoints.size(), [&](std::size_t i) {
        run.distances[i] = std::sqrt(iTree.tree->Closest(iPoints[i]).squaredDistance);
    });
    run.querySeconds = SecondsSince(start);
    return run;
}

QueryRun RunOurRays(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint2D>& iRays)
{
    using Ope = ORBPolyComparPointsProjectionAlongCanonicalDirOpe;
    QueryRun run;
    std::unique_ptr<Ope> ope;
    {
        ORBKRNOutputCapture quiet;
        const std::int64_t start = PolyComparClock::NowNanoseconds();
        // Creating the operator is the build step here, timed apart from the queries. Its output
        // is captured so that it does not mix with the bench's own.
        ope.reset(ORBPolyComparCreatePointsProjectionAlongCanonicalDirOpe(&iMesh, Ope::AlongZ, Ope::Overlap,
                                                                         ORBGetDefaultTolerance()));
        run.buildSeconds = SecondsSince(start);
    }
    run.counts.resize(iRays.size());
    // One list per worker thread, reused from ray to ray, so threads do not share a list and its
    // memory need not be allocated anew for each ray.
    tbb::enumerable_thread_specific<std::deque<Ope::Intersection>> lists;
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    PolyComparParallel::ForEachIndex(std::size_t(0), iRays.size(), [&](std::size_t i) {
        std::deque<Ope::Intersection>& hits = lists.local();
        ope->ComputeIntersectionsWithRay(iRays[i], hits, 0.0);
        run.counts[i] = static_cast<int>(hits.size());
    });
    run.querySeconds = SecondsSince(start);
    return run;
}

QueryRun QueryCgalRays(const CgalTree& iTree, const std::vector<ORBMathPoint2D>& iRays)
{
    QueryRun run;
    run.buildSeconds = iTree.buildSeconds;
    run.counts.resize(iRays.size());
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    PolyComparParallel::ForEachIndex(std::size_t(0), iRays.size(), [&](std::size_t i) {
        // Axis 2 is z, the direction of our rays too, so the counts can be compared ray by ray.
        run.counts[i] = static_cast<int>(iTree.tree->LineCrossings(2, iRays[i].x, iRays[i].y).size());
    });
    run.querySeconds = SecondsSince(start);
    return run;
}

Calibrated CalibrateStep(const ORBIPolyMesh& iMesh, double iArea, long long iSamples)
{
    ORBKRNOutputCapture quiet;
    // The thinning keeps at most one sample per cube of edge step / (2 sqrt 3):
    // start from about that many per area and correct by the square root of
    // the miss, which the count follows closely.
    double step = std::sqrt(iArea / static_cast<double>(iSamples)) * 2.0 * std::sqrt(3.0);
    long long count = 0;
    // Samples at most four times and stops once the count is within 2% of the target. The captured
    // text is cleared after each round so that it does not pile up.
    for (int round = 0; round < 4; ++round) {
        count = static_cast<long long>(ORBPolyComparAlaDexelMeshSampler(step, &iMesh).Sample().size());
        quiet.Clear();
        const double miss = static_cast<double>(count) / static_cast<double>(iSamples);
        if (std::abs(miss - 1.0) < 0.02) break;
        // The count falls with the square of the step: 1.21 times too many samples make the step
        // 1.1 times larger.
        step *= std::sqrt(miss);
    }
    return {step, count};
}

double RunOurComparison(const ORBIPolyMesh& iA, const ORBIPolyMesh& iB, double iStepA, double iStepB)
{
    ORBKRNOutputCapture quiet;
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    // Created inside the timed span, so the seconds cover the construction as well as the run.
    std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
        ORBPolyComparCreateMeshMeshComparator(&iA, &iB, {iStepA, iStepB}, ORBGetDefaultTolerance()));
    if (comparator->Run() != ORBPolyComparOK) throw std::runtime_error("the comparator failed");
    const double seconds = SecondsSince(start);
    if (std::getenv("POLYCOMPAR_PEER_LOG")) std::fputs(quiet.Text().c_str(), stderr);
    // Each temporary takes the container it is given and releases it at the end of the statement.
    // This comes after the time was taken, so it does not count.
    ContainerPtr(comparator->GetAtoBPointsAndDistances());
    ContainerPtr(comparator->GetBtoAPointsAndDistances());
    return seconds;
}

double LargestDifference(const std::vector<double>& iA, const std::vector<double>& iB)
{
    double largest = 0;
    // Looks at the common length alone and gives 0 when either list is empty.
    for (std::size_t i = 0; i < std::min(iA.size(), iB.size()); ++i) largest = std::max(largest, std::abs(iA[i] - iB[i]));
    return largest;
}

long long NbDifferent(const std::vector<int>& iA, const std::vector<int>& iB)
{
    long long n = 0;
    // Each unequal pair adds 1, so {2, 0, 4} against {2, 1, 4} gives 1.
    for (std::size_t i = 0; i < std::min(iA.size(), iB.size()); ++i) n += iA[i] != iB[i];
    return n;
}

}  // namespace PolyComparPeers
