#pragma once
// The tool's output files read back by the tests: columns of numbers by
// name, from CSV or from the binary PLY the tool writes.

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace polycompar_test {

struct ReadTable {
    std::vector<std::string> names;            // in file order
    std::vector<std::string> plyTypes;         // PLY only, per column
    std::map<std::string, std::vector<double>> columns;
    std::size_t rows = 0;
    std::vector<std::array<int, 3>> faces;     // PLY only: a face element of triangles

    const std::vector<double>& operator[](const std::string& iName) const { return columns.at(iName); }
};

ReadTable ReadCsvTable(const std::filesystem::path& iFile);
ReadTable ReadPlyTable(const std::filesystem::path& iFile);

}  // namespace polycompar_test
