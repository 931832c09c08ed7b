#pragma once
// Point files in: the format is chosen by extension.
//   .xyz, .txt  whitespace-separated numbers, one point per line, '#' starts
//               a comment
//   .csv        comma-separated; an optional header line names the columns
//               (x, y, z or u, v in any order, other columns ignored)
//   .ply        the vertex element's x, y, z (ASCII or binary, any numeric
//               type, kept in double precision)
//   any mesh format Assimp reads: the mesh's vertices
// Every failure throws InputError naming the file and, for text, the line.

#include "ORBMathematics.h"

#include <filesystem>
#include <vector>

namespace polycompar {

std::vector<ORBMathPoint> ReadPoints(const std::filesystem::path& iFile);

// Points (u, v) of the plane across a projection axis: .xyz, .txt or .csv
// with two numbers per point.
std::vector<ORBMathPoint2D> ReadPlanePoints(const std::filesystem::path& iFile);

}  // namespace polycompar
