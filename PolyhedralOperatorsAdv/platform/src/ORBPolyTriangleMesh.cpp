/*
 * Stores a triangle mesh as a vertex array and an array of index triples, and answers the mesh
 * queries from them. The constructor validates every index and computes the bounding box once, so
 * later queries only check the number they are given and copy data out. The two iterators simply
 * count from 0 up to a size taken when they were created.
 */
#include "ORBPolyTriangleMesh.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {


// Holds a count and no reference to the mesh, so it neither keeps the mesh alive nor reads from
// it. A count of 0 is exhausted from the start.
class TriangleRange final : public ORBIPolyTriangleIterator {
public:
    explicit TriangleRange(int iCount) : m_Count(iCount) {}
    void Begin() override { m_Current = 0; }
    bool IsExhausted() const override { return m_Current >= m_Count; }
    void Next() override { ++m_Current; }
    int GetCurrentTriangle() const override { return m_Current; }

private:
    int m_Count;
    int m_Current = 0;
};

class VertexRange final : public ORBIPolyVertexIterator {
public:
    explicit VertexRange(int iCount) : m_Count(iCount) {}
    void Begin() override { m_Current = 0; }
    bool IsExhausted() const override { return m_Current >= m_Count; }
    int GetCurrentVertex() const override { return m_Current; }
    void Next() override { ++m_Current; }

private:
    int m_Count;
    int m_Current = 0;
};

}  // namespace

ORBPolyTriangleMesh::ORBPolyTriangleMesh(std::vector<ORBMathPoint> iVertices,
                                         std::vector<std::array<int, 3>> iTriangles)
    : m_Vertices(std::move(iVertices)), m_Triangles(std::move(iTriangles))
{
    constexpr size_t kMaxIndex = static_cast<size_t>(std::numeric_limits<int>::max());
    // Must come before any size is cast to int, here and in the count getters, or a larger size
    // would not fit.
    if (m_Vertices.size() > kMaxIndex || m_Triangles.size() > kMaxIndex)
        throw std::invalid_argument("mesh too large: more than 2^31 - 1 vertices or triangles");
    const int nbVertices = static_cast<int>(m_Vertices.size());
    for (size_t t = 0; t < m_Triangles.size(); ++t) {
        for (int v : m_Triangles[t]) {
            // With 3 vertices the valid indices are 0 to 2, so 3 throws.
            if (v < 0 || v >= nbVertices)
                throw std::invalid_argument("face " + std::to_string(t) + " names vertex " +
                                            std::to_string(v) + " of a mesh with " +
                                            std::to_string(nbVertices) + " vertices");
        }
    }
    // Takes in all vertices, including those no triangle uses; with no vertices the box stays
    // empty.
    for (const ORBMathPoint& p : m_Vertices) m_Box.AddInside(p);
}

ORBPolyTriangleMesh::~ORBPolyTriangleMesh() = default;

int ORBPolyTriangleMesh::GetVertexIterator(ORBIPolyVertexIterator*& oIterator) const
{
    // The new iterator has a count of 0, so the caller's single Release deletes it. Whatever
    // pointer oIterator held before is overwritten, not released.
    oIterator = new VertexRange(GetNbVertices());
    return 0;
}

int ORBPolyTriangleMesh::GetNbTriangles() const { return static_cast<int>(m_Triangles.size()); }

int ORBPolyTriangleMesh::GetTriangle(int iTriangle, int oVertices[3]) const
{
    // On a bad number the outputs are not written, so callers must check the result before using
    // them.
    if (iTriangle < 0 || iTriangle >= GetNbTriangles()) return -1;
    const std::array<int, 3>& t = m_Triangles[static_cast<size_t>(iTriangle)];
    oVertices[0] = t[0];
    oVertices[1] = t[1];
    oVertices[2] = t[2];
    return 0;
}

int ORBPolyTriangleMesh::GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const
{
    oIterator = new TriangleRange(GetNbTriangles());
    return 0;
}

int ORBPolyTriangleMesh::GetBoundingBox(ORBMathBox& oBox) const
{
    // Replaces the caller's box instead of merging into it.
    oBox = m_Box;
    return 0;
}

int ORBPolyTriangleMesh::GetNbVertices() const { return static_cast<int>(m_Vertices.size()); }

int ORBPolyTriangleMesh::GetVertexPosition(int iVertex, ORBMathPoint& oPosition) const
{
    if (iVertex < 0 || iVertex >= GetNbVertices()) return -1;
    oPosition = m_Vertices[static_cast<size_t>(iVertex)];
    return 0;
}

int ORBPolyTriangleMesh::GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const
{
    if (iTriangle < 0 || iTriangle >= GetNbTriangles()) return -1;
    const std::array<int, 3>& t = m_Triangles[static_cast<size_t>(iTriangle)];
    // The vertex indices need no range check here because the constructor rejected bad ones and
    // the arrays do not change afterwards.
    for (int k = 0; k < 3; ++k) oPositions[k] = m_Vertices[static_cast<size_t>(t[k])];
    return 0;
}
