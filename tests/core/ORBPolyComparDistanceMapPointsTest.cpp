/*
 * Checks the container that keeps points, distances and closest triangles under a common index,
 * running each typed test once for double and once for float. The fixture creates a container
 * before a test and releases it afterwards. Tests work through the public interface and go down to
 * the implementation only for the lengths of the optional arrays. Those arrays get their size from
 * their own Init call and do not follow later additions, and sorting reorders the points alone, so
 * the index link to the other arrays is lost after a sort.
 */
#include "ORBPolyComparDistanceMapPointsImpl.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <random>

namespace {

// Picks the factory for a scalar type. The primary template has no body, so a type without a
// specialisation fails at link time.
template <class T>
ORBPolyComparDistanceMapPoints<T>* Create();
template <>
ORBPolyComparDistanceMapPoints<double>* Create<double>()
{
    return ORBPolyComparCreateDistanceMapPointsContainer();
}
template <>
ORBPolyComparDistanceMapPoints<float>* Create<float>()
{
    return ORBPolyComparCreateDistanceMapPointsContainerf();
}

// The base class depends on T, which is why the tests have to write this-> in front of its
// members.
template <class T>
class DistanceMapPoints : public testing::Test {
protected:
    using Vec = ORBPolyComparVec3<T>;
    void SetUp() override { m_Points = Create<T>(); }
    // Runs even when a failed ASSERT leaves the test body early, so the container is still
    // released.
    void TearDown() override { m_Points->Release(); }
    // An unchecked downcast: it holds only as long as both factories return this implementation.
    ORBPolyComparDistanceMapPointsImpl<T>& Impl()
    {
        return static_cast<ORBPolyComparDistanceMapPointsImpl<T>&>(*m_Points);
    }
    ORBPolyComparDistanceMapPoints<T>* m_Points = nullptr;
};

using Types = testing::Types<double, float>;
TYPED_TEST_SUITE(DistanceMapPoints, Types);

// With no points there is no box to report, so the corners keep the values 7 and 8 given by the
// caller. A count of 0 stands for one holder.
TYPED_TEST(DistanceMapPoints, StartsEmptyAndLeavesTheBoxAlone)
{
    using Vec = ORBPolyComparVec3<TypeParam>;
    EXPECT_EQ(this->m_Points->GetNbPoints(), 0u);
    EXPECT_EQ(this->m_Points->GetRefCount(), 0);
    Vec low(7, 7, 7), high(8, 8, 8);
    this->m_Points->ComputeBoundingBox(low, high);
    EXPECT_EQ(low.x, 7);
    EXPECT_EQ(high.z, 8);
}

TYPED_TEST(DistanceMapPoints, AddPointUsesTheSentinelAndResizeUsesZero)
{
    // The largest finite value of the scalar type, which is what AddPoint stores as the distance.
    const TypeParam sentinel = std::is_same_v<TypeParam, float> ? FLT_MAX : DBL_MAX;
    auto* c = this->m_Points;
    c->AddPoint(1, 2, 3);
    EXPECT_EQ(c->GetNbPoints(), 1u);
    EXPECT_EQ(c->GetClosestTriangle(0), 0u);
    EXPECT_EQ(c->GetDistance(0), sentinel);
    EXPECT_EQ(c->GetPoint(0).y, 2);

    // Growing from 1 to 3 keeps entry 0 with its sentinel and fills entries 1 and 2 with zeros, so
    // a zero distance may simply mean a resized entry.
    c->Resize(3);
    EXPECT_EQ(c->GetNbPoints(), 3u);
    EXPECT_EQ(c->GetDistance(0), sentinel);  // kept
    EXPECT_EQ(c->GetDistance(2), 0);
    EXPECT_EQ(c->GetClosestTriangle(2), 0u);
    c->SetClosestTriangle(0, 42);
    c->Resize(1);
    EXPECT_EQ(c->GetNbPoints(), 1u);
    EXPECT_EQ(c->GetClosestTriangle(0), 42u);
    EXPECT_EQ(c->GetPointValue(0).z, 3);

    // Addresses: packed arrays, the same entry through every accessor.
    c->Resize(4);
    EXPECT_EQ(c->GetPointsData(0) + 2, c->GetPointsData(2));
    // Two points further on is exactly six scalars further on, so a point is three scalars without
    // padding and the array can be read as a flat one.
    EXPECT_EQ(reinterpret_cast<TypeParam*>(c->GetPointsData(0)) + 6,
              reinterpret_cast<TypeParam*>(c->GetPointsData(2)));
    EXPECT_EQ(&c->GetPoint(3), c->GetPointAddress(3));
    EXPECT_EQ(&c->GetDistanceRef(3), c->GetDistancesData(3));
    EXPECT_EQ(c->GetClosestTrianglesData(0) + 1, c->GetClosestTrianglesData(1));
    c->SetPoint(1, 4, 5, 6);
    c->SetDistance(1, -2);
    EXPECT_EQ(c->GetPoint(1).x, 4);
    EXPECT_EQ(*c->GetDistancesData(1), -2);
    // Reserve must leave the number of points alone.
    c->Reserve(100);
    EXPECT_EQ(c->GetNbPoints(), 4u);
}

TYPED_TEST(DistanceMapPoints, OptionalArraysAreSizedOnlyByTheirInit)
{
    const TypeParam sentinel = std::is_same_v<TypeParam, float> ? FLT_MAX : DBL_MAX;
    auto* c = this->m_Points;
    for (int i = 0; i < 3; ++i) c->AddPoint(i, 0, 0);
    EXPECT_EQ(this->Impl().GetNbClosestOffsets(), 0u);
    c->InitClosestOffsets();
    EXPECT_EQ(this->Impl().GetNbClosestOffsets(), 3u);
    // The fourth point gets no offset: the array stays at the 3 entries that existed when it was
    // initialised.
    c->AddPoint(3, 0, 0);
    EXPECT_EQ(this->Impl().GetNbClosestOffsets(), 3u);
    c->SetClosestOffset(2, ORBPolyComparVec3<TypeParam>(1, 1, 1));
    EXPECT_EQ(c->GetClosestOffset(2).y, 1);

    c->InitSecondClosest();
    EXPECT_EQ(this->Impl().GetNbSecondClosest(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(c->GetSecondClosestTriangle(i), 0u);
        EXPECT_EQ(c->GetSecondDistance(i), sentinel);
    }
    c->SetSecondClosestTriangle(1, 9);
    c->SetSecondDistance(1, 0.5);
    // The second Init has to grow the array from 4 to 5 entries, filling only entry 4 with the
    // sentinel and leaving entry 1 as written.
    c->AddPoint(4, 0, 0);
    c->InitSecondClosest();  // keeps what was written
    EXPECT_EQ(this->Impl().GetNbSecondClosest(), 5u);
    EXPECT_EQ(c->GetSecondClosestTriangle(1), 9u);
    EXPECT_EQ(c->GetSecondDistance(1), TypeParam(0.5));
    EXPECT_EQ(c->GetSecondDistance(4), sentinel);
}

// The corners are found per axis: (1, 5, 2) and (3, 0, 4) give the low corner (1, 0, 2), which is
// neither of the points.
TYPED_TEST(DistanceMapPoints, BoundingBox)
{
    using Vec = ORBPolyComparVec3<TypeParam>;
    this->m_Points->AddPoint(1, 5, 2);
    this->m_Points->AddPoint(3, 0, 4);
    Vec low(0, 0, 0), high(0, 0, 0);
    this->m_Points->ComputeBoundingBox(low, high);
    EXPECT_EQ(low.x, 1);
    EXPECT_EQ(low.y, 0);
    EXPECT_EQ(low.z, 2);
    EXPECT_EQ(high.x, 3);
    EXPECT_EQ(high.y, 5);
    EXPECT_EQ(high.z, 4);
}

// Both sort paths: only the points move; distances and triangles stay put.
TYPED_TEST(DistanceMapPoints, SortMovesOnlyThePoints)
{
    using Vec = ORBPolyComparVec3<TypeParam>;
    for (size_t n : {size_t(5), size_t(2048), size_t(20000)}) {
        for (bool parallel : {false, true}) {
            auto* c = Create<TypeParam>();
            // Seeding with n gives the serial and the parallel sort the same input.
            std::mt19937 rng(static_cast<unsigned>(n));
            std::uniform_real_distribution<double> u(-1, 1);
            for (size_t i = 0; i < n; ++i) {
                // y records the insertion index, which is also stored as distance and triangle, so
                // it shows afterwards which arrays moved. Indices below 20000 are exact even in
                // float.
                c->AddPoint(static_cast<TypeParam>(u(rng)), static_cast<TypeParam>(i), 0);
                c->SetDistance(i, static_cast<TypeParam>(i));
                c->SetClosestTriangle(i, i);
            }
            c->SortPoints([](const Vec& a, const Vec& b) { return a.x < b.x; }, parallel);
            for (size_t i = 0; i + 1 < n; ++i) ASSERT_LE(c->GetPoint(i).x, c->GetPoint(i + 1).x);
            double sumY = 0;
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(c->GetDistance(i), static_cast<TypeParam>(i));
                ASSERT_EQ(c->GetClosestTriangle(i), i);
                sumY += c->GetPoint(i).y;
            }
            // For n = 5 the indices 0 to 4 add up to 5 * 4 / 2 = 10; a lost or doubled point would
            // normally change the sum.
            EXPECT_EQ(sumY, static_cast<double>(n) * (n - 1) / 2);  // a permutation
            c->Release();
        }
    }
}

// A single point needs no comparison, so the empty function is never called. The second point
// forces a call, and std::function then throws bad_function_call.
TYPED_TEST(DistanceMapPoints, SortWithAnEmptyOrderThrowsOnlyWhenItMustCompare)
{
    typename ORBPolyComparDistanceMapPoints<TypeParam>::LessFunction empty;
    this->m_Points->AddPoint(1, 0, 0);
    EXPECT_NO_THROW(this->m_Points->SortPoints(empty, false));
    this->m_Points->AddPoint(0, 0, 0);
    EXPECT_THROW(this->m_Points->SortPoints(empty, false), std::bad_function_call);
}

// Half the range of size_t, in entries of several bytes each, is more than memory can address, so
// the request fails on its length. The count must still be 0 afterwards.
TYPED_TEST(DistanceMapPoints, ImpossibleLengthsThrowTheStandardErrors)
{
    EXPECT_THROW(this->m_Points->Resize(static_cast<size_t>(-1) / 2), std::length_error);
    EXPECT_EQ(this->m_Points->GetNbPoints(), 0u);
}

}  // namespace
