#pragma once
// One entry per fuzz target: bytes in, 0 out, abort on a broken invariant.
// libFuzzer calls them from FuzzMain.cpp; the test suite replays the
// committed regression inputs through the same functions.

#include <cstddef>
#include <cstdint>

namespace polycomparfuzz {

// Raster set-up values, then a run of triangle and segment queries.
int FuzzRaster(const uint8_t* iData, size_t iSize);
// A voxel partition of any box and count, then triangles of any coordinates.
int FuzzVoxeliser(const uint8_t* iData, size_t iSize);
// A points file (the first byte picks the extension): points or InputError.
int FuzzPointsFile(const uint8_t* iData, size_t iSize);
// A mesh file (the first byte picks the extension): a mesh or InputError.
int FuzzMeshFile(const uint8_t* iData, size_t iSize);
// A 4x4 matrix file (the first byte picks the extension and the kind): a
// matrix that keeps the sides, or InputError.
int FuzzMatrixFile(const uint8_t* iData, size_t iSize);

}  // namespace polycomparfuzz
