#pragma once
// PLY files read by hand: ASCII, binary little- and big-endian, every
// numeric type, vertex positions in double precision whatever their stored
// type. The header's element counts are checked against the bytes that
// follow it before anything is sized or looped over by them, and so is
// every list length.

#include "ORBMathematics.h"
#include "PolygonSoup.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace polycompar {

// The x, y, z of the vertex element; other elements and properties are
// skipped. Throws InputError for a bad header, missing x/y/z, truncated
// data, a malformed ASCII line (with its number) or a non-finite value.
std::vector<ORBMathPoint> ReadPlyVertices(const std::filesystem::path& iFile);

// The vertices and the faces (the "vertex_indices" or "vertex_index" list
// of the face element) of the PLY text iBytes, read from iFile (named in
// the messages). Coordinates and indices are returned as they stand (see
// PolygonSoup); other elements and properties are skipped. Throws
// InputError as ReadPlyVertices does, and for a face index that is not an
// integer.
PolygonSoup ParsePlyPolygons(const std::filesystem::path& iFile, std::string_view iBytes);

}  // namespace polycompar
