#pragma once
// Tables of points out, by extension:
//   .csv  a header line of the column names, then one row per point, doubles
//         with 17 significant digits (they read back to the same bits),
//         floats with 9
//   .ply  binary little-endian, one vertex element whose properties are the
//         columns (double, float, uint, int, uchar), so that viewers show
//         x, y, z and red, green, blue directly
// Every file is written whole or not at all (AtomicFile).

#include "MeshIO.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace polycompar {

enum class ColumnType { Float64, Float32, UInt32, Int32, UInt8 };

// A view of one column in the caller's arrays: row r's value is at
// base + r * stride (in bytes), of the source type below. size_t sources
// are written as 32-bit unsigned (triangle indices of a mesh that counts
// its triangles in int).
struct Column {
    enum class Source { Double, Float, SizeT, Int32, UInt8 };

    std::string name;
    Source source = Source::Double;
    const unsigned char* base = nullptr;
    std::size_t stride = 0;

    ColumnType Type() const;
};

template <class T>
Column MakeColumn(std::string iName, const T* iFirst, std::size_t iStrideBytes = sizeof(T));

struct Table {
    std::size_t rows = 0;
    std::vector<Column> columns;
};

// Three columns over an array of points with members x, y, z.
template <class Point>
void AppendXyzColumns(Table& ioTable, const char* iX, const char* iY, const char* iZ, const Point* iFirst)
{
    ioTable.columns.push_back(MakeColumn(iX, &iFirst->x, sizeof(Point)));
    ioTable.columns.push_back(MakeColumn(iY, &iFirst->y, sizeof(Point)));
    ioTable.columns.push_back(MakeColumn(iZ, &iFirst->z, sizeof(Point)));
}

// The extensions a table can be written to.
bool IsTableExtension(const std::string& iLowerExtension);
// Throws UsageError for any other extension, InputError for a missing folder.
void CheckTableOutput(const std::filesystem::path& iFile);

// iFaces (PLY only): a face element after the vertex element, the table's
// rows being the vertices, so that viewers show the surface.
void WriteTable(const std::filesystem::path& iFile, const Table& iTable,
                const std::vector<std::array<int, 3>>* iFaces = nullptr);

// A mesh as binary little-endian PLY (double vertices, int indices).
void WritePlyMesh(const std::filesystem::path& iFile, const MeshData& iMesh);

}  // namespace polycompar
