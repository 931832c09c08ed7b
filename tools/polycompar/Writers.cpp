/*
 * Writes tables and meshes as CSV text or binary PLY. MakeColumn records where a column's values
 * lie and their type without copying them, so the caller's arrays must stay alive until WriteTable
 * returns. WriteTable picks the format from the extension; each value is then fetched by Load and
 * encoded by the append function of that format. The PLY header, rows and face records must agree
 * byte for byte, as the binary part has no separators. Commit comes last, once all data is
 * written.
 */
#include "Writers.h"

#include "AtomicFile.h"
#include "FileNames.h"
#include "ToolErrors.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace polycompar {
namespace {

// Values are appended as they lie in memory, while the headers promise binary_little_endian; a
// big-endian build would need to swap bytes in AppendPlyValue, WritePlyFaces and WritePlyMesh.
static_assert(std::endian::native == std::endian::little, "the PLY writer stores native little-endian values");

// Each name fixes the width a reader steps by: 8 bytes for double, 4 for float, uint and int, 1
// for uchar. AppendPlyValue must emit the same widths.
const char* PlyTypeName(ColumnType iType)
{
    switch (iType) {
    case ColumnType::Float64: return "double";
    case ColumnType::Float32: return "float";
    case ColumnType::UInt32: return "uint";
    case ColumnType::Int32: return "int";
    case ColumnType::UInt8: return "uchar";
    }
    return "";
}

// T must match the column's source. memcpy reads the value without needing alignment, so any
// stride will do: with points of three doubles, stride 24, row 2 lies 48 bytes after base.
template <class T>
T Load(const Column& iColumn, std::size_t iRow)
{
    T value;
    std::memcpy(&value, iColumn.base + iRow * iColumn.stride, sizeof(T));
    return value;
}

// to_chars ignores the locale, so a decimal comma cannot split a CSV field. It writes no
// terminating zero either, which is why the text is cut at result.ptr.
void AppendCsvValue(const Column& iColumn, std::size_t iRow, std::string& ioLine)
{
    char buffer[64];
    std::to_chars_result result{};
    char* const end = buffer + sizeof(buffer);
    switch (iColumn.source) {
    case Column::Source::Double:
        result = std::to_chars(buffer, end, Load<double>(iColumn, iRow), std::chars_format::general, 17);
        break;
    case Column::Source::Float:
        result = std::to_chars(buffer, end, Load<float>(iColumn, iRow), std::chars_format::general, 9);
        break;
    case Column::Source::SizeT: result = std::to_chars(buffer, end, Load<std::size_t>(iColumn, iRow)); break;
    case Column::Source::Int32: result = std::to_chars(buffer, end, Load<std::int32_t>(iColumn, iRow)); break;
    case Column::Source::UInt8:
        result = std::to_chars(buffer, end, static_cast<unsigned>(Load<std::uint8_t>(iColumn, iRow)));
        break;
    }
    ioLine.append(buffer, result.ptr);
}

void WriteCsv(std::ostream& oStream, const Table& iTable)
{
    std::string line;
    for (std::size_t c = 0; c < iTable.columns.size(); ++c)
        line += (c ? "," : "") + iTable.columns[c].name;
    oStream << line << '\n';
    for (std::size_t r = 0; r < iTable.rows; ++r) {
        line.clear();
        for (std::size_t c = 0; c < iTable.columns.size(); ++c) {
            if (c)
                line += ',';
            AppendCsvValue(iTable.columns[c], r, line);
        }
        line += '\n';
        oStream.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

// The row's value in the column's PLY type, appended to a byte buffer.
void AppendPlyValue(const Column& iColumn, std::size_t iRow, std::string& ioBytes)
{
    const auto append = [&ioBytes](const auto value) {
        ioBytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    switch (iColumn.source) {
    case Column::Source::Double: append(Load<double>(iColumn, iRow)); break;
    case Column::Source::Float: append(Load<float>(iColumn, iRow)); break;
    // Narrowed to match "uint"; WriteTable has run CheckFitsPly first, so no value is cut.
    case Column::Source::SizeT: append(static_cast<std::uint32_t>(Load<std::size_t>(iColumn, iRow))); break;
    case Column::Source::Int32: append(Load<std::int32_t>(iColumn, iRow)); break;
    case Column::Source::UInt8: append(Load<std::uint8_t>(iColumn, iRow)); break;
    }
}

// Only size_t columns are narrowed on the way out, so only they are scanned. 4294967295 still
// fits; 4294967296 would be written as 0 and throws instead.
void CheckFitsPly(const std::filesystem::path& iFile, const Table& iTable)
{
    for (const Column& column : iTable.columns) {
        if (column.source != Column::Source::SizeT)
            continue;
        for (std::size_t r = 0; r < iTable.rows; ++r)
            if (Load<std::size_t>(column, r) > std::numeric_limits<std::uint32_t>::max())
                throw ComputationError(iFile.string() + ": " + column.name + " of row " + std::to_string(r) +
                                       " does not fit a PLY uint");
    }
}

// One record per triangle: the count 3 as a uchar, then three ints, 13 bytes with a 4-byte int.
// This is the layout that "property list uchar int" declares in both headers.
void WritePlyFaces(std::ostream& oStream, const std::vector<std::array<int, 3>>& iFaces)
{
    std::string bytes;
    for (const std::array<int, 3>& triangle : iFaces) {
        bytes += static_cast<char>(3);
        bytes.append(reinterpret_cast<const char*>(triangle.data()), sizeof(int) * 3);
    }
    oStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WritePly(std::ostream& oStream, const Table& iTable, const std::vector<std::array<int, 3>>* iFaces)
{
    oStream << "ply\nformat binary_little_endian 1.0\ncomment written by polycompar\n"
            << "element vertex " << iTable.rows << '\n';
    for (const Column& column : iTable.columns)
        oStream << "property " << PlyTypeName(column.Type()) << ' ' << column.name << '\n';
    // A null iFaces leaves the face element out; an empty vector still declares it, with 0 faces.
    if (iFaces != nullptr)
        oStream << "element face " << iFaces->size() << "\nproperty list uchar int vertex_indices\n";
    oStream << "end_header\n";
    std::string bytes;
    constexpr std::size_t kRowsPerWrite = 4096;
    for (std::size_t r = 0; r < iTable.rows; ++r) {
        for (const Column& column : iTable.columns)
            AppendPlyValue(column, r, bytes);
        // Batches the writes: 5000 rows go out as 4096 and then 904. The second test flushes the
        // last, partial batch, without which those rows would be lost.
        if ((r + 1) % kRowsPerWrite == 0 || r + 1 == iTable.rows) {
            oStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.clear();
        }
    }
    if (iFaces != nullptr)
        WritePlyFaces(oStream, *iFaces);
}

}  // namespace

ColumnType Column::Type() const
{
    switch (source) {
    case Source::Double: return ColumnType::Float64;
    case Source::Float: return ColumnType::Float32;
    case Source::SizeT: return ColumnType::UInt32;
    case Source::Int32: return ColumnType::Int32;
    case Source::UInt8: return ColumnType::UInt8;
    }
    return ColumnType::Float64;
}

template <class T>
Column MakeColumn(std::string iName, const T* iFirst, std::size_t iStrideBytes)
{
    Column column;
    column.name = std::move(iName);
    if constexpr (std::is_same_v<T, double>)
        column.source = Column::Source::Double;
    else if constexpr (std::is_same_v<T, float>)
        column.source = Column::Source::Float;
    else if constexpr (std::is_same_v<T, std::size_t>)
        column.source = Column::Source::SizeT;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        column.source = Column::Source::Int32;
    else
        column.source = Column::Source::UInt8;
    column.base = reinterpret_cast<const unsigned char*>(iFirst);
    column.stride = iStrideBytes;
    return column;
}

// The template body is in this file, so other files can link only against these five types. A new
// one also needs a Source, a branch in MakeColumn, and cases in Type, AppendCsvValue and
// AppendPlyValue.
template Column MakeColumn<double>(std::string, const double*, std::size_t);
template Column MakeColumn<float>(std::string, const float*, std::size_t);
template Column MakeColumn<std::size_t>(std::string, const std::size_t*, std::size_t);
template Column MakeColumn<std::int32_t>(std::string, const std::int32_t*, std::size_t);
template Column MakeColumn<std::uint8_t>(std::string, const std::uint8_t*, std::size_t);

bool IsTableExtension(const std::string& iLowerExtension)
{
    return iLowerExtension == ".csv" || iLowerExtension == ".ply";
}

void CheckTableOutput(const std::filesystem::path& iFile)
{
    if (!IsTableExtension(LowerExtension(iFile)))
        throw UsageError(iFile.string() + ": unknown output format (use .csv or .ply)");
    CheckOutputFolder(iFile);
}

void WriteTable(const std::filesystem::path& iFile, const Table& iTable,
                const std::vector<std::array<int, 3>>* iFaces)
{
    // Everything but .ply is written as CSV, so an unknown extension has to be caught earlier by
    // CheckTableOutput. CSV ignores iFaces.
    const bool ply = LowerExtension(iFile) == ".ply";
    // Done before the AtomicFile exists, so that a value that does not fit throws with no output
    // begun.
    if (ply)
        CheckFitsPly(iFile, iTable);
    AtomicFile file(iFile);
    if (ply)
        WritePly(file.Stream(), iTable, iFaces);
    else
        WriteCsv(file.Stream(), iTable);
    file.Commit();
}

void WritePlyMesh(const std::filesystem::path& iFile, const MeshData& iMesh)
{
    AtomicFile file(iFile);
    std::ofstream& out = file.Stream();
    out << "ply\nformat binary_little_endian 1.0\ncomment written by polycompar\n"
        << "element vertex " << iMesh.vertices.size() << "\nproperty double x\nproperty double y\nproperty double z\n"
        << "element face " << iMesh.triangles.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const ORBMathPoint& vertex : iMesh.vertices) {
        // Copied into a plain array so that exactly 24 packed bytes go out, whatever the layout of
        // ORBMathPoint.
        const double xyz[3] = {vertex.x, vertex.y, vertex.z};
        out.write(reinterpret_cast<const char*>(xyz), sizeof(xyz));
    }
    WritePlyFaces(out, iMesh.triangles);
    file.Commit();
}

}  // namespace polycompar
