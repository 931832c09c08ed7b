#pragma once
// A mesh coloured by the distance of each of its vertices to another mesh:
// the vertex columns of a PLY distance map (DistanceMapFile.h) and the
// mesh's faces, so that both viewers show a coloured surface with the
// distance as scalar field and quality.

#include "ColourMap.h"
#include "MeshIO.h"
#include "Operations.h"

#include <filesystem>
#include <string>

namespace polycompar {

// Throws UsageError unless the file is a .ply, InputError for a missing
// folder.
void CheckMeshMapOutput(const std::filesystem::path& iFile);

// The exact distance of every vertex of iMesh to iOther, in vertex order.
PointsHandle<double> VertexDistances(const ORBPolyTriangleMesh& iMesh, const ORBIPolyMesh& iOther, bool iSigned,
                                     ProgressBar& ioProgress, const std::string& iLabel);

// iVertexDistances holds the mesh's vertices in order (VertexDistances).
void WriteMeshMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iVertexDistances,
                  const std::vector<std::array<int, 3>>& iTriangles, const ColourRule& iRule);

}  // namespace polycompar
