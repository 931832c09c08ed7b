/*
 * Holds the points of a distance run together with what the run finds for each, as arrays that
 * share one index. Points arrive through AddPoint, or through Resize followed by SetPoint;
 * InitClosestOffsets and InitSecondClosest then add the optional arrays at the current number of
 * points, so they have to be called again after points are added. The two factories at the end
 * create the double and the float container.
 */
#include "ORBPolyComparDistanceMapPointsImpl.h"

#include "ORBPolyComparParallel.h"

#include <algorithm>

namespace {
// Below this many points (or on one processor) a parallel sort only costs.
constexpr size_t kParallelSortMinPoints = 2048;
}  // namespace

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::Reserve(size_t n)
{
    m_Points.reserve(n);
    m_ClosestTriangles.reserve(n);
    m_Distances.reserve(n);
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::Resize(size_t n)
{
    // Vec's default constructor leaves new points uninitialised.
    m_Points.resize(n);
    // New entries start at triangle 0 and distance 0, unlike those of AddPoint, which start at
    // kGreatest; entries already there keep their values.
    m_ClosestTriangles.resize(n, 0);
    m_Distances.resize(n, T(0));
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::SetPoint(size_t i, T x, T y, T z)
{
    Vec& p = m_Points[i];
    p.x = x;
    p.y = y;
    p.z = z;
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::AddPoint(T x, T y, T z)
{
    Vec p;
    p.x = x;
    p.y = y;
    p.z = z;
    AddPoint(p);
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::AddPoint(const Vec& p)
{
    m_Points.push_back(p);
    m_ClosestTriangles.push_back(0);
    m_Distances.push_back(kGreatest);
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::ComputeBoundingBox(Vec& low, Vec& high) const
{
    // Without points, low and high are left as the caller passed them.
    if (m_Points.empty()) return;
    low = m_Points[0];
    high = m_Points[0];
    for (const Vec& p : m_Points) {
        low = Vec::Low(low, p);
        high = Vec::High(high, p);
    }
}

// Only the points move: closest triangles and distances stay at their old indices, so sorting
// after a search would pair them with other points. A parallel sort needs more than 2048 points:
// 2048 are still sorted on one thread.
template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::SortPoints(const LessFunction& less, bool inParallel)
{
    if (!inParallel || m_Points.size() <= kParallelSortMinPoints ||
        PolyComparParallel::NbProcessors() < 2) {
        std::sort(m_Points.begin(), m_Points.end(), less);
        return;
    }
    PolyComparParallel::Sort(m_Points.begin(), m_Points.end(), less);
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::InitClosestOffsets()
{
    // Entries already there keep their values, as a resize keeps them.
    const size_t from = m_ClosestOffsets.size();
    m_ClosestOffsets.resize(m_Points.size());
    PolyComparParallel::ForEachIndex(from, m_ClosestOffsets.size(), [this](size_t i) { m_ClosestOffsets[i] = Vec{}; });
}

template <class T>
void ORBPolyComparDistanceMapPointsImpl<T>::InitSecondClosest()
{
    // Taken before the resize, so that only the new entries are reset: going from 100 points to
    // 150 sets entries 100 to 149 and keeps the seconds already found.
    const size_t from = m_SecondDistances.size();
    m_SecondClosestTriangles.resize(m_Points.size());
    m_SecondDistances.resize(m_Points.size());
    PolyComparParallel::ForEachIndex(from, m_SecondDistances.size(), [this](size_t i) {
        m_SecondClosestTriangles[i] = 0;
        m_SecondDistances[i] = kGreatest;
    });
}

// The member bodies are in this source file, so other sources can link only against the types
// instantiated here.
template class ORBPolyComparDistanceMapPoints<double>;
template class ORBPolyComparDistanceMapPoints<float>;
template class ORBPolyComparDistanceMapPointsImpl<double>;
template class ORBPolyComparDistanceMapPointsImpl<float>;

ORBPolyComparDistanceMapPoints<double>* ORBPolyComparCreateDistanceMapPointsContainer()
{
    return new ORBPolyComparDistanceMapPointsImpl<double>();
}

ORBPolyComparDistanceMapPoints<float>* ORBPolyComparCreateDistanceMapPointsContainerf()
{
    return new ORBPolyComparDistanceMapPointsImpl<float>();
}
