#pragma once
// What every peer measures, written once to files that each peer reads: the
// meshes, the point sets, the axis rays and the sample counts of the
// comparisons.

#include "PolyComparMeshGen.h"

#include <filesystem>
#include <string>
#include <vector>

namespace PolyComparPeers {

using PolyComparMeshGen::MeshData;

struct PointSet {
    std::string name;  // "near" or "box"
    std::vector<ORBMathPoint> points;
};

struct BenchCase {
    std::string name;  // file stem of everything written for this case
    MeshData mesh;
    // The other mesh of the comparison: another version of the same surface.
    MeshData other;
    std::vector<PointSet> pointSets;
    // (x, y) of lines parallel to z through the mesh's box.
    std::vector<ORBMathPoint2D> rays;
    double diagonal = 0.0;
};

// The generated shapes: "sphere" (a bumped sphere, filling its box, even
// triangles) and the scan-like "knot", "tree" and "blob" (thin parts in a
// mostly empty box, triangle areas spread a hundredfold and more).
const std::vector<std::string>& ShapeNames();
// Throws std::invalid_argument for a name not in ShapeNames.
MeshData GeneratedMesh(const std::string& iShape, long long iTriangles);

// A generated shape of about iTriangles triangles, named shape + triangle
// count. Its comparison partner is another version of the same surface
// with about 0.9 times as many triangles (for the sphere: other bumps too).
BenchCase GeneratedCase(const std::string& iShape, long long iTriangles, int iNbPoints, int iNbRays);
// A mesh from a file (any format the polycompar tool reads); its comparison
// partner is the same mesh with every vertex jittered by 1e-3 of the box
// diagonal.
BenchCase FileCase(const std::filesystem::path& iFile, int iNbPoints, int iNbRays);

// Near: on a random point of a random triangle, moved by up to 1e-3 of the
// diagonal on each axis. Box: uniform over the mesh's box scaled by 1.1
// about its centre.
std::vector<PointSet> MakePointSets(const MeshData& iMesh, int iNbPoints, unsigned iSeed);

double Diagonal(const MeshData& iMesh);
double Area(const MeshData& iMesh);

// Binary little-endian PLY: double vertices, int faces (meshes) or vertices
// only (points), as CloudCompare reads them; and raw arrays for numpy.
void WritePly(const std::filesystem::path& iFile, const MeshData& iMesh);
void WritePointsPly(const std::filesystem::path& iFile, const std::vector<ORBMathPoint>& iPoints);
void WriteRaw(const std::filesystem::path& iFile, const std::vector<double>& iValues);
void WriteRaw(const std::filesystem::path& iFile, const std::vector<int>& iValues);

// Every file of the case under iDirectory, named iCase.name + suffix.
void WriteCase(const std::filesystem::path& iDirectory, const BenchCase& iCase);

}  // namespace PolyComparPeers
