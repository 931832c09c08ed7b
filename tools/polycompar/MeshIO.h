#pragma once
// Meshes from files, triangulated, with vertices of exactly equal position
// merged: PLY and OFF read by hand (PlyReader.h, OffReader.h: Assimp's
// readers of these are unsafe on malformed files), STL, OBJ and every other
// format Assimp reads through Assimp.

#include "ORBPolyTriangleMesh.h"
#include "PolyComparMeshGen.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace polycompar {

struct MeshReleaser {
    void operator()(const ORBPolyTriangleMesh* iMesh) const { iMesh->Release(); }
};
using MeshHandle = std::unique_ptr<ORBPolyTriangleMesh, MeshReleaser>;

using MeshData = PolyComparMeshGen::MeshData;

// Throws InputError (missing, a directory, unreadable).
void CheckReadableFile(const std::filesystem::path& iFile);

// The whole content of a file that CheckReadableFile passed; InputError when
// reading fails.
std::string ReadFileBytes(const std::filesystem::path& iFile);

// Every vertex and triangle of every mesh in the file, node transforms
// applied, polygons fanned from their first corner. Points and lines of the
// file are dropped. Throws InputError for an unreadable file, an unknown
// format, a face naming a missing vertex, a non-finite coordinate, or counts
// that the file cannot back; a file without a single triangle is accepted
// here (a point cloud), see ReadMesh.
MeshData ReadMeshData(const std::filesystem::path& iFile);

// ReadMeshData, then InputError when there is no triangle.
MeshHandle ReadMesh(const std::filesystem::path& iFile);

MeshHandle MakeMesh(MeshData iData);

}  // namespace polycompar
