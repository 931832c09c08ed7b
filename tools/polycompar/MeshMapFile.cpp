/*
 * Turns the distances from a mesh's vertices to another mesh into a coloured PLY surface.
 * VertexDistances copies the vertex positions into a container and has ComputeDistances fill in
 * the distances; WriteMeshMap then makes table columns from that container and adds the faces.
 * Container index, table row and triangle corner are the same vertex number throughout, so nothing
 * may reorder or drop points in between.
 */
#include "MeshMapFile.h"

#include "AtomicFile.h"
#include "DistanceMapFile.h"
#include "FileNames.h"
#include "ToolErrors.h"
#include "Writers.h"

#include <algorithm>
#include <cmath>

namespace polycompar {

namespace {

// Area-weighted means of the faces' normals; 0 for a vertex of no face.
std::vector<ORBPolyComparVec3<float>> VertexNormals(ORBPolyComparDistanceMapPoints<double>& iVertices,
                                                    const std::vector<std::array<int, 3>>& iTriangles)
{
    const std::size_t count = iVertices.GetNbPoints();
    std::vector<ORBMathPoint> sums(count, ORBMathPoint(0.0, 0.0, 0.0));
    for (const std::array<int, 3>& triangle : iTriangles) {
        // A face naming a vertex outside the container is left out, since its corners index both
        // the points and sums below. The sign is tested first because a negative int would become
        // a huge std::size_t.
        if (std::any_of(triangle.begin(), triangle.end(),
                        [count](int v) { return v < 0 || static_cast<std::size_t>(v) >= count; }))
            continue;
        const ORBPolyComparVec3<double>& a = iVertices.GetPoint(triangle[0]);
        const ORBPolyComparVec3<double>& b = iVertices.GetPoint(triangle[1]);
        const ORBPolyComparVec3<double>& c = iVertices.GetPoint(triangle[2]);
        // Corners (0,0,0), (2,0,0), (0,1,0) give u = (2,0,0) and w = (0,1,0), so the normal is
        // (0,0,2): length 2 for an area of 1.
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, w[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        // Twice the area times the unit normal: larger faces weigh more.
        const ORBMathPoint normal(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]);
        for (const int v : triangle)
            sums[v] = ORBMathPoint(sums[v].x + normal.x, sums[v].y + normal.y, sums[v].z + normal.z);
    }
    std::vector<ORBPolyComparVec3<float>> normals(count, ORBPolyComparVec3<float>(0.0f, 0.0f, 0.0f));
    for (std::size_t v = 0; v < count; ++v) {
        const double length = std::sqrt(sums[v].x * sums[v].x + sums[v].y * sums[v].y + sums[v].z * sums[v].z);
        // The sum is zero for a vertex of no face, of degenerate faces only, or of faces whose
        // normals cancel. Such a vertex keeps the zero normal instead of being divided by 0.
        if (length > 0.0) {
            const float x = static_cast<float>(sums[v].x / length), y = static_cast<float>(sums[v].y / length),
                        z = static_cast<float>(sums[v].z / length);
            normals[v] = ORBPolyComparVec3<float>(x, y, z);
        }
    }
    return normals;
}

}  // namespace

void CheckMeshMapOutput(const std::filesystem::path& iFile)
{
    if (LowerExtension(iFile) != ".ply")
        throw UsageError(iFile.string() + ": a coloured mesh is written as .ply");
    CheckOutputFolder(iFile);
}

PointsHandle<double> VertexDistances(const ORBPolyTriangleMesh& iMesh, const ORBIPolyMesh& iOther, bool iSigned,
                                     ProgressBar& ioProgress, const std::string& iLabel)
{
    PointsHandle<double> vertices = MakePointsContainer(iMesh.GetVertices());
    DistanceOptions options;
    options.signedDistances = iSigned;
    ComputeDistances(iOther, *vertices, options, ioProgress, iLabel);
    return vertices;
}

void WriteMeshMap(const std::filesystem::path& iFile, ORBPolyComparDistanceMapPoints<double>& iVertexDistances,
                  const std::vector<std::array<int, 3>>& iTriangles, const ColourRule& iRule)
{
    const std::size_t count = iVertexDistances.GetNbPoints();
    // With no vertices there is no element 0 to point to, hence the null pointer with a count of
    // 0.
    const ViewerColumns viewer =
        MakeViewerColumns(iRule, count ? iVertexDistances.GetDistancesData(0) : nullptr, count);
    Table table = DistanceMapTable(iVertexDistances, nullptr, &viewer);
    // Vertex normals, so that both viewers light the surface (CloudCompare
    // draws a mesh without them flat).
    const std::vector<ORBPolyComparVec3<float>> normals = VertexNormals(iVertexDistances, iTriangles);
    static const ORBPolyComparVec3<float> kNoNormal(0.0f, 0.0f, 0.0f);
    Table normalColumns;
    // An empty vector's data() may be null, so a mesh without vertices passes the address of
    // kNoNormal instead.
    AppendXyzColumns(normalColumns, "nx", "ny", "nz", normals.empty() ? &kNoNormal : normals.data());
    // The normals become columns 3 to 5, counted from 0, and later columns move up by three. The
    // table must already hold at least three columns.
    table.columns.insert(table.columns.begin() + 3, normalColumns.columns.begin(), normalColumns.columns.end());
    WriteTable(iFile, table, &iTriangles);
}

}  // namespace polycompar
