#pragma once

#include "ORBMathematics.h"
#include "ORBPolyComparExport.h"

#include <cstddef>
#include <type_traits>

// Three packed components x, y, z and nothing else: an array of n vectors is
// a packed array of 3n values of T. Only float and double exist.
//
// The default constructor leaves the components uninitialised, so that
// containers can grow point arrays without a pass of zeros.
template <class T>
class ORBPOLYCOMPAR_API ORBPolyComparVec3 {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);

public:
    T x, y, z;

    ORBPolyComparVec3() = default;
    // The float vector rounds each double to the nearest float.
    ORBPolyComparVec3(double ix, double iy, double iz)
        : x(static_cast<T>(ix)), y(static_cast<T>(iy)), z(static_cast<T>(iz))
    {
    }

    template <class U = T, std::enable_if_t<std::is_same_v<U, double>, int> = 0>
    ORBPolyComparVec3(const ORBMathPoint& p) : x(p.x), y(p.y), z(p.z)
    {
    }
    template <class U = T, std::enable_if_t<std::is_same_v<U, double>, int> = 0>
    operator ORBMathPoint() const
    {
        return ORBMathPoint(x, y, z);
    }

    // Not range-tested.
    T& operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    T operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // Component-wise maximum: a's component when strictly greater, else b's
    // (so ties and NaN take b's).
    static ORBPolyComparVec3 High(const ORBPolyComparVec3& a, const ORBPolyComparVec3& b)
    {
        ORBPolyComparVec3 r;
        r.x = a.x > b.x ? a.x : b.x;
        r.y = a.y > b.y ? a.y : b.y;
        r.z = a.z > b.z ? a.z : b.z;
        return r;
    }
    // Component-wise minimum: a's component when strictly less, else b's.
    static ORBPolyComparVec3 Low(const ORBPolyComparVec3& a, const ORBPolyComparVec3& b)
    {
        ORBPolyComparVec3 r;
        r.x = a.x < b.x ? a.x : b.x;
        r.y = a.y < b.y ? a.y : b.y;
        r.z = a.z < b.z ? a.z : b.z;
        return r;
    }

    void swap(ORBPolyComparVec3& other)
    {
        ORBPolyComparVec3 t = *this;
        *this = other;
        other = t;
    }

    // (x*x + y*y) + z*z.
    template <class U = T, std::enable_if_t<std::is_same_v<U, double>, int> = 0>
    double SquareNorm() const
    {
        return (x * x + y * y) + z * z;
    }
};

inline ORBPolyComparVec3<double> operator*(double s, const ORBPolyComparVec3<double>& v)
{
    return ORBPolyComparVec3<double>(s * v.x, s * v.y, s * v.z);
}

// Dot product, summed as (a.x*b.x + a.y*b.y) + a.z*b.z.
inline double operator*(const ORBPolyComparVec3<double>& a, const ORBPolyComparVec3<double>& b)
{
    return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

static_assert(sizeof(ORBPolyComparVec3<double>) == 3 * sizeof(double));
static_assert(sizeof(ORBPolyComparVec3<float>) == 3 * sizeof(float));
static_assert(std::is_trivially_copyable_v<ORBPolyComparVec3<double>>);

extern template class ORBPolyComparVec3<float>;
extern template class ORBPolyComparVec3<double>;
