// A scan against its model as users run it: a point cloud as A, the sample
// count and what a run will cost, every layer of a closed mesh along an
// axis, the points files scanners and other programs write, and a run
// stopped while it samples.
#include "MeshFileWriters.h"
#include "ToolRunner.h"
#include "ToolTables.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

using namespace polycompar_test;

namespace {

using PolyComparMeshGen::MeshData;

const ORBMathPoint kOrigin(0.0, 0.0, 0.0);

// Gives each test a folder named after it, in which the tool runs. Arguments can therefore be bare
// file names, and outputs are looked up in the same folder.
class ScanWorkflowTest : public ::testing::Test {
protected:
    ScanWorkflowTest() : m_Folder(FolderName()) {}

    // Static because it runs while m_Folder is being initialised, before the object is complete.
    // GoogleTest constructs the fixture while its test is current, so current_test_info() is not
    // null here.
    static std::string FolderName()
    {
        std::string name = std::string("scan-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterized tests contain a slash, as in GivesTheSameDistances/Asc, which
        // would otherwise be taken as a subfolder.
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }

    // Returns the bare file name, ready to be passed as an argument to Run.
    std::string WriteOff(const std::string& iStem, const MeshData& iMesh) const
    {
        m_Folder.Write(iStem + ".off", MeshFileBytes(iMesh, MeshFormat::Off));
        return iStem + ".off";
    }
    ToolRun Run(const std::vector<std::string>& iArguments) const { return RunPolycompar(iArguments, m_Folder.Path()); }
    std::filesystem::path File(const std::string& iName) const { return m_Folder / iName; }
    // parse throws on empty or malformed text, so a report that was not written properly fails the
    // test.
    nlohmann::json Json(const std::string& iName) const { return nlohmann::json::parse(ReadBytes(File(iName))); }

    ScratchFolder m_Folder;
};

// Seventeen significant digits bring a double back unchanged, so the tool works on the very values
// the test computes with. The longest such text, like -1.7976931348623157e+308, has 24 characters
// and fits the buffer.
std::string Number(double iValue)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.17g", iValue);
    return text;
}

// Points within 0.2 of the unit sphere, in every direction.
std::vector<ORBMathPoint> PointsNearTheUnitSphere(std::size_t iCount)
{
    // A fixed seed, so that a failure can be repeated with the same points.
    std::mt19937 random(11);
    std::normal_distribution<double> direction(0.0, 1.0);
    std::uniform_real_distribution<double> radius(0.8, 1.2);
    std::vector<ORBMathPoint> points;
    while (points.size() < iCount) {
        const double x = direction(random), y = direction(random), z = direction(random);
        // Three independent normal values point in every direction equally often. Dividing by
        // their length and multiplying by the radius puts the point at that distance from the
        // origin: (3, 4, 0) with radius 1 gives (0.6, 0.8, 0).
        const double scale = radius(random) / std::sqrt(x * x + y * y + z * z);
        points.emplace_back(x * scale, y * scale, z * scale);
    }
    return points;
}

// --- A point cloud as A: its points measured against B, as `distance`
// measures them, and B -> A skipped.

struct CloudForm {
    const char* name;
    const char* file;
    // Turns the points into the content of the file; one of the four functions below.
    std::string (*write)(const std::vector<ORBMathPoint>&);
};

void PrintTo(const CloudForm& iForm, std::ostream* oStream)
{
    *oStream << iForm.name;
}

std::string XyzText(const std::vector<ORBMathPoint>& iPoints)
{
    std::string text;
    for (const ORBMathPoint& p : iPoints)
        text += Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + "\n";
    return text;
}

// The extra column is named in the header, so x, y and z are found by name and no note is due. The
// test relies on that when it expects an empty stderr.
std::string CsvWithIntensity(const std::vector<ORBMathPoint>& iPoints)
{
    std::string text = "x,y,z,intensity\n";
    for (const ORBMathPoint& p : iPoints)
        text += Number(p.x) + "," + Number(p.y) + "," + Number(p.z) + ",0.5\n";
    return text;
}

// The header's count must equal the number of lines that follow. XyzText serves as the body
// because the properties are declared in the order x, y, z.
std::string PlyWithoutFaces(const std::vector<ORBMathPoint>& iPoints)
{
    return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(iPoints.size()) +
           "\nproperty double x\nproperty double y\nproperty double z\nend_header\n" + XyzText(iPoints);
}

// Only v lines and no f lines: a mesh format that turns out to hold no triangles.
std::string ObjVertices(const std::vector<ORBMathPoint>& iPoints)
{
    std::string text;
    for (const ORBMathPoint& p : iPoints)
        text += "v " + Number(p.x) + " " + Number(p.y) + " " + Number(p.z) + "\n";
    return text;
}

// WithParamInterface rather than TestWithParam, because ScanWorkflowTest already derives from Test
// and a second Test base would be ambiguous.
class PointCloudAsATest : public ScanWorkflowTest, public ::testing::WithParamInterface<CloudForm> {};

// Runs compare and distance on the same model and points and expects the same results from both,
// then checks that everything needing B -> A is reported as skipped, null or refused.
TEST_P(PointCloudAsATest, MeasuresThePointsAsDistanceDoesAndSkipsBToA)
{
    const CloudForm& form = GetParam();
    const std::string model = WriteOff("model", PolyComparMeshGen::UVSphere(1.0, kOrigin, 24, 48));
    const std::vector<ORBMathPoint> points = PointsNearTheUnitSphere(600);
    m_Folder.Write(form.file, form.write(points));

    const ToolRun compare = Run({"compare", form.file, model, "--signed", "--a2b", "a2b.csv", "--report", "r.json"});
    ASSERT_EQ(compare.exitCode, 0) << compare.err;
    EXPECT_EQ(compare.err, "");
    // distance takes the mesh first and the points second, the reverse of the compare call above.
    const ToolRun distance = Run({"distance", model, form.file, "--signed", "--out", "d.csv"});
    ASSERT_EQ(distance.exitCode, 0) << distance.err;

    // Equal byte for byte, so the order of the points, the columns and the number format must
    // agree as well as the distances.
    EXPECT_EQ(ReadBytes(File("a2b.csv")), ReadBytes(File("d.csv")));
    EXPECT_EQ(ReadCsvTable(File("a2b.csv")).rows, points.size());
    const std::vector<std::string> lines = Lines(compare.out);
    ASSERT_GE(lines.size(), 6u) << compare.out;
    // rfind with position 0 can match only at the start, so this is a prefix test; the same idiom
    // is used throughout the file.
    EXPECT_EQ(lines[0].rfind("A  " + std::string(form.file) + ": 600 points, a point cloud", 0), 0u) << lines[0];
    // The same statistics row under its own label.
    const std::vector<std::string> distanceLines = Lines(distance.out);
    const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("A -> B", 0) == 0; });
    ASSERT_NE(row, lines.end());
    // Cuts off the six characters of "A -> B" and the same width of the other label, leaving only
    // the figures to compare.
    EXPECT_EQ(row->substr(6), distanceLines.at(2).substr(6));
    EXPECT_EQ(*(row + 1), "B -> A      skipped: A is a point cloud");

    const nlohmann::json report = Json("r.json");
    EXPECT_EQ(report["a_to_b"]["samples"], 600);
    EXPECT_TRUE(report["b_to_a"].is_null());
    // Null and not a number: the Hausdorff distance is the larger of both directions, and only one
    // was measured.
    EXPECT_TRUE(report["hausdorff"].is_null());
    EXPECT_EQ(report["meshes"]["a"]["point_cloud"], true);

    // What needs A's triangles is refused once A is known to have none.
    const ToolRun refused = Run({"compare", form.file, model, "--b2a", "b2a.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("is a point cloud"), std::string::npos) << refused.err;
    // The refusal must come before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(File("b2a.csv")));
}

INSTANTIATE_TEST_SUITE_P(Forms, PointCloudAsATest,
                         ::testing::Values(CloudForm{"Xyz", "scan.xyz", XyzText},
                                           CloudForm{"CsvWithExtraColumn", "scan.csv", CsvWithIntensity},
                                           CloudForm{"PlyWithoutFaces", "scan.ply", PlyWithoutFaces},
                                           CloudForm{"ObjVertices", "scan.obj", ObjVertices}),
                         [](const auto& iInfo) { return std::string(iInfo.param.name); });

// --- The sample count: a default that samples finely, the count asked
// for, a warning below 1000 samples, and runs that cannot be done refused
// before they start.

TEST_F(ScanWorkflowTest, TheDefaultTakesAMillionSamplesOfEachMesh)
{
    const std::string a = WriteOff("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 24, 48));
    const std::string b = WriteOff("b", PolyComparMeshGen::UVSphere(1.05, kOrigin, 24, 48));
    const ToolRun run = Run({"compare", a, b, "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = Json("r.json");
    // Read as double so that it compares directly with 1e6.
    EXPECT_GE(report["a_to_b"]["samples"].get<double>(), 1e6);
    EXPECT_GE(report["b_to_a"]["samples"].get<double>(), 1e6);
    // The estimate is printed before the run.
    EXPECT_EQ(Lines(run.out).at(2).rfind("sampling steps: A ", 0), 0u);
    EXPECT_NE(Lines(run.out).at(2).find(" samples; memory up to "), std::string::npos) << run.out;
}

TEST_F(ScanWorkflowTest, AStepThatGivesFewSamplesWarns)
{
    // The sphere is only 2 across, so a step of 10 yields very few samples. The same file serves
    // as A and B, hence one warning for each.
    const std::string a = WriteOff("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 24, 48));
    const ToolRun run = Run({"compare", a, a, "--step", "10", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> warnings = Lines(run.err);
    ASSERT_EQ(warnings.size(), 2u) << run.err;
    // The report holds the bare message; stderr shows the same text behind the program's prefix.
    EXPECT_EQ("polycompar: warning: " + Json("r.json")["warnings"].at(0).get<std::string>(), warnings[0]);
    EXPECT_EQ(warnings[0].rfind("polycompar: warning: only ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(" of A: too few"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find(" of B: too few"), std::string::npos) << warnings[1];
}

struct Refusal {
    const char* name;
    // Appended to the arguments that all rows share.
    std::vector<std::string> options;
    std::string message;  // the start of stderr's first line
};

void PrintTo(const Refusal& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

class RefusalTest : public ScanWorkflowTest, public ::testing::WithParamInterface<Refusal> {};

// Every row runs the same valid comparison with its own options added, so the refusal can only
// come from those options.
TEST_P(RefusalTest, ExitsWithOneBeforeSamplingAndWritesNothing)
{
    const Refusal& c = GetParam();
    const std::string a = WriteOff("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 24, 48));
    // Two outputs are asked for, so that the folder listing at the end can show that neither was
    // written. The .csv map is also what makes --range a mistake in its row.
    std::vector<std::string> arguments = {"compare", a, a, "--a2b", "m.csv", "--report", "r.json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // Only the start is compared, since the memory message goes on with figures that depend on the
    // machine.
    EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
    // Listing puts a space after each name, so this means that the input is the only file left.
    EXPECT_EQ(m_Folder.Listing(), "a.off ");
}

// Messages are matched from their first character: some begin with the option itself, others with
// the program's name.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(
        // A terabyte of samples: the estimate, the memory there is, and the
        // way to run it anyway.
        Refusal{"MoreThanTheMemory", {"--samples", "1e9"}, "polycompar: this run would need about "},
        Refusal{"FinerThanTheSamplersGrid", {"--step", "1e-7"}, "polycompar: a step of 1e-07 is too fine for the sampler"},
        Refusal{"NoThreads", {"--threads", "0"},
                "--threads: must be a whole number of threads, 1 or more (leave --threads out to use all cores)"},
        Refusal{"NegativeThreads", {"--threads", "-3"}, "--threads: must be a whole number of threads"},
        Refusal{"ColoursOfCsvOnly", {"--range", "0", "1"}, "polycompar: --range sets the colours of .ply maps"},
        Refusal{"SamplesAndStep", {"--samples", "1e5", "--step", "0.1"}, "--step excludes --samples"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(ScanWorkflowTest, TheMemoryRefusalNamesTheEstimateAndTheWayAround)
{
    const std::string a = WriteOff("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 24, 48));
    const ToolRun run = Run({"compare", a, a, "--samples", "1e9"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(" are available: use a larger --step or fewer --samples, or --allow-large to run it anyway"),
              std::string::npos)
        << run.err;
    // The header lines came first, with the same estimate.
    const std::vector<std::string> lines = Lines(run.out);
    // Exactly three, so no result row was printed before the refusal.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_NE(lines[2].find("memory up to "), std::string::npos);
}

// --- project and rays on a closed mesh: every layer by default, against
// every crossing found by testing each triangle.

// A torus around y: a line along z crosses its tube two or four times.
MeshData Torus()
{
    MeshData torus = PolyComparMeshGen::Torus(1.0, 0.4, kOrigin, 24, 12);
    // Swapping two coordinates mirrors the mesh and turns the winding of its triangles over.
    // CrossingsAlongZ does not mind, because it divides by det whatever its sign.
    for (ORBMathPoint& vertex : torus.vertices)
        std::swap(vertex.y, vertex.z);
    return torus;
}

// The depths along z at which the line through (u, v) crosses the mesh's
// triangles; nullopt when the line passes too near an edge to be sure.
std::optional<std::vector<double>> CrossingsAlongZ(const MeshData& iMesh, double iU, double iV)
{
    std::vector<double> depths;
    for (const auto& t : iMesh.triangles) {
        const ORBMathPoint &p0 = iMesh.vertices[t[0]], &p1 = iMesh.vertices[t[1]], &p2 = iMesh.vertices[t[2]];
        // Twice the signed area of the triangle seen along z. Near zero the triangle stands
        // edge-on to the line, which then has no single depth in it, so it is skipped.
        const double det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        if (std::fabs(det) < 1e-12)
            continue;
        // Barycentric weights of (u, v) by Cramer's rule. With corners (0, 0), (1, 0), (0, 1) and
        // the line at (0.25, 0.25), det is 1, b1 and b2 are 0.25 and b0 is 0.5; corner depths 0, 0
        // and 4 then give the depth 1.
        const double b1 = ((iU - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (iV - p0.y)) / det;
        const double b2 = ((p1.x - p0.x) * (iV - p0.y) - (iU - p0.x) * (p1.y - p0.y)) / det;
        const double b0 = 1.0 - b1 - b2;
        // The smallest weight is about zero on the triangle's border. Neighbours share that edge,
        // and rounding could count the crossing twice or not at all, so the whole line is given up
        // rather than this one triangle.
        if (std::min({b0, b1, b2}) > -1e-6 && std::min({b0, b1, b2}) < 1e-6)
            return std::nullopt;
        if (b0 > 0.0 && b1 > 0.0 && b2 > 0.0)
            depths.push_back(b0 * p0.z + b1 * p1.z + b2 * p2.z);
    }
    // Sorted so that a test can compare the depths one by one with the tool's.
    std::sort(depths.begin(), depths.end());
    return depths;
}

// A line along z at x = u and y = v, with its depths in ascending order. The list is empty when
// the line misses the mesh.
struct Line {
    double u, v;
    std::vector<double> crossings;
};

std::vector<Line> LinesThroughTheTorus(const MeshData& iTorus, std::size_t iCount)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> position(-1.5, 1.5);
    std::vector<Line> lines;
    while (lines.size() < iCount) {
        const double u = position(random), v = position(random);
        // Tests whether there is an answer, not whether it holds crossings. Lines that miss the
        // torus are kept with an empty list; only the uncertain ones are drawn again.
        if (const auto crossings = CrossingsAlongZ(iTorus, u, v))
            lines.push_back({u, v, *crossings});
    }
    return lines;
}

// Compares the tool's crossings with those of CrossingsAlongZ, line by line and depth by depth.
TEST_F(ScanWorkflowTest, RaysListEveryCrossingOfAClosedMeshByDefault)
{
    const MeshData torus = Torus();
    const std::string mesh = WriteOff("torus", torus);
    const std::vector<Line> lines = LinesThroughTheTorus(torus, 400);
    std::string uv;
    for (const Line& line : lines)
        uv += Number(line.u) + " " + Number(line.v) + "\n";
    m_Folder.Write("uv.txt", uv);

    // The reference never joins depths that lie close together, so the tool is told not to either.
    ToolRun run = Run({"rays", mesh, "uv.txt", "--axis", "z", "--merge", "0", "--out", "r.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadTable all = ReadCsvTable(File("r.csv"));
    // Regroups the rows by their line column, which counts the input lines from 0. A line without
    // a crossing has no row and keeps an empty list, and at() throws on an index beyond the input.
    std::vector<std::vector<double>> found(lines.size());
    for (std::size_t r = 0; r < all.rows; ++r)
        found.at(static_cast<std::size_t>(all["line"][r])).push_back(all["depth"][r]);
    std::size_t fourCrossings = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        // Must stop on a mismatch, because the loop below indexes both lists with the same k.
        ASSERT_EQ(found[l].size(), lines[l].crossings.size()) << "line " << l;
        for (std::size_t k = 0; k < found[l].size(); ++k)
            EXPECT_NEAR(found[l][k], lines[l].crossings[k], 1e-9) << "line " << l;
        fourCrossings += lines[l].crossings.size() == 4;
    }
    // Guards the test itself: without enough lines through four layers, a tool that found only the
    // outer ones could pass.
    ASSERT_GT(fourCrossings, 10u);

    // The height-field mode keeps one crossing a line; the old flag still
    // runs and asks for the default.
    run = Run({"rays", mesh, "uv.txt", "--axis", "z", "--single-layer", "--out", "single.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(ReadCsvTable(File("single.csv")).rows, all.rows);
    run = Run({"rays", mesh, "uv.txt", "--axis", "z", "--merge", "0", "--overlap", "--out", "overlap.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(File("overlap.csv")), ReadBytes(File("r.csv")));
}

// Gives each line a random start height and expects the point to land on the crossing nearest to
// it, whichever layer that is.
TEST_F(ScanWorkflowTest, ProjectMovesEachPointToTheNearestLayerByDefault)
{
    const MeshData torus = Torus();
    const std::string mesh = WriteOff("torus", torus);
    const std::vector<Line> lines = LinesThroughTheTorus(torus, 400);
    std::mt19937 random(8);
    std::uniform_real_distribution<double> height(-1.0, 1.0);
    std::vector<double> heights;
    std::string points;
    for (const Line& line : lines) {
        heights.push_back(height(random));
        points += Number(line.u) + " " + Number(line.v) + " " + Number(heights.back()) + "\n";
    }
    m_Folder.Write("p.xyz", points);

    const ToolRun run = Run({"project", mesh, "p.xyz", "--axis", "z", "--out", "p.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadTable projected = ReadCsvTable(File("p.csv"));
    ASSERT_EQ(projected.rows, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<double>& crossings = lines[i].crossings;
        // A line that misses the mesh must be marked hit 0 and still keep its row, so that row i
        // stays with point i. Its pz is not looked at.
        ASSERT_EQ(projected["hit"][i], crossings.empty() ? 0.0 : 1.0) << i;
        if (crossings.empty())
            continue;
        // Nearest by distance along the axis: from height 0.3, crossings at -0.4 and 0.4 are 0.7
        // and 0.1 away, so 0.4 is chosen.
        const double nearest = *std::min_element(crossings.begin(), crossings.end(), [&](double a, double b) {
            return std::fabs(a - heights[i]) < std::fabs(b - heights[i]);
        });
        EXPECT_NEAR(projected["pz"][i], nearest, 1e-9) << i;
    }
}

// --- Points files as scanners and other programs write them, read by
// `distance` to the same three distances.

struct PointsForm {
    const char* name;
    const char* file;
    std::string content;
    // Added at the end of the distance command; empty when the reader should find the columns
    // unaided.
    std::vector<std::string> options;
    std::string note;  // after "polycompar: note: FILE: "; empty: none
};

void PrintTo(const PointsForm& iForm, std::ostream* oStream)
{
    *oStream << iForm.name;
}

class PointsFormTest : public ScanWorkflowTest, public ::testing::WithParamInterface<PointsForm> {};

// Each form spells the same three points, so one set of expected distances serves every row.
TEST_P(PointsFormTest, GivesTheSameDistances)
{
    const PointsForm& form = GetParam();
    const std::string cube = WriteOff("cube", PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1), 2));
    m_Folder.Write(form.file, form.content);
    std::vector<std::string> arguments = {"distance", cube, form.file, "--out", "d.csv"};
    arguments.insert(arguments.end(), form.options.begin(), form.options.end());
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A note leaves the exit code at 0 and is the only thing allowed on stderr. It names the file
    // as it was given on the command line.
    EXPECT_EQ(run.err, form.note.empty() ? "" : "polycompar: note: " + std::string(form.file) + ": " + form.note + "\n");
    const ReadTable d = ReadCsvTable(File("d.csv"));
    // Header and count lines must not turn into points: three rows, whatever the form.
    ASSERT_EQ(d.rows, 3u);
    // (0.5, 0.5, 2) lies 1 above the top face of the unit cube. (0.5, 0.5, 0.75) is inside, 0.25
    // below that face, and positive because --signed is not given. (2, 2, 2) is nearest to the
    // corner (1, 1, 1), at the square root of 3.
    const double expected[] = {1.0, 0.25, std::sqrt(3.0)};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(d["distance"][i], expected[i], 1e-12) << i;
}

const std::string kIgnored = "x y z read from columns 1 2 3 of 6, the other columns ignored (--columns chooses others)";

// Semicolons between the fields free the comma to be a decimal sign, so 0,5;0,5;2 is (0.5, 0.5,
// 2). In the rows with --columns the leading 7, 8 and 9 are ids, which would shift every
// coordinate if they were read.
INSTANTIATE_TEST_SUITE_P(
    Table, PointsFormTest,
    ::testing::Values(
        PointsForm{"XyzHeader", "p.xyz", "x y z\n0.5 0.5 2\n0.5 0.5 0.75\n2 2 2\n", {}, ""},
        PointsForm{"ColoursAfterXyz", "p.txt", "0.5 0.5 2 255 0 0\n0.5 0.5 0.75 0 255 0\n2 2 2 0 0 255\n", {}, kIgnored},
        PointsForm{"SemicolonsAndDecimalCommas", "p.csv", "X;Y;Z\n0,5;0,5;2\n0,5;0,5;0,75\n2;2;2\n", {}, ""},
        PointsForm{"TabsWithHeader", "p.csv", "x\ty\tz\n0.5\t0.5\t2\n0.5\t0.5\t0.75\n2\t2\t2\n", {}, ""},
        PointsForm{"SlashedHeaderWithColours", "p.txt", "//X,Y,Z,R,G,B\n0.5,0.5,2,1,2,3\n0.5,0.5,0.75,1,2,3\n2,2,2,1,2,3\n",
                   {}, ""},
        PointsForm{"Asc", "p.asc", "0.5 0.5 2\n0.5 0.5 0.75\n2 2 2\n", {}, ""},
        PointsForm{"PtsWithCountAndIntensity", "p.pts",
                   "3\n0.5 0.5 2 -1200 9 9 9\n0.5 0.5 0.75 -300 9 9 9\n2 2 2 17 9 9 9\n", {},
                   "x y z read from columns 1 2 3 of 7, the other columns ignored (--columns chooses others)"},
        PointsForm{"ColumnsChosenByNumber", "p.xyz", "7 0.5 0.5 2\n8 0.5 0.5 0.75\n9 2 2 2\n", {"--columns", "2,3,4"},
                   "x y z read from columns 2 3 4 of 4, the other columns ignored (--columns chooses others)"},
        PointsForm{"ColumnsChosenByName", "p.csv", "id,east,north,up\n7,0.5,0.5,2\n8,0.5,0.5,0.75\n9,2,2,2\n",
                   {"--columns", "east,north,up"},
                   "x y z read from columns 2 3 4 of 4, the other columns ignored (--columns chooses others)"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// --- Ctrl-C while the sampler runs (it cannot be asked to stop): the lines
// printed so far are in the file, nothing else is left.

TEST_F(ScanWorkflowTest, AStopDuringSamplingKeepsThePrintedLinesAndLeavesNoOutput)
{
    const std::string a = WriteOff("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 64, 128));
    // Far more samples than one thread takes in the test's time.
    const RunningTool running = StartPolycompar(
        {"compare", a, a, "--samples", "4e7", "--allow-large", "--threads", "1", "--a2b", "m.csv"}, m_Folder.Path());
    bool sampling = false;
    // Polls for at most 3000 * 10 ms, about 30 seconds. The signal has to wait for the line about
    // the sampling steps; sent earlier, it would test a stop during start-up instead.
    for (int wait = 0; wait < 3000 && !sampling; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sampling = ReadBytes(running.outFile).find("sampling steps: ") != std::string::npos;
    }
    ::kill(running.pid, SIGINT);
    // Collects the process before any assertion can return, so that a failed test does not leave
    // it running.
    const ToolRun run = WaitForPolycompar(running);
    ASSERT_TRUE(sampling) << "the header lines never reached the file";
    // The shell convention for a process ended by a signal: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.exitCode, 130);
    // The header lines alone: they must have reached the file before the stop, and no result may
    // follow them.
    EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
    EXPECT_EQ(Lines(run.err).back(), "polycompar: interrupted: stopped before the end, no output written");
    EXPECT_EQ(m_Folder.Listing(), "a.off ");
}

}  // namespace
