#pragma once
// A concrete in-memory triangle mesh behind ORBIPolyMesh.

#include "ORBPolyhedralInterfaces.h"

#include <array>
#include <vector>

// Immutable after construction, so every read operation is safe for
// concurrent readers. The constructor checks every index triple against the
// vertex array and throws std::invalid_argument naming the first bad face, so
// no operator can ever read outside the vertices.
//
// Created with new and destroyed with Release (count semantics of
// ORBPolyRefCounted). The operations are virtual so that a test can derive a
// mesh that fails one query.
class ORBPLATFORM_API ORBPolyTriangleMesh : public ORBIPolyMesh {
public:
    ORBPolyTriangleMesh(std::vector<ORBMathPoint> iVertices,
                        std::vector<std::array<int, 3>> iTriangles);

    int GetVertexIterator(ORBIPolyVertexIterator*& oIterator) const override;
    int GetNbTriangles() const override;
    int GetTriangle(int iTriangle, int oVertices[3]) const override;
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override;
    int GetBoundingBox(ORBMathBox& oBox) const override;
    int GetNbVertices() const override;
    int GetVertexPosition(int iVertex, ORBMathPoint& oPosition) const override;
    int GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const override;

    const std::vector<ORBMathPoint>& GetVertices() const { return m_Vertices; }
    const std::vector<std::array<int, 3>>& GetTriangles() const { return m_Triangles; }

protected:
    ~ORBPolyTriangleMesh() override;

private:
    std::vector<ORBMathPoint> m_Vertices;
    std::vector<std::array<int, 3>> m_Triangles;
    ORBMathBox m_Box;
};
