// This library and CGAL on the peer benchmark's cases: writes every input
// file that the Open3D and CloudCompare scripts read, times our distance
// operator, ray crossings and exact comparator and CGAL's AABB tree, and
// leaves one CSV row per measure in OUT/results.csv. bench/peers/run.sh
// drives it with the other peers and prints the table.

#include "PeerInputs.h"
#include "PeerMeasures.h"

#include "ORBPolyComparParallel.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace PolyComparPeers;

// Settings of one run, filled by Parse and read by everything below. The defaults measure the
// generated shapes at two sizes. If writeMeshes is set, main writes the meshes and returns before
// anything else in here counts.
struct Options {
    // Directory for results.csv, cases.jsonl, threads.txt and the files of each case. It may stay
    // empty only when writeMeshes is set.
    std::filesystem::path out;
    std::vector<long long> sizes{20000, 200000};
    std::vector<std::string> shapes = ShapeNames();
    // Set: the generated meshes are written there and nothing is measured.
    std::filesystem::path writeMeshes;
    std::vector<std::filesystem::path> meshes;
    // Zero or less makes Distances return at once, and the case is then described to the peers
    // with an empty list of sets.
    int points = 1000000;
    int rays = 1000000;
    long long samples = 1000000;
    // Parse fills this with 1 and the processor count unless --threads replaces it. The last entry
    // matters beyond its timing: the raw result files are written during that pass.
    std::vector<int> threads;
    // Voxel caps measured beyond the factory's on meshes of 1e6 triangles
    // or more, points near the surface only: with points spread over the
    // box, a finer grid multiplies the empty ring voxels each voxel's
    // search walks through (hours at 16M voxels).
    std::vector<unsigned int> caps{2097152, 16777216};
    // Runs per measure, of which the fastest is kept. Parse holds it at 1 or more, which
    // Comparison relies on to get a finite time.
    int repeat = 2;
    bool cgal = true;
    // Names matched against PointSet::name to choose what Distances measures. It does not restrict
    // the files: WriteCase still writes each point set of the case.
    std::vector<std::string> sets{"near", "box"};
};

const char kUsage[] =
    "usage: polycompar_peer_bench --out DIR [--shapes sphere,knot,tree,blob] [--sizes 2e4,2e5] [--large]\n"
    "       [--mesh FILE]... [--points N] [--rays N] [--samples N] [--threads 1,N] [--caps C,...]\n"
    "       [--repeat R] [--no-cgal] [--sets near,box]\n"
    "       polycompar_peer_bench --write-meshes DIR [--shapes ...] [--sizes ...] [--large]\n"
    "  --shapes        the generated meshes, each at every size (\"none\": only the --mesh files)\n"
    "  --large         adds the 2e6-triangle cases (and their voxel-cap rows)\n"
    "  --samples       samples per side of the whole comparisons (0: none)\n"
    "  --write-meshes  writes every generated mesh and its comparison partner as binary PLY\n"
    "                  (DIR/NAME.ply, DIR/NAME.other.ply), measures nothing\n";

// Splits at commas and drops empty items, so "near,,box" gives two names and an empty text gives
// an empty list.
std::vector<std::string> TextList(const std::string& iText)
{
    std::vector<std::string> items;
    std::stringstream in(iText);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// Reads numbers as doubles so that sizes can be given as 2e5. Text that is not a number makes
// std::stod throw std::invalid_argument, which main answers with the usage text.
std::vector<double> NumberList(const std::string& iText)
{
    std::vector<double> values;
    for (const std::string& item : TextList(iText)) values.push_back(std::stod(item));
    return values;
}

// Reads the arguments from left to right. List options replace their defaults, --mesh and --large
// append, and an unknown option or a missing value throws std::invalid_argument.
Options Parse(int argc, char** argv)
{
    Options o;
    o.threads = {1, PolyComparParallel::NbProcessors()};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the option's value, so the loop does not read that value as an option. It
        // must be called once per option: a second call would consume the next argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--out") {
            o.out = value();
        } else if (a == "--sizes") {
            o.sizes.clear();
            for (double v : NumberList(value())) o.sizes.push_back(static_cast<long long>(v));
        } else if (a == "--shapes") {
            // The word "none" gives an empty list, so the shape loop in main does nothing and just
            // the --mesh files are measured. Names are checked here, before any mesh has been
            // generated.
            const std::string list = value();
            o.shapes = list == "none" ? std::vector<std::string>{} : TextList(list);
            for (const std::string& shape : o.shapes)
                if (std::find(ShapeNames().begin(), ShapeNames().end(), shape) == ShapeNames().end())
                    throw std::invalid_argument("unknown shape " + shape);
        } else if (a == "--write-meshes") {
            o.writeMeshes = value();
        } else if (a == "--large") {
            // Appends to the sizes, while --sizes clears them first. With both options, --large
            // has to come after --sizes for the 2e6 case to remain.
            o.sizes.push_back(2000000);
        } else if (a == "--mesh") {
            o.meshes.emplace_back(value());
        } else if (a == "--points") {
            o.points = static_cast<int>(std::stod(value()));
        } else if (a == "--rays") {
            o.rays = static_cast<int>(std::stod(value()));
        } else if (a == "--samples") {
            o.samples = static_cast<long long>(std::stod(value()));
        } else if (a == "--threads") {
            o.threads.clear();
            for (double v : NumberList(value())) o.threads.push_back(static_cast<int>(v));
        } else if (a == "--caps") {
            o.caps.clear();
            for (double v : NumberList(value())) o.caps.push_back(static_cast<unsigned int>(v));
        } else if (a == "--sets") {
            o.sets = TextList(value());
        } else if (a == "--no-cgal") {
            o.cgal = false;
        } else if (a == "--repeat") {
            // BestOf runs its measure once whatever the count, but the loop in Comparison needs at
            // least one round, hence the lower bound of 1.
            o.repeat = std::max(1, std::stoi(value()));
        } else {
            throw std::invalid_argument("unknown option " + a);
        }
    }
    if (o.out.empty() && o.writeMeshes.empty()) throw std::invalid_argument("--out or --write-meshes is required");
    return o;
}

// The meshes are given up through Release and not with delete, so a plain unique_ptr would end
// their life the wrong way.
struct MeshRelease {
    void operator()(const ORBIPolyMesh* m) const { m->Release(); }
};
using MeshPtr = std::unique_ptr<ORBPolyTriangleMesh, MeshRelease>;

template <class Measure>
auto BestOf(int iRepeat, const Measure& iMeasure)
{
    // Keeps the whole result of the run with the smallest build plus query time, so both times and
    // the distances or counts belong to the same run. With runs of 1.0 + 2.0 s and 1.5 + 1.2 s,
    // the second wins with 2.7 s although its build was slower.
    auto best = iMeasure();
    for (int r = 1; r < iRepeat; ++r) {
        auto next = iMeasure();
        if (next.buildSeconds + next.querySeconds < best.buildSeconds + best.querySeconds) best = std::move(next);
    }
    return best;
}

// Divides by 1048576 (1024 * 1024) and rounds to a whole number, so 10485760 bytes give "10 MB".
std::string Megabytes(double iBytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", iBytes / 1048576.0);
    return text;
}

// Runs the measures of one case and sends their rows to the shared RowWriter. It keeps references
// to the options, the case and the writer, so these must outlive it; it owns just the mesh object
// converted from the case's arrays. Distances, Rays and Comparison do not depend on one another's
// results.
class CaseBench {
public:
    CaseBench(const Options& iOptions, const BenchCase& iCase, RowWriter& ioRows)
        : m_Options(iOptions), m_Case(iCase), m_Rows(ioRows), m_Mesh(PolyComparMeshGen::ToMesh(iCase.mesh))
    {
    }

    void Distances()
    {
        if (m_Options.points <= 0) return;
        // Built once, ahead of the thread limits below, so the cgal rows of this case repeat one
        // build time whatever their thread count. Without CGAL the tree pointer stays null, which
        // the loop tests.
        const CgalTree cgal = m_Options.cgal ? BuildCgalTree(*m_Mesh, true) : CgalTree{};
        for (const PointSet& set : m_Case.pointSets) {
            if (std::find(m_Options.sets.begin(), m_Options.sets.end(), set.name) == m_Options.sets.end()) continue;
            for (int threads : m_Options.threads) {
                // TBB applies this limit for as long as the object lives, that is until the end of
                // this pass of the loop. It must stay a named variable: a temporary would lift the
                // limit before the first measure.
                const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
                // The final 0 leaves the operator's own voxel cap in place. The cap printed in the
                // note below is fixed text and not read back from the operator, so the two have to
                // be kept in step by hand. A check of -1 marks a row that was compared with
                // nothing.
                const DistanceRun ours = BestOf(m_Options.repeat, [&] { return RunOurDistance(*m_Mesh, set.points, false, 0); });
                Emit("ours", "distance", set, threads, ours.buildSeconds, ours.querySeconds,
                     "voxels " + std::to_string(ours.nbVoxels) + " (cap 262144)", -1);
                const DistanceRun signedRun = BestOf(m_Options.repeat, [&] { return RunOurDistance(*m_Mesh, set.points, true, 0); });
                Emit("ours", "signed distance", set, threads, signedRun.buildSeconds, signedRun.querySeconds, "", -1);
                // Hands over the run just measured, so the cap rows get their baseline without
                // measuring it again.
                if (m_Case.mesh.triangles.size() >= 1000000 && set.name == "near") Caps(set, threads, ours);

                // There is one result file per point set, so it is written in a single pass, the
                // one with the last thread count. It holds the unsigned distances, in the order of
                // the points.
                if (threads == m_Options.threads.back())
                    WriteRaw(Stem() + "." + set.name + ".ours.f64", ours.distances);
                if (!cgal.tree) continue;
                const QueryRun theirs = BestOf(m_Options.repeat, [&] { return QueryCgalDistance(cgal, set.points); });
                // The check is the largest gap between the two distance lists as a fraction of the
                // mesh's diagonal, which makes cases of different size comparable: a gap of 2e-9
                // on a diagonal of 2 gives 1e-9.
                Emit("cgal", "distance", set, threads, theirs.buildSeconds, theirs.querySeconds,
                     "AABB_tree closest_point_and_primitive", LargestDifference(ours.distances, theirs.distances) / m_Case.diagonal);
            }
        }
    }

    void Rays()
    {
        if (m_Case.rays.empty()) return;
        // A second tree, built with the distance flag off, so the build time in the ray rows is
        // that of a tree made for line queries alone.
        const CgalTree cgal = m_Options.cgal ? BuildCgalTree(*m_Mesh, false) : CgalTree{};
        for (int threads : m_Options.threads) {
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            const QueryRun ours = BestOf(m_Options.repeat, [&] { return RunOurRays(*m_Mesh, m_Case.rays); });
            EmitCount("ours", "rays", "rays", static_cast<long long>(m_Case.rays.size()), threads, ours.buildSeconds,
                      ours.querySeconds, "ComputeIntersectionsWithRay, Overlap, merge 0", -1);
            if (threads == m_Options.threads.back()) WriteRaw(Stem() + ".rays.ours.i32", ours.counts);
            if (!cgal.tree) continue;
            const QueryRun theirs = BestOf(m_Options.repeat, [&] { return QueryCgalRays(cgal, m_Case.rays); });
            // The check here is a number of rays, those for which the two crossing counts differ,
            // and not a relative error as in the distance rows.
            EmitCount("cgal", "rays", "rays", static_cast<long long>(m_Case.rays.size()), threads,
                      theirs.buildSeconds, theirs.querySeconds, "AABB_tree all_intersections(Line_3)",
                      static_cast<double>(NbDifferent(ours.counts, theirs.counts)));
        }
    }

    // Returns the sample counts of the two sides.
    std::pair<long long, long long> Comparison()
    {
        // Zero samples skip the calibration too, and the case is then described with the sample
        // counts 0 and 0.
        if (m_Options.samples <= 0) return {0, 0};
        const MeshPtr other(PolyComparMeshGen::ToMesh(m_Case.other));
        // The steps are settled once, before the thread loop, so each thread count times the same
        // work. Each mesh gets its own step, because the step follows from the mesh's area.
        const Calibrated a = CalibrateStep(*m_Mesh, Area(m_Case.mesh), m_Options.samples);
        const Calibrated b = CalibrateStep(*other, Area(m_Case.other), m_Options.samples);
        const std::string note = "exact comparator, steps " + std::to_string(a.step) + " / " + std::to_string(b.step);
        for (int threads : m_Options.threads) {
            const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            // Starts at infinity so that the first run always replaces it.
            double best = std::numeric_limits<double>::infinity();
            for (int r = 0; r < m_Options.repeat; ++r) best = std::min(best, RunOurComparison(*m_Mesh, *other, a.step, b.step));
            // The comparator is timed as a whole, construction included, so the build column is 0
            // and the query column holds everything. The count is the sum over both sides.
            EmitCount("ours", "compare", "samples", a.samples + b.samples, threads, 0.0, best, note, -1);
        }
        // The counts reached by the calibration, which can differ from the number asked for.
        // DescribeCase passes them on to the peer scripts.
        return {a.samples, b.samples};
    }

private:
    // Writes the default run again as the baseline, then one row per larger cap with its memory
    // growth. The check of those rows compares their distances with the baseline's: a cap should
    // change the time and the memory, not the answer.
    void Caps(const PointSet& iSet, int iThreads, const DistanceRun& iDefault)
    {
        Emit("ours", "distance@cap", iSet, iThreads, iDefault.buildSeconds, iDefault.querySeconds,
             "cap 262144: voxels " + std::to_string(iDefault.nbVoxels) + ", run memory ~" +
                 Megabytes(iDefault.peakGrowthBytes),
             -1);
        for (unsigned int cap : m_Options.caps) {
            const DistanceRun run = BestOf(m_Options.repeat, [&] { return RunOurDistance(*m_Mesh, iSet.points, false, cap); });
            Emit("ours", "distance@cap", iSet, iThreads, run.buildSeconds, run.querySeconds,
                 "cap " + std::to_string(cap) + ": voxels " + std::to_string(run.nbVoxels) + ", run memory ~" +
                     Megabytes(run.peakGrowthBytes),
                 LargestDifference(iDefault.distances, run.distances) / m_Case.diagonal);
        }
    }

    // Common start of the result files, the same stem WriteCase uses for the inputs, so a case's
    // inputs and results lie side by side.
    std::string Stem() const { return (m_Options.out / m_Case.name).string(); }

    void Emit(const std::string& iPeer, const std::string& iOperation, const PointSet& iSet, int iThreads,
              double iBuild, double iQuery, const std::string& iNote, double iCheck)
    {
        EmitCount(iPeer, iOperation, iSet.name, static_cast<long long>(iSet.points.size()), iThreads, iBuild, iQuery,
                  iNote, iCheck);
    }

    void EmitCount(const std::string& iPeer, const std::string& iOperation, const std::string& iSet, long long iCount,
                   int iThreads, double iBuild, double iQuery, const std::string& iNote, double iCheck)
    {
        // Each row of results.csv passes through here, which keeps the mesh name and triangle
        // count consistent. Both the file and the console are flushed, so finished measures can be
        // followed during a long run.
        Row row;
        row.peer = iPeer;
        row.operation = iOperation;
        row.mesh = m_Case.name;
        row.triangles = static_cast<long long>(m_Case.mesh.triangles.size());
        row.set = iSet;
        row.count = iCount;
        row.threads = iThreads;
        row.buildSeconds = iBuild;
        row.querySeconds = iQuery;
        row.note = iNote;
        row.check = iCheck;
        m_Rows.Write(row);
        std::printf("  %-5s %-16s %-6s %2d threads: build %.3f s, query %.3f s\n", iPeer.c_str(), iOperation.c_str(),
                    iSet.c_str(), iThreads, iBuild, iQuery);
        std::fflush(stdout);
    }

    const Options& m_Options;
    const BenchCase& m_Case;
    RowWriter& m_Rows;
    MeshPtr m_Mesh;
};

// What the peer scripts need to know of a case, one JSON object per line.
void DescribeCase(std::ofstream& ioOut, const BenchCase& iCase, const std::vector<std::string>& iSetNames,
                  std::pair<long long, long long> iSamples)
{
    std::string setList;
    // Quotes the names and puts a comma before all but the first: near and box become "near",
    // "box". No names give an empty JSON list.
    for (const std::string& name : iSetNames) setList += (setList.empty() ? "\"" : ", \"") + name + "\"";
    ORBMathBox box;
    for (const ORBMathPoint& p : iCase.mesh.vertices) box.AddInside(p);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    char line[512];
    // Seventeen significant digits are enough to read the same double back, so the scripts scale
    // by exactly our diagonal. The z limits bound the mesh along the direction of the rays.
    std::snprintf(line, sizeof line,
                  "{\"name\": \"%s\", \"triangles\": %zu, \"diagonal\": %.17g, \"zmin\": %.17g, \"zmax\": %.17g, "
                  "\"sets\": [%s], \"rays\": %zu, \"samples\": [%lld, %lld]}\n",
                  iCase.name.c_str(), iCase.mesh.triangles.size(), iCase.diagonal, lo.z, hi.z, setList.c_str(),
                  iCase.rays.size(), iSamples.first, iSamples.second);
    ioOut << line;
}

void WriteMeshes(const Options& iOptions)
{
    std::filesystem::create_directories(iOptions.writeMeshes);
    for (const std::string& shape : iOptions.shapes)
        for (long long size : iOptions.sizes) {
            // Asks for no points and no rays, since just the two meshes are written. The file name
            // carries the triangle count reached, not the size requested.
            const BenchCase c = GeneratedCase(shape, size, 0, 0);
            const std::filesystem::path stem = iOptions.writeMeshes / c.name;
            WritePly(stem.string() + ".ply", c.mesh);
            WritePly(stem.string() + ".other.ply", c.other);
            std::printf("%s.ply: %zu triangles (and %s.other.ply: %zu)\n", stem.c_str(), c.mesh.triangles.size(),
                        c.name.c_str(), c.other.triangles.size());
        }
}

// The input files are written before the measures start. The comparison runs last, while the
// arguments of DescribeCase are evaluated, because the JSON line needs its sample counts; the
// flush then puts that line on disk before the next case begins.
void RunCase(const Options& iOptions, const BenchCase& iCase, RowWriter& ioRows, std::ofstream& ioCases)
{
    std::printf("%s: %zu triangles\n", iCase.name.c_str(), iCase.mesh.triangles.size());
    WriteCase(iOptions.out, iCase);
    CaseBench bench(iOptions, iCase, ioRows);
    bench.Distances();
    bench.Rays();
    // The peers measure what we measured: no point set when there are no points.
    DescribeCase(ioCases, iCase, iOptions.points > 0 ? iOptions.sets : std::vector<std::string>{}, bench.Comparison());
    ioCases.flush();
}

}  // namespace

int main(int argc, char** argv)
{
    // Returns 0 on success, 1 with the usage text for a bad argument and 2 for other failures. The
    // invalid_argument handler must stay first, as the std::exception one would catch that type as
    // well.
    try {
        const Options options = Parse(argc, argv);
        if (!options.writeMeshes.empty()) {
            WriteMeshes(options);
            return 0;
        }
        std::filesystem::create_directories(options.out);
        // RowWriter appends to an existing file, so without this the rows of an earlier run would
        // stay in the table. The stream for cases.jsonl truncates its file by itself.
        std::filesystem::remove(options.out / "results.csv");
        RowWriter rows(options.out / "results.csv");
        std::ofstream cases(options.out / "cases.jsonl");
        {
            // The inner block closes the file, so the list of thread counts is complete on disk
            // before the first case runs.
            std::ofstream threads(options.out / "threads.txt");
            for (int t : options.threads) threads << t << '\n';
        }
        // The temporary case lives until RunCase returns, which covers the references CaseBench
        // keeps. One case is in memory at a time.
        for (const std::string& shape : options.shapes)
            for (long long size : options.sizes)
                RunCase(options, GeneratedCase(shape, size, options.points, options.rays), rows, cases);
        for (const std::filesystem::path& file : options.meshes)
            RunCase(options, FileCase(file, options.points, options.rays), rows, cases);
        return 0;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "polycompar_peer_bench: %s\n", e.what());
        return 2;
    }
}
