/*
 * Reference counting through an atomic counter, for objects that delete themselves; the static
 * helpers accept null pointers.
 */
#include "PolyComparPointLifeCycle.h"

void PolyComparPointLifeCycle::AddRef() { m_RefCount.fetch_add(1); }

void PolyComparPointLifeCycle::Release()
{
    if (m_RefCount.fetch_sub(1) == 0) delete this;
}

int PolyComparPointLifeCycle::GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

void PolyComparPointLifeCycle::ReleaseObject(PolyComparPointLifeCycle* iObject)
{
    if (iObject) iObject->Release();
}

void PolyComparPointLifeCycle::Replace(PolyComparPointLifeCycle*& ioSlot, PolyComparPointLifeCycle* iNew)
{
    if (ioSlot == iNew) return;
    // Taken before the old object is released, since that release could drop the last other
    // reference to iNew.
    if (iNew) iNew->AddRef();
    if (ioSlot) ioSlot->Release();
    ioSlot = iNew;
}

PolyComparPointLifeCycle::~PolyComparPointLifeCycle() = default;
