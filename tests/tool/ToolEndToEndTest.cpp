// The built polycompar binary, run as a user runs it, on files the tests
// write in every format.
#include "MeshFileWriters.h"
#include "ToolRunner.h"
#include "ToolTables.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <thread>

using namespace polycompar_test;

namespace {

using PolyComparMeshGen::MeshData;

const ORBMathPoint kOrigin(0.0, 0.0, 0.0);
// Twice as many segments as rings makes the angular step the same both ways: pi / 24 = 2 pi / 48,
// about 0.131 rad. The expected counts and ChordalError are derived from these two, so they can be
// changed together here.
constexpr int kRings = 24;
constexpr int kSegments = 48;
constexpr double kPi = 3.14159265358979323846;
// Float storage of the coordinates (STL, binary PLY, and Assimp's reading).
constexpr double kStorage = 1e-6;

// How far inside its sphere a UV sphere's face may lie: the cosine of half
// the angular diagonal of its largest quad.
double ChordalError(double iRadius)
{
    // With 24 rings and 48 segments the half diagonal is about 0.0926 rad, and 1 - cos of it about
    // 0.00428. A sphere of radius 1 may thus dip 0.00428 inside its nominal surface, one of radius
    // 1.1 about 0.00471.
    const double halfDiagonal = 0.5 * std::hypot(kPi / kRings, 2.0 * kPi / kSegments);
    return iRadius * (1.0 - std::cos(halfDiagonal));
}

// Common ground of the end-to-end tests: a scratch folder that holds the inputs, is handed to each
// run of the tool, and is then read back for the outputs. Tests pass bare file names to the tool
// and go through File or Json to look at the same files themselves.
class ToolTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the folder is named after the
    // running test and what one test writes does not show up in another's listing.
    ToolTest() : m_Folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    // Returns the bare name, not the full path, because the callers use it twice: as an argument
    // of the tool and as the text they expect back in its summary lines.
    std::string WriteMesh(const std::string& iStem, const MeshData& iMesh, MeshFormat iFormat) const
    {
        const std::string name = iStem + ExtensionOf(iFormat);
        m_Folder.Write(name, MeshFileBytes(iMesh, iFormat));
        return name;
    }
    ToolRun Run(const std::vector<std::string>& iArguments) const { return RunPolycompar(iArguments, m_Folder.Path()); }
    std::filesystem::path File(const std::string& iName) const { return m_Folder / iName; }
    // The parser throws on text that is not JSON, which GoogleTest reports as a failure of the
    // test, so callers need no check of their own.
    nlohmann::json Json(const std::string& iName) const { return nlohmann::json::parse(ReadBytes(File(iName))); }

    ScratchFolder m_Folder;
};

// --- A sphere inside a larger sphere: every distance is the radius
// difference, within the two chordal errors.

class SphereInSphereTest : public ToolTest, public ::testing::WithParamInterface<std::pair<MeshFormat, MeshFormat>> {};

// One run is checked from four sides: the console summary, the JSON report, the CSV map of A's
// samples and the PLY map of B's samples. The report is tied to the geometry first; the row counts
// and the Hausdorff line are then compared with the report.
TEST_P(SphereInSphereTest, SummaryMapsAndReportGiveTheRadiusDifference)
{
    const auto [formatA, formatB] = GetParam();
    const std::string a = WriteMesh("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, kRings, kSegments), formatA);
    const std::string b = WriteMesh("b", PolyComparMeshGen::UVSphere(1.1, kOrigin, kRings, kSegments), formatB);
    const ToolRun run = Run({"compare", a, b, "--signed", "--samples", "1e5", "--a2b", "a2b.csv", "--b2a", "b2a.ply",
                             "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // The two caps have 48 triangles each and the 22 bands between them 96 each: 96 + 2112 = 2208.
    // The vertices are 23 circles of 48 plus the two poles: 1106. The same vertex count is
    // expected from STL, which repeats the corners in each triangle, so equal corners have to be
    // merged on reading.
    const int triangles = 2 * kSegments * (kRings - 1);
    const int vertices = kSegments * (kRings - 1) + 2;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], "A  " + a + ": " + std::to_string(vertices) + " vertices, " + std::to_string(triangles) +
                            " triangles");
    EXPECT_EQ(lines[1], "B  " + b + ": " + std::to_string(vertices) + " vertices, " + std::to_string(triangles) +
                            " triangles");

    // Inside B (A's samples, negative) and outside A (B's samples).
    const double low = 0.1 - ChordalError(1.1) - kStorage;
    // A's surface reaches from radius 0.99572 to 1 and B's from about 1.09529 to 1.1. The smallest
    // gap is therefore about 0.0953 and the largest about 0.1043, each widened by kStorage for
    // coordinates rounded to float.
    const double high = 0.1 + ChordalError(1.0) + kStorage;
    const nlohmann::json report = Json("r.json");
    EXPECT_EQ(report["meshes"]["a"]["triangles"], triangles);
    EXPECT_EQ(report["meshes"]["b"]["vertices"], vertices);
    // Each mesh's step from its own size: B, the larger, has the larger.
    EXPECT_GT(report["steps"]["b"].get<double>(), report["steps"]["a"].get<double>());
    // A's samples have negative distances, so the bounds swap ends: the minimum is the farthest
    // sample and is held against -high, the maximum is the nearest and is held against -low.
    EXPECT_GE(report["a_to_b"]["min"].get<double>(), -high);
    EXPECT_LE(report["a_to_b"]["max"].get<double>(), -low);
    EXPECT_GE(report["b_to_a"]["min"].get<double>(), low);
    EXPECT_LE(report["b_to_a"]["max"].get<double>(), high);
    const double hausdorff = report["hausdorff"].get<double>();
    // The Hausdorff distance is the larger of the two one-sided maxima. On A's side the largest
    // magnitude is the negated minimum. The comparison is exact because both sides come from the
    // same report, with no rounding in between.
    EXPECT_EQ(hausdorff, std::max(-report["a_to_b"]["min"].get<double>(), report["b_to_a"]["max"].get<double>()));
    // The statistics, the Hausdorff line, each direction's histogram, then
    // the files written.
    EXPECT_EQ(lines[6].rfind("Hausdorff distance ", 0), 0u);
    // The label, with its trailing blank, is 19 characters long, so the number starts there. The
    // console shows a rounded value, hence a relative margin instead of equality.
    EXPECT_NEAR(std::stod(lines[6].substr(19)), hausdorff, 1e-5 * hausdorff);
    EXPECT_EQ(lines[7], "A -> B histogram");
    // Seven lines up to the Hausdorff line, then for each direction a heading and 8 bars, then the
    // list of written files: 7 + 18 + 1 = 26. A new summary line or another default bin count has
    // to be reflected here.
    EXPECT_EQ(lines.size(), 7u + 2u * (1u + 8u) + 1u);
    EXPECT_EQ(lines.back(), "wrote a2b.csv, b2a.ply, r.json");
    std::size_t histogramTotal = 0;
    for (const auto& count : report["a_to_b"]["histogram"]["counts"])
        histogramTotal += count.get<std::size_t>();
    // The bins must add up to the sample count, so a sample on the outer edge of the range, such
    // as the minimum or maximum itself, may not fall out of the histogram.
    EXPECT_EQ(histogramTotal, report["a_to_b"]["samples"].get<std::size_t>());

    const ReadTable aToB = ReadCsvTable(File("a2b.csv"));
    EXPECT_EQ(aToB.names, (std::vector<std::string>{"x", "y", "z", "distance", "triangle"}));
    ASSERT_EQ(aToB.rows, report["a_to_b"]["samples"].get<std::size_t>());
    // About the count asked for, on both sides.
    for (const char* side : {"a_to_b", "b_to_a"}) {
        // The request is a target, not an exact count: for 100000 samples, between 90000 and
        // 150000 are accepted on either side.
        EXPECT_GT(report[side]["samples"].get<double>(), 0.9e5) << side;
        EXPECT_LT(report[side]["samples"].get<double>(), 1.5e5) << side;
    }
    // ASSERT rather than EXPECT in the row loops: the first bad row ends the test, where a
    // systematic error would otherwise print a message for around a hundred thousand rows.
    for (std::size_t i = 0; i < aToB.rows; ++i) {
        const double radius = std::sqrt(aToB["x"][i] * aToB["x"][i] + aToB["y"][i] * aToB["y"][i] + aToB["z"][i] * aToB["z"][i]);
        // The position is checked apart from the distance: a sample off A's surface could still
        // carry a plausible distance. Flat faces lie inside the sphere, so the radius may fall
        // short by the chordal error but exceed 1 by no more than the storage error.
        ASSERT_GE(radius, 1.0 - ChordalError(1.0) - kStorage) << "sample " << i << " is not on A";
        ASSERT_LE(radius, 1.0 + kStorage) << "sample " << i << " is not on A";
        ASSERT_GE(-aToB["distance"][i], low) << i;
        ASSERT_LE(-aToB["distance"][i], high) << i;
        ASSERT_LT(aToB["triangle"][i], triangles) << i;
    }

    const ReadTable bToA = ReadPlyTable(File("b2a.ply"));
    EXPECT_EQ(bToA.names, (std::vector<std::string>{"x", "y", "z", "scalar_distance", "scalar_triangle", "quality",
                                                    "red", "green", "blue"}));
    EXPECT_EQ(bToA.plyTypes, (std::vector<std::string>{"double", "double", "double", "double", "uint", "float",
                                                       "uchar", "uchar", "uchar"}));
    ASSERT_EQ(bToA.rows, report["b_to_a"]["samples"].get<std::size_t>());
    for (std::size_t i = 0; i < bToA.rows; ++i) {
        ASSERT_GE(bToA["scalar_distance"][i], low) << i;
        ASSERT_LE(bToA["scalar_distance"][i], high) << i;
        // The quality column repeats the distance in single precision, so the double has to be
        // narrowed before comparing; against the unrounded value an exact match would fail for
        // most distances.
        ASSERT_EQ(bToA["quality"][i], static_cast<float>(bToA["scalar_distance"][i])) << i;
        // Both maps share a range centred on 0: B's positive side is red.
        ASSERT_GT(bToA["red"][i], bToA["blue"][i]) << i;
    }
}

// The six pairs form a ring in which each format is A once and B once, so both sides of the tool
// see each of them in 6 runs instead of the 36 of a full table. The lambda joins the two format
// names into the test name. A new format belongs between two neighbours of the ring.
INSTANTIATE_TEST_SUITE_P(
    EveryFormatAsAAndAsB, SphereInSphereTest,
    ::testing::Values(std::make_pair(MeshFormat::StlAscii, MeshFormat::StlBinary),
                      std::make_pair(MeshFormat::StlBinary, MeshFormat::Obj),
                      std::make_pair(MeshFormat::Obj, MeshFormat::PlyAscii),
                      std::make_pair(MeshFormat::PlyAscii, MeshFormat::PlyBinary),
                      std::make_pair(MeshFormat::PlyBinary, MeshFormat::Off),
                      std::make_pair(MeshFormat::Off, MeshFormat::StlAscii)),
    [](const auto& info) { return NameOf(info.param.first) + "To" + NameOf(info.param.second); });

// --- The committed files: one octahedron per format, all the same mesh.

TEST_F(ToolTest, CommittedFilesOfEveryFormatHoldTheSameMesh)
{
    // The data folder comes in as a macro set by the build. The files are passed with that folder
    // in front, since they do not live in the scratch folder where the other tests' bare names are
    // found.
    const std::filesystem::path data = POLYCOMPAR_TOOL_DATA;
    for (const char* name : {"octahedron-ascii.stl", "octahedron-binary.stl", "octahedron-ascii.ply",
                             "octahedron-binary.ply", "octahedron.off"}) {
        const std::string file = (data / name).string();
        const ToolRun run =
            Run({"compare", file, (data / "octahedron.obj").string(), "--samples", "5000", "--report", "r.json"});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        // Eight triangles have 24 corners, and the summary must still say 6 vertices for STL as
        // for the indexed formats.
        EXPECT_EQ(Lines(run.out).at(0), "A  " + file + ": 6 vertices, 8 triangles") << name;
        const nlohmann::json report = Json("r.json");
        EXPECT_LT(report["hausdorff"].get<double>(), 1e-12) << name;
        // Guards the line above: a tiny Hausdorff distance would prove little if hardly any
        // samples had been measured.
        EXPECT_GT(report["a_to_b"]["samples"].get<int>(), 1000) << name;
    }
}

// --- The point commands, on a unit cube with known answers.

MeshData UnitCube()
{
    return PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1), 2);
}

TEST_F(ToolTest, DistanceWritesSignedDistancesAndClosestOffsets)
{
    const std::string cube = WriteMesh("cube", UnitCube(), MeshFormat::Off);
    // Three points chosen by region: 1 above the middle of the top face, inside the cube 0.25
    // below that face, and off the corner (1, 1, 1).
    m_Folder.Write("p.xyz", "0.5 0.5 2\n0.5 0.5 0.75\n2 2 2\n");
    ToolRun run = Run({"distance", cube, "p.xyz", "--signed", "--closest", "--out", "d.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out).at(0), "p.xyz against " + cube + ": 3 points, signed");
    const ReadTable d = ReadCsvTable(File("d.csv"));
    EXPECT_EQ(d.names, (std::vector<std::string>{"x", "y", "z", "distance", "triangle", "ox", "oy", "oz"}));
    ASSERT_EQ(d.rows, 3u);
    const double distances[] = {1.0, -0.25, std::sqrt(3.0)};
    // Offsets run from the point to its closest surface point. From (0.5, 0.5, 2) that is (0.5,
    // 0.5, 1), so (0, 0, -1). The inner point has to go up by 0.25, and its distance is negative
    // because it is inside. The last one goes to the corner, (-1, -1, -1), of length sqrt(3).
    const double offsets[][3] = {{0, 0, -1}, {0, 0, 0.25}, {-1, -1, -1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(d["distance"][i], distances[i], 1e-12) << i;
        EXPECT_NEAR(d["ox"][i], offsets[i][0], 1e-12) << i;
        EXPECT_NEAR(d["oy"][i], offsets[i][1], 1e-12) << i;
        EXPECT_NEAR(d["oz"][i], offsets[i][2], 1e-12) << i;
    }

    run = Run({"distance", cube, "p.xyz", "--squared", "--out", "d.ply", "--verbose"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The library's own console lines, shown on request only.
    EXPECT_NE(run.err.find("Time spent in Main Loop"), std::string::npos) << run.err;
    const ReadTable squared = ReadPlyTable(File("d.ply"));
    EXPECT_EQ(squared.names, (std::vector<std::string>{"x", "y", "z", "scalar_distance", "scalar_triangle", "quality",
                                                       "red", "green", "blue"}));
    EXPECT_NEAR(squared["scalar_distance"][0], 1.0, 1e-12);
    // Squaring drops the sign: the inner point's -0.25 becomes 0.0625, which makes it the smallest
    // value and the corner point's 3 the largest. Rows 1 and 2 therefore get the end colours
    // checked below.
    EXPECT_NEAR(squared["scalar_distance"][1], 0.0625, 1e-12);
    EXPECT_NEAR(squared["scalar_distance"][2], 3.0, 1e-12);
    // Sequential scale over [0.0625, 3]: the ends of the map.
    EXPECT_EQ(squared["red"][1], 68);
    EXPECT_EQ(squared["red"][2], 253);
}

TEST_F(ToolTest, SampleWritesPointsOnTheSurface)
{
    const std::string sphere = WriteMesh("sphere", PolyComparMeshGen::UVSphere(2.0, kOrigin, kRings, kSegments), MeshFormat::PlyBinary);
    // Both passes write the same s.ply, so the second has to replace the first; the column types
    // checked below tell the two apart.
    for (const bool single : {false, true}) {
        std::vector<std::string> arguments = {"sample", sphere, "--step", "0.05", "--out", "s.ply"};
        if (single)
            arguments.push_back("--float");
        const ToolRun run = Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ReadTable samples = ReadPlyTable(File("s.ply"));
        EXPECT_EQ(samples.plyTypes, std::vector<std::string>(3, single ? "float" : "double"));
        EXPECT_EQ(Lines(run.out).at(0), sphere + ": " + std::to_string(samples.rows) + " samples, step 0.05");
        ASSERT_GT(samples.rows, 1000u);
        for (std::size_t i = 0; i < samples.rows; ++i) {
            const double radius = std::sqrt(samples["x"][i] * samples["x"][i] + samples["y"][i] * samples["y"][i] +
                                            samples["z"][i] * samples["z"][i]);
            // The same range as in the sphere test, written as a centre and a half width: radii
            // from 2 - 0.00856 to 2 become 1.99572 plus or minus 0.00428, with kStorage on top for
            // the float pass.
            ASSERT_NEAR(radius, 2.0 - ChordalError(2.0) / 2, ChordalError(2.0) / 2 + kStorage) << i;
        }
    }
}

TEST_F(ToolTest, ProjectMovesPointsAlongTheAxisOrReportsAMiss)
{
    const std::string cube = WriteMesh("cube", UnitCube(), MeshFormat::Obj);
    // One point above the cube, one below it, and one whose x and y lie outside the cube's
    // footprint, so that its line along z meets nothing.
    m_Folder.Write("p.csv", "x,y,z\n0.25,0.25,5\n0.25,0.75,-3\n5,5,5\n");
    const ToolRun run = Run({"project", cube, "p.csv", "--axis", "z", "--overlap", "--out", "p-out.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), "p.csv along z onto " + cube + ": 3 points, 2 projected, 1 missed");
    const ReadTable p = ReadCsvTable(File("p-out.csv"));
    EXPECT_EQ(p.names, (std::vector<std::string>{"x", "y", "z", "hit", "px", "py", "pz", "displacement"}));
    ASSERT_EQ(p.rows, 3u);
    // The nearer of the two faces along z.
    EXPECT_EQ(p["hit"], (std::vector<double>{1, 1, 0}));
    // Exact comparisons are fine here: the cube's faces are at 0 and 1 and the inputs are
    // fractions that binary numbers hold without rounding. The displacement is new minus old along
    // the axis: 1 - 5 = -4 for the first point, 0 - (-3) = 3 for the second.
    EXPECT_EQ(p["pz"][0], 1.0);
    EXPECT_EQ(p["px"][0], 0.25);
    EXPECT_EQ(p["displacement"][0], -4.0);
    EXPECT_EQ(p["pz"][1], 0.0);
    EXPECT_EQ(p["displacement"][1], 3.0);
    // A miss keeps its row, so output rows still line up with input points; its projected
    // coordinates read back as NaN, and the hit column says why.
    EXPECT_TRUE(std::isnan(p["pz"][2]));
}

TEST_F(ToolTest, RaysListEveryCrossingOfEachLine)
{
    const std::string cube = WriteMesh("cube", UnitCube(), MeshFormat::StlBinary);
    // The first line is a comment and does not count as a line to trace. The pair (5, 5) passes
    // beside the cube: it is counted in the summary's 2 lines but adds no row to the table.
    m_Folder.Write("uv.txt", "# u v\n0.25 0.75\n5 5\n");
    const ToolRun run = Run({"rays", cube, "uv.txt", "--axis", "x", "--overlap", "--out", "r.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out).at(0), "uv.txt along x through " + cube + ": 2 lines, 1 crossing the mesh, 2 crossings");
    const ReadTable r = ReadCsvTable(File("r.csv"));
    EXPECT_EQ(r.names, (std::vector<std::string>{"line", "u", "v", "x", "y", "z", "depth", "triangle"}));
    ASSERT_EQ(r.rows, 2u);
    // Along x, (u, v) is (y, z); crossings sorted by depth.
    EXPECT_EQ(r["depth"], (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(r["x"], (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(r["y"], (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(r["z"], (std::vector<double>{0.75, 0.75}));
    // The line column holds the zero-based number of the input pair, so both crossings of the
    // first pair carry 0.
    EXPECT_EQ(r["line"], (std::vector<double>{0, 0}));
}

TEST_F(ToolTest, FastComparisonCountsWhereItsSubdivisionStopped)
{
    // Far apart: every occupied root voxel holds one mesh only.
    const std::string a = WriteMesh("a", PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1), 2),
                                    MeshFormat::Off);
    const std::string b = WriteMesh("b", PolyComparMeshGen::Box(ORBMathPoint(9, 9, 9), ORBMathPoint(10, 10, 10), 2),
                                    MeshFormat::Off);
    const ToolRun run = Run({"compare", a, b, "--fast", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json fast = Json("r.json")["fast"];
    // Level 0 is the root grid, and where a voxel holds one mesh only there is nothing to
    // subdivide for. The summary counts levels instead of naming the deepest, which is why the
    // line below says 1.
    EXPECT_EQ(fast["deepest_level"], 0);
    EXPECT_GT(fast["voxels_only_a"].get<int>(), 0);
    EXPECT_GT(fast["voxels_only_b"].get<int>(), 0);
    EXPECT_EQ(fast["voxels_one_triangle_each"], 0);
    const double step = Json("r.json")["steps"]["a"].get<double>();
    char stop[32];
    // The console prints the step with six significant digits, so the expected text is built from
    // the report's full value with the same format.
    std::snprintf(stop, sizeof(stop), "%.6g", step);
    EXPECT_EQ(Lines(run.out).at(3), "fast comparison, down to boxes of " + std::string(stop) +
                                        " (1 levels); where the surfaces are apart, boxes that hold only A: " +
                                        fast["voxels_only_a"].dump() + ", only B: " + fast["voxels_only_b"].dump() +
                                        "; boxes left with one triangle of each: 0");
}

// --- Output bytes do not depend on the number of threads.

TEST_F(ToolTest, OneThreadWritesTheSameBytesAsAllCores)
{
    // The product x * y is positive in two quadrants and negative in the other two, so the bumped
    // sphere lies partly outside and partly inside the plain one and the signed maps hold both
    // signs.
    const auto bump = [](const ORBMathPoint& d) { return 0.05 * d.x * d.y; };
    const std::string a = WriteMesh("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 40, 80), MeshFormat::StlBinary);
    const std::string b = WriteMesh("b", PolyComparMeshGen::BumpedSphere(1.0, kOrigin, 40, 80, bump), MeshFormat::Obj);
    m_Folder.Write("p.xyz", "0.1 0.2 0.3\n1 1 1\n-0.5 0.7 0.1\n0 0 1.2\n");
    // The "0" is just a label for the output files of the run without --threads. It is not passed
    // on, as the tool refuses --threads 0 as a usage error.
    for (const std::string threads : {"1", "0"}) {
        std::vector<std::string> compare = {"compare", a, b, "--signed", "--samples", "50000", "--a2b", "a2b-" + threads + ".ply",
                                            "--b2a", "b2a-" + threads + ".csv", "--report", "r-" + threads + ".json"};
        std::vector<std::string> distance = {"distance", b, "p.xyz", "--signed", "--closest", "--out",
                                             "d-" + threads + ".csv"};
        if (threads == "1") {
            compare.insert(compare.end(), {"--threads", "1"});
            distance.insert(distance.end(), {"--threads", "1"});
        }
        ASSERT_EQ(Run(compare).exitCode, 0);
        ASSERT_EQ(Run(distance).exitCode, 0);
    }
    for (const auto& [one, all] : std::vector<std::pair<std::string, std::string>>{
             {"a2b-1.ply", "a2b-0.ply"}, {"b2a-1.csv", "b2a-0.csv"}, {"d-1.csv", "d-0.csv"}})
        EXPECT_EQ(ReadBytes(File(one)), ReadBytes(File(all))) << one;
    // Wall-clock timings differ from run to run and are removed; the rest of the report must match
    // to the last digit. Sums taken in an order that depends on the threads would show up here.
    // The two runs also use different output names, so the report cannot list those and still
    // pass.
    nlohmann::json one = Json("r-1.json"), all = Json("r-0.json");
    one.erase("timings_s");
    all.erase("timings_s");
    EXPECT_EQ(one, all);
}

// --- Bad input: exit 2, one line naming the file and the fault, no output.

struct BadInput {
    // Becomes the test's name, so it must be unique and made of letters and digits. "Directory"
    // and "Missing" also steer the set-up in the test body; renaming those two rows would change
    // what is put on disk.
    const char* name;
    // Name inside the scratch folder. Its extension matters: the tool picks the reader by it.
    const char* file;
    std::string content;  // nothing is written for "missing"
    std::string problem;  // the message after "FILE: "; a prefix when it ends in "("
    // Takes the file as the points of distance, with a good mesh beside it. It wins over asB when
    // both are set.
    bool asPoints = false;
    bool asB = false;  // B of compare (else A)
};

// GoogleTest finds this through the argument's namespace when it prints a parameter. Without it, a
// struct like this would be shown as a dump of its bytes.
void PrintTo(const BadInput& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

class BadInputTest : public ToolTest, public ::testing::WithParamInterface<BadInput> {};

// Puts the faulty file on disk, runs the command that reads it next to a good cube, and checks the
// exit code, the silence on standard output, the single error line and the folder. Outputs are
// requested in each of the three command lines, so that their absence afterwards means something.
TEST_P(BadInputTest, ExitsWithTwoAndNamesTheFileAndTheFault)
{
    const BadInput& c = GetParam();
    const std::string good = WriteMesh("good", UnitCube(), MeshFormat::Off);
    if (std::string(c.name) == "Directory")
        std::filesystem::create_directories(File(c.file));
    else if (std::string(c.name) != "Missing")
        m_Folder.Write(c.file, c.content);
    const ToolRun run = c.asPoints ? Run({"distance", good, c.file, "--out", "out.ply"})
                        : c.asB    ? Run({"compare", good, c.file, "--a2b", "out.ply", "--report", "r.json"})
                                   : Run({"compare", c.file, good, "--a2b", "out.ply", "--report", "r.json"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    const std::string expected = "polycompar: " + std::string(c.file) + ": " + c.problem;
    // A problem ending in "(" is compared as a prefix, since the details that follow are left
    // open; otherwise the whole line must match. The text is indexed from its end, so no row may
    // leave it empty.
    if (c.problem.back() == '(')
        EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
    else
        EXPECT_EQ(lines[0], expected);
    // Three traces are looked for: the map, the report, and temporary files that a write in
    // progress could have left.
    std::string listing = m_Folder.Listing();
    EXPECT_EQ(listing.find("out.ply"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("r.json"), std::string::npos) << listing;
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
}

// Announces four vertices but lists three: each case appends the fourth vertex line and the face,
// and puts its fault into one of them.
const std::string kOffHeader = "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n";

// A binary STL whose count promises `announced` triangles but holds one.
std::string TruncatedBinaryStl(std::uint32_t announced)
{
    // The 80 header bytes are blanks, so the file does not begin with the word "solid" that opens
    // an ASCII STL.
    std::string bytes(80, ' ');
    // The count is stored low byte first: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>((announced >> (8 * k)) & 0xff));
    // A normal and three corners, 48 bytes, followed by a 2-byte attribute field. The result is 80
    // + 4 + 50 = 134 bytes, while 1000 triangles would need 50084.
    const float triangle[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    bytes.append(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    bytes.append(2, '\0');
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTest,
    ::testing::Values(
        BadInput{"Missing", "missing.stl", "", "no such file"},
        BadInput{"Directory", "folder.obj", "", "is a directory, not a file"},
        BadInput{"UnknownFormat", "notes.doc", "just some words\n",
                 "unknown mesh format: meshes are read from .stl, .obj, .ply, .off and the other formats Assimp "
                 "reads (.3ds, .3mf, .dae, .fbx, .gltf, .glb, ...)"},
        BadInput{"UnknownPointsFormat", "notes.doc", "1 2 3\n",
                 "unknown points format: points are read from .xyz, .txt, .asc, .pts or .csv (x y z per line, an "
                 "optional header line of column names), .ply (its vertices) or a mesh file (its vertices)",
                 true},
        BadInput{"Unreadable", "broken.off", "OFF\nnonsense\n", "cannot be read as a mesh ("},
        BadInput{"NoTrianglesAsB", "cloud.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n",
                 "no triangles: B must be a mesh (a point cloud can be A, measured against B)", false, true},
        BadInput{"NoTrianglesNorPoints", "empty.stl", "solid x\nendsolid x\n", "no triangles and no points"},
        BadInput{"NonFiniteOff", "nan.off", kOffHeader + "0 0 nan\n3 0 1 2\n",
                 "a vertex has a non-finite coordinate (0, 0, nan)"},
        BadInput{"NonFiniteObj", "inf.obj", "v 0 0 0\nv 1 0 1e999\nv 0 1 0\nf 1 2 3\n",
                 "a vertex has a non-finite coordinate (1, 0, inf)"},
        BadInput{"MissingVertexOff", "face.off", kOffHeader + "0 0 1\n3 0 1 7\n", "a face names a missing vertex ("},
        BadInput{"MissingVertexObj", "face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n",
                 "a face names a missing vertex ("},
        BadInput{"MissingVertexPly", "face.ply",
                 "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                 "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 5\n",
                 "a face names a missing vertex (face 0 names vertex 5, the mesh has 3)"},
        // Counts that the data cannot back must not size any array.
        BadInput{"AnnouncedCountsOff", "huge.off", "OFF\n2000000000 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                 "truncated data (the header announces 2000000000 vertices and 1 faces, more than the file holds)"},
        BadInput{"AnnouncedCountsPly", "huge.ply",
                 "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
                 "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                 "end_header\n",
                 "truncated data (the header announces more than the file holds)"},
        BadInput{"EmptyStl", "empty.stl", "", "cannot be read as a mesh ("},
        BadInput{"EmptyPly", "empty.ply", "", "cannot be read as a mesh (the file is empty)"},
        BadInput{"TruncatedBinaryStl", "cut.stl", TruncatedBinaryStl(1000), "cannot be read as a mesh ("},
        BadInput{"TerabyteBinaryStl", "tera.stl", TruncatedBinaryStl(4000000000u), "cannot be read as a mesh ("},
        BadInput{"NegativeVertexOff", "neg.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
                 "a face names a missing vertex (face 0 names vertex -1, the mesh has 3)"},
        BadInput{"MalformedPointsLine", "p.xyz", "0 0 0\n# fine\n1 2\n", "line 3: expected 3 numbers (x y z), found 2",
                 true},
        BadInput{"MalformedCsvLine", "p.csv", "x,y,z\n1,2,3\n1,2,three\n", "line 3: 'three' is not a number (such as -2.5 or 1e-3)", true},
        BadInput{"NonFinitePoint", "p.txt", "1 2 nan\n", "line 1: non-finite coordinate 'nan'", true},
        BadInput{"NoPoints", "p.xyz", "# nothing here\n",
                 "no points (expected one point a line: x y z, separated by blanks, ',' or ';')", true},
        BadInput{"TruncatedPly", "p.ply",
                 "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                 "property double z\nend_header\n0123456789",
                 "truncated data (the header announces more than the file holds)", true}),
    [](const auto& info) { return std::string(info.param.name); });

// An output that cannot be created is refused before any work, with nothing
// left behind.
TEST_F(ToolTest, AnUnwritableOutputIsRefusedUpFront)
{
    const std::string mesh = WriteMesh("cube", UnitCube(), MeshFormat::Off);
    // A regular file stands where the output path needs a folder, so creating plain-file/out.ply
    // fails whatever the user's rights, even for root.
    m_Folder.Write("plain-file", "not a folder\n");
    const ToolRun run = Run({"compare", mesh, mesh, "--a2b", "plain-file/out.ply"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind("polycompar: plain-file/out.ply: cannot be written", 0), 0u) << run.err;
    EXPECT_EQ(m_Folder.Listing().find(".tmp"), std::string::npos);
}

TEST_F(ToolTest, AnUnreadableFileIsNamed)
{
    // Root passes file permission checks, so the file would open after all and the expected
    // message would not appear, for example in a container that runs as root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::filesystem::path file = m_Folder.Write("locked.stl", "solid x\nendsolid x\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    const ToolRun run = Run({"sample", "locked.stl"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "polycompar: locked.stl: cannot be opened (Permission denied)\n");
}

// --- Usage errors exit 1; a failing computation exits 3.

class UsageErrorTest : public ToolTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// Runs a faulty command line with a valid a.off in place, so that a missing input cannot be the
// reason for the failure. Exit code 1 tells usage errors from the 2 of bad input. The message just
// has to exist, because its wording differs from row to row.
TEST_P(UsageErrorTest, ExitsWithOneBeforeReadingAnything)
{
    WriteMesh("a", UnitCube(), MeshFormat::Off);
    const ToolRun run = Run(GetParam());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err, "");
    // The listing ends each name with a blank. Comparing it whole shows that no output file,
    // temporary or finished, was created next to the input.
    EXPECT_EQ(m_Folder.Listing(), "a.off ");
}

// The rows cover a missing or unknown command, missing operands, values out of range, options that
// exclude each other, and output extensions that the option does not take. No name function is
// given, so the cases are numbered in table order, and inserting a row in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrorTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"frobnicate"},
                      std::vector<std::string>{"compare", "a.off"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--bogus"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--step", "0"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--step", "nan"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--step", "1", "--step-a", "1"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--fast", "--a2b", "m.ply"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--fast", "--tolerance", "1"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--tolerance", "-1"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--tolerance", "2", "1"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--tolerance", "inf"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--a2b-mesh", "m.csv"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--html", "r.txt"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--fast", "--html", "r.html"},
                      std::vector<std::string>{"distance", "a.off", "a.off", "--html", "r.json"},
                      std::vector<std::string>{"distance", "a.off", "a.off", "--squared", "--tolerance", "1"},
                      std::vector<std::string>{"distance", "a.off", "a.off", "--out-mesh", "m.obj"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--a2b", "m.txt"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--report", "r.csv"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--range", "1", "0", "--a2b", "m.ply"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--quiet", "--verbose"},
                      std::vector<std::string>{"compare", "a.off", "a.off", "--threads", "0"},
                      std::vector<std::string>{"project", "a.off", "a.off", "--axis", "w"},
                      std::vector<std::string>{"project", "a.off", "a.off"},
                      std::vector<std::string>{"rays", "a.off", "a.off", "--axis", "x", "--merge", "-1"},
                      std::vector<std::string>{"distance", "a.off", "a.off", "--out", "d.xyz"}));

TEST_F(ToolTest, AFailingComputationExitsWithThreeAndSaysWhy)
{
    // Coordinates beyond the sampler's quantisation range.
    m_Folder.Write("huge.off", "OFF\n3 1 0\n0 0 0\n1e9 0 0\n0 1e9 0\n3 0 1 2\n");
    // The mesh itself is valid and can be read, so the run gets past the input checks and fails in
    // the computation: exit 3 instead of 2. An output is requested to show that a failure at this
    // stage leaves none behind.
    const ToolRun run = Run({"sample", "huge.off", "--out", "s.csv"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(Lines(run.err).size(), 1u);
    EXPECT_EQ(run.err.rfind("polycompar: sampling huge.off failed: ", 0), 0u) << run.err;
    EXPECT_EQ(m_Folder.Listing(), "huge.off ");
}

// --- Ctrl-C: a clean message, exit 130, no output.

bool CatchesSigint(int iPid)
{
    // Linux lists the signals a process has handlers for as a hexadecimal mask in the SigCgt line,
    // with signal n at bit n - 1. SIGINT is 2, so a mask ending in 2 is shifted right by 1 and
    // gives 1. The 7 characters skipped are the "SigCgt:" label; stoull passes over the blank
    // after it.
    std::ifstream status("/proc/" + std::to_string(iPid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1u;
    // Reached when the status file cannot be opened or has no such line. The caller then just
    // polls again.
    return false;
}

TEST_F(ToolTest, SigintStopsTheRunWithoutOutput)
{
    const std::string a = WriteMesh("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 64, 128), MeshFormat::StlBinary);
    const std::string b = WriteMesh("b", PolyComparMeshGen::UVSphere(1.05, kOrigin, 64, 128), MeshFormat::StlBinary);
    // Seconds of work on one thread; the signal comes long before the end.
    const RunningTool running = StartPolycompar(
        {"compare", a, b, "--step", "0.004", "--threads", "1", "--a2b", "m.ply", "--report", "r.json"}, m_Folder.Path());
    // Not before the tool has taken over SIGINT (a slow start under load
    // would otherwise see the default action), then well into the work.
    for (int wait = 0; wait < 1000 && !CatchesSigint(running.pid); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 1000 polls of 10 ms, about 10 seconds, and goes on regardless.
    // This pause then lets the run get from installing its handler into the computation, so that
    // the signal interrupts work in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(running.pid, SIGINT);
    const ToolRun run = WaitForPolycompar(running);
    // The shell convention for a process ended by a signal: 128 plus the signal's number, here 2.
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_EQ(Lines(run.err).back(), "polycompar: interrupted: stopped before the end, no output written");
    // Neither m.ply nor r.json, nor a temporary version of them, may remain beside the two inputs.
    EXPECT_EQ(m_Folder.Listing(), "a.stl b.stl ");
}

// --- The demo, and the help of every command.

TEST_F(ToolTest, DemoWritesItsMeshesMapsAndReportAndMatchesCompareOnThem)
{
    // The output folder does not exist yet, so the command has to create it.
    const ToolRun demo = Run({"demo", "--out-dir", "demo"});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_EQ(m_Folder.Listing(), "demo ");
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(File("demo")))
        files.insert(entry.path().filename().string());
    // The whole set is compared, so an extra file fails the test as much as a missing one.
    // Collecting the names in a set removes the arbitrary order in which a directory is listed.
    EXPECT_EQ(files, (std::set<std::string>{"bumped-coloured.ply", "bumped-sphere.ply", "bumped-to-sphere.ply",
                                            "report.html", "report.json", "sphere-to-bumped.ply", "sphere.ply"}));
    const nlohmann::json report = Json("demo/report.json");
    EXPECT_TRUE(report["signed"].get<bool>());
    EXPECT_GT(report["hausdorff"].get<double>(), 0.01);
    EXPECT_LT(report["hausdorff"].get<double>(), 0.1);
    // Both signs must occur: the bumped surface crosses the sphere, with parts outside and parts
    // inside it.
    EXPECT_LT(report["a_to_b"]["min"].get<double>(), 0.0);
    EXPECT_GT(report["a_to_b"]["max"].get<double>(), 0.0);
    EXPECT_EQ(ReadPlyTable(File("demo/sphere-to-bumped.ply")).rows, report["a_to_b"]["samples"].get<std::size_t>());

    // Repeats the comparison from the mesh files the demo wrote. Exact agreement requires that the
    // files hold the coordinates as the demo measured them, and that the options here match the
    // demo's own, so a change to the demo's sample count has to be made here too.
    const ToolRun compare = Run({"compare", "demo/sphere.ply", "demo/bumped-sphere.ply", "--signed", "--samples", "1e5",
                                 "--report", "r.json"});
    ASSERT_EQ(compare.exitCode, 0) << compare.err;
    const nlohmann::json again = Json("r.json");
    // Limited to the computed results. Other entries, such as the timings, may differ between two
    // runs.
    for (const char* key : {"a_to_b", "b_to_a", "hausdorff", "steps"})
        EXPECT_EQ(again[key], report[key]) << key;
}

TEST_F(ToolTest, EveryCommandHasHelp)
{
    // The list is kept by hand: a new command is not covered until it is added here. Its help must
    // open its usage line with the command's name and mention the shared --threads option.
    for (const char* command : {"compare", "distance", "sample", "project", "rays", "demo"}) {
        const ToolRun run = Run({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_NE(run.out.find(std::string("Usage: polycompar ") + command), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("--threads"), std::string::npos) << command;
    }
}

TEST_F(ToolTest, QuietPrintsNothingButStillWrites)
{
    const std::string cube = WriteMesh("cube", UnitCube(), MeshFormat::PlyAscii);
    // A mesh compared with itself is a valid run, so the exit code must be 0 and the silence
    // cannot come from a failure. The row count below shows that the map was still written.
    const ToolRun run = Run({"compare", cube, cube, "--quiet", "--samples", "2000", "--b2a", "m.csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_GT(ReadCsvTable(File("m.csv")).rows, 0u);
}

}  // namespace
