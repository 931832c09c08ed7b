#pragma once
// Meshes written in each format the tool reads, by hand, so that the reader
// is tested against files it did not write itself.

#include "PolyComparMeshGen.h"

#include <filesystem>
#include <string>

namespace polycompar_test {

enum class MeshFormat { StlAscii, StlBinary, Obj, PlyAscii, PlyBinary, Off };

// ".stl", ".obj", ".ply" or ".off".
std::string ExtensionOf(MeshFormat iFormat);
std::string NameOf(MeshFormat iFormat);

std::string MeshFileBytes(const PolyComparMeshGen::MeshData& iMesh, MeshFormat iFormat);

}  // namespace polycompar_test
