#pragma once
// Point files in: the format is chosen by extension.
//   .xyz, .txt, .asc, .pts, .csv  text, one point per line; the separator
//               (spaces and tabs, ',' or ';') is found on the first line; a
//               first line of column names is a header (x, y, z or u, v
//               found by name, in any order); '#' starts a comment, except
//               in .csv where only whole lines are comments; a .pts file's
//               count lines (one integer alone) are passed over; columns
//               after the coordinates are ignored with a note
//   .ply        the vertex element's x, y, z (ASCII or binary, any numeric
//               type, kept in double precision)
//   any mesh format Assimp reads: the mesh's vertices
// Every failure throws InputError naming the file and, for text, the line.

#include "ORBMathematics.h"

#include <filesystem>
#include <string>
#include <vector>

namespace polycompar {

// The accepted forms, for messages.
extern const char* const kPointsFormats;

// Which columns of a text file hold the coordinates: header names or
// 1-based column numbers, one per coordinate; empty for the default (by
// header name, else the first columns).
using ColumnChoice = std::vector<std::string>;

// oNote, when given, receives a one-line note about columns that were
// ignored (empty when none were).
std::vector<ORBMathPoint> ReadPoints(const std::filesystem::path& iFile, const ColumnChoice& iColumns = {},
                                     std::string* oNote = nullptr);

// Points (u, v) of the plane across a projection axis: a text points file
// with two numbers per point.
std::vector<ORBMathPoint2D> ReadPlanePoints(const std::filesystem::path& iFile, const ColumnChoice& iColumns = {},
                                            std::string* oNote = nullptr);

// The points-only extensions (text): a file of another extension is read as
// a mesh first.
bool IsTextPointsFile(const std::filesystem::path& iFile);

}  // namespace polycompar
