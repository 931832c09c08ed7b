#pragma once
// Fixtures and oracles shared by the test suites.

#include "ORBMathStream.h"
#include "ORBPolyTriangleMesh.h"
#include "PolyComparMeshGen.h"

#include <memory>
#include <string>
#include <vector>

namespace PolyComparTest {

// Owns one hold on a platform mesh.
struct MeshDeleter {
    void operator()(const ORBIPolyMesh* m) const
    {
        if (m) m->Release();
    }
};
using MeshPtr = std::unique_ptr<ORBPolyTriangleMesh, MeshDeleter>;
inline MeshPtr MakeMesh(PolyComparMeshGen::MeshData data)
{
    return MeshPtr(PolyComparMeshGen::ToMesh(std::move(data)));
}

// Squared distance from p to triangle (a, b, c) by an independent method:
// the plane projection when it falls inside, else the nearest of the three
// edges (clamped segment projections).
double BruteSquaredDistanceToTriangle(const ORBMathPoint& p, const ORBMathPoint& a,
                                      const ORBMathPoint& b, const ORBMathPoint& c);

struct BruteResult {
    double squaredDistance;
    int triangle;  // the first triangle attaining the minimum
};
// All-pairs minimum over the mesh's triangles.
BruteResult BruteClosest(const ORBIPolyMesh& mesh, const ORBMathPoint& p);

// Splits captured console text into lines (without their '\n').
std::vector<std::string> Lines(const std::string& text);

// Seeded points: near the surface (within `offset` of a vertex-based surface
// point), and uniform in the box inflated by `margin`.
std::vector<ORBMathPoint> PointsNearSurface(const ORBIPolyMesh& mesh, int count, double offset,
                                            unsigned seed);
std::vector<ORBMathPoint> PointsInBox(const ORBMathBox& box, double margin, int count, unsigned seed);

}  // namespace PolyComparTest
