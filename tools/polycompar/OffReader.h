#pragma once
// OFF files read by hand, in the layout every writer uses: an optional
// header keyword ([ST][C][N][4][n]OFF, or "off"), the counts "vertices faces
// [edges]", then one vertex per line (x y z, or x y z w with "4", the rest
// of the line: normal, colour, texture coordinates, ignored) and one face per
// line ("n i1 ... in", the rest of the line: its colour, ignored). '#'
// starts a comment. Binary OFF and dimensions other than 3 are refused.

#include "PolygonSoup.h"

#include <filesystem>
#include <string_view>

namespace polycompar {

// The vertices and faces of the OFF text iBytes, read from iFile (named in
// the messages), coordinates and indices as they stand (see PolygonSoup).
// The counts are checked against the bytes that follow them before anything
// is sized by them. Throws InputError: "truncated data (...)" when the file
// holds less than the counts announce, "cannot be read as a mesh (line N:
// ...)" for text that is not OFF.
PolygonSoup ParseOffPolygons(const std::filesystem::path& iFile, std::string_view iBytes);

}  // namespace polycompar
