#pragma once
// The triangle-mesh interface through which every operator reads its meshes.

#include "ORBMathematics.h"
#include "ORBPlatformExport.h"

#include <atomic>

// Intrusive reference count. A new object has one holder, its creator, and a
// count of 0; each further holder calls AddRef; every holder calls Release
// once; the Release that finds the count at 0 deletes the object. The count
// is mutable so that const objects (meshes handed out as const) can be held.
class ORBPLATFORM_API ORBPolyRefCounted {
public:
    ORBPolyRefCounted() = default;
    ORBPolyRefCounted(const ORBPolyRefCounted&) : m_RefCount(0) {}
    ORBPolyRefCounted& operator=(const ORBPolyRefCounted&) { return *this; }

    void AddRef() const;
    void Release() const;
    int GetRefCount() const { return m_RefCount.load(); }

protected:
    virtual ~ORBPolyRefCounted();

private:
    mutable std::atomic<int> m_RefCount{0};
};

// The voxel partition is counted by the objects layer's own base; it has the
// same contract.
using ORBRefCounted = ORBPolyRefCounted;

// Callers loop: Begin; while !IsExhausted: read the current index, Next.
// An iterator may be run through again from Begin.
class ORBPLATFORM_API ORBIPolyTriangleIterator : public ORBPolyRefCounted {
public:
    virtual void Begin() = 0;
    virtual bool IsExhausted() const = 0;
    virtual void Next() = 0;
    virtual int GetCurrentTriangle() const = 0;

protected:
    ~ORBIPolyTriangleIterator() override;
};

class ORBPLATFORM_API ORBIPolyVertexIterator : public ORBPolyRefCounted {
public:
    virtual void Begin() = 0;
    virtual bool IsExhausted() const = 0;
    virtual int GetCurrentVertex() const = 0;
    virtual void Next() = 0;

protected:
    ~ORBIPolyVertexIterator() override;
};

// Status results are ints: negative means failure, 0 success.
//
// Triangles and vertices are numbered by ints. A triangle's vertex order
// defines its normal (p1 - p0) x (p2 - p0). The read operations
// (GetTriangle, GetVertexPosition, GetTrianglePositions and the counts) must
// be safe for concurrent readers: the operators call them from worker threads.
class ORBPLATFORM_API ORBIPolyMesh : public ORBPolyRefCounted {
public:
    // oIterator must be preset to null; null on return means no vertex can
    // be read. The caller releases the iterator.
    virtual int GetVertexIterator(ORBIPolyVertexIterator*& oIterator) const = 0;
    virtual int GetNbTriangles() const = 0;
    virtual int GetTriangle(int iTriangle, int oVertices[3]) const = 0;
    // oIterator must be preset to null. The caller releases the iterator.
    virtual int GetTriangleIterator(ORBIPolyTriangleIterator*& oIterator) const = 0;
    // oBox must be a fresh (empty) box; it receives the mesh's bounds.
    virtual int GetBoundingBox(ORBMathBox& oBox) const = 0;
    virtual int GetNbVertices() const = 0;
    // 0 means the position is valid.
    virtual int GetVertexPosition(int iVertex, ORBMathPoint& oPosition) const = 0;
    // The three vertex positions in the triangle's own order.
    virtual int GetTrianglePositions(int iTriangle, ORBMathPoint oPositions[3]) const = 0;

protected:
    ~ORBIPolyMesh() override;
};
