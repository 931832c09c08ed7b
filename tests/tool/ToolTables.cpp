/*
 * Parses a whole file held in memory into columns of doubles keyed by name. Each reader first
 * collects the column names from the header, then appends one value per name and row, so the
 * columns stay equally long and index i means the same row in each. Input that does not fit the
 * expected layout ends in an exception, which fails the calling test.
 */
#include "ToolTables.h"

#include "ToolTestFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace polycompar_test {

ReadTable ReadCsvTable(const std::filesystem::path& iFile)
{
    std::istringstream text(ReadBytes(iFile));
    ReadTable table;
    std::string line;
    if (!std::getline(text, line))
        throw std::runtime_error("empty CSV");
    std::istringstream header(line);
    for (std::string name; std::getline(header, name, ',');)
        table.names.push_back(name);
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        std::size_t c = 0;
        // A row with too many fields throws from at(c); one with too few leaves the loop early and
        // is caught by the count check below.
        for (std::string field; std::getline(fields, field, ','); ++c)
            table.columns[table.names.at(c)].push_back(std::strtod(field.c_str(), nullptr));
        if (c != table.names.size())
            throw std::runtime_error("short CSV row: " + line);
        ++table.rows;
    }
    return table;
}

ReadTable ReadPlyTable(const std::filesystem::path& iFile)
{
    const std::string bytes = ReadBytes(iFile);
    const std::size_t headerEnd = bytes.find("end_header\n");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0 || headerEnd == std::string::npos)
        throw std::runtime_error("not the tool's PLY");
    std::istringstream header(bytes.substr(0, headerEnd));
    ReadTable table;
    std::string element;
    std::size_t faces = 0;
    for (std::string line; std::getline(header, line);) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "element") {
            // The left side of >> is evaluated first, so element already holds the new word when
            // the target of the count is chosen.
            words >> element >> (element == "face" ? faces : table.rows);
        } else if (keyword == "property" && element == "face") {
            // With only this layout accepted, a triangle takes 13 bytes: one for the count and
            // three times four for the indices.
            if (line != "property list uchar int vertex_indices")
                throw std::runtime_error("not the tool's faces: " + line);
        } else if (keyword == "property") {
            std::string type, name;
            words >> type >> name;
            table.plyTypes.push_back(type);
            table.names.push_back(name);
        }
    }
    std::size_t position = headerEnd + std::strlen("end_header\n");
    // The argument only selects the type and width to read. Copying the bytes avoids unaligned
    // access, and the bounds check comes before the copy. Nothing is swapped, so the host must be
    // little-endian like the file.
    const auto take = [&](auto value) {
        if (position + sizeof(value) > bytes.size())
            throw std::runtime_error("truncated PLY");
        std::memcpy(&value, bytes.data() + position, sizeof(value));
        position += sizeof(value);
        return static_cast<double>(value);
    };
    for (std::size_t r = 0; r < table.rows; ++r)
        for (std::size_t c = 0; c < table.names.size(); ++c) {
            const std::string& type = table.plyTypes[c];
            // Type names other than these four are read as a single byte.
            const double value = type == "double" ? take(double{})
                                 : type == "float" ? take(float{})
                                 : type == "uint"  ? take(std::uint32_t{})
                                 : type == "int"   ? take(std::int32_t{})
                                                   : take(std::uint8_t{});
            table.columns[table.names[c]].push_back(value);
        }
    for (std::size_t f = 0; f < faces; ++f) {
        if (take(std::uint8_t{}) != 3)
            throw std::runtime_error("a face that is not a triangle");
        // Braced initialisers are evaluated from left to right, so the three reads follow the
        // file's order; ordinary function arguments would not guarantee that.
        table.faces.push_back({static_cast<int>(take(std::int32_t{})), static_cast<int>(take(std::int32_t{})),
                               static_cast<int>(take(std::int32_t{}))});
    }
    // Leftover bytes mean that the header's counts or types do not describe the data.
    if (position != bytes.size())
        throw std::runtime_error("trailing bytes in PLY");
    return table;
}

}  // namespace polycompar_test
