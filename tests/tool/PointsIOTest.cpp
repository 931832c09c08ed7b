/*
 * Feeds small points files to ReadPoints and ReadPlanePoints and compares the points, the note and
 * the whole error text that come back. Each test writes its input into a ScratchFolder, calls the
 * reader on the returned path and, for bad input, catches InputError. Text forms run as a table of
 * TextCase rows through one parameterized test, while PLY files and missing files have tests of
 * their own. Messages are compared in full behind the file's path, so rewording one in the reader
 * means changing it here too.
 */
#include "PointsIO.h"
#include "ToolErrors.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace polycompar;
using namespace polycompar_test;

namespace {

// One row of the table below. Rows are filled by position, so the order of the members matters;
// note and columns come last because their defaults let most rows leave them out.
struct TextCase {
    const char* name;
    // The extension takes part in the choice of reader: p.TXT is read like .txt, while p.doc is
    // refused although its content is good.
    const char* file;
    std::string content;
    std::vector<ORBMathPoint> points;  // expected when error is empty
    std::string error;                 // the message after "FILE: "
    std::string note = "";             // after "FILE: "; empty when none is expected
    // Column names or numbers, as --columns takes them. The empty default leaves the choice to the
    // reader.
    ColumnChoice columns = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TextCase& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

class PointsTextTest : public ::testing::TestWithParam<TextCase> {};

// An empty error selects the first half, where points and note are compared; otherwise the read
// has to throw. A row therefore cannot expect both points and an error.
TEST_P(PointsTextTest, ReadsPointsOrNamesTheFault)
{
    const TextCase& c = GetParam();
    const ScratchFolder folder(std::string("points-") + c.name);
    const std::filesystem::path file = folder.Write(c.file, c.content);
    if (c.error.empty()) {
        std::string note;
        EXPECT_EQ(ReadPoints(file, c.columns, &note), c.points);
        // With no expected note the string must still be empty after the read, so an unwanted note
        // fails the row too.
        EXPECT_EQ(note, c.note.empty() ? "" : file.string() + ": " + c.note);
        return;
    }
    try {
        ReadPoints(file, c.columns);
        // FAIL records the failure and returns; it does not go through the handler below.
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), file.string() + ": " + c.error);
    }
}

const ORBMathPoint kA(1.0, 2.0, 3.0);
// A negative number, a tiny one and a large one with an exponent. 1e-300 would become 0 if the
// reader went through float.
const ORBMathPoint kB(-0.5, 1e-300, 4.25e10);

INSTANTIATE_TEST_SUITE_P(
    Cases, PointsTextTest,
    ::testing::Values(
        TextCase{"Xyz", "p.xyz", "1 2 3\n-0.5 1e-300 4.25e10\n", {kA, kB}, ""},
        TextCase{"XyzCommentsBlanksTabsCrlf", "p.xyz", "# header\r\n\r\n1\t2  3 # first\r\n  -0.5 1e-300 +4.25e10\r\n",
                 {kA, kB}, ""},
        TextCase{"TxtNoFinalNewline", "p.TXT", "1 2 3", {kA}, ""},
        TextCase{"CsvNoHeader", "p.csv", "1,2,3\n-0.5, 1e-300 ,4.25e10\n", {kA, kB}, ""},
        TextCase{"CsvHeaderByName", "p.csv", "\xEF\xBB\xBFid,Z,\"x\",y,label\n7,3,1,2,a\n8,4.25e10,-0.5,1e-300,b\n",
                 {kA, kB}, ""},
        TextCase{"CsvHeaderInOrder", "p.csv", "X [mm],Y [mm],Z [mm]\n1,2,3\n", {kA}, ""},
        TextCase{"CsvOwnDistanceMap", "p.csv", "x,y,z,distance,triangle\n1,2,3,0.5,7\n", {kA}, ""},
        TextCase{"TooFewNumbers", "p.xyz", "1 2 3\n\n4 5\n", {}, "line 3: expected 3 numbers (x y z), found 2"},
        TextCase{"TooFewOnTheFirstLine", "p.xyz", "1 2\n", {}, "line 1: expected 3 numbers (x y z), found 2"},
        TextCase{"FewerThanTheFirstLine", "p.xyz", "1 2 3 4\n1 2 3\n", {}, "line 2: expected 4 numbers as on the first line, found 3"},
        TextCase{"NotANumber", "p.xyz", "1 2 3\n1 2 3x\n", {}, "line 2: '3x' is not a number (such as -2.5 or 1e-3)"},
        TextCase{"NonFinite", "p.xyz", "1 2 inf\n", {}, "line 1: non-finite coordinate 'inf'"},
        TextCase{"CsvNaN", "p.csv", "x,y,z\n1,2,3\n1,nan,3\n", {}, "line 3: non-finite coordinate 'nan'"},
        TextCase{"CsvShortRow", "p.csv", "x,y,z,d\n1,2,3\n", {}, "line 2: expected 4 fields as in the header, found 3"},
        TextCase{"CsvHeaderWithoutNames", "p.csv", "a,b,c,d\n1,2,3,4\n", {},
                 "line 1: the header names no x, y, z columns (it names a, b, c, d): name them so, or choose them "
                 "with --columns"},
        TextCase{"CsvEmptyField", "p.csv", "1,,3\n", {}, "line 1: '' is not a number (such as -2.5 or 1e-3)"},
        TextCase{"OnlyComments", "p.xyz", "# nothing\n\n", {},
                 "no points (expected one point a line: x y z, separated by blanks, ',' or ';')"},
        // The forms scanners and other programs write.
        TextCase{"XyzHeader", "p.xyz", "x y z\n1 2 3\n", {kA}, ""},
        TextCase{"ColourColumnsIgnored", "p.xyz", "1 2 3 255 0 0\n-0.5 1e-300 4.25e10 0 255 0\n", {kA, kB}, "",
                 "x y z read from columns 1 2 3 of 6, the other columns ignored (--columns chooses others)"},
        TextCase{"HeaderAfterSlashesWithExtras", "p.txt", "//X\tY\tZ\tIntensity\n1\t2\t3\t0.5\n", {kA}, ""},
        TextCase{"HeaderNamesWithUnits", "p.csv", "Z (mm),X [mm],Y_mm,R\n3,1,2,9\n", {kA}, ""},
        TextCase{"SemicolonsWithDecimalCommas", "p.csv", "X;Y;Z\n1;2;3\n-0,5;1e-300;4,25e10\n", {kA, kB}, ""},
        TextCase{"SpacesInACsv", "p.csv", "1 2 3\n", {kA}, ""},
        TextCase{"Asc", "p.asc", "1 2 3\n", {kA}, ""},
        TextCase{"PtsCountLines", "p.pts", "2\n1 2 3 -1200 10 20 30\n-0.5 1e-300 4.25e10 7 1 2 3\n", {kA, kB}, "",
                 "x y z read from columns 1 2 3 of 7, the other columns ignored (--columns chooses others)"},
        TextCase{"ColumnsByNumber", "p.txt", "7 1 2 3\n", {kA}, "",
                 "x y z read from columns 2 3 4 of 4, the other columns ignored (--columns chooses others)",
                 {"2", "3", "4"}},
        TextCase{"ColumnsByName", "p.csv", "id,a,b,c\n7,1,2,3\n", {kA}, "",
                 "x y z read from columns 2 3 4 of 4, the other columns ignored (--columns chooses others)",
                 {"a", "B", "c"}},
        TextCase{"ColumnNameWithoutHeader", "p.txt", "7 1 2 3\n", {},
                 "line 1: --columns names 'a' but the file has no header line of column names: give column numbers "
                 "(1 is the first)", "", {"a", "2", "3"}},
        TextCase{"ColumnBeyondTheLine", "p.txt", "7 1 2 3\n", {}, "line 1: --columns asks for column 5, the line has 4", "",
                 {"2", "3", "5"}},
        TextCase{"UnknownExtension", "p.doc", "1 2 3\n", {},
                 "unknown points format: points are read from .xyz, .txt, .asc, .pts or .csv (x y z per line, an "
                 "optional header line of column names), .ply (its vertices) or a mesh file (its vertices)"},
        TextCase{"MeshVertices", "m.obj", "v 1 2 3\nv -0.5 0 4\nv 0 0 0\nf 1 2 3\n",
                 {kA, ORBMathPoint(-0.5, 0, 4), ORBMathPoint(0, 0, 0)}, ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Covers the two-column reader: a header u,v, a wider line without a header, and a line that is
// too short.
TEST(PlanePointsTest, ReadsTwoNumbersPerLine)
{
    const ScratchFolder folder("plane");
    const std::vector<ORBMathPoint2D> points = ReadPlanePoints(folder.Write("uv.csv", "u,v\n0.5,-1\n2,3\n"));
    // Stops here on a wrong count, because the next lines index both points.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], ORBMathPoint2D(0.5, -1));
    EXPECT_EQ(points[1], ORBMathPoint2D(2, 3));
    std::string note;
    // Without a header the first two of the three columns are taken, and the note reports the one
    // left out.
    EXPECT_EQ(ReadPlanePoints(folder.Write("xyz.txt", "1 2 3\n"), {}, &note), (std::vector<ORBMathPoint2D>{{1, 2}}));
    EXPECT_EQ(note, (folder / "xyz.txt").string() +
                        ": u v read from columns 1 2 of 3, the other columns ignored (--columns chooses others)");
    try {
        ReadPlanePoints(folder.Write("u.txt", "1\n"));
        FAIL() << "no error";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), (folder / "u.txt").string() + ": line 1: expected 2 numbers (u v), found 1");
    }
}

// PLY vertices in full precision, whatever the layout.
template <class T>
void AppendBinary(std::string& ioBytes, T iValue, bool iBigEndian)
{
    // The bytes are taken in the host's order and reversed for big endian, which presumes a
    // little-endian host. There the int32 value 1 is 01 00 00 00 and is written reversed as 00 00
    // 00 01.
    char raw[sizeof(T)];
    std::memcpy(raw, &iValue, sizeof(T));
    if (iBigEndian)
        std::reverse(raw, raw + sizeof(T));
    // The explicit length matters: the bytes may contain zeros, at which a plain C string append
    // would stop.
    ioBytes.append(raw, sizeof(T));
}

// The appended values must follow the header's property order and types exactly, since binary PLY
// has no separators. The face takes 1 + 3 * 4 = 13 bytes and each vertex 1 + 8 + 4 + 1 + 2 * 2 + 8
// = 26.
std::string BinaryPly(bool iBigEndian)
{
    // A face element before the vertices, an extra uchar and a list inside
    // the vertex element: all must be skipped.
    std::string bytes = std::string("ply\nformat ") + (iBigEndian ? "binary_big_endian" : "binary_little_endian") +
                        " 1.0\ncomment skip me\nelement face 1\nproperty list uchar int vertex_indices\n"
                        "element vertex 2\nproperty uchar flag\nproperty double x\nproperty float y\n"
                        "property list uchar short extra\nproperty double z\nend_header\n";
    AppendBinary<std::uint8_t>(bytes, 3, iBigEndian);
    for (int i : {0, 1, 1})
        AppendBinary<std::int32_t>(bytes, i, iBigEndian);
    // 0.1 and 1/3 have no exact float form, so a reader that narrowed x or z would return other
    // values. y is stored as float, hence 0.5 and 0.25, which float holds exactly.
    for (const ORBMathPoint& p : {ORBMathPoint(0.1, 0.5, 1.0 / 3.0), ORBMathPoint(-2.0, 0.25, 1e-200)}) {
        AppendBinary<std::uint8_t>(bytes, 9, iBigEndian);
        AppendBinary<double>(bytes, p.x, iBigEndian);
        AppendBinary<float>(bytes, static_cast<float>(p.y), iBigEndian);
        // The list's length, 2, followed by its two shorts. A reader that skipped a fixed size
        // would take z from the wrong offset.
        AppendBinary<std::uint8_t>(bytes, 2, iBigEndian);
        AppendBinary<std::int16_t>(bytes, 5, iBigEndian);
        AppendBinary<std::int16_t>(bytes, 6, iBigEndian);
        AppendBinary<double>(bytes, p.z, iBigEndian);
    }
    return bytes;
}

TEST(PlyPointsTest, ReadsBinaryVerticesInDoublePrecisionInBothByteOrders)
{
    const ScratchFolder folder("ply-binary");
    // The same two points as in BinaryPly; change them together.
    const std::vector<ORBMathPoint> expected = {ORBMathPoint(0.1, 0.5, 1.0 / 3.0), ORBMathPoint(-2.0, 0.25, 1e-200)};
    EXPECT_EQ(ReadPoints(folder.Write("le.ply", BinaryPly(false))), expected);
    EXPECT_EQ(ReadPoints(folder.Write("be.ply", BinaryPly(true))), expected);
}

// The camera's line, 7, must be passed over before the vertices. The list after z differs in
// length, two entries in the first row and none in the second, and all lines end in CR LF.
TEST(PlyPointsTest, ReadsAsciiVerticesAfterOtherElements)
{
    const ScratchFolder folder("ply-ascii");
    const std::string text = "ply\r\nformat ascii 1.0\r\nelement camera 1\r\nproperty float f\r\n"
                             "element vertex 2\r\nproperty double x\r\nproperty double y\r\nproperty double z\r\n"
                             "property list uchar int n\r\nend_header\r\n7\r\n0.1 0.2 0.3 2 4 5\r\n1 2 3 0\r\n";
    EXPECT_EQ(ReadPoints(folder.Write("a.ply", text)),
              (std::vector<ORBMathPoint>{ORBMathPoint(0.1, 0.2, 0.3), ORBMathPoint(1, 2, 3)}));
}

TEST(PlyPointsTest, NamesWhatIsWrong)
{
    const ScratchFolder folder("ply-bad");
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                               "property float z\nend_header\n";
    // Two vertices of three floats need 24 bytes; the case that uses this header supplies 20.
    const std::string binaryHeader = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                                     "property float y\nproperty float z\nend_header\n";
    // Each pair is the file's content and the message expected after the path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no magic\n", "not a PLY file (no 'ply' magic line)"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n",
         "the vertex element lacks x, y or z"},
        {"ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n", "the header has no end_header line"},
        {"ply\nformat binary_middle_endian 1.0\nend_header\n", "line 2: unknown format 'binary_middle_endian'"},
        {header + "1 2 3\n", "truncated data (the header announces more than the file holds)"},
        {header + "1 2 3 4\n1 2 3\n", "line 8: more values than the element's properties"},
        {header + "1 2 3\n1 x 3\n", "line 9: 'x' is not a number"},
        {header + "1 2 3\n1 nan 3\n", "line 9: non-finite coordinate"},
        {binaryHeader + std::string(20, '\0'), "truncated data (the header announces more than the file holds)"},
        {"ply\nformat ascii 1.0\nelement face 0\nend_header\n", "no vertex element"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::filesystem::path file = folder.Write("bad" + std::to_string(i) + ".ply", cases[i].first);
        try {
            ReadPoints(file);
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining cases still run.
            ADD_FAILURE() << "case " << i << ": no error";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), file.string() + ": " + cases[i].second) << "case " << i;
        }
    }
}

TEST(PointsFileTest, RefusesMissingFilesAndFolders)
{
    const ScratchFolder folder("points-files");
    const std::filesystem::path missing = folder / "missing.xyz";
    // A folder with a points extension, so that the refusal rests on what the path is and not on
    // its name.
    std::filesystem::create_directories(folder / "dir.xyz");
    const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
        {missing, "no such file"}, {folder / "dir.xyz", "is a directory, not a file"}};
    for (const auto& [file, problem] : cases) {
        try {
            ReadPoints(file);
            ADD_FAILURE() << file << ": no error";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string(error.what()), file.string() + ": " + problem);
        }
    }
}

}  // namespace
