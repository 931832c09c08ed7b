#pragma once
// Meshes from files: every format Assimp reads (STL, OBJ, PLY, OFF, ...),
// triangulated, with vertices of exactly equal position merged.

#include "ORBPolyTriangleMesh.h"
#include "PolyComparMeshGen.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace polycompar {

struct MeshReleaser {
    void operator()(const ORBPolyTriangleMesh* iMesh) const { iMesh->Release(); }
};
using MeshHandle = std::unique_ptr<ORBPolyTriangleMesh, MeshReleaser>;

using MeshData = PolyComparMeshGen::MeshData;

// Throws InputError (missing, a directory, unreadable).
void CheckReadableFile(const std::filesystem::path& iFile);

// Every vertex and triangle of every mesh in the file, node transforms
// applied. Points and lines of the file are dropped. Throws InputError for
// an unreadable file, an unknown format, a face naming a missing vertex or a
// non-finite coordinate; a file without a single triangle is accepted here
// (a point cloud), see ReadMesh.
MeshData ReadMeshData(const std::filesystem::path& iFile);

// ReadMeshData, then InputError when there is no triangle.
MeshHandle ReadMesh(const std::filesystem::path& iFile);

MeshHandle MakeMesh(MeshData iData);

}  // namespace polycompar
