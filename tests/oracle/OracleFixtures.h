#pragma once
// The meshes and query points that the oracle tests share: closed, holed,
// thin and degenerate surfaces, and seeded points near, on and far from them.

#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PolyComparOracle {

struct OracleMesh {
    std::string name;
    PolyComparMeshGen::MeshData data;
};

// Sphere, torus, box with a through hole, a thin twisted sliver strip, and a
// bumped sphere with degenerate triangles along its edges: triangles that
// repeat a vertex index, that use a second vertex at the same position, or
// whose three vertices are collinear. Every degenerate triangle lies on an
// edge of the proper surface, as they do in meshes that tools leave behind.
std::vector<OracleMesh> OracleMeshes();

// The box diagonal of a mesh, and the total area of its triangles.
double Diagonal(const ORBIPolyMesh& iMesh);
double Area(const ORBIPolyMesh& iMesh);

struct QueryPoints {
    std::string kind;  // "near", "on" or "far"
    std::vector<ORBMathPoint> points;
};
// Near: within 1e-3 of the diagonal of the surface. On: on triangles, at
// vertices and at edge midpoints. Far: uniform over the box inflated by one
// diagonal on every side (inside and outside closed meshes alike).
std::vector<QueryPoints> OracleQueryPoints(const ORBIPolyMesh& iMesh, unsigned iSeed);

// A suite over the oracle meshes, built once per suite and indexed by the
// test parameter.
class OracleMeshTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { s_Meshes = new std::vector<OracleMesh>(OracleMeshes()); }
    static void TearDownTestSuite()
    {
        delete s_Meshes;
        s_Meshes = nullptr;
    }
    const OracleMesh& Fixture() const { return (*s_Meshes)[GetParam()]; }

    inline static std::vector<OracleMesh>* s_Meshes = nullptr;
};

}  // namespace PolyComparOracle
