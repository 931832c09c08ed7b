#pragma once

#include "ORBPolyComparExport.h"

#include <atomic>
#include <cstdint>

// Intrusive, thread-safe reference count of the shared result objects.
// The count is the number of holders minus one: a new object has count 0 and
// one holder, its creator. Every further holder calls AddRef; every holder
// gives up its hold once with Release (or ReleaseObject, or Replace); the
// Release that finds the count at 0 destroys the object. The destructor is
// protected: objects are never deleted from outside.
class ORBPOLYCOMPAR_API PolyComparPointLifeCycle {
public:
    PolyComparPointLifeCycle() = default;
    PolyComparPointLifeCycle(const PolyComparPointLifeCycle&) = delete;
    PolyComparPointLifeCycle& operator=(const PolyComparPointLifeCycle&) = delete;

    void AddRef();
    void Release();
    // A plain read: holders minus one.
    int GetRefCount() const;

    // Nothing for null, else Release.
    static void ReleaseObject(PolyComparPointLifeCycle* iObject);
    // Stores iNew in ioSlot: AddRef on iNew (when not null) first, then
    // Release on the old content (when not null); nothing when the slot
    // already holds iNew. The slot itself is not protected.
    static void Replace(PolyComparPointLifeCycle*& ioSlot, PolyComparPointLifeCycle* iNew);
    // The same on a slot of a derived type.
    template <class T>
    static void Replace(T*& ioSlot, T* iNew)
    {
        PolyComparPointLifeCycle* slot = ioSlot;
        Replace(slot, static_cast<PolyComparPointLifeCycle*>(iNew));
        ioSlot = iNew;
    }

protected:
    virtual ~PolyComparPointLifeCycle();

private:
    std::atomic<std::int32_t> m_RefCount{0};
};
