/*
 * Builds the five meshes that the oracle tests run on, and derives from a mesh its diagonal, its
 * area and three sets of query points. The degenerate mesh starts as a jittered bumped sphere, to
 * which coincident vertices and collapsed triangles are then added. The diagonal is the yardstick
 * for the query points, so their offsets follow the size of the mesh.
 */
#include "OracleFixtures.h"

#include <cmath>

namespace PolyComparOracle {
namespace {
using PolyComparMeshGen::MeshData;

ORBMathPoint Midpoint(const ORBMathPoint& a, const ORBMathPoint& b)
{
    return ORBMathPoint(0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0.5 * (a.z + b.z));
}

// Degenerate triangles on the edges of a proper surface. Vertex positions
// are generic (jittered), so the collinear triples are collinear only up to
// rounding, as in real files; the exact ones come from the repeated vertices.
MeshData WithDegenerateTriangles(MeshData m)
{
    // Both counts are taken before anything is appended, so the loops below visit only the
    // original triangles and twin covers only the original vertices.
    const size_t nbProper = m.triangles.size();
    const int nbVertices = static_cast<int>(m.vertices.size());
    // A second vertex at the position of every fifth vertex, used by every
    // other triangle that named the first.
    std::vector<int> twin(nbVertices, -1);
    for (int v = 0; v < nbVertices; v += 5) {
        twin[v] = static_cast<int>(m.vertices.size());
        m.vertices.push_back(m.vertices[v]);
    }
    // Triangles 0, 2, 4 and so on move to the twins while the odd ones keep the first vertices, so
    // neighbours can meet at one position under two indices.
    for (size_t t = 0; t < nbProper; t += 2)
        for (int& v : m.triangles[t])
            if (twin[v] >= 0) v = twin[v];
    for (size_t t = 0; t < nbProper; t += 3) {
        // A copy, not a reference: the push_back calls below may reallocate the triangles.
        const auto [a, b, c] = m.triangles[t];
        m.triangles.push_back({a, a, b});  // repeated index
        const int mid = static_cast<int>(m.vertices.size());
        m.vertices.push_back(Midpoint(m.vertices[b], m.vertices[c]));
        m.triangles.push_back({b, mid, c});  // collinear
        m.triangles.push_back({c, c, c});    // a single point
        // Corner a may already be a twin, with an index past the end of the array, hence the range
        // check first. Even triangles have swapped their twinned corners, so only odd ones, such
        // as 3 or 9, can add this kind.
        if (a < nbVertices && twin[a] >= 0) m.triangles.push_back({a, twin[a], b});  // same position twice
    }
    return m;
}
}  // namespace

std::vector<OracleMesh> OracleMeshes()
{
    using namespace PolyComparMeshGen;
    std::vector<OracleMesh> meshes;
    // The position in this list is the test parameter, and the name becomes part of the test's
    // name.
    meshes.push_back({"sphere", UVSphere(1.0, ORBMathPoint(0.3, -0.2, 0.1), 20, 40)});
    meshes.push_back({"torus", Torus(1.0, 0.3, ORBMathPoint(-0.1, 0.2, 0.05), 48, 16)});
    meshes.push_back({"boxWithHole", BoxWithHole(1.0, ORBMathPoint(-1.5, -1.5, -0.5), 3)});
    meshes.push_back({"sliverStrip", SliverStrip(10.0, 0.01, 300)});
    MeshData bumped = BumpedSphere(1.0, ORBMathPoint(0, 0, 0), 16, 32,
                                   [](const ORBMathPoint& d) { return 0.2 * d.x * d.y; });
    // Jittered before the twins are copied, so that each twin falls exactly on its first vertex.
    Jitter(bumped, 0.01, 7);
    meshes.push_back({"degenerate", WithDegenerateTriangles(std::move(bumped))});
    return meshes;
}

double Diagonal(const ORBIPolyMesh& iMesh)
{
    ORBMathBox box;
    iMesh.GetBoundingBox(box);
    ORBMathPoint lo, hi;
    box.GetLowLimit(lo);
    box.GetHighLimit(hi);
    return std::sqrt(lo.SquareDistanceTo(hi));
}

double Area(const ORBIPolyMesh& iMesh)
{
    double area = 0.0;
    for (int t = 0; t < iMesh.GetNbTriangles(); ++t) {
        ORBMathPoint v[3];
        iMesh.GetTrianglePositions(t, v);
        const double e0[3] = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
        const double e1[3] = {v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
        const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                             e0[0] * e1[1] - e0[1] * e1[0]};
        // Half the length of the cross product of two edges; a collinear triangle adds nothing
        // beyond rounding.
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return area;
}

std::vector<QueryPoints> OracleQueryPoints(const ORBIPolyMesh& iMesh, unsigned iSeed)
{
    const double diagonal = Diagonal(iMesh);
    std::vector<QueryPoints> sets;
    sets.push_back({"near", PolyComparTest::PointsNearSurface(iMesh, 3000, 1e-3 * diagonal, iSeed)});

    // Random surface points alone would hardly ever hit a vertex or an edge midpoint, so every
    // third triangle adds one of each: 300 triangles add 200 points to the 1500. Each set has its
    // own seed.
    QueryPoints on{"on", PolyComparTest::PointsNearSurface(iMesh, 1500, 0.0, iSeed + 1)};
    for (int t = 0; t < iMesh.GetNbTriangles(); t += 3) {
        ORBMathPoint v[3];
        iMesh.GetTrianglePositions(t, v);
        on.points.push_back(v[0]);
        on.points.push_back(Midpoint(v[1], v[2]));
    }
    sets.push_back(std::move(on));

    ORBMathBox box;
    iMesh.GetBoundingBox(box);
    sets.push_back({"far", PolyComparTest::PointsInBox(box, diagonal, 1500, iSeed + 2)});
    return sets;
}

}  // namespace PolyComparOracle
