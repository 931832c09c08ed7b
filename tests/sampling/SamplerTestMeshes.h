#pragma once
// Meshes for the sampler's tests: a mesh that fails one query, and a few
// closed solids.

#include "PolyComparTestSupport.h"

#include <set>

namespace SamplerTest {

enum class Failure { BoundingBox, NoVertexIterator, NoTriangleIterator, SkippedAndUnreadableVertices };

// Skips the listed vertex indices.
class SkippingVertexIterator final : public ORBIPolyVertexIterator {
public:
    SkippingVertexIterator(int iCount, std::set<int> iSkipped)
        : m_Count(iCount), m_Skipped(std::move(iSkipped))
    {
    }
    void Begin() override
    {
        m_Current = 0;
        Skip();
    }
    bool IsExhausted() const override { return m_Current >= m_Count; }
    int GetCurrentVertex() const override { return m_Current; }
    void Next() override
    {
        ++m_Current;
        Skip();
    }

private:
    void Skip()
    {
        while (m_Skipped.count(m_Current)) ++m_Current;
    }
    int m_Count;
    std::set<int> m_Skipped;
    int m_Current = 0;
};

// A mesh that fails one query. With SkippedAndUnreadableVertices, the vertex
// iterator skips vertex 1 and vertex 2's position cannot be read.
class FailingMesh final : public ORBPolyTriangleMesh {
public:
    FailingMesh(PolyComparMeshGen::MeshData iData, Failure iFailure)
        : ORBPolyTriangleMesh(std::move(iData.vertices), std::move(iData.triangles)), m_Failure(iFailure)
    {
    }
    int GetBoundingBox(ORBMathBox& oBox) const override
    {
        return m_Failure == Failure::BoundingBox ? -1 : ORBPolyTriangleMesh::GetBoundingBox(oBox);
    }
    int GetVertexIterator(ORBIPolyVertexIterator*& oIterator) const override
    {
        if (m_Failure == Failure::NoVertexIterator) return 0;
        if (m_Failure == Failure::SkippedAndUnreadableVertices) {
            oIterator = new SkippingVertexIterator(GetNbVertices(), {1});
            return 0;
        }
        return ORBPolyTriangleMesh::GetVertexIterator(oIterator);
    }
    int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const override
    {
        return m_Failure == Failure::NoTriangleIterator ? 0
                                                        : ORBPolyTriangleMesh::GetTriangleIterator(oIterator);
    }
    int GetVertexPosition(int iVertex, ORBMathPoint& oPosition) const override
    {
        if (m_Failure == Failure::SkippedAndUnreadableVertices && iVertex == 2) return 1;
        return ORBPolyTriangleMesh::GetVertexPosition(iVertex, oPosition);
    }

private:
    ~FailingMesh() override = default;
    Failure m_Failure;
};

inline PolyComparTest::MeshPtr MakeFailingMesh(PolyComparMeshGen::MeshData iData, Failure iFailure)
{
    return PolyComparTest::MeshPtr(new FailingMesh(std::move(iData), iFailure));
}

// The quantisation, computed apart from the sampler: volatile floats keep
// every rounding to single precision.
inline float Quantised(double iLocal, float iShift)
{
    volatile float rounded = static_cast<float>(iLocal);
    volatile float shifted = rounded + iShift;
    volatile float quantised = shifted - iShift;
    return quantised;
}

// True when x lies on the grid that the shift defines: x + shift is a float
// (no rounding) and taking the shift away gives x back.
inline bool OnShiftGrid(float iX, float iShift)
{
    volatile float shifted = iX + iShift;
    volatile float back = shifted - iShift;
    return static_cast<double>(shifted) == static_cast<double>(iX) + static_cast<double>(iShift) &&
           back == iX;
}

}  // namespace SamplerTest
