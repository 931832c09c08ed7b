// The built tool putting A into B's frame: --align, --transform-a, the
// scale options and the units warning, run as a user runs them.
#include "MeshFileWriters.h"
#include "ToolRunner.h"
#include "ToolTables.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

using namespace polycompar_test;

namespace {

using PolyComparMeshGen::MeshData;
using Matrix = std::array<std::array<double, 4>, 4>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 10.0;
// About the box diagonal of the shape below.
constexpr double kSize = 38.0;
// An absolute tolerance in mesh units, 3.8e-5, used for positions and distances alike.
constexpr double kRecovered = 1e-6 * kSize;

// A lumpy, lopsided ball: no symmetry and three distinct principal axes,
// so that a rotation of it is told from every other.
MeshData Lumpy(double iScale = 1.0)
{
    // The unequal weights on x squared and y squared separate the principal axes, and the odd
    // terms in x and z break the mirror symmetry. Changing them can make the alignment ambiguous,
    // as in the half-turn shape used further down.
    MeshData mesh = PolyComparMeshGen::BumpedSphere(kRadius, ORBMathPoint(0, 0, 0), 32, 64, [](const ORBMathPoint& d) {
        return 0.35 * d.x * d.x - 0.15 * d.y * d.y + 0.12 * d.x + 0.08 * d.y * d.z + 0.1 * d.z * d.z * d.z;
    });
    // Scales about the origin, which is also the ball's centre, so the shape keeps its place and
    // only its size changes.
    for (ORBMathPoint& vertex : mesh.vertices)
        vertex = ORBMathPoint(vertex.x * iScale, vertex.y * iScale, vertex.z * iScale);
    return mesh;
}

// The shape with a small closed box beside it: a part that the other mesh
// lacks, so that the distances are not all zero and the registration has
// pairs to reject.
MeshData WithBlock(MeshData iMesh, const ORBMathPoint& iLow)
{
    const MeshData block =
        PolyComparMeshGen::Box(iLow, ORBMathPoint(iLow.x + 2.0, iLow.y + 2.0, iLow.z + 2.0), 4);
    // Taken before the block's vertices are appended, since it is the index that the first of them
    // will get. With 100 vertices in the mesh, the block's triangle {0, 1, 2} becomes {100, 101,
    // 102}.
    const int offset = static_cast<int>(iMesh.vertices.size());
    iMesh.vertices.insert(iMesh.vertices.end(), block.vertices.begin(), block.vertices.end());
    for (const std::array<int, 3>& triangle : block.triangles)
        iMesh.triangles.push_back({triangle[0] + offset, triangle[1] + offset, triangle[2] + offset});
    return iMesh;
}

// A rotation of iDegrees about iAxis, then the shift.
Matrix Motion(std::array<double, 3> iAxis, double iDegrees, std::array<double, 3> iShift)
{
    // The axis may have any length but zero, which would divide by zero; callers pass plain
    // directions such as {1, 2, 3}.
    const double length = std::sqrt(iAxis[0] * iAxis[0] + iAxis[1] * iAxis[1] + iAxis[2] * iAxis[2]);
    const double x = iAxis[0] / length, y = iAxis[1] / length, z = iAxis[2] / length;
    const double c = std::cos(iDegrees * kPi / 180.0), s = std::sin(iDegrees * kPi / 180.0), t = 1.0 - c;
    // The axis-angle rotation formula, stored row by row for column vectors, with the shift in the
    // last column. For the z axis the upper left corner becomes {c, -s}, {s, c}, a
    // counterclockwise turn for positive degrees.
    return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y, iShift[0]},
             {t * x * y + s * z, t * y * y + c, t * y * z - s * x, iShift[1]},
             {t * x * z - s * y, t * y * z + s * x, t * z * z + c, iShift[2]},
             {0.0, 0.0, 0.0, 1.0}}};
}

// Reads only the first three rows, so it is right for matrices whose last row is 0 0 0 1.
ORBMathPoint Apply(const Matrix& iMatrix, const ORBMathPoint& iPoint)
{
    const double p[3] = {iPoint.x, iPoint.y, iPoint.z};
    double q[3];
    for (int row = 0; row < 3; ++row)
        q[row] = iMatrix[row][0] * p[0] + iMatrix[row][1] * p[1] + iMatrix[row][2] * p[2] + iMatrix[row][3];
    return ORBMathPoint(q[0], q[1], q[2]);
}

// Works on its own copy, so the caller keeps the unmoved mesh to compare with; the triangles stay
// as they are because only positions change.
MeshData Moved(MeshData iMesh, const Matrix& iMatrix)
{
    for (ORBMathPoint& vertex : iMesh.vertices)
        vertex = Apply(iMatrix, vertex);
    return iMesh;
}

// A rigid motion's inverse: R^T, -R^T t.
Matrix Inverse(const Matrix& iMatrix)
{
    Matrix inverse = {};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            inverse[row][column] = iMatrix[column][row];
        // Column "row" of R times the shift, negated. For a quarter turn about z with shift (1, 0,
        // 0) this gives (0, 1, 0), which takes the shifted origin back to zero. It holds for
        // rotations only: with a scale in the matrix the transpose is no longer the inverse.
        inverse[row][3] = -(iMatrix[0][row] * iMatrix[0][3] + iMatrix[1][row] * iMatrix[1][3] +
                            iMatrix[2][row] * iMatrix[2][3]);
    }
    inverse[3][3] = 1.0;
    return inverse;
}

std::string MatrixFile(const Matrix& iMatrix)
{
    // The leading comment line makes each file written here also exercise the reader's '#'
    // handling.
    std::string text = "# rows of a 4x4\n";
    for (const auto& row : iMatrix) {
        char line[200];
        // 17 significant digits bring a double back exactly when read. Such a number takes at most
        // 24 characters, so a row needs no more than 101 bytes with its separators and the
        // terminator.
        std::snprintf(line, sizeof(line), "%.17g %.17g %.17g %.17g\n", row[0], row[1], row[2], row[3]);
        text += line;
    }
    return text;
}

Matrix MatrixOf(const nlohmann::json& iRows)
{
    Matrix matrix = {};
    // at() throws on a missing row or column, so a malformed report fails the test instead of
    // leaving zeros in the matrix.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            matrix[row][column] = iRows.at(row).at(column).get<double>();
    return matrix;
}

double Gap(const ORBMathPoint& iLeft, const ORBMathPoint& iRight)
{
    return std::sqrt(iLeft.SquareDistanceTo(iRight));
}

// How far the recovered motion leaves the moved points from where they were.
double WorstMiss(const Matrix& iRecovered, const Matrix& iMoved, const std::vector<ORBMathPoint>& iPoints)
{
    // An empty list gives 0, which would pass any bound, so the caller has to supply points.
    double worst = 0.0;
    for (const ORBMathPoint& point : iPoints)
        worst = std::max(worst, Gap(Apply(iRecovered, Apply(iMoved, point)), point));
    return worst;
}

// x y z per line, every digit kept.
std::string XyzText(const std::vector<ORBMathPoint>& iPoints)
{
    std::string text;
    for (const ORBMathPoint& point : iPoints) {
        char line[120];
        // At most 76 bytes are needed for three such numbers with separators and terminator.
        std::snprintf(line, sizeof(line), "%.17g %.17g %.17g\n", point.x, point.y, point.z);
        text += line;
    }
    return text;
}

// Gives each test a scratch folder named after it and runs the tool on that folder. Tests
// therefore pass bare file names, and the messages and reports they check contain those same bare
// names.
class PlacementTest : public ::testing::Test {
protected:
    PlacementTest() : m_Folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    // Returns the file name relative to the scratch folder, ready to be put on the command line.
    std::string WriteOff(const std::string& iStem, const MeshData& iMesh) const
    {
        m_Folder.Write(iStem + ".off", MeshFileBytes(iMesh, MeshFormat::Off));
        return iStem + ".off";
    }
    ToolRun Run(const std::vector<std::string>& iArguments) const { return RunPolycompar(iArguments, m_Folder.Path()); }
    nlohmann::json Json(const std::string& iName) const { return nlohmann::json::parse(ReadBytes(m_Folder / iName)); }

    ScratchFolder m_Folder;
};

// Compares both directions key by key and then the Hausdorff distance; the trailing output names
// the direction and key of a mismatch.
void ExpectSameStatistics(const nlohmann::json& iMoved, const nlohmann::json& iUnmoved, double iTolerance)
{
    for (const char* direction : {"a_to_b", "b_to_a"})
        for (const char* key : {"min", "max", "mean", "rms", "p95_abs"})
            EXPECT_NEAR(iMoved[direction][key].get<double>(), iUnmoved[direction][key].get<double>(), iTolerance)
                << direction << " " << key;
    EXPECT_NEAR(iMoved["hausdorff"].get<double>(), iUnmoved["hausdorff"].get<double>(), iTolerance);
}

// --- Alignment recovers a known motion of A, then measures as if A had
// never moved.

struct KnownMotion {
    const char* name;
    std::array<double, 3> axis;
    double degrees;
    std::array<double, 3> shift;  // up to 20 % of the size
};

// GoogleTest finds this overload by argument type and prints the name in place of the struct's raw
// bytes.
void PrintTo(const KnownMotion& iMotion, std::ostream* oStream)
{
    *oStream << iMotion.name;
}

// "None" checks that a pair already in place stays there. The others turn by 30 degrees at most
// and shift by at most 0.2 * 38 = 7.6; Oblique30, for one, shifts by about 7.49. Larger motions
// are left to the test that supplies a start file.
const KnownMotion kMotions[] = {
    {"None", {0, 0, 1}, 0.0, {0, 0, 0}},
    {"ShiftOnly", {0, 0, 1}, 0.0, {0.2 * kSize, 0, 0}},
    {"Z15", {0, 0, 1}, 15.0, {0.1 * kSize, 0.05 * kSize, 0}},
    {"X30Down", {1, 0, 0}, 30.0, {0, 0, -0.2 * kSize}},
    {"Oblique30", {1, 2, 3}, 30.0, {0.12 * kSize, -0.12 * kSize, 0.1 * kSize}},
    {"Oblique25", {-1, 0.5, 0.2}, -25.0, {-0.05 * kSize, 0.15 * kSize, 0.1 * kSize}},
};

class AlignmentTest : public PlacementTest, public ::testing::WithParamInterface<KnownMotion> {};

TEST_P(AlignmentTest, CompareRecoversTheMotionAndMeasuresAsTheUnmovedPair)
{
    const KnownMotion& motion = GetParam();
    const Matrix moved = Motion(motion.axis, motion.degrees, motion.shift);
    // The blocks sit in different places, A's above the ball in z and B's beside it in x, so each
    // mesh has a part that the other lacks and both directions have nonzero distances.
    const MeshData a = WithBlock(Lumpy(), ORBMathPoint(0, -3, 14));
    const std::string b = WriteOff("b", WithBlock(Lumpy(), ORBMathPoint(15, 0, 0)));
    WriteOff("a", a);
    WriteOff("moved", Moved(a, moved));

    // The reference: the same A, never moved and not aligned. It uses the same step as the aligned
    // run so that the statistics of the two can be compared.
    const ToolRun unmoved = Run({"compare", "a.off", b, "--step", "0.3", "--report", "unmoved.json"});
    ASSERT_EQ(unmoved.exitCode, 0) << unmoved.err;
    const ToolRun run = Run({"compare", "moved.off", b, "--step", "0.3", "--align", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const nlohmann::json report = Json("r.json");
    const nlohmann::json& alignment = report["alignment"];
    EXPECT_EQ(alignment["start"], "principal axes");
    EXPECT_TRUE(alignment["converged"].get<bool>());
    EXPECT_GT(alignment["iterations"].get<int>(), 0);
    // Fewer pairs kept than points taken shows that some were rejected, as A's block has no
    // counterpart in B.
    EXPECT_LT(alignment["kept"].get<std::size_t>(), alignment["points"].get<std::size_t>())
        << "the block's pairs are kept";
    // The slack matters where A starts in place: there is next to nothing to gain, and rounding
    // alone may raise the value slightly.
    EXPECT_LE(alignment["rms_after"].get<double>(), alignment["rms_before"].get<double>() + kRecovered);
    // The recovered motion undoes the known one on every vertex.
    const Matrix recovered = MatrixOf(alignment["transform"]);
    // Checked on the unmoved vertices, block included, so a good fit of the ball with a wrong turn
    // would still show.
    EXPECT_LT(WorstMiss(recovered, moved, a.vertices), kRecovered);
    ExpectSameStatistics(report, Json("unmoved.json"), kRecovered);

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 8u) << run.out;
    // rfind with position 0 matches only at the start of the line. The heading at index 3 and the
    // steps at index 8 leave four lines between them for the rows of the matrix.
    EXPECT_EQ(lines[2].rfind("alignment (principal-axes start): ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "A moved by (a --transform-a file):");
    EXPECT_EQ(lines[8].rfind("sampling steps: ", 0), 0u) << lines[8];
}

TEST_P(AlignmentTest, DistanceMovesThePointsOntoTheMesh)
{
    const KnownMotion& motion = GetParam();
    const Matrix moved = Motion(motion.axis, motion.degrees, motion.shift);
    const MeshData mesh = Lumpy();
    const std::string b = WriteOff("b", mesh);
    // The points: the vertices of a copy with a few far stray points.
    std::vector<ORBMathPoint> original = mesh.vertices;
    // Twenty points from (30, -25, 0) to (49, -25, 76), well away from the ball of radius about
    // 10, which the fit has to leave out.
    for (int k = 0; k < 20; ++k)
        original.emplace_back(30.0 + k, -25.0, 4.0 * k);
    // Wrapped in a mesh without triangles only so that Moved can be applied to plain points.
    const std::string points = XyzText(Moved(MeshData{original, {}}, moved).vertices);
    m_Folder.Write("p.xyz", points);
    const ToolRun run = Run({"distance", b, "p.xyz", "--align", "--out", "d.csv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("alignment (principal-axes start): "), std::string::npos) << run.out;

    const ReadTable table = ReadCsvTable(m_Folder / "d.csv");
    // The rows are matched to the points by index below, so the table must have one row per point,
    // in input order.
    ASSERT_EQ(table.rows, original.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        // The table holds the points as moved by the alignment, so they should be back at their
        // unmoved positions.
        ASSERT_LT(Gap(ORBMathPoint(table["x"][i], table["y"][i], table["z"][i]), original[i]), kRecovered) << i;
        ASSERT_LT(table["distance"][i], kRecovered) << i;
    }
    // The strays keep their distances: they moved with the rest.
    for (std::size_t i = mesh.vertices.size(); i < original.size(); ++i)
        ASSERT_LT(Gap(ORBMathPoint(table["x"][i], table["y"][i], table["z"][i]), original[i]), kRecovered) << i;
}

TEST_P(AlignmentTest, CompareRegistersAPointCloudAsA)
{
    const KnownMotion& motion = GetParam();
    const Matrix moved = Motion(motion.axis, motion.degrees, motion.shift);
    const MeshData mesh = Lumpy();
    const std::string b = WriteOff("b", mesh);
    const std::string points = XyzText(Moved(mesh, moved).vertices);
    m_Folder.Write("scan.xyz", points);
    const ToolRun run = Run({"compare", "scan.xyz", b, "--align", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = Json("r.json");
    // Each point of the cloud takes part in the fit, as the count equals the number of vertices
    // written.
    EXPECT_EQ(report["alignment"]["points"], mesh.vertices.size());
    const Matrix recovered = MatrixOf(report["alignment"]["transform"]);
    EXPECT_LT(WorstMiss(recovered, moved, mesh.vertices), kRecovered);
    // The points are vertices of B itself, so once they are back in place their distances vanish
    // up to the tolerance.
    EXPECT_LT(report["a_to_b"]["max"].get<double>(), kRecovered);
}

// The generator's result becomes the end of the test name, so the names in the table must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Motions, AlignmentTest, ::testing::ValuesIn(kMotions),
                         [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(PlacementTest, AStartFileReachesWhatTheCoarseSearchCannot)
{
    // Nearly half a turn of a shape that a half turn about y maps onto itself:
    // from the principal axes both fits are equally good and the search
    // takes the other one; a rough start picks the one meant.
    const MeshData mesh = PolyComparMeshGen::BumpedSphere(kRadius, ORBMathPoint(0, 0, 0), 32, 64,
                                                          [](const ORBMathPoint& d) { return 0.3 * d.x * d.x + 0.02 * d.y; });
    const Matrix moved = Motion({0, 0, 1}, 170.0, {3.0, 1.0, 0.0});
    const std::string b = WriteOff("b", mesh);
    WriteOff("moved", Moved(mesh, moved));
    // A turn of -160 after one of 170 leaves 10 degrees, and the shift of length 3.16 is not
    // undone at all. The start is thus only rough and the fit still has work to do.
    m_Folder.Write("start.txt", MatrixFile(Motion({0, 0, 1}, -160.0, {0.0, 0.0, 0.0})));
    const ToolRun run = Run({"compare", "moved.off", b, "--align", "--initial", "start.txt", "--samples", "50000", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json alignment = Json("r.json")["alignment"];
    EXPECT_EQ(alignment["start"], "initial");
    EXPECT_EQ(alignment["initial_file"], "start.txt");
    const Matrix recovered = MatrixOf(alignment["transform"]);
    EXPECT_LT(WorstMiss(recovered, moved, mesh.vertices), kRecovered);
    EXPECT_NE(run.out.find("alignment (start start.txt): "), std::string::npos) << run.out;
}

TEST_F(PlacementTest, APartialScanLandsOnItsPartOfTheModel)
{
    // A scan of the upper half, a little off: its principal axes are not the
    // model's, so the start comes from the pose as given.
    const MeshData model = Lumpy();
    // Starts as a full copy and keeps the whole vertex list, so the corner indices of the model's
    // triangles remain valid.
    MeshData half = model;
    half.triangles.clear();
    // All three corners must lie above z = 2, so triangles that straddle the cut are dropped and
    // the half has a ragged rim.
    for (const std::array<int, 3>& triangle : model.triangles)
        if (model.vertices[triangle[0]].z > 2.0 && model.vertices[triangle[1]].z > 2.0 &&
            model.vertices[triangle[2]].z > 2.0)
            half.triangles.push_back(triangle);
    const Matrix moved = Motion({1, -1, 0.3}, 12.0, {1.5, -1.0, 0.8});
    const std::string b = WriteOff("b", model);
    WriteOff("moved", Moved(half, moved));
    const ToolRun run = Run({"compare", "moved.off", b, "--align", "--samples", "50000", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Matrix recovered = MatrixOf(Json("r.json")["alignment"]["transform"]);
    // Walks the corners of the kept triangles instead of calling WorstMiss, because half.vertices
    // still holds the lower vertices that no triangle uses.
    double worst = 0.0;
    for (const std::array<int, 3>& triangle : half.triangles)
        for (int corner : triangle)
            worst = std::max(worst, Gap(Apply(recovered, Apply(moved, half.vertices[corner])), half.vertices[corner]));
    EXPECT_LT(worst, kRecovered);
    // Only A to B can be near zero: the lower part of the model has nothing in the scan to match
    // it.
    EXPECT_LT(Json("r.json")["a_to_b"]["max"].get<double>(), kRecovered);
}

TEST_F(PlacementTest, ANoisyScanFitsAlikeFromTwoPoses)
{
    // Every vertex off by up to 0.5 % of the size, as a scanner leaves it:
    // the best fit is not the identity any more, and A's samples (which
    // follow its pose) change it a little, but from the scan as it stands
    // and from a moved copy the fits agree to a fraction of the noise.
    const MeshData model = Lumpy();
    MeshData scan = model;
    // An amplitude of 0.005 * 38 = 0.19, the scale against which the bounds below are set.
    PolyComparMeshGen::Jitter(scan, 0.005 * kSize, 7);
    const Matrix moved = Motion({2, 1, -1}, 25.0, {0.1 * kSize, 0.0, -0.1 * kSize});
    const std::string b = WriteOff("b", model);
    WriteOff("scan", scan);
    WriteOff("moved", Moved(scan, moved));
    const ToolRun still = Run({"compare", "scan.off", b, "--align", "--samples", "50000", "--report", "still.json"});
    ASSERT_EQ(still.exitCode, 0) << still.err;
    const ToolRun run = Run({"compare", "moved.off", b, "--align", "--samples", "50000", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Matrix fit = MatrixOf(Json("still.json")["alignment"]["transform"]);
    const Matrix recovered = MatrixOf(Json("r.json")["alignment"]["transform"]);
    double worst = 0.0, offIdentity = 0.0;
    for (const ORBMathPoint& vertex : scan.vertices) {
        // Both sides take the same scan vertex into B's frame, one by way of the moved copy and
        // one directly. The comparison is with the still scan's fit and not with the vertex
        // itself, since the noise shifts the best fit away from the identity.
        worst = std::max(worst, Gap(Apply(recovered, Apply(moved, vertex)), Apply(fit, vertex)));
        offIdentity = std::max(offIdentity, Gap(Apply(fit, vertex), vertex));
    }
    // 0.038, a fifth of the noise amplitude, for the two fits against each other; the fit itself
    // may move the scan by up to the full 0.19.
    EXPECT_LT(worst, 0.001 * kSize);
    EXPECT_LT(offIdentity, 0.005 * kSize);
    const double rms = Json("still.json")["a_to_b"]["rms"].get<double>();
    EXPECT_NEAR(Json("r.json")["a_to_b"]["rms"].get<double>(), rms, 0.02 * rms);
}

TEST_F(PlacementTest, PointsThatPinNoMotionSaySo)
{
    const std::string b = WriteOff("b", Lumpy());
    // Eight equal points pass the minimum count of six but have no spread, so no rotation can be
    // read from them. The alignment then stops at 0 iterations, and the run still counts as a
    // success.
    std::string onePlace;
    for (int k = 0; k < 8; ++k)
        onePlace += "1 2 30\n";
    m_Folder.Write("same.xyz", onePlace);
    const ToolRun same = Run({"distance", b, "same.xyz", "--align"});
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("0 iterations (stopped: the pairs within the cutoff fix no motion); "), std::string::npos)
        << same.out;

    // Too few points is an error in contrast, with exit code 3 and one line naming both the count
    // and the minimum.
    m_Folder.Write("three.xyz", "1 2 3\n4 5 6\n7 8 -9\n");
    const ToolRun three = Run({"distance", b, "three.xyz", "--align"});
    EXPECT_EQ(three.exitCode, 3);
    EXPECT_EQ(three.err, "polycompar: alignment: 3 points cannot fix a rigid motion (6 at least)\n");
}

// --- A known matrix applied as it stands.

TEST_F(PlacementTest, TransformAAppliesTheMatrixFile)
{
    const Matrix moved = Motion({1, 1, 0}, 20.0, {4.0, -2.0, 1.0});
    const MeshData mesh = Lumpy();
    const std::string b = WriteOff("b", mesh);
    WriteOff("moved", Moved(mesh, moved));
    // Comments before and after the rows and a blank line among them must all be skipped by the
    // reader.
    m_Folder.Write("back.txt", "# from the scanner\n\n" + MatrixFile(Inverse(moved)) + "# end\n");
    const ToolRun run = Run({"compare", "moved.off", b, "--transform-a", "back.txt", "--samples", "50000", "--report", "r.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = Json("r.json");
    EXPECT_EQ(report["transform_a"]["file"], "back.txt");
    // Both meshes have the same shape here, so the larger of the two directions is bounded as
    // well.
    EXPECT_LT(report["hausdorff"].get<double>(), kRecovered);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[2], "A moved by back.txt:");

    // On points, a shift and a scale: any matrix that keeps the sides.
    m_Folder.Write("p.xyz", "1 2 3\n-4 0 0.5\n");
    // Doubles x and y, halves z, then shifts by (1, 0, -1). The determinant is 2 * 2 * 0.5 = 2,
    // positive, so the matrix is accepted although it is not rigid.
    m_Folder.Write("affine.txt", "2 0 0 1\n0 2 0 0\n0 0 0.5 -1\n0 0 0 1\n");
    const ToolRun points = Run({"distance", b, "p.xyz", "--transform-a", "affine.txt", "--out", "d.csv"});
    ASSERT_EQ(points.exitCode, 0) << points.err;
    const ReadTable table = ReadCsvTable(m_Folder / "d.csv");
    ASSERT_EQ(table.rows, 2u);
    // (1, 2, 3) goes to (2 + 1, 4, 1.5 - 1) = (3, 4, 0.5), and (-4, 0, 0.5) to (-7, 0, -0.75).
    // These values are exact in binary, so the check can use plain equality.
    EXPECT_EQ(std::vector<double>({table["x"][0], table["y"][0], table["z"][0]}), std::vector<double>({3, 4, 0.5}));
    EXPECT_EQ(std::vector<double>({table["x"][1], table["y"][1], table["z"][1]}), std::vector<double>({-7, 0, -0.75}));
}

// --- Bad matrix files: exit 2, the file and the fault named, nothing run.

struct BadMatrix {
    // One faulty file and the message it must produce; the name also picks out the case "Missing",
    // for which no file is written.
    const char* name;
    std::string content;
    std::string problem;  // after "FILE: "
    bool asStart = false;  // given to --initial instead of --transform-a
};

void PrintTo(const BadMatrix& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

class BadMatrixTest : public PlacementTest, public ::testing::WithParamInterface<BadMatrix> {};

TEST_P(BadMatrixTest, ExitsWithTwoNamingTheFile)
{
    const BadMatrix& c = GetParam();
    const std::string mesh = WriteOff("m", Lumpy());
    if (std::string(c.name) != "Missing")
        m_Folder.Write("m.txt", c.content);
    // The mesh is valid and serves as both A and B, which leaves the matrix file as the only thing
    // to reject.
    const ToolRun run = c.asStart ? Run({"compare", mesh, mesh, "--align", "--initial", "m.txt", "--report", "r.json"})
                                  : Run({"compare", mesh, mesh, "--transform-a", "m.txt", "--report", "r.json"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "polycompar: m.txt: " + c.problem + "\n");
    // The folder must hold the inputs and nothing more: no r.json may be left behind by a run that
    // was refused.
    EXPECT_EQ(m_Folder.Listing(), "m.off " + std::string(c.name == std::string("Missing") ? "" : "m.txt "));
}

// The common part of the row-count messages. Cases add what was found at the end, and "line N: "
// in front where the fault lies on one particular line.
const std::string kRows = "expected 4 rows of 4 numbers (row-major, '#' comments)";

// The two start cases separate two checks. ScaledStart has determinant 8, so it passes the sign
// check and fails as no rotation; MirroredStart satisfies R^T R = I, so only its determinant of -1
// gives it away. The same doubling would be fine for --transform-a, which asks only for a positive
// determinant.
INSTANTIATE_TEST_SUITE_P(
    Table, BadMatrixTest,
    ::testing::Values(
        BadMatrix{"Missing", "", "no such file"},
        BadMatrix{"Empty", "# nothing\n", kRows + ", found 0 rows"},
        BadMatrix{"ThreeRows", "1 0 0 0\n0 1 0 0\n0 0 1 0\n", kRows + ", found 3 rows"},
        BadMatrix{"FiveRows", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n0 0 0 1\n", "line 5: " + kRows + ", found more rows"},
        BadMatrix{"ShortRow", "1 0 0 0\n0 1 0\n0 0 1 0\n0 0 0 1\n",
                  "line 2: " + kRows + ", found 3 numbers on this row"},
        BadMatrix{"LongRow", "1 0 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n",
                  "line 1: " + kRows + ", found more than 4 numbers on this row"},
        BadMatrix{"NotANumber", "1 0 0 0\n0 1 0 0\n0 0 one 0\n0 0 0 1\n", "line 3: 'one' is not a number"},
        BadMatrix{"NotFinite", "1 0 0 nan\n0 1 0 0\n0 0 1 0\n0 0 0 1\n", "line 1: 'nan' is not a finite number"},
        BadMatrix{"Projective", "1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 1 1\n",
                  "the last row must be 0 0 0 1 (a projective matrix cannot move a mesh)"},
        BadMatrix{"Mirror", "-1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n",
                  "the 3x3 part has determinant -1: it mirrors or flattens the mesh (only a positive determinant "
                  "keeps its sides)"},
        BadMatrix{"Flat", "1 0 0 0\n0 1 0 0\n0 0 0 0\n0 0 0 1\n",
                  "the 3x3 part has determinant 0: it mirrors or flattens the mesh (only a positive determinant "
                  "keeps its sides)"},
        BadMatrix{"ScaledStart", "2 0 0 0\n0 2 0 0\n0 0 2 0\n0 0 0 1\n",
                  "the 3x3 part is not a rotation (a rigid start needs R^T R = I within 1.0000000000000001e-05)",
                  true},
        BadMatrix{"MirroredStart", "1 0 0 0\n0 1 0 0\n0 0 -1 0\n0 0 0 1\n",
                  "the 3x3 part has determinant -1: it mirrors or flattens the mesh (only a positive determinant "
                  "keeps its sides)",
                  true}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

class PlacementUsageTest : public PlacementTest, public ::testing::WithParamInterface<std::vector<std::string>> {};

// None of the named files is written. A missing matrix file gives exit code 2 in the table above,
// so a 1 here shows that the options are refused before the files matter.
TEST_P(PlacementUsageTest, ExitsWithOne)
{
    const ToolRun run = Run(GetParam());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
}

// The cases are two placements at once, a start without --align for each command, and a scale
// factor that is zero or negative.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementUsageTest,
    ::testing::Values(std::vector<std::string>{"compare", "a.off", "b.off", "--align", "--transform-a", "m.txt"},
                      std::vector<std::string>{"compare", "a.off", "b.off", "--initial", "m.txt"},
                      std::vector<std::string>{"distance", "a.off", "p.xyz", "--initial", "m.txt"},
                      std::vector<std::string>{"compare", "a.off", "b.off", "--scale-a", "0"},
                      std::vector<std::string>{"distance", "a.off", "p.xyz", "--scale-b", "-2"}));

// --- The units warning: sizes 10x apart or more name the likely factor.

struct Units {
    // The warning is a part of the expected line, not the whole of it, so several cases can check
    // different pieces of the same message.
    const char* name;
    double scaleOfA;
    std::string warning;  // empty: none
    std::vector<std::string> options = {};
};

void PrintTo(const Units& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

class UnitsTest : public PlacementTest, public ::testing::WithParamInterface<Units> {};

TEST_P(UnitsTest, WarnsOfDifferentUnitsAndTheOptionsFixIt)
{
    const Units& c = GetParam();
    const std::string b = WriteOff("b", Lumpy());
    const std::string a = WriteOff("a", Lumpy(c.scaleOfA));
    std::vector<std::string> arguments = {"compare", a, b, "--samples", "5000", "--report", "r.json"};
    // The extra options go last; only the two "Fixed" cases have them.
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ToolRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json report = Json("r.json");
    // Silence is checked in both places: nothing on the error stream and no "warnings" key in the
    // report, not even an empty list.
    if (c.warning.empty()) {
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(report.contains("warnings"));
        return;
    }
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("polycompar: warning: the box diagonal of A (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
    ASSERT_EQ(report["warnings"].size(), 1u);
    // The report stores the text without the program's prefix; with it put back, the two must be
    // identical.
    EXPECT_EQ("polycompar: warning: " + report["warnings"][0].get<std::string>(), lines[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnitsTest,
    ::testing::Values(
        Units{"Same", 1.0, ""}, Units{"FiveTimes", 5.0, ""}, Units{"FifthOf", 0.2, ""},
        Units{"Inches", 1.0 / 25.4,
              "The likely factor is 25.4 (inches and millimetres): --scale-a 25.4 or --scale-b 0.0393701"},
        Units{"InchesSmaller", 1.0 / 25.4, "is 25.4 times smaller than that of B ("},
        Units{"Millimetres", 25.4, "times larger than that of B ("},
        Units{"MillimetresOfInches", 25.4,
              "The likely factor is 25.4 (inches and millimetres): --scale-a 0.0393701 or --scale-b 25.4"},
        Units{"Metres", 0.001, "The likely factor is 1000 (metres and millimetres): --scale-a 1000 or --scale-b 0.001"},
        Units{"Feet", 1.0 / 304.8,
              "The likely factor is 304.8 (feet and millimetres): --scale-a 304.8 or --scale-b 0.00328084"},
        Units{"NoLikelyFactor", 0.02, "is 50 times smaller than that of B ("},
        Units{"NoLikelyFactorSays", 0.02, "different units? To match the sizes: --scale-a 50 or --scale-b 0.02"},
        Units{"FixedByScaleA", 1.0 / 25.4, "", {"--scale-a", "25.4"}},
        Units{"FixedByScaleB", 1.0 / 25.4, "", {"--scale-b", "0.03937007874015748"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(PlacementTest, DistanceWarnsOfPointsInOtherUnitsAndScalesThem)
{
    const MeshData model = Lumpy();
    const std::string b = WriteOff("b", model);
    // The model's own vertices divided by 25.4, so the right scale puts them back on the surface.
    const std::string inches = XyzText(Lumpy(1.0 / 25.4).vertices);
    m_Folder.Write("p.xyz", inches);
    const ToolRun run = Run({"distance", b, "p.xyz"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // For a point file the warning speaks of "the points (A)" where compare says just "A".
    EXPECT_EQ(run.err.rfind("polycompar: warning: the box diagonal of the points (A) (", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--scale-a 25.4 or --scale-b 0.0393701\n"), std::string::npos) << run.err;

    const ToolRun scaled = Run({"distance", b, "p.xyz", "--scale-a", "25.4", "--out", "d.csv"});
    ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
    EXPECT_EQ(scaled.err, "");
    const ReadTable table = ReadCsvTable(m_Folder / "d.csv");
    // With the scale applied the points are the model's vertices again, so the distances come out
    // near zero, in B's units.
    for (const double distance : table["distance"])
        ASSERT_LT(distance, kRecovered);
}

}  // namespace
