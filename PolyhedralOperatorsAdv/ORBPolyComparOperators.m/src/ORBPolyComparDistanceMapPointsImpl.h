/*
 * Declares the container's storage and its one-line accessors. The accessors check no index: the
 * caller keeps it below the length of the array it reads. The points, closest triangles and
 * distances exist from the start, whereas the offsets and second-closest arrays are empty until
 * their Init method has run. A search can therefore write straight into the packed arrays through
 * the Data pointers, from several threads as long as each keeps to its own indices.
 */
#pragma once

#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparParallel.h"

#include <limits>
#include <vector>

// The only implementation of the container: six growable arrays; the three
// a distance run adds are filled on all cores.
// Hidden; created by the two exported factories.
template <class T>
class ORBPolyComparDistanceMapPointsImpl final : public ORBPolyComparDistanceMapPoints<T> {
public:
    using Vec = ORBPolyComparVec3<T>;
    using typename ORBPolyComparDistanceMapPoints<T>::LessFunction;

    // The sentinel of an unsearched distance: FLT_MAX or DBL_MAX.
    static constexpr T kGreatest = std::numeric_limits<T>::max();

    void Reserve(size_t n) override;
    void Resize(size_t n) override;
    size_t GetNbPoints() const override { return m_Points.size(); }
    Vec& GetPoint(size_t i) override { return m_Points[i]; }
    const Vec& GetPoint(size_t i) const override { return m_Points[i]; }
    const Vec* GetPointAddress(size_t i) const override { return m_Points.data() + i; }
    Vec GetPointValue(size_t i) const override { return m_Points[i]; }
    // The reference, like the pointers the Data methods give, is invalid once AddPoint, Reserve or
    // Resize makes the array reallocate.
    T& GetDistanceRef(size_t i) override { return m_Distances[i]; }
    T GetDistance(size_t i) const override { return m_Distances[i]; }
    void SetPoint(size_t i, const Vec& p) override { m_Points[i] = p; }
    void SetPoint(size_t i, T x, T y, T z) override;
    void SetDistance(size_t i, T d) override { m_Distances[i] = d; }
    void SetClosestTriangle(size_t i, size_t triangle) override { m_ClosestTriangles[i] = triangle; }
    size_t GetClosestTriangle(size_t i) const override { return m_ClosestTriangles[i]; }
    Vec* GetPointsData(size_t i) override { return m_Points.data() + i; }
    T* GetDistancesData(size_t i) override { return m_Distances.data() + i; }
    size_t* GetClosestTrianglesData(size_t i) override { return m_ClosestTriangles.data() + i; }
    void AddPoint(T x, T y, T z) override;
    void AddPoint(const Vec& p) override;
    void ComputeBoundingBox(Vec& low, Vec& high) const override;
    void SortPoints(const LessFunction& less, bool inParallel) override;
    void InitClosestOffsets() override;
    // Needs InitClosestOffsets first, and again for points added since: the array does not grow
    // with AddPoint.
    void SetClosestOffset(size_t i, const Vec& p) override { m_ClosestOffsets[i] = p; }
    Vec& GetClosestOffset(size_t i) override { return m_ClosestOffsets[i]; }
    void InitSecondClosest() override;
    // The second-closest accessors likewise need InitSecondClosest to have covered index i.
    void SetSecondClosestTriangle(size_t i, size_t triangle) override { m_SecondClosestTriangles[i] = triangle; }
    size_t GetSecondClosestTriangle(size_t i) const override { return m_SecondClosestTriangles[i]; }
    void SetSecondDistance(size_t i, T d) override { m_SecondDistances[i] = d; }
    T GetSecondDistance(size_t i) const override { return m_SecondDistances[i]; }

    // Lengths of the optional arrays, for tests and hosts that check them.
    size_t GetNbClosestOffsets() const { return m_ClosestOffsets.size(); }
    // Stands for the second distances too, as InitSecondClosest resizes both arrays to the same
    // length.
    size_t GetNbSecondClosest() const { return m_SecondClosestTriangles.size(); }

private:
    // Private, so that neither a local variable nor a delete through this type compiles; the
    // factories make the objects with new.
    ~ORBPolyComparDistanceMapPointsImpl() override = default;

    // These three keep equal lengths: Reserve, Resize and AddPoint treat them together, and a
    // method that changed the length of one alone would break the shared index.
    std::vector<Vec> m_Points;
    std::vector<size_t> m_ClosestTriangles;
    std::vector<T> m_Distances;
    PolyComparParallel::Buffer<Vec> m_ClosestOffsets;
    PolyComparParallel::Buffer<size_t> m_SecondClosestTriangles;
    PolyComparParallel::Buffer<T> m_SecondDistances;
};

// Keeps including sources from instantiating the class themselves; they link to the instantiations
// in the implementation's source file.
extern template class ORBPolyComparDistanceMapPointsImpl<double>;
extern template class ORBPolyComparDistanceMapPointsImpl<float>;
