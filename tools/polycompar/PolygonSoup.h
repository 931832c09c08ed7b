#pragma once
// A mesh file's content as the hand-written readers (PLY, OFF) find it,
// before any check of the mesh rules: ReadMeshData (MeshIO.cpp) checks the
// coordinates and indices and turns the polygons into triangles.

#include "ORBMathematics.h"

#include <cstdint>
#include <vector>

namespace polycompar {

struct PolygonSoup {
    std::vector<ORBMathPoint> vertices;
    // The vertex indices of every face, face after face, as the file gives
    // them: possibly negative or beyond the last vertex.
    std::vector<std::int64_t> corners;
    // Per face, how many of the corners are its own (0, 1 and 2 happen).
    std::vector<std::uint32_t> cornerCounts;
};

}  // namespace polycompar
