/*
 * Parses PLY files, ASCII or binary of either byte order, into a list of vertices or a polygon
 * soup. The parser's constructor reads the header into a list of elements with their properties
 * and checks the announced counts against the file's size. The data is then walked once, in header
 * order, because an element's place is known only after passing those before it. Binary data
 * advances a byte position and ASCII data a text cursor, and NextValue hides the difference by
 * giving each value as a double. Problems in the content end in an InputError that names the file
 * and, where there is one, the line.
 */
#include "PlyReader.h"

#include "MeshIO.h"
#include "TextScan.h"
#include "ToolErrors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace polycompar {
namespace {

enum class Format { Ascii, BinaryLittleEndian, BinaryBigEndian };

// The types a header can declare. In binary data they fix the width and decoding of a value; ASCII
// values are parsed as reals whatever their type.
enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Takes both spellings of each type, such as uchar and uint8. The match is case-sensitive, and an
// unknown name gives nullopt, which ReadProperty turns into an error with its line.
std::optional<ScalarType> ParseScalarType(std::string_view iName)
{
    if (iName == "char" || iName == "int8")
        return ScalarType::Int8;
    if (iName == "uchar" || iName == "uint8")
        return ScalarType::UInt8;
    if (iName == "short" || iName == "int16")
        return ScalarType::Int16;
    if (iName == "ushort" || iName == "uint16")
        return ScalarType::UInt16;
    if (iName == "int" || iName == "int32")
        return ScalarType::Int32;
    if (iName == "uint" || iName == "uint32")
        return ScalarType::UInt32;
    if (iName == "float" || iName == "float32")
        return ScalarType::Float32;
    if (iName == "double" || iName == "float64")
        return ScalarType::Float64;
    return std::nullopt;
}

// The width of a value in binary data. It is at least 1 for each enumerator, so NextListLength can
// divide by it.
std::size_t SizeOf(ScalarType iType)
{
    switch (iType) {
    case ScalarType::Int8:
    case ScalarType::UInt8:
        return 1;
    case ScalarType::Int16:
    case ScalarType::UInt16:
        return 2;
    case ScalarType::Int32:
    case ScalarType::UInt32:
    case ScalarType::Float32:
        return 4;
    case ScalarType::Float64:
        return 8;
    }
    return 0;
}

// For a list, type is that of the items and countType that of the length before them; for a
// scalar, countType means nothing.
struct Property {
    std::string name;
    ScalarType type = ScalarType::Float32;
    bool isList = false;
    ScalarType countType = ScalarType::UInt8;
};

// The properties stand in header order, which is also the order of the values in each of the count
// records.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

const std::string kTruncated = "truncated data (the header announces more than the file holds)";

// Indices beyond this magnitude name no vertex of any file; keeping them
// inside int64 leaves the conversion defined.
constexpr double kIndexLimit = 9.0e18;

// Holds a view of the bytes, not a copy, so they must outlive the parser. Reading consumes the
// data: call either Vertices or Polygons, once per parser.
class PlyParser {
public:
    // The text cursor starts out empty because the data's first byte is known only once the header
    // has been read.
    PlyParser(const std::filesystem::path& iFile, std::string_view iBytes)
        : m_File(iFile), m_Bytes(iBytes), m_Text(std::string_view(), 0)
    {
        ReadHeader();
        // Must come before any data is read, since the readers reserve memory by these counts.
        CheckCountsAgainstSize();
        // Counting goes on from the header: after a header of 10 lines the first data line is 11,
        // so messages give line numbers of the whole file.
        m_Text = TextCursor(m_Bytes.substr(m_Position), m_Line + 1);
    }

    // Stops after the first vertex element, so whatever follows it is not parsed. Unlike Polygons
    // it refuses NaN and infinite coordinates.
    std::vector<ORBMathPoint> Vertices()
    {
        m_RefuseNonFinite = true;
        for (const Element& element : m_Elements) {
            if (element.name == "vertex")
                return ReadVertexElement(element);
            SkipElement(element);
        }
        Fail("no vertex element");
    }

    // Vertices and faces may come in either order, and other elements are passed over. A file
    // without faces gives a soup with vertices alone. Corner indices are not compared with the
    // number of vertices here, and non-finite coordinates are handed on.
    PolygonSoup Polygons()
    {
        PolygonSoup soup;
        bool sawVertices = false;
        bool sawFaces = false;
        for (const Element& element : m_Elements) {
            if (element.name == "vertex") {
                // A second vertex element would replace the vertices already read, and the face
                // indices would no longer be clear.
                if (sawVertices)
                    Fail("more than one vertex element");
                soup.vertices = ReadVertexElement(element);
                sawVertices = true;
            } else if (element.name == "face") {
                if (sawFaces)
                    Fail("more than one face element");
                ReadFaceElement(element, soup);
                sawFaces = true;
            } else {
                SkipElement(element);
            }
        }
        if (!sawVertices)
            Fail("no vertex element");
        // Strips would otherwise pass as a file without triangles.
        if (!sawFaces && HasElement("tristrips"))
            Fail("triangle strips (element tristrips) are not read; save the mesh with a face element");
        return soup;
    }

private:
    // Being noreturn, it can end a function that returns a value, as in Vertices, without a dummy
    // return.
    [[noreturn]] void Fail(const std::string& iProblem) const { throw InputError(m_File, iProblem); }
    [[noreturn]] void FailAtLine(std::size_t iLine, const std::string& iProblem) const
    {
        Fail("line " + std::to_string(iLine) + ": " + iProblem);
    }
    // In the data: ASCII names its line, binary has none to name.
    [[noreturn]] void FailInData(const std::string& iProblem) const
    {
        if (m_Format == Format::Ascii)
            FailAtLine(m_Text.Line(), iProblem);
        Fail(iProblem);
    }

    // --- Header

    // Header lines end with "\n" (or "\r\n").
    bool NextHeaderLine(std::string_view& oLine)
    {
        if (m_Position >= m_Bytes.size())
            return false;
        std::size_t end = m_Bytes.find('\n', m_Position);
        // A last line without a line break still counts as a line.
        if (end == std::string_view::npos)
            end = m_Bytes.size();
        oLine = m_Bytes.substr(m_Position, end - m_Position);
        // The position never passes the end: m_Bytes.size() - m_Position is unsigned and would
        // wrap to a huge number.
        m_Position = std::min(end + 1, m_Bytes.size());
        ++m_Line;
        return true;
    }

    // Returns only at end_header, with m_Position on the first byte after that line, which is
    // where binary data begins. Running out of lines is an error.
    void ReadHeader()
    {
        std::string_view line;
        if (!NextHeaderLine(line))
            Fail("not a PLY file (no 'ply' magic line)");
        TextCursor magic(line, m_Line);
        const std::string_view word = magic.NextToken();
        // The magic word must stand alone on the first line.
        if ((word != "ply" && word != "PLY") || !magic.NextToken().empty())
            Fail("not a PLY file (no 'ply' magic line)");
        bool sawFormat = false;
        while (NextHeaderLine(line)) {
            TextCursor words(line, m_Line);
            const std::string_view keyword = words.NextToken();
            if (keyword == "end_header") {
                if (!sawFormat)
                    FailAtLine(m_Line, "no format line before end_header");
                return;
            }
            if (keyword == "format") {
                ReadFormat(words);
                sawFormat = true;
            } else if (keyword == "element") {
                m_Elements.push_back(ReadElement(words));
            } else if (keyword == "property") {
                if (m_Elements.empty())
                    FailAtLine(m_Line, "property before any element");
                // A property belongs to the element line last read, so the order of the header
                // lines matters.
                m_Elements.back().properties.push_back(ReadProperty(words));
            } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
                // Comments, obj_info and blank lines are passed over; any other word is refused,
                // as it could change the layout of the data.
                FailAtLine(m_Line, "unknown header keyword " + Quoted(keyword));
            }
        }
        Fail("the header has no end_header line");
    }

    // Only the word after the keyword is read; what follows it on the line, such as a version, is
    // not looked at.
    void ReadFormat(TextCursor& ioWords)
    {
        const std::string_view format = ioWords.NextToken();
        if (format == "ascii")
            m_Format = Format::Ascii;
        else if (format == "binary_little_endian")
            m_Format = Format::BinaryLittleEndian;
        else if (format == "binary_big_endian")
            m_Format = Format::BinaryBigEndian;
        else
            FailAtLine(m_Line, "unknown format " + Quoted(format));
    }

    Element ReadElement(TextCursor& ioWords) const
    {
        Element element;
        element.name = ioWords.NextToken();
        const std::optional<std::uint64_t> count = ParseCount(ioWords.NextToken());
        if (element.name.empty() || !count)
            FailAtLine(m_Line, "malformed element line");
        element.count = *count;
        return element;
    }

    // "property float x" gives a scalar. "property list uchar int vertex_indices" gives a list
    // with countType UInt8 and type Int32.
    Property ReadProperty(TextCursor& ioWords) const
    {
        Property property;
        const std::string_view typeName = ioWords.NextToken();
        if (typeName == "list") {
            const std::optional<ScalarType> countType = ParseScalarType(ioWords.NextToken());
            const std::optional<ScalarType> itemType = ParseScalarType(ioWords.NextToken());
            property.name = ioWords.NextToken();
            if (!countType || !itemType || property.name.empty())
                FailAtLine(m_Line, "malformed list property");
            property.isList = true;
            property.countType = *countType;
            property.type = *itemType;
            return property;
        }
        const std::optional<ScalarType> type = ParseScalarType(typeName);
        property.name = ioWords.NextToken();
        if (!type || property.name.empty())
            FailAtLine(m_Line, "malformed property line");
        property.type = *type;
        return property;
    }

    // An element announced with a count of 0 does not count as present, so an empty tristrips
    // element is no reason to refuse a file.
    bool HasElement(std::string_view iName) const
    {
        return std::any_of(m_Elements.begin(), m_Elements.end(),
                           [&](const Element& iElement) { return iElement.name == iName && iElement.count > 0; });
    }

    // The fewest bytes a record can take: binary records hold at least their
    // scalars and list lengths, ASCII records a character and a separator
    // per property.
    std::uint64_t SmallestRecordSize(const Element& iElement) const
    {
        std::uint64_t bytes = 0;
        // Three floats need 12 bytes in binary and 6 in ASCII. A list counts with its length
        // alone, as it may be empty: a uchar length needs 1 byte in binary.
        for (const Property& property : iElement.properties)
            bytes += m_Format == Format::Ascii ? 2 : SizeOf(property.isList ? property.countType : property.type);
        return bytes;
    }

    // Before anything is sized or looped over by a count: the counts must fit
    // the bytes after the header (the last ASCII record may end without its
    // line break).
    void CheckCountsAgainstSize() const
    {
        std::uint64_t available = m_Bytes.size() - m_Position;
        // One vertex written "0 0 0" at the very end of the file has 5 bytes but a smallest record
        // of 6; the extra byte stands for the line break it lacks.
        if (m_Format == Format::Ascii)
            ++available;
        for (const Element& element : m_Elements) {
            const std::uint64_t record = SmallestRecordSize(element);
            // An element without properties takes no bytes, and dividing by its size would be a
            // division by zero.
            if (record == 0)
                continue;
            // Dividing avoids the product of count and size, which could overflow for a huge
            // count. With 100 bytes left and records of 12, 8 records pass and 9 are refused.
            if (element.count > available / record)
                Fail(kTruncated);
            // The elements share one budget: each takes its minimum from what is left for the
            // next. The check above keeps the subtraction from wrapping.
            available -= element.count * record;
        }
    }

    // --- Data

    double NextValue(ScalarType iType) { return m_Format == Format::Ascii ? NextAsciiValue() : NextBinaryValue(iType); }

    double NextBinaryValue(ScalarType iType)
    {
        const std::size_t size = SizeOf(iType);
        if (m_Bytes.size() - m_Position < size)
            Fail(kTruncated);
        // Eight bytes hold the widest type, Float64.
        unsigned char raw[8];
        std::memcpy(raw, m_Bytes.data() + m_Position, size);
        m_Position += size;
        // True when the file's byte order differs from the machine's: a big-endian file on a
        // little-endian machine, or the reverse. Both sides are equal in just those two cases.
        const bool swap = (m_Format == Format::BinaryBigEndian) == (std::endian::native == std::endian::little);
        if (swap)
            std::reverse(raw, raw + size);
        return Decode(iType, raw);
    }

    // Expects the bytes in the machine's own order. A double holds each of these types exactly,
    // the 32-bit integers included, so one return type serves them all.
    static double Decode(ScalarType iType, const unsigned char* iRaw)
    {
        switch (iType) {
        case ScalarType::Int8: return Load<std::int8_t>(iRaw);
        case ScalarType::UInt8: return Load<std::uint8_t>(iRaw);
        case ScalarType::Int16: return Load<std::int16_t>(iRaw);
        case ScalarType::UInt16: return Load<std::uint16_t>(iRaw);
        case ScalarType::Int32: return Load<std::int32_t>(iRaw);
        case ScalarType::UInt32: return Load<std::uint32_t>(iRaw);
        case ScalarType::Float32: return Load<float>(iRaw);
        case ScalarType::Float64: return Load<double>(iRaw);
        }
        return 0.0;
    }

    // Copies the bytes because the raw buffer need not be aligned for T, and reading it through a
    // T pointer would be undefined.
    template <class T>
    static double Load(const unsigned char* iRaw)
    {
        T value;
        std::memcpy(&value, iRaw, sizeof(T));
        return static_cast<double>(value);
    }

    // The declared type is not consulted, so 3.5 passes for an int property here; list lengths and
    // vertex indices are checked for whole numbers by their readers. An empty token is taken as
    // the end of the data.
    double NextAsciiValue()
    {
        const std::string_view token = m_Text.NextToken();
        if (token.empty())
            Fail(kTruncated);
        const std::optional<double> value = ParseReal(token);
        if (!value)
            FailAtLine(m_Text.Line(), Quoted(token) + " is not a number");
        return *value;
    }

    // An ASCII record must end at the end of its line.
    void EndRecord()
    {
        // Binary records follow each other without a separator, so only ASCII has an end to check.
        if (m_Format == Format::Ascii && !m_Text.NextTokenOnLine().empty())
            FailAtLine(m_Text.Line(), "more values than the element's properties");
    }

    // A list length is refused unless the rest of the file can hold that
    // many items (a byte each in ASCII, their size in binary): only then is
    // anything looped over or sized by it.
    std::uint64_t NextListLength(const Property& iProperty)
    {
        const double length = NextValue(iProperty.countType);
        // The length may have any scalar type, so it can be negative, fractional or NaN; the
        // negated comparison catches NaN. Infinity passes this test and fails against the capacity
        // below.
        if (!(length >= 0.0) || length != std::floor(length))
            FailInData("bad list length " + FormatNumber(length));
        // With 10 bytes left, a binary list of int32 can hold 2 items, so a length of 3 is
        // refused.
        const std::size_t capacity = m_Format == Format::Ascii ? m_Text.RemainingBytes()
                                                               : (m_Bytes.size() - m_Position) / SizeOf(iProperty.type);
        if (length > static_cast<double>(capacity))
            Fail(kTruncated);
        return static_cast<std::uint64_t>(length);
    }

    // Reads the items one by one even though they are dropped: ASCII values have no fixed width. A
    // skipped value must therefore still be a valid number.
    void SkipList(const Property& iProperty)
    {
        const std::uint64_t length = NextListLength(iProperty);
        for (std::uint64_t k = 0; k < length; ++k)
            NextValue(iProperty.type);
    }

    void SkipProperty(const Property& iProperty)
    {
        if (iProperty.isList)
            SkipList(iProperty);
        else
            NextValue(iProperty.type);
    }

    // Leaves the position or the text cursor at the first value of the next element, which the
    // element loops of Vertices and Polygons rely on.
    void SkipElement(const Element& iElement)
    {
        // Records without properties take no bytes: nothing to pass, however
        // many the header announces.
        if (iElement.properties.empty())
            return;
        for (std::uint64_t r = 0; r < iElement.count; ++r) {
            for (const Property& property : iElement.properties)
                SkipProperty(property);
            EndRecord();
        }
    }

    // Finds the coordinates by name, so x, y and z may stand in any order among other properties
    // such as normals or colours, which are skipped.
    std::vector<ORBMathPoint> ReadVertexElement(const Element& iElement)
    {
        // The axis each property fills, or -1 for one to skip: nx, x, y, z give -1, 0, 1, 2.
        // Working it out once spares comparing names for each vertex.
        std::vector<int> axisOfProperty(iElement.properties.size(), -1);
        bool found[3] = {false, false, false};
        for (std::size_t p = 0; p < iElement.properties.size(); ++p) {
            const std::string& name = iElement.properties[p].name;
            axisOfProperty[p] = name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : -1;
            if (axisOfProperty[p] >= 0) {
                if (iElement.properties[p].isList)
                    Fail("vertex property " + Quoted(name) + " is a list");
                found[axisOfProperty[p]] = true;
            }
        }
        // Past this point the element has at least three properties, so its count went through the
        // size check and the reserve below is bounded by the file.
        if (!found[0] || !found[1] || !found[2])
            Fail("the vertex element lacks x, y or z");
        std::vector<ORBMathPoint> vertices;
        vertices.reserve(iElement.count);  // checked against the file's size
        for (std::uint64_t v = 0; v < iElement.count; ++v) {
            ORBMathPoint point;
            for (std::size_t p = 0; p < iElement.properties.size(); ++p) {
                const Property& property = iElement.properties[p];
                if (axisOfProperty[p] < 0) {
                    SkipProperty(property);
                    continue;
                }
                const double value = NextValue(property.type);
                if (m_RefuseNonFinite && !std::isfinite(value))
                    FailNonFinite(v);
                point[axisOfProperty[p]] = value;
            }
            EndRecord();
            vertices.push_back(point);
        }
        return vertices;
    }

    // Binary data has no lines, so the message gives the vertex by its index, counted from 0.
    [[noreturn]] void FailNonFinite(std::uint64_t iVertex) const
    {
        if (m_Format == Format::Ascii)
            FailAtLine(m_Text.Line(), "non-finite coordinate");
        Fail("vertex " + std::to_string(iVertex) + " has a non-finite coordinate");
    }

    // Both names are in common use for the same list.
    static bool IsIndexList(const Property& iProperty)
    {
        return iProperty.name == "vertex_indices" || iProperty.name == "vertex_index";
    }

    void ReadFaceElement(const Element& iElement, PolygonSoup& ioSoup)
    {
        // The first property with either name is taken, and it must be a list; the others are
        // skipped.
        const auto indices = std::find_if(iElement.properties.begin(), iElement.properties.end(), IsIndexList);
        if (indices == iElement.properties.end())
            Fail("the face element has no vertex_indices list");
        if (!indices->isList)
            Fail("face property " + Quoted(indices->name) + " is not a list");
        ioSoup.cornerCounts.reserve(iElement.count);  // checked against the file's size
        for (std::uint64_t f = 0; f < iElement.count; ++f) {
            for (const Property& property : iElement.properties) {
                // Compared by address, not by name, so exactly one property per record is read as
                // corners and each face adds one entry to cornerCounts.
                if (&property == &*indices)
                    ReadCorners(property, f, ioSoup);
                else
                    SkipProperty(property);
            }
            EndRecord();
        }
    }

    // Appends one face to the soup: a record "3 0 1 2" adds 0, 1, 2 to corners and 3 to
    // cornerCounts. The corners of all faces lie end to end, and the counts alone tell where a
    // face ends.
    void ReadCorners(const Property& iProperty, std::uint64_t iFace, PolygonSoup& ioSoup)
    {
        const std::uint64_t length = NextListLength(iProperty);
        // The count is stored in 32 bits; a longer list would be cut short by the cast below and
        // shift the corners of all later faces.
        if (length > std::numeric_limits<std::uint32_t>::max())
            FailInData("face " + std::to_string(iFace) + " has more than 4294967295 vertices");
        for (std::uint64_t k = 0; k < length; ++k) {
            const double index = NextValue(iProperty.type);
            // NaN fails the first test, as it is unequal to itself, and infinity the second.
            // Negative whole numbers pass and are stored as they are.
            if (index != std::floor(index) || std::fabs(index) > kIndexLimit)
                FailInData("face " + std::to_string(iFace) + ": " + FormatNumber(index) + " is not a vertex index");
            ioSoup.corners.push_back(static_cast<std::int64_t>(index));
        }
        ioSoup.cornerCounts.push_back(static_cast<std::uint32_t>(length));
    }

    std::filesystem::path m_File;
    // Not owned: the caller keeps the bytes alive.
    std::string_view m_Bytes;
    std::size_t m_Position = 0;  // in the header and in binary data
    std::size_t m_Line = 0;      // header lines read
    // The default is never relied on for data, as ReadHeader refuses a header without a format
    // line.
    Format m_Format = Format::Ascii;
    // In header order, which is the order of their data.
    std::vector<Element> m_Elements;
    TextCursor m_Text;  // ASCII data
    // Set by Vertices before it reads, and left off by Polygons.
    bool m_RefuseNonFinite = false;
};

}  // namespace

std::vector<ORBMathPoint> ReadPlyVertices(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    // Kept in a named variable because the parser only views the bytes; the returned vertices are
    // a copy of their own.
    const std::string bytes = ReadFileBytes(iFile);
    return PlyParser(iFile, bytes).Vertices();
}

// Works on bytes already in memory; here iFile only names the file in error messages.
PolygonSoup ParsePlyPolygons(const std::filesystem::path& iFile, std::string_view iBytes)
{
    return PlyParser(iFile, iBytes).Polygons();
}

}  // namespace polycompar
