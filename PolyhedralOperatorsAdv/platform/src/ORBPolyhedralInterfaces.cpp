/*
 * Implements the shared reference count and anchors the interfaces' destructors here.
 */
#include "ORBPolyhedralInterfaces.h"

void ORBPolyRefCounted::AddRef() const { m_RefCount.fetch_add(1); }

void ORBPolyRefCounted::Release() const
{
    // fetch_sub returns the value before the decrement, so a sole holder's Release sees 0 and
    // deletes.
    if (m_RefCount.fetch_sub(1) == 0) delete this;
}

ORBPolyRefCounted::~ORBPolyRefCounted() = default;
ORBIPolyTriangleIterator::~ORBIPolyTriangleIterator() = default;
ORBIPolyVertexIterator::~ORBIPolyVertexIterator() = default;
ORBIPolyMesh::~ORBIPolyMesh() = default;
