#pragma once
// The vertex positions of a PLY file, in double precision whatever their
// stored type (Assimp's reader would round them to float).

#include "ORBMathematics.h"

#include <filesystem>
#include <vector>

namespace polycompar {

// ASCII, binary little- and big-endian; other elements and properties are
// skipped. Throws InputError for a bad header, missing x/y/z, truncated
// data, a malformed ASCII line (with its number) or a non-finite value.
std::vector<ORBMathPoint> ReadPlyVertices(const std::filesystem::path& iFile);

// Throws InputError when the header's element counts need more data than
// the file holds, before any reader sizes its arrays from them. A header
// this reader cannot follow passes.
void CheckPlyCounts(const std::filesystem::path& iFile);

}  // namespace polycompar
