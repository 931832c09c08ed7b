/*
 * Copies another mesh's vertices and triangles and behaves like it, except that the one query
 * picked by the fault fails; with None it answers as an ordinary triangle mesh.
 */
#pragma once
// A mesh that fails one chosen query, for the error paths of the comparators.

#include "ORBPolyTriangleMesh.h"

enum class MeshFault { None, BoundingBox, TriangleIterator, NullTriangleIterator };

class FailingMesh final : public ORBPolyTriangleMesh {
public:
    FailingMesh(const ORBPolyTriangleMesh& iModel, MeshFault iFault)
        : ORBPolyTriangleMesh(iModel.GetVertices(), iModel.GetTriangles()), m_Fault(iFault)
    {
    }
    int GetBoundingBox(ORBMathBox& oBox) const override
    {
        return m_Fault == MeshFault::BoundingBox ? -1 : ORBPolyTriangleMesh::GetBoundingBox(oBox);
    }
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        if (m_Fault == MeshFault::TriangleIterator) return -1;
        // Reports success but leaves oIterator untouched, so the caller finds null only if it set
        // the pointer to null beforehand.
        if (m_Fault == MeshFault::NullTriangleIterator) return 0;
        return ORBPolyTriangleMesh::GetTriangleIterator(oIterator);
    }

private:
    MeshFault m_Fault;
};
