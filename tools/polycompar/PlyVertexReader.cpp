/*
 * Parses PLY data from memory to get vertex positions in double precision, and can also weigh a
 * header's counts against the size of the file. Both entry points build a PlyParser over the
 * bytes. Parsing the header fills the element list and leaves the byte cursor on the first byte of
 * data, from which records are then consumed strictly in file order. ASCII values pass through a
 * buffer of tokens refilled one line at a time, while binary values are taken straight from the
 * bytes. A parser serves one pass, because nothing rewinds the cursor or empties the element list.
 */
#include "PlyVertexReader.h"

#include "MeshIO.h"
#include "ToolErrors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace polycompar {
namespace {

enum class Format { Ascii, BinaryLittleEndian, BinaryBigEndian };

// No type is wider than 8 bytes, which the raw buffer in NextValue relies on. A wider one would
// need that buffer, SizeOf and Decode changed together.
enum class ScalarType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// Accepts both spellings of each type, case-sensitively. An unknown or empty name gives nullopt
// rather than an exception, so that ReadProperty can report it with the header line's number.
std::optional<ScalarType> ParseScalarType(const std::string& iName)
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

// The bytes a binary value occupies, and so how far NextValue moves the cursor. The switch covers
// every enumerator; the last return is reached only by a value outside the enum.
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

// For a list, type is that of the items and countType that of the length stored before them; for a
// scalar, countType has no meaning.
struct Property {
    std::string name;
    ScalarType type = ScalarType::Float32;
    bool isList = false;
    ScalarType countType = ScalarType::UInt8;
};

// The properties stand in declaration order, which is also the order of the values in each record.
// The count is only what the header claims.
struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> properties;
};

// The elements keep the header's order, because their data follow one another in that order with
// no offsets to jump by.
struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
};

class PlyParser {
public:
    PlyParser(const std::filesystem::path& iFile, std::string iBytes) : m_File(iFile), m_Bytes(std::move(iBytes)) {}

    // The fewest bytes of data that the header's element counts need:
    // binary records are at least their scalars and list counts, ASCII
    // records at least one character and a separator per property.
    std::uint64_t SmallestDataSize()
    {
        ReadHeader();
        std::uint64_t bytes = 0;
        for (const Element& element : m_Header.elements) {
            std::uint64_t record = 0;
            // A list adds only its count, since it may be empty. In binary, float x, y, z and a
            // uchar-counted list need at least 4 + 4 + 4 + 1 = 13 bytes per record.
            for (const Property& property : element.properties)
                record += m_Header.format == Format::Ascii ? 2 : SizeOf(property.isList ? property.countType : property.type);
            bytes += element.count * record;
        }
        // The last ASCII value may end the file without a separator. Two records of x, y, z give 2
        // * 3 * 2 = 12, less 1 = 11, the length of "0 0 0", a newline and "0 0 0".
        return m_Header.format == Format::Ascii && bytes > 0 ? bytes - 1 : bytes;
    }

    // This is the cursor itself, so it equals the header's size only after the header is parsed
    // and before any data is read.
    std::size_t HeaderSize() const { return m_Position; }

    // Elements ahead of the vertices must be walked value by value, since lists make record
    // lengths vary. Whatever follows the vertex element is never looked at, so damage there goes
    // unreported.
    std::vector<ORBMathPoint> Vertices()
    {
        ReadHeader();
        for (const Element& element : m_Header.elements) {
            if (element.name == "vertex")
                return ReadVertexElement(element);
            SkipElement(element);
        }
        Fail("no vertex element");
    }

private:
    [[noreturn]] void Fail(const std::string& iProblem) const { throw InputError(m_File, iProblem); }
    [[noreturn]] void FailAtLine(const std::string& iProblem) const
    {
        Fail("line " + std::to_string(m_Line) + ": " + iProblem);
    }

    // Header lines end with "\n" (or "\r\n").
    bool NextHeaderLine(std::string& oLine)
    {
        if (m_Position >= m_Bytes.size())
            return false;
        std::size_t end = m_Bytes.find('\n', m_Position);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos)
            end = m_Bytes.size();
        oLine = m_Bytes.substr(m_Position, end - m_Position);
        if (!oLine.empty() && oLine.back() == '\r')
            oLine.pop_back();
        // The clamp keeps the cursor from passing the end of the bytes. Without it, the unsigned
        // subtraction in NextValue could wrap round and let a read run past the buffer.
        m_Position = std::min(end + 1, m_Bytes.size());
        ++m_Line;
        return true;
    }

    // Returns as soon as end_header is consumed, so the cursor then stands on the first data byte.
    // Every other way out throws.
    void ReadHeader()
    {
        std::string line;
        if (!NextHeaderLine(line) || (line != "ply" && line != "PLY"))
            Fail("not a PLY file (no 'ply' magic line)");
        bool sawFormat = false;
        while (NextHeaderLine(line)) {
            std::istringstream words(line);
            std::string keyword;
            words >> keyword;
            if (keyword == "end_header") {
                // Without this test, a header lacking a format line would be read as ASCII, the
                // default in Header.
                if (!sawFormat)
                    FailAtLine("no format line before end_header");
                return;
            }
            if (keyword == "format") {
                std::string format, version;
                words >> format >> version;
                if (format == "ascii")
                    m_Header.format = Format::Ascii;
                else if (format == "binary_little_endian")
                    m_Header.format = Format::BinaryLittleEndian;
                else if (format == "binary_big_endian")
                    m_Header.format = Format::BinaryBigEndian;
                else
                    FailAtLine("unknown format '" + format + "'");
                sawFormat = true;
            } else if (keyword == "element") {
                Element element;
                if (!(words >> element.name >> element.count))
                    FailAtLine("malformed element line");
                m_Header.elements.push_back(element);
            } else if (keyword == "property") {
                if (m_Header.elements.empty())
                    FailAtLine("property before any element");
                // A property belongs to the element declared last, so the order of header lines
                // carries meaning.
                m_Header.elements.back().properties.push_back(ReadProperty(words));
            } else if (keyword != "comment" && keyword != "obj_info" && !keyword.empty()) {
                FailAtLine("unknown header keyword '" + keyword + "'");
            }
        }
        Fail("the header has no end_header line");
    }

    Property ReadProperty(std::istringstream& ioWords) const
    {
        Property property;
        std::string typeName;
        ioWords >> typeName;
        // For "list uchar int vertex_indices", countType becomes UInt8, type Int32 and the name
        // "vertex_indices". Missing words leave empty strings, which the test below rejects.
        if (typeName == "list") {
            std::string countName, itemName;
            ioWords >> countName >> itemName >> property.name;
            const std::optional<ScalarType> countType = ParseScalarType(countName);
            const std::optional<ScalarType> itemType = ParseScalarType(itemName);
            if (!countType || !itemType || property.name.empty())
                FailAtLine("malformed list property");
            property.isList = true;
            property.countType = *countType;
            property.type = *itemType;
            return property;
        }
        const std::optional<ScalarType> type = ParseScalarType(typeName);
        ioWords >> property.name;
        if (!type || property.name.empty())
            FailAtLine("malformed property line");
        property.type = *type;
        return property;
    }

    // One value of the data section, as double.
    double NextValue(ScalarType iType)
    {
        // In ASCII the declared type plays no part: 300 is accepted for a uchar property.
        if (m_Header.format == Format::Ascii)
            return NextAsciiValue();
        const std::size_t size = SizeOf(iType);
        // Comparing the bytes left, instead of adding size to the cursor, cannot overflow.
        if (m_Bytes.size() - m_Position < size)
            Fail("truncated data (the header announces more than the file holds)");
        unsigned char raw[8];
        std::memcpy(raw, m_Bytes.data() + m_Position, size);
        m_Position += size;
        // Swap when the file's byte order differs from the machine's. On a little-endian machine a
        // big-endian file gives true == true, so it swaps; a little-endian file gives false ==
        // true, so it does not.
        const bool swap = (m_Header.format == Format::BinaryBigEndian) == (std::endian::native == std::endian::little);
        if (swap)
            std::reverse(raw, raw + size);
        return Decode(iType, raw);
    }

    // Expects the bytes already in the machine's own order. A double holds each of these types
    // exactly, so nothing is rounded.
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

    template <class T>
    static double Load(const unsigned char* iRaw)
    {
        T value;
        std::memcpy(&value, iRaw, sizeof(T));
        return static_cast<double>(value);
    }

    // ASCII records are read line by line so that an error names its line.
    double NextAsciiValue()
    {
        // Loops, not just once, because a blank line yields no tokens. A record may also continue
        // on the next line, since a new line is fetched whenever the tokens run out.
        while (m_Token >= m_Tokens.size()) {
            if (m_Position >= m_Bytes.size())
                Fail("truncated data (the header announces more than the file holds)");
            std::string line;
            NextHeaderLine(line);
            SplitTokens(line);
        }
        const std::string& token = m_Tokens[m_Token++];
        double value;
        // std::from_chars rejects a leading plus sign, so it is stepped over. Calling front() is
        // fine because stream extraction never yields an empty token.
        const char* begin = token.data() + (token.front() == '+' ? 1 : 0);
        const auto [stop, error] = std::from_chars(begin, token.data() + token.size(), value);
        // The whole token must be consumed, so "1.5abc" fails. "nan" and "inf" do parse;
        // ReadVertexElement rejects them for coordinates.
        if (error != std::errc() || stop != token.data() + token.size())
            FailAtLine("'" + token + "' is not a number");
        return value;
    }

    void SplitTokens(const std::string& iLine)
    {
        m_Tokens.clear();
        m_Token = 0;
        std::istringstream words(iLine);
        for (std::string token; words >> token;)
            m_Tokens.push_back(token);
    }

    // An ASCII record must end at the end of its line.
    void EndAsciiRecord()
    {
        // With properties x, y, z, the lines "1 2" and "3 4 5" fail here: the first record borrows
        // the 3, and 4 and 5 are left over. The error names the second line.
        if (m_Header.format == Format::Ascii && m_Token != m_Tokens.size())
            FailAtLine("more values than the element's properties");
        m_Tokens.clear();
        m_Token = 0;
    }

    void SkipList(const Property& iProperty)
    {
        const double count = NextValue(iProperty.countType);
        // Rejects negative lengths, which signed count types allow, and fractions such as 2.5,
        // which ASCII allows. NaN fails as well, since it differs from itself.
        if (count < 0 || count != std::floor(count))
            Fail("bad list length " + std::to_string(count));
        for (std::uint64_t k = 0; k < static_cast<std::uint64_t>(count); ++k)
            NextValue(iProperty.type);
    }

    void SkipRecord(const Element& iElement)
    {
        for (const Property& property : iElement.properties) {
            if (property.isList)
                SkipList(property);
            else
                NextValue(property.type);
        }
        EndAsciiRecord();
    }

    void SkipElement(const Element& iElement)
    {
        for (std::uint64_t r = 0; r < iElement.count; ++r)
            SkipRecord(iElement);
    }

    std::vector<ORBMathPoint> ReadVertexElement(const Element& iElement)
    {
        // Maps each property to 0, 1 or 2 for x, y, z, or to -1 for one to ignore, so that names
        // are compared once and not for every vertex. The size test must come before the loop that
        // fills the array.
        int axisOfProperty[64];
        if (iElement.properties.size() > 64)
            Fail("too many vertex properties");
        bool found[3] = {false, false, false};
        for (std::size_t p = 0; p < iElement.properties.size(); ++p) {
            const std::string& name = iElement.properties[p].name;
            axisOfProperty[p] = name == "x" ? 0 : name == "y" ? 1 : name == "z" ? 2 : -1;
            if (axisOfProperty[p] >= 0) {
                if (iElement.properties[p].isList)
                    Fail("vertex property '" + name + "' is a list");
                found[axisOfProperty[p]] = true;
            }
        }
        if (!found[0] || !found[1] || !found[2])
            Fail("the vertex element lacks x, y or z");
        // No reservation from the header's count: a corrupt count must not
        // allocate before the data proves it.
        std::vector<ORBMathPoint> vertices;
        for (std::uint64_t v = 0; v < iElement.count; ++v) {
            ORBMathPoint point;
            for (std::size_t p = 0; p < iElement.properties.size(); ++p) {
                const Property& property = iElement.properties[p];
                if (property.isList) {
                    // An unwanted list must still be consumed, or the next property would be read
                    // from the wrong place.
                    SkipList(property);
                    continue;
                }
                // Reading comes before the axis test because it is what moves the cursor. Only
                // coordinates are tested for being finite, so a NaN in an ignored property passes.
                const double value = NextValue(property.type);
                if (axisOfProperty[p] < 0)
                    continue;
                if (!std::isfinite(value))
                    FailNonFinite(v);
                point[axisOfProperty[p]] = value;
            }
            EndAsciiRecord();
            vertices.push_back(point);
        }
        return vertices;
    }

    // Binary data has no lines, so the message gives the vertex's index, counted from 0.
    [[noreturn]] void FailNonFinite(std::uint64_t iVertex) const
    {
        if (m_Header.format == Format::Ascii)
            FailAtLine("non-finite coordinate");
        Fail("vertex " + std::to_string(iVertex) + " has a non-finite coordinate");
    }

    std::filesystem::path m_File;
    std::string m_Bytes;
    // The next unread byte, shared by the header and the data; never beyond the size of m_Bytes.
    std::size_t m_Position = 0;
    // The number of the last line read, counted from 1. It keeps counting through ASCII data but
    // stands still in binary data.
    std::size_t m_Line = 0;
    Header m_Header;
    std::vector<std::string> m_Tokens;
    // The index of the next unused entry of m_Tokens; when it equals their number, the next value
    // needs a new line.
    std::size_t m_Token = 0;
};

}  // namespace

void CheckPlyCounts(const std::filesystem::path& iFile)
{
    // Only the first 65536 bytes are read. A longer header shows no end_header within them, so
    // parsing fails and the file passes unchecked.
    constexpr std::size_t kHeaderLimit = 1 << 16;
    std::ifstream in(iFile, std::ios::binary);
    std::string start(kHeaderLimit, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // Cuts the buffer to what was read. For a file that cannot be opened that is nothing, which
    // also ends in the catch below.
    start.resize(static_cast<std::size_t>(in.gcount()));
    PlyParser parser(iFile, std::move(start));
    std::uint64_t needed = 0;
    try {
        needed = parser.SmallestDataSize();
    } catch (const InputError&) {
        return;  // a header this reader does not follow: the mesh reader judges it
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(iFile, error);
    // The header was read from this file, so the difference does not wrap unless the file shrinks
    // meanwhile. With a header of 100 bytes and 1200 bytes needed, a file of 1000 leaves 900 and
    // is refused.
    if (!error && size - parser.HeaderSize() < needed)
        throw InputError(iFile, "truncated data (the header announces more than the file holds)");
}

std::vector<ORBMathPoint> ReadPlyVertices(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    std::ifstream in(iFile, std::ios::binary);
    // The whole file is held in memory, so a false count runs into the end of the bytes in
    // NextValue or NextAsciiValue. CheckPlyCounts is not called here.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return PlyParser(iFile, std::move(bytes)).Vertices();
}

}  // namespace polycompar
