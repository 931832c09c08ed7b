// What users look at: the verdict against a tolerance, the coloured meshes,
// and the PLY maps as CloudCompare and MeshLab really load them.
#include "MeshFileWriters.h"
#include "ToolRunner.h"
#include "ToolTables.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

using namespace polycompar_test;

namespace {

using PolyComparMeshGen::MeshData;

const ORBMathPoint kOrigin(0.0, 0.0, 0.0);

// Each test owns a scratch folder that is also the working folder of the programs it runs, so
// command lines use bare file names and File gives the full path for reading results back.
class ViewerOutputsTest : public ::testing::Test {
protected:
    // A parameterized test's name contains a slash, as in ".../WideUnsigned", so its scratch path
    // is one level deeper and relies on the folder being made together with its parents.
    ViewerOutputsTest() : m_Folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    std::string WriteMesh(const std::string& iStem, const MeshData& iMesh) const
    {
        m_Folder.Write(iStem + ".ply", MeshFileBytes(iMesh, MeshFormat::PlyBinary));
        return iStem + ".ply";
    }
    // A sphere of radius 1 inside one of 1.1: A's samples lie about 0.1
    // behind B, B's about 0.1 in front of A.
    void WriteSpheres() const
    {
        // Only the radius differs between the two calls, so the gap is about 0.1 all round.
        WriteMesh("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 16, 32));
        WriteMesh("b", PolyComparMeshGen::UVSphere(1.1, kOrigin, 16, 32));
    }
    ToolRun Run(const std::vector<std::string>& iArguments) const { return RunPolycompar(iArguments, m_Folder.Path()); }
    ToolRun RunOther(const std::vector<std::string>& iCommand) const { return RunProgram(iCommand, m_Folder.Path()); }
    std::filesystem::path File(const std::string& iName) const { return m_Folder / iName; }

    ScratchFolder m_Folder;
};

// --- Pass or fail: exit code 4 exactly when a sample leaves the band.

struct BandCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // The words after --tolerance: either one limit, or a low and a high one.
    std::vector<std::string> tolerance;
    bool signedDistances;
    // The verdict for the whole run, which needs both directions to stay within the band.
    bool pass;
};

class ToleranceVerdictTest : public ViewerOutputsTest, public ::testing::WithParamInterface<BandCase> {};

// Runs one comparison per band and looks for the verdict in the exit code, the summary and the
// report. It then recounts the A to B figures from the written map, so the report is checked
// against the samples themselves.
TEST_P(ToleranceVerdictTest, CompareGivesTheVerdictInExitCodeSummaryAndReport)
{
    const BandCase& band = GetParam();
    WriteSpheres();
    std::vector<std::string> arguments = {"compare", "a.ply", "b.ply", "--a2b", "a2b.ply", "--report", "r.json",
                                          "--tolerance"};
    // The limits must directly follow --tolerance, which is why it ends the list above and
    // --signed comes after them.
    arguments.insert(arguments.end(), band.tolerance.begin(), band.tolerance.end());
    if (band.signedDistances)
        arguments.push_back("--signed");
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, band.pass ? 0 : 4) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // The verdict closes the summary; the files written follow.
    const std::vector<std::string> lines = Lines(run.out);
    // Guards the indexing from the end just below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], band.pass ? "PASS" : "FAIL");
    EXPECT_EQ(lines.back(), "wrote a2b.ply, r.json");

    // The outputs are all written whatever the verdict.
    const nlohmann::json report = nlohmann::json::parse(ReadBytes(File("r.json")));
    const nlohmann::json& tolerance = report.at("tolerance");
    EXPECT_EQ(tolerance["verdict"], band.pass ? "PASS" : "FAIL");
    const ReadTable map = ReadPlyTable(File("a2b.ply"));
    // Taking the limits from the report spares the test from working out what a single value means
    // as a band.
    const double low = tolerance["low"].get<double>(), high = tolerance["high"].get<double>();
    std::size_t within = 0;
    double largestExcursion = 0.0;
    for (std::size_t i = 0; i < map.rows; ++i) {
        const double d = map["scalar_distance"][i];
        // Both limits belong to the band, so a distance equal to one of them is inside.
        const bool inside = d >= low && d <= high;
        within += inside;
        // Inside the band both differences are zero or negative, so they never raise the starting
        // 0. For the band 0 to 0.2, a distance of -0.1 gives max(-0.3, 0.1) = 0.1.
        largestExcursion = std::max(largestExcursion, std::max(d - high, low - d));
        // Outside the band: the saturated colours, above and below.
        if (!inside) {
            // Red and blue mark a sample above the band, green and blue one below it. With the
            // unsigned limit 0.05, a distance near 0.1 must have the first colour.
            const std::vector<double> expected = d > high ? std::vector<double>{255, 0, 255} : std::vector<double>{0, 255, 255};
            ASSERT_EQ((std::vector<double>{map["red"][i], map["green"][i], map["blue"][i]}), expected) << i;
        }
    }
    const nlohmann::json& aToB = tolerance["directions"]["a_to_b"];
    EXPECT_EQ(aToB["samples"].get<std::size_t>(), map.rows);
    EXPECT_EQ(aToB["within"].get<std::size_t>(), within);
    // Compared without any slack: the reported excursion must be exactly what the map's stored
    // distances give.
    EXPECT_EQ(aToB["largest_excursion"].get<double>(), within == map.rows ? 0.0 : largestExcursion);
    // One direction can pass while the run fails. With the band -0.2 to 0, A's samples near -0.1
    // are all within, and B's near 0.1 cause the FAIL.
    EXPECT_EQ(aToB["pass"].get<bool>(), within == map.rows);
}

// The distances are near 0.1 in size, so 0.2 holds them and 0.05 does not. Each one-sided band
// shuts out one direction only, which shows that a single failing direction is enough.
INSTANTIATE_TEST_SUITE_P(
    Bands, ToleranceVerdictTest,
    ::testing::Values(BandCase{"WideUnsigned", {"0.2"}, false, true},
                      BandCase{"NarrowUnsigned", {"0.05"}, false, false},
                      BandCase{"WideSigned", {"0.2"}, true, true},
                      BandCase{"SignedBandAroundBothSides", {"-0.2", "0.2"}, true, true},
                      BandCase{"SignedBandMissingTheNegativeSide", {"0", "0.2"}, true, false},
                      BandCase{"SignedBandMissingThePositiveSide", {"-0.2", "0"}, true, false},
                      BandCase{"ZeroTolerance", {"0"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses three points whose distances can be worked out by hand, so the percentages and excursions
// in the summary can be compared as exact text.
TEST_F(ViewerOutputsTest, DistanceGivesTheVerdictOnKnownDistances)
{
    // The points lie 1 above the top face, 0.25 below it inside the cube, and diagonally off the
    // corner (1, 1, 1).
    WriteMesh("cube", PolyComparMeshGen::Box(ORBMathPoint(0, 0, 0), ORBMathPoint(1, 1, 1), 2));
    // Signed distances 1, -0.25 and sqrt(3).
    m_Folder.Write("p.xyz", "0.5 0.5 2\n0.5 0.5 0.75\n2 2 2\n");
    // A single limit also allows negative distances: 1.5 accepts 1 and -0.25, two of three or
    // 66.667 %, and sqrt(3) exceeds it by 0.232051. With -0.2 as the low limit, -0.25 is the one
    // outside, by 0.05.
    const struct {
        std::vector<std::string> tolerance;
        int exitCode;
        std::string line;
    } cases[] = {
        {{"1.8"}, 0, "P -> M  100.000 % within"},
        {{"1.5"}, 4, "P -> M   66.667 % within, largest excursion 0.232051 (d = 1.73205)"},
        {{"-0.3", "1.8"}, 0, "P -> M  100.000 % within"},
        {{"-0.2", "1.8"}, 4, "P -> M   66.667 % within, largest excursion 0.05 (d = -0.25)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"distance", "cube.ply", "p.xyz", "--signed", "--tolerance"};
        arguments.insert(arguments.end(), c.tolerance.begin(), c.tolerance.end());
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.tolerance[0] << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 2u);
        // No output file is requested here, so the verdict is the last line and the direction's
        // figures stand just before it.
        EXPECT_EQ(lines[lines.size() - 2], c.line);
        EXPECT_EQ(lines.back(), c.exitCode == 0 ? "PASS" : "FAIL");
    }
}

// --- Coloured meshes: the mesh itself, its vertices' exact distances.

TEST_F(ViewerOutputsTest, ColouredMeshesCarryTheDistancesThatDistanceGivesAtTheirVertices)
{
    // The meshes stay in memory so that the written files can be compared with their vertices and
    // triangles.
    const MeshData a = PolyComparMeshGen::UVSphere(1.0, kOrigin, 16, 32);
    // The product changes sign between quadrants: about 0.05 along (0.707, 0.707, 0) and -0.05
    // along (0.707, -0.707, 0). That gives the signed distances both signs.
    const MeshData b = PolyComparMeshGen::BumpedSphere(1.0, kOrigin, 16, 32, [](const ORBMathPoint& direction) {
        return 0.1 * direction.x * direction.y;
    });
    WriteMesh("a", a);
    WriteMesh("b", b);
    ToolRun run = Run({"compare", "a.ply", "b.ply", "--signed", "--a2b-mesh", "am.ply", "--b2a-mesh", "bm.ply"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // This asks for the same quantity by another route: B's vertices are taken as points and
    // measured against A, so the results must match those on B's mesh above.
    run = Run({"distance", "a.ply", "b.ply", "--signed", "--out", "b-vertices.csv", "--out-mesh", "dm.ply"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const ReadTable meshB = ReadPlyTable(File("bm.ply"));
    const ReadTable byDistance = ReadCsvTable(File("b-vertices.csv"));
    const ReadTable distanceMesh = ReadPlyTable(File("dm.ply"));
    // Equal triangle lists also show that the vertex numbering is unchanged, which the comparison
    // by index i below depends on.
    EXPECT_EQ(meshB.faces, b.triangles);
    EXPECT_EQ(distanceMesh.faces, b.triangles);
    ASSERT_EQ(meshB.rows, b.vertices.size());
    ASSERT_EQ(byDistance.rows, b.vertices.size());
    for (std::size_t i = 0; i < meshB.rows; ++i) {
        // The test's PLY files store coordinates in single precision.
        ASSERT_EQ(meshB["x"][i], static_cast<float>(b.vertices[i].x)) << i;
        ASSERT_EQ(meshB["z"][i], static_cast<float>(b.vertices[i].z)) << i;
        // Exact equality is intended: both commands must give the same distance and the same
        // triangle for a vertex, not just close ones.
        ASSERT_EQ(meshB["scalar_distance"][i], byDistance["distance"][i]) << i;
        ASSERT_EQ(meshB["scalar_triangle"][i], byDistance["triangle"][i]) << i;
        ASSERT_EQ(distanceMesh["scalar_distance"][i], byDistance["distance"][i]) << i;
    }
    // The bumps reach both sides of A: both ends of the diverging scale.
    const auto [low, high] = std::minmax_element(meshB["scalar_distance"].begin(), meshB["scalar_distance"].end());
    EXPECT_LT(*low, 0.0);
    EXPECT_GT(*high, 0.0);
    // The column operator returns a reference to the stored vector, so this begin() belongs to the
    // same sequence as low and the difference is a valid index.
    const std::size_t lowest = static_cast<std::size_t>(low - meshB["scalar_distance"].begin());
    // The most negative distance must be coloured towards the blue end.
    EXPECT_GT(meshB["blue"][lowest], meshB["red"][lowest]);

    // The tool reads its own coloured mesh back as points: its vertices.
    run = Run({"distance", "a.ply", "bm.ply", "--signed", "--out", "again.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compares whole columns, so the number of points and their order must survive the round trip
    // as well.
    EXPECT_EQ(ReadCsvTable(File("again.csv"))["distance"], byDistance["distance"]);

    const ReadTable meshA = ReadPlyTable(File("am.ply"));
    EXPECT_EQ(meshA.faces, a.triangles);
    ASSERT_EQ(meshA.rows, a.vertices.size());
    // A unit sphere's vertex normals: unit, pointing out along the vertex.
    for (std::size_t i = 0; i < meshA.rows; ++i) {
        const double n[3] = {meshA["nx"][i], meshA["ny"][i], meshA["nz"][i]};
        // This is the squared length; 1e-6 on it allows an error of about 5e-7 on the length.
        ASSERT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-6) << i;
        // With radius 1 the dot product is the cosine of the angle between normal and vertex
        // direction. A limit of 0.995 allows about 5.7 degrees, and a normal pointing inwards
        // would give a value near -1.
        ASSERT_GT(n[0] * meshA["x"][i] + n[1] * meshA["y"][i] + n[2] * meshA["z"][i], 0.995) << i;
    }
}

TEST_F(ViewerOutputsTest, AColouredMeshNeedsPointsWithFaces)
{
    WriteMesh("a", PolyComparMeshGen::UVSphere(1.0, kOrigin, 8, 16));
    // An .xyz file holds bare points, so there are no faces to write a mesh from.
    m_Folder.Write("p.xyz", "0 0 2\n");
    const ToolRun run = Run({"distance", "a.ply", "p.xyz", "--out-mesh", "m.ply"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    // Only the two inputs may remain: a refused run must not leave an m.ply behind.
    EXPECT_EQ(m_Folder.Listing(), "a.ply p.xyz ");
}

// --- The real viewers. Each is skipped with a message where it is absent.

// A program that needs a display (MeshLab's wants OpenGL): its path when
// both it and xvfb-run are there, else empty.
std::string FindViewerWithDisplay(const std::string& iName)
{
    if (FindProgram("xvfb-run").empty())
        return {};
    return FindProgram(iName);
}

// CloudCompare's ASCII export: a "//X Y Z ..." header, then rows.
ReadTable ReadAsc(const std::filesystem::path& iFile)
{
    std::istringstream text(ReadBytes(iFile));
    ReadTable table;
    std::string line;
    std::getline(text, line);
    // A file that could not be read arrives as empty text, so it ends here too.
    if (line.rfind("//", 0) != 0)
        throw std::runtime_error("no header in " + iFile.string());
    // Dropping the two slashes makes the first column name "X" instead of "//X".
    std::istringstream header(line.substr(2));
    for (std::string name; header >> name;)
        table.names.push_back(name);
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        for (const std::string& name : table.names) {
            double value = 0.0;
            fields >> value;
            table.columns[name].push_back(value);
        }
        ++table.rows;
    }
    return table;
}

TEST_F(ViewerOutputsTest, CloudCompareLoadsTheDistanceAndTriangleAsScalarFields)
{
    // Has CloudCompare export each file as text, then compares the column names and values with
    // what the tool wrote itself.
    const std::string cloudCompare = FindProgram("CloudCompare");
    if (cloudCompare.empty())
        GTEST_SKIP() << "CloudCompare is not installed: the maps are not checked in CloudCompare";
    WriteSpheres();
    ASSERT_EQ(Run({"compare", "a.ply", "b.ply", "--signed", "--a2b", "a2b.ply", "--a2b-mesh", "am.ply"}).exitCode, 0);
    // The same comparison written as CSV is the reference for the PLY map, row by row.
    ASSERT_EQ(Run({"compare", "a.ply", "b.ply", "--signed", "--a2b", "a2b.csv"}).exitCode, 0);
    const ReadTable csv = ReadCsvTable(File("a2b.csv"));

    for (const char* file : {"a2b.ply", "am.ply"}) {
        // CloudCompare writes its exports beside the file it opened.
        std::filesystem::create_directory(File("cc"));
        std::filesystem::copy_file(File(file), File("cc") / file);
        // Its command line runs without a display on Qt's offscreen platform.
        std::vector<std::string> command = {"env", "QT_QPA_PLATFORM=offscreen", cloudCompare, "-SILENT",
                                            "-AUTO_SAVE", "OFF", "-O", file};
        // -SAVE_CLOUDS saves clouds, so the mesh's vertices must first be extracted as one. The
        // options act in order, hence this one goes in before the export options.
        if (std::string(file) == "am.ply")
            command.push_back("-EXTRACT_VERTICES");
        for (const char* option : {"-C_EXPORT_FMT", "ASC", "-ADD_HEADER", "-NO_TIMESTAMP", "-SAVE_CLOUDS"})
            command.push_back(option);
        const ToolRun run = RunProgram(command, File("cc"));
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // The export is found by its extension, so the test does not depend on how CloudCompare
        // names it.
        std::filesystem::path exported;
        for (const auto& entry : std::filesystem::directory_iterator(File("cc")))
            if (entry.path().extension() == ".asc")
                exported = entry.path();
        ASSERT_FALSE(exported.empty()) << run.out;
        const ReadTable loaded = ReadAsc(exported);
        // The two scalar fields and the colours (and a mesh's normals); `quality`
        // is not loaded as a third field.
        std::vector<std::string> names = {"X", "Y", "Z", "R", "G", "B", "distance", "triangle"};
        if (std::string(file) == "am.ply")
            names.insert(names.end(), {"Nx", "Ny", "Nz"});
        // Compares the order of the columns too, so an additional scalar field or a missing one
        // fails here.
        EXPECT_EQ(loaded.names, names) << file;
        if (std::string(file) == "a2b.ply") {
            ASSERT_EQ(loaded.rows, csv.rows);
            for (std::size_t i = 0; i < csv.rows; ++i) {
                // CloudCompare keeps scalar fields in single precision.
                ASSERT_NEAR(loaded["distance"][i], static_cast<float>(csv["distance"][i]), 1e-11) << i;
                // Single precision holds whole numbers exactly up to 16,777,216, so triangle
                // numbers below that need no slack.
                ASSERT_EQ(loaded["triangle"][i], csv["triangle"][i]) << i;
            }
        } else {
            // The CSV lists samples, not mesh vertices, so the tool's own coloured mesh is the
            // reference here.
            const ReadTable mesh = ReadPlyTable(File(file));
            ASSERT_EQ(loaded.rows, mesh.rows);
            for (std::size_t i = 0; i < mesh.rows; ++i)
                ASSERT_NEAR(loaded["distance"][i], static_cast<float>(mesh["scalar_distance"][i]), 1e-11) << i;
        }
        // Without this, the export of the first file would still be there in the second round and
        // could be picked up in place of the new one.
        std::filesystem::remove_all(File("cc"));
    }
}

// Loads each file in MeshLab, saves it again with only the vertex quality, and checks that this
// quality is the tool's distance.
TEST_F(ViewerOutputsTest, MeshLabReadsTheDistanceAsVertexQuality)
{
    const std::string meshlabServer = FindViewerWithDisplay("meshlabserver");
    if (meshlabServer.empty())
        GTEST_SKIP() << "meshlabserver or xvfb-run is not installed: the maps are not checked in MeshLab";
    WriteSpheres();
    ASSERT_EQ(Run({"compare", "a.ply", "b.ply", "--signed", "--a2b", "a2b.ply", "--a2b-mesh", "am.ply"}).exitCode, 0);
    ASSERT_EQ(Run({"compare", "a.ply", "b.ply", "--signed", "--a2b", "a2b.csv"}).exitCode, 0);
    const ReadTable csv = ReadCsvTable(File("a2b.csv"));

    for (const char* file : {"a2b.ply", "am.ply"}) {
        // Saved back with the vertex quality only: MeshLab's own binary PLY.
        const ToolRun run =
            RunOther({"xvfb-run", "-a", meshlabServer, "-i", file, "-o", "saved.ply", "-m", "vq"});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        // Reading is a check in itself: it throws unless the saved file is little-endian binary
        // PLY whose faces, if any, are triangles.
        const ReadTable saved = ReadPlyTable(File("saved.ply"));
        // Face properties are not kept among the names, so the same list is expected for the point
        // map and for the mesh.
        ASSERT_EQ(saved.names, (std::vector<std::string>{"x", "y", "z", "quality"})) << file;
        if (std::string(file) == "a2b.ply") {
            ASSERT_EQ(saved.rows, csv.rows);
            // The file is binary, so no digits are lost in text and the single-precision value
            // must match exactly, unlike in the CloudCompare test.
            for (std::size_t i = 0; i < csv.rows; ++i)
                ASSERT_EQ(saved["quality"][i], static_cast<float>(csv["distance"][i])) << i;
        } else {
            const ReadTable mesh = ReadPlyTable(File(file));
            ASSERT_EQ(saved.rows, mesh.rows);
            EXPECT_EQ(saved.faces, mesh.faces);
            for (std::size_t i = 0; i < mesh.rows; ++i)
                ASSERT_EQ(saved["quality"][i], static_cast<float>(mesh["scalar_distance"][i])) << i;
        }
    }
}

}  // namespace
