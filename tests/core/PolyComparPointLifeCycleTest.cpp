#include "PolyComparPointLifeCycle.h"

#include <gtest/gtest.h>

namespace {

// Counts destructions so that the tests see exactly when an object dies.
class Counted final : public PolyComparPointLifeCycle {
public:
    explicit Counted(int& deaths) : m_Deaths(deaths) {}

private:
    ~Counted() override { ++m_Deaths; }
    int& m_Deaths;
};

TEST(PointLifeCycle, CountIsHoldersMinusOne)
{
    int deaths = 0;
    Counted* o = new Counted(deaths);
    EXPECT_EQ(o->GetRefCount(), 0);
    o->AddRef();
    EXPECT_EQ(o->GetRefCount(), 1);
    o->Release();
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(o->GetRefCount(), 0);
    PolyComparPointLifeCycle::ReleaseObject(o);
    EXPECT_EQ(deaths, 1);
    PolyComparPointLifeCycle::ReleaseObject(nullptr);
}

TEST(PointLifeCycle, ReplaceTakesTheNewHoldBeforeReleasingTheOld)
{
    int deathsA = 0, deathsB = 0;
    Counted* a = new Counted(deathsA);
    Counted* b = new Counted(deathsB);
    PolyComparPointLifeCycle* slot = nullptr;

    PolyComparPointLifeCycle::Replace(slot, a);  // null slot: only a hold
    EXPECT_EQ(slot, a);
    EXPECT_EQ(a->GetRefCount(), 1);

    PolyComparPointLifeCycle::Replace(slot, a);  // same object: no count changes
    EXPECT_EQ(a->GetRefCount(), 1);

    PolyComparPointLifeCycle::Replace(slot, b);
    EXPECT_EQ(slot, b);
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(deathsA, 0);

    a->Release();  // the creator's hold: a dies
    EXPECT_EQ(deathsA, 1);

    b->Release();  // creator gives up; the slot still holds b
    EXPECT_EQ(deathsB, 0);
    PolyComparPointLifeCycle::Replace(slot, static_cast<PolyComparPointLifeCycle*>(nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(deathsB, 1);
}

TEST(PointLifeCycle, ReplacingTheLastHoldOnItselfKeepsItAlive)
{
    int deaths = 0;
    Counted* a = new Counted(deaths);
    Counted* typedSlot = a;  // the slot owns the creator's hold
    PolyComparPointLifeCycle::Replace(typedSlot, a);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(a->GetRefCount(), 0);
    a->Release();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
