// The hand-written PLY and OFF readers, through ReadMeshData: every layout
// gives the same triangles, and every malformed file one clear error, before
// anything is sized from a count the file cannot back.
#include "MeshIO.h"
#include "ToolErrors.h"
#include "ToolTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace polycompar;
using namespace polycompar_test;

namespace {

// A square pyramid: the base is a quad, so the readers' fan shows; the apex
// is a value no integer type rounds.
const std::vector<ORBMathPoint> kPyramidVertices = {ORBMathPoint(0, 0, 0), ORBMathPoint(2, 0, 0),
                                                    ORBMathPoint(2, 2, 0), ORBMathPoint(0, 2, 0),
                                                    ORBMathPoint(1, 1, 3)};
// PlyWriter writes these faces as they stand and kOffFaces spells out the same list, so a change
// here has to be made there and in kPyramidTriangles too.
const std::vector<std::vector<int>> kPyramidFaces = {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
// The quad fanned from its first corner, then the four sides.
const std::vector<std::array<int, 3>> kPyramidTriangles = {{0, 3, 2}, {0, 2, 1}, {0, 1, 4},
                                                           {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};

// Compares corner positions, not indices, so a reader may number its vertices differently as long
// as triangles and corners keep their order. The size checks are ASSERTs because the loop runs
// over the expected counts; they leave only this function, so the calling test goes on after a
// failure.
void ExpectPyramid(const MeshData& iRead)
{
    ASSERT_EQ(iRead.vertices.size(), kPyramidVertices.size());
    ASSERT_EQ(iRead.triangles.size(), kPyramidTriangles.size());
    for (std::size_t t = 0; t < kPyramidTriangles.size(); ++t)
        for (int corner = 0; corner < 3; ++corner)
            EXPECT_EQ(iRead.vertices[iRead.triangles[t][corner]], kPyramidVertices[kPyramidTriangles[t][corner]])
                << "triangle " << t << " corner " << corner;
}

// The message of the InputError that reading iFile throws, after "FILE: ".
std::string ProblemOf(const std::filesystem::path& iFile)
{
    // Only InputError is caught; another exception leaves the helper and fails the test. A read
    // that succeeds gives "no error", which matches no expected problem in the table.
    try {
        ReadMeshData(iFile);
    } catch (const InputError& error) {
        const std::string text = error.what();
        const std::string prefix = iFile.string() + ": ";
        // rfind from position 0 can match only at the start, so this is a starts-with test. A
        // failed EXPECT does not return, so the code below also runs when the prefix is absent.
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        // The min keeps substr from throwing std::out_of_range when the message is shorter than
        // the prefix; the result is then empty.
        return text.substr(std::min(prefix.size(), text.size()));
    }
    return "no error";
}

// --- PLY written in every layout by a small writer of its own.

struct PlyLayout {
    // Names the test instance and its scratch folder, so it must be unique and keep to letters,
    // digits and underscores, as GoogleTest asks of parameter names.
    const char* name;
    // Goes into the header as it stands and also steers the writer: "ascii" selects text,
    // "binary_big_endian" reversed bytes, any other value host order.
    const char* format;
    const char* coordinateType;
    const char* countType;
    const char* indexType;
    const char* indexName = "vertex_indices";
    // Swaps the two elements in header and data alike; the edge element is then left out, even
    // with extras.
    bool facesFirst = false;
    // Properties and elements to skip: colour and a list inside the vertex
    // element, a list and a scalar around the face indices, an edge element
    // and an element without properties that announces 2^64 - 1 records.
    bool extras = false;
    // Ends the header lines in every layout, but data records only in ASCII; binary records follow
    // each other without a separator.
    const char* lineBreak = "\n";
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// struct's raw bytes. For that it has to stay in the namespace of PlyLayout.
void PrintTo(const PlyLayout& iLayout, std::ostream* oStream)
{
    *oStream << iLayout.name;
}

// Builds the pyramid as a PLY file in the given layout. Header and records come from separate
// methods that test the same flags, so a property added to one must be added to the other at the
// same place; nothing here checks that they agree.
class PlyWriter {
public:
    explicit PlyWriter(const PlyLayout& iLayout) : m_Layout(iLayout) {}

    std::string Bytes() const
    {
        std::string bytes = Header();
        const std::string vertices = VertexRecords();
        // Two edge records, (0, 1) and (1, 2), to match "element edge 2". The element named
        // nothing adds no bytes whatever its count, as it has no properties.
        const std::string edges = m_Layout.extras ? Value("int", 0) + Value("int", 1) + End() + Value("int", 1) +
                                                        Value("int", 2) + End()
                                                  : "";
        const std::string faces = FaceRecords();
        return bytes + (m_Layout.facesFirst ? faces + vertices : vertices + edges + faces);
    }

private:
    bool Ascii() const { return std::strcmp(m_Layout.format, "ascii") == 0; }

    std::string Line(const std::string& iText) const { return iText + m_Layout.lineBreak; }

    std::string Header() const
    {
        std::string text = Line("ply") + Line(std::string("format ") + m_Layout.format + " 1.0") +
                           Line("comment a pyramid");
        const std::string vertexElement = VertexElement();
        // With extras, the texcoord list stands before the indices and flags after them, so a
        // reader has to skip the first by its own length to find the corner count.
        const std::string faceElement =
            Line("element face " + std::to_string(kPyramidFaces.size())) +
            (m_Layout.extras ? Line("property list uchar float texcoord") : "") +
            Line(std::string("property list ") + m_Layout.countType + " " + m_Layout.indexType + " " +
                 m_Layout.indexName) +
            (m_Layout.extras ? Line("property int flags") : "");
        const std::string edgeElement =
            m_Layout.extras ? Line("element edge 2") + Line("property int vertex1") + Line("property int vertex2") +
                                  Line("element nothing 18446744073709551615")
                            : "";
        text += m_Layout.facesFirst ? faceElement + vertexElement : vertexElement + edgeElement + faceElement;
        return text + Line("end_header");
    }

    std::string VertexElement() const
    {
        const std::string type = m_Layout.coordinateType;
        return Line("element vertex " + std::to_string(kPyramidVertices.size())) +
               (m_Layout.extras ? Line("property uchar red") : "") + Line("property " + type + " x") +
               Line("property " + type + " y") + (m_Layout.extras ? Line("property list uchar short extra") : "") +
               Line("property " + type + " z");
    }

    std::string VertexRecords() const
    {
        std::string bytes;
        for (const ORBMathPoint& vertex : kPyramidVertices) {
            if (m_Layout.extras)
                bytes += Value("uchar", 200);
            bytes += Value(m_Layout.coordinateType, vertex.x) + Value(m_Layout.coordinateType, vertex.y);
            // A length of 2 and two shorts, 5 bytes in binary, between y and z: z has no fixed
            // offset unless the list is measured. With uchar coordinates a record is 1 + 2 + 5 + 1
            // = 9 bytes.
            if (m_Layout.extras)
                bytes += Value("uchar", 2) + Value("short", -7) + Value("short", 9);
            bytes += Value(m_Layout.coordinateType, vertex.z) + End();
        }
        return bytes;
    }

    std::string FaceRecords() const
    {
        std::string bytes;
        for (const std::vector<int>& face : kPyramidFaces) {
            // The length and two floats take 9 bytes in binary. In BigExtras a triangle is then 9
            // + 4 for the count + 3 * 2 for the indices + 4 for flags = 23 bytes.
            if (m_Layout.extras)
                bytes += Value("uchar", 2) + Value("float", 0.25) + Value("float", 0.5);
            // The count has a type of its own: the quad takes 1 + 4 * 4 = 17 bytes in LittleFloat,
            // but 2 + 4 * 4 = 18 in LittleShortUshortCount.
            bytes += Value(m_Layout.countType, static_cast<double>(face.size()));
            for (int index : face)
                bytes += Value(m_Layout.indexType, index);
            if (m_Layout.extras)
                bytes += Value("int", -3);
            bytes += End();
        }
        return bytes;
    }

    std::string End() const { return Ascii() ? std::string(m_Layout.lineBreak) : ""; }

    // Every number arrives as a double, which holds the values used here exactly, and is narrowed
    // only at this point. In ASCII the type plays no part, and each number brings its own trailing
    // space, so a record ends in a space before the line break.
    std::string Value(const std::string& iType, double iValue) const
    {
        if (Ascii()) {
            char text[40];
            std::snprintf(text, sizeof(text), "%.17g ", iValue);
            return text;
        }
        if (iType == "uchar") return Raw(static_cast<std::uint8_t>(iValue));
        if (iType == "char") return Raw(static_cast<std::int8_t>(iValue));
        if (iType == "short") return Raw(static_cast<std::int16_t>(iValue));
        if (iType == "ushort") return Raw(static_cast<std::uint16_t>(iValue));
        if (iType == "int" || iType == "int32") return Raw(static_cast<std::int32_t>(iValue));
        if (iType == "uint") return Raw(static_cast<std::uint32_t>(iValue));
        if (iType == "float") return Raw(static_cast<float>(iValue));
        // Reached for "double", but also for a type name not tested above, so a new type needs its
        // own line or it is written as 8 bytes.
        return Raw(iValue);
    }

    // Takes the value's bytes in host order and reverses them for big endian, which assumes a
    // little-endian host: the short -7 is F9 FF in memory and FF F9 in the file.
    template <class T>
    std::string Raw(T iValue) const
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &iValue, sizeof(T));
        if (std::strcmp(m_Layout.format, "binary_big_endian") == 0)
            std::reverse(raw, raw + sizeof(T));
        return std::string(raw, sizeof(T));
    }

    PlyLayout m_Layout;
};

class PlyLayoutTest : public ::testing::TestWithParam<PlyLayout> {};

TEST_P(PlyLayoutTest, ReadsThePyramidAlike)
{
    const ScratchFolder folder(std::string("ply-layout-") + GetParam().name);
    ExpectPyramid(ReadMeshData(folder.Write("pyramid.ply", PlyWriter(GetParam()).Bytes())));
}

// The cases cover text and both byte orders, each with and without extras. Fields are given by
// position, so a case must spell out all those before the last one it changes: AsciiCrlfExtras
// passes false, true to reach the line break. Coordinates can be as narrow as uchar because the
// pyramid's lie between 0 and 3.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlyLayoutTest,
    ::testing::Values(PlyLayout{"Ascii", "ascii", "double", "uchar", "int"},
                      PlyLayout{"AsciiCrlfExtras", "ascii", "float", "uchar", "uint", "vertex_index", false, true, "\r\n"},
                      PlyLayout{"LittleFloat", "binary_little_endian", "float", "uchar", "int"},
                      PlyLayout{"LittleShortUshortCount", "binary_little_endian", "short", "ushort", "uint"},
                      PlyLayout{"LittleExtrasFacesFirst", "binary_little_endian", "double", "uint", "int32",
                                "vertex_indices", true, true},
                      PlyLayout{"LittleExtras", "binary_little_endian", "uchar", "uchar", "short", "vertex_index",
                                false, true},
                      PlyLayout{"BigDouble", "binary_big_endian", "double", "uchar", "int"},
                      PlyLayout{"BigExtras", "binary_big_endian", "float", "int", "ushort", "vertex_indices", false,
                                true}),
    [](const ::testing::TestParamInfo<PlyLayout>& iInfo) { return std::string(iInfo.param.name); });

// Assimp's reader rounded PLY coordinates to float.
TEST(PlyMeshTest, KeepsCoordinatesInDoublePrecision)
{
    const ScratchFolder folder("ply-precision");
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\n"
                               "property double z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
    const MeshData read =
        ReadMeshData(folder.Write("p.ply", header + "0.1 0 0\n0 0.2 1e-300\n0 0 0.30000000000000004\n3 0 1 2\n"));
    ASSERT_EQ(read.vertices.size(), 3u);
    // These values would change on their way through float: 1e-300 would become 0, and
    // 0.30000000000000004 would lose the digits that set it apart from 0.3. EXPECT_EQ compares
    // exactly, without a tolerance.
    EXPECT_EQ(read.vertices[0].x, 0.1);
    EXPECT_EQ(read.vertices[1].y, 0.2);
    EXPECT_EQ(read.vertices[1].z, 1e-300);
    EXPECT_EQ(read.vertices[2].z, 0.30000000000000004);
}

// Faces of one and two corners carry no surface; the vertices stay (a point
// cloud is data, not a mesh: ReadMesh refuses it).
TEST(PlyMeshTest, DropsPointAndLineFaces)
{
    const ScratchFolder folder("ply-lines");
    // The three face records have 1, 2 and 0 corners; the last is a bare length with no indices
    // behind it.
    const std::string text = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nelement face 3\nproperty list uchar int vertex_indices\nend_header\n"
                             "0 0 0\n1 0 0\n0 1 0\n1 2\n2 0 1\n0\n";
    const std::filesystem::path file = folder.Write("lines.ply", text);
    const MeshData read = ReadMeshData(file);
    EXPECT_EQ(read.vertices.size(), 3u);
    EXPECT_TRUE(read.triangles.empty());
}

// --- OFF in the variants writers produce.

struct OffCase {
    const char* name;
    std::string text;
};

void PrintTo(const OffCase& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

const std::string kOffVertices = "0 0 0\n2 0 0\n2 2 0\n0 2 0\n1 1 3\n";
// Indices count from 0, with the corner count in front. The closing line break is the one
// character that NoFinalLineBreak cuts off.
const std::string kOffFaces = "4 0 3 2 1\n3 0 1 4\n3 1 2 4\n3 2 3 4\n3 3 0 4\n";

// Expects text with plain line breaks; a carriage return already there would be doubled.
std::string Crlf(std::string iText)
{
    std::string text;
    for (char c : iText)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return text;
}

class OffVariantTest : public ::testing::TestWithParam<OffCase> {};

TEST_P(OffVariantTest, ReadsThePyramidAlike)
{
    const ScratchFolder folder(std::string("off-variant-") + GetParam().name);
    ExpectPyramid(ReadMeshData(folder.Write("pyramid.off", GetParam().text)));
}

// The third count is the edges: 8 in the pyramid, 0 in CommentsAndBlankLines, left out in
// TwoCounts, and all read alike. Letters before the keyword add numbers per vertex: STCNOFF has
// 12, being 3 coordinates, 3 of normal, 4 of colour and 2 of texture. In 4OFF the fourth number
// divides the others, so 0 -2 0 -1 is (0, 2, 0) and 0.5 0.5 1.5 0.5 is (1, 1, 3). Face colours
// take 4, 3, 1 or no values, so only the corner count tells where the indices end.
INSTANTIATE_TEST_SUITE_P(
    Variants, OffVariantTest,
    ::testing::Values(
        OffCase{"Plain", "OFF\n5 5 8\n" + kOffVertices + kOffFaces},
        OffCase{"CommentsAndBlankLines", "# by hand\nOFF # keyword\n\n5 5 0 # counts\n# vertices\n0 0 0\n2 0 0\n\n"
                                         "2 2 0 # third\n0 2 0\n1 1 3\n# faces\n" + kOffFaces},
        OffCase{"CountsOnTheKeywordLine", "OFF 5 5 8\n" + kOffVertices + kOffFaces},
        OffCase{"TwoCounts", "OFF\n5 5\n" + kOffVertices + kOffFaces},
        OffCase{"NoKeyword", "5 5 8\n" + kOffVertices + kOffFaces},
        OffCase{"LowerCase", "off\n5 5 8\n" + kOffVertices + kOffFaces},
        OffCase{"Crlf", Crlf("OFF\n5 5 8\n" + kOffVertices + kOffFaces)},
        OffCase{"NoFinalLineBreak", "OFF\n5 5 8\n" + kOffVertices + kOffFaces.substr(0, kOffFaces.size() - 1)},
        OffCase{"ColoursOnVerticesAndFaces",
                "COFF\n5 5 8\n0 0 0 255 0 0 255\n2 0 0 0 255 0 255\n2 2 0 0 0 255 255\n0 2 0 9 9 9 255\n"
                "1 1 3 1 1 1 255\n4 0 3 2 1 0.5 0.5 0.5 1\n3 0 1 4 1 0 0\n3 1 2 4\n3 2 3 4 7\n3 3 0 4\n"},
        OffCase{"NormalsAndTextureCoordinates",
                "STCNOFF\n5 5 8\n0 0 0 0 0 -1 1 0 0 1 0.5 0.5\n2 0 0 0 0 -1 1 0 0 1 0.5 0.5\n"
                "2 2 0 0 0 -1 1 0 0 1 0.5 0.5\n0 2 0 0 0 -1 1 0 0 1 0.5 0.5\n1 1 3 0 0 1 1 0 0 1 0.5 0.5\n" +
                    kOffFaces},
        OffCase{"Homogeneous", "4OFF\n5 5 8\n0 0 0 1\n4 0 0 2\n1 1 0 0.5\n0 -2 0 -1\n0.5 0.5 1.5 0.5\n" + kOffFaces},
        OffCase{"DimensionGiven", "nOFF\n3\n5 5 8\n" + kOffVertices + kOffFaces},
        OffCase{"DimensionOnTheKeywordLine", "nOFF 3 5 5 8\n" + kOffVertices + kOffFaces}),
    [](const ::testing::TestParamInfo<OffCase>& iInfo) { return std::string(iInfo.param.name); });

// --- Malformed files: one line naming the file and the fault.

struct BadFile {
    const char* name;
    // The extension picks the reader, so each case ends in .ply or .off.
    const char* file;
    // A std::string and not a char pointer, since some contents hold zero bytes.
    std::string content;
    // The whole message after the file name, compared for equality: rewording an error in a reader
    // means changing it here.
    std::string problem;
};

void PrintTo(const BadFile& iCase, std::ostream* oStream)
{
    *oStream << iCase.name;
}

// Gives host-order bytes, so it needs a little-endian host. The argument's type sets the size:
// Little(0) is an int and gives four bytes, as the int indices of kBinaryTriangleHeader require.
template <class T>
std::string Little(T iValue)
{
    return std::string(reinterpret_cast<const char*>(&iValue), sizeof(T));
}

// Shared by PLY cases; the OFF message names the announced counts and is written out in each case.
const std::string kTruncated = "truncated data (the header announces more than the file holds)";
const std::string kPlyTriangleHeader =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n";
// The 36 zero bytes are three vertices of three 4-byte floats. The list length is a uint here, so
// a case can announce far more corners than a uchar could.
const std::string kBinaryTriangleHeader =
    "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n" +
    std::string(36, '\0');
const std::string kOffTriangleHeader = "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n";

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, NamesTheFault)
{
    const ScratchFolder folder(std::string("bad-mesh-") + GetParam().name);
    EXPECT_EQ(ProblemOf(folder.Write(GetParam().file, GetParam().content)), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFileTest,
    ::testing::Values(
        BadFile{"EmptyPly", "e.ply", "", "cannot be read as a mesh (the file is empty)"},
        BadFile{"EmptyOff", "e.off", "", "cannot be read as a mesh (the file is empty)"},
        // Assimp's PLY reader read past its buffer here, or never returned.
        BadFile{"PlyFormatWithoutElements", "f.ply", std::string("ply\nformat binary_dian\0\0\0", 25),
                "line 2: unknown format 'binary_dian\\x00\\x00\\x00'"},
        BadFile{"PlyHeaderCutInItsFormatLine", "f.ply", "ply\nformat binary_litt", "line 2: unknown format 'binary_litt'"},
        BadFile{"PlyHeaderCut", "f.ply", "ply\nformat binary_little_endian 1.0\nelement vertex 3\n",
                "the header has no end_header line"},
        BadFile{"PlyBinaryWithoutElements", "f.ply", "ply\nformat binary_little_endian 1.0\nend_header\n",
                "no vertex element"},
        BadFile{"PlyCountBeyond64Bits", "c.ply",
                "ply\nformat ascii 1.0\nelement vertex 99999999999999999999999\nproperty float x\nproperty float y\n"
                "property float z\nend_header\n0 0 0\n",
                kTruncated},
        BadFile{"PlyListLongerThanTheFile", "l.ply", kBinaryTriangleHeader + Little<std::uint32_t>(4000000000u),
                kTruncated},
        BadFile{"PlyAsciiListLongerThanTheFile", "l.ply", kPlyTriangleHeader + "255 0 1 2\n", kTruncated},
        BadFile{"PlyNegativeListLength", "l.ply", kPlyTriangleHeader + "-3 0 1 2\n", "line 13: bad list length -3"},
        BadFile{"PlyNegativeIndex", "n.ply",
                kBinaryTriangleHeader + Little<std::uint32_t>(3) + Little(0) + Little(-1) + Little(2),
                "a face names a missing vertex (face 0 names vertex -1, the mesh has 3)"},
        BadFile{"PlyIndexBeyondTheVertices", "n.ply", kPlyTriangleHeader + "3 0 1 3\n",
                "a face names a missing vertex (face 0 names vertex 3, the mesh has 3)"},
        BadFile{"PlyFractionalIndex", "n.ply", kPlyTriangleHeader + "3 0 1.5 2\n",
                "line 13: face 0: 1.5 is not a vertex index"},
        BadFile{"PlyNonFinite", "i.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n",
                "a vertex has a non-finite coordinate (1, inf, 0)"},
        BadFile{"PlyFaceWithoutIndices", "x.ply",
                "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                "element face 1\nproperty list uchar int corners\nend_header\n0 0 0\n0\n",
                "the face element has no vertex_indices list"},
        BadFile{"PlyTriangleStrips", "s.ply",
                "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                "element tristrips 1\nproperty list int int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "triangle strips (element tristrips) are not read; save the mesh with a face element"},
        BadFile{"PlyTwoRecordsOnALine", "t.ply", kPlyTriangleHeader.substr(0, kPlyTriangleHeader.size() - 18) +
                                                     "0 0 0 1 0 0\n0 1 0\n3 0 1 2\n",
                "line 10: more values than the element's properties"},
        // Assimp's OFF reader aborted here.
        BadFile{"OffCountsWithoutData", "c.off", "OFF4 4\n\n",
                "cannot be read as a mesh (line 1: 'OFF4' is neither an OFF header nor a vertex count)"},
        BadFile{"OffCountsThenNothing", "c.off", "OFF\n4 4\n\n",
                "truncated data (the header announces 4 vertices and 4 faces, more than the file holds)"},
        BadFile{"OffCountBeyond64Bits", "c.off", "OFF\n3 99999999999999999999999999999999 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "truncated data (the header announces 3 vertices and 99999999999999999999999999999999 faces, more "
                "than the file holds)"},
        BadFile{"OffFaceCut", "c.off", kOffTriangleHeader + "3 0 1\n",
                "cannot be read as a mesh (line 6: the face announces 3 vertices, the line holds 2)"},
        BadFile{"OffFacesMissing", "c.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "truncated data (the header announces 3 vertices and 2 faces, more than the file holds)"},
        BadFile{"OffHugeFaceCount", "c.off", kOffTriangleHeader + "4294967296 0 1 2\n",
                "cannot be read as a mesh (line 6: a face of more than 4294967295 vertices)"},
        BadFile{"OffNegativeIndex", "n.off", kOffTriangleHeader + "3 0 -1 2\n",
                "a face names a missing vertex (face 0 names vertex -1, the mesh has 3)"},
        BadFile{"OffFractionalIndex", "n.off", kOffTriangleHeader + "3 0 1.0 2\n",
                "cannot be read as a mesh (line 6: '1.0' is not a vertex index)"},
        BadFile{"OffShortVertex", "v.off", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n",
                "cannot be read as a mesh (line 4: expected 3 coordinates, found 2)"},
        BadFile{"OffBadNumber", "v.off", "OFF\n3 1 0\n0 0 0\n1 0 0x1\n0 1 0\n3 0 1 2\n",
                "cannot be read as a mesh (line 4: '0x1' is not a number)"},
        BadFile{"OffHomogeneousZeroWeight", "w.off", "4OFF\n3 1 0\n0 0 0 1\n1 2 3 0\n0 1 0 1\n3 0 1 2\n",
                "a vertex has a non-finite coordinate (inf, inf, inf)"},
        BadFile{"OffBinary", "b.off", "OFF BINARY\n" + std::string(12, '\0'),
                "cannot be read as a mesh (line 1: binary OFF is not read)"},
        BadFile{"OffFourDimensions", "d.off", "nOFF 4\n1 0 0\n0 0 0 0\n",
                "cannot be read as a mesh (line 1: vertices of dimension 4 are not read (only 3))"},
        BadFile{"OffTrailingCount", "x.off", "OFF\n3 1 0 7\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                "cannot be read as a mesh (line 2: unexpected '7' after the counts)"},
        BadFile{"OffOnlyComments", "x.off", "# nothing\n\n", "cannot be read as a mesh (no OFF header)"}),
    [](const ::testing::TestParamInfo<BadFile>& iInfo) { return std::string(iInfo.param.name); });

// PLY and OFF go to the hand-written readers by name only; Assimp, which
// would take them by content under any other name, no longer holds its
// readers of the two (they crashed, hung or aborted on malformed files).
TEST(MeshReadersTest, AssimpNoLongerReadsPlyOrOffContent)
{
    const ScratchFolder folder("assimp-ply-off");
    // The last two contents are well-formed triangles, so their refusal shows that the name
    // model.dat decides, not the damage in the first two. Only the start of the message is
    // compared; what follows it may change.
    for (const std::string& content :
         {std::string("ply\nformat binary_dian\0\0\0", 25), std::string("OFF\n4 4\n\n"), kPlyTriangleHeader + "3 0 1 2\n",
          kOffTriangleHeader + "3 0 1 2\n"})
        EXPECT_EQ(ProblemOf(folder.Write("model.dat", content)).rfind("unknown mesh format: meshes are read from", 0),
                  0u);
}

}  // namespace
