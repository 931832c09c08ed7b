#pragma once

#include "ORBPolyComparExport.h"
#include "ORBPolyComparVec3.h"
#include "PolyComparPointLifeCycle.h"

#include <cstddef>
#include <functional>

// The cloud of points with per-point distances that all operators exchange.
//
// Three arrays always have the number of points as length: the points, the
// closest-triangle indices and the distances. Three optional arrays (the
// closest-point offsets, the second-closest triangles and distances) are
// empty until their Init operation sizes them to the number of points at that
// moment; nothing keeps them in step afterwards. The container gives the
// values no meaning of its own: which values the distance operator writes
// (squared or not, signed or not) is its own contract.
//
// No index is range-tested. Per-index operations never reallocate, so
// different threads may read and write different indices at once; the
// operations that change lengths must not run concurrently with anything.
// Created by the factories below with count 0 (one holder); released with
// Release (PolyComparPointLifeCycle).
template <class T>
class ORBPOLYCOMPAR_API ORBPolyComparDistanceMapPoints : public PolyComparPointLifeCycle {
public:
    using Vec = ORBPolyComparVec3<T>;
    using LessFunction = std::function<bool(const Vec&, const Vec&)>;

    ORBPolyComparDistanceMapPoints() = default;

    // Capacity of the three main arrays; lengths unchanged.
    virtual void Reserve(size_t n) = 0;
    // Grows with uninitialised points, triangle 0 and distance 0 (zero, not
    // the sentinel); shrinking drops entries from the end.
    virtual void Resize(size_t n) = 0;
    virtual size_t GetNbPoints() const = 0;
    virtual Vec& GetPoint(size_t i) = 0;
    virtual const Vec& GetPoint(size_t i) const = 0;
    virtual const Vec* GetPointAddress(size_t i) const = 0;
    virtual Vec GetPointValue(size_t i) const = 0;
    virtual T& GetDistanceRef(size_t i) = 0;
    virtual T GetDistance(size_t i) const = 0;
    virtual void SetPoint(size_t i, const Vec& p) = 0;
    virtual void SetPoint(size_t i, T x, T y, T z) = 0;
    virtual void SetDistance(size_t i, T d) = 0;
    virtual void SetClosestTriangle(size_t i, size_t triangle) = 0;
    virtual size_t GetClosestTriangle(size_t i) const = 0;
    // Address of entry i; with 0 the start of the packed array.
    virtual Vec* GetPointsData(size_t i) = 0;
    virtual T* GetDistancesData(size_t i) = 0;
    virtual size_t* GetClosestTrianglesData(size_t i) = 0;
    // Appends the point with triangle 0 and distance = greatest finite T.
    virtual void AddPoint(T x, T y, T z) = 0;
    virtual void AddPoint(const Vec& p) = 0;
    // With no point, leaves low and high untouched; otherwise the
    // component-wise Low and High over all points, starting from point 0.
    virtual void ComputeBoundingBox(Vec& low, Vec& high) const = 0;
    // Reorders the points only (not stable); the other arrays stay. Runs
    // the parallel sort above 2048 points when asked and several cores exist.
    virtual void SortPoints(const LessFunction& less, bool inParallel) = 0;
    // Sizes the offsets to the number of points; new entries uninitialised.
    virtual void InitClosestOffsets() = 0;
    virtual void SetClosestOffset(size_t i, const Vec& p) = 0;
    virtual Vec& GetClosestOffset(size_t i) = 0;
    // Sizes the second-closest arrays to the number of points; new triangles
    // 0, new distances the greatest finite T; existing entries kept.
    virtual void InitSecondClosest() = 0;
    virtual void SetSecondClosestTriangle(size_t i, size_t triangle) = 0;
    virtual size_t GetSecondClosestTriangle(size_t i) const = 0;
    virtual void SetSecondDistance(size_t i, T d) = 0;
    virtual T GetSecondDistance(size_t i) const = 0;

protected:
    ~ORBPolyComparDistanceMapPoints() override = default;
};

extern template class ORBPolyComparDistanceMapPoints<double>;
extern template class ORBPolyComparDistanceMapPoints<float>;

// Empty containers with count 0; the caller holds the only hold.
ORBPOLYCOMPAR_API ORBPolyComparDistanceMapPoints<double>* ORBPolyComparCreateDistanceMapPointsContainer();
ORBPOLYCOMPAR_API ORBPolyComparDistanceMapPoints<float>* ORBPolyComparCreateDistanceMapPointsContainerf();
