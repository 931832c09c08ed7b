#pragma once
// Geometric value types, the tolerance object and the hooks that the
// comparison library takes from the mathematics layer.

#include "ORBPlatformExport.h"

#include <atomic>
#include <iosfwd>

class ORBPLATFORM_API ORBMathPoint {
public:
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr ORBMathPoint() = default;
    constexpr ORBMathPoint(double ix, double iy, double iz) : x(ix), y(iy), z(iz) {}

    // Component i (0 = x, 1 = y, 2 = z); any other index reads z.
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // Summed as (dx*dx + dy*dy) + dz*dz.
    double SquareDistanceTo(const ORBMathPoint& other) const;

    bool operator==(const ORBMathPoint&) const = default;
};

class ORBPLATFORM_API ORBMathPointf {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr ORBMathPointf() = default;
    constexpr ORBMathPointf(float ix, float iy, float iz) : x(ix), y(iy), z(iz) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    bool operator==(const ORBMathPointf&) const = default;
};

class ORBMathVector2D;

class ORBPLATFORM_API ORBMathPoint2D {
public:
    double x = 0.0, y = 0.0;

    constexpr ORBMathPoint2D() = default;
    constexpr ORBMathPoint2D(double ix, double iy) : x(ix), y(iy) {}

    void GetCoord(double oCoord[2]) const { oCoord[0] = x; oCoord[1] = y; }
    double SquareDistanceTo(const ORBMathPoint2D& other) const;

    bool operator==(const ORBMathPoint2D&) const = default;
};

class ORBPLATFORM_API ORBMathVector2D {
public:
    double x = 0.0, y = 0.0;

    constexpr ORBMathVector2D() = default;
    constexpr ORBMathVector2D(double ix, double iy) : x(ix), y(iy) {}
};

// Difference of two plane points: a - b.
ORBPLATFORM_API ORBMathVector2D operator-(const ORBMathPoint2D& a, const ORBMathPoint2D& b);

// Axis-aligned box. A default-constructed box is empty (low above high on
// every axis) and has volume 0; adding a point makes it that point.
class ORBPLATFORM_API ORBMathBox {
public:
    ORBMathBox();
    // The box spanned by two corners, whatever their order.
    ORBMathBox(const ORBMathPoint& corner1, const ORBMathPoint& corner2);

    bool IsEmpty() const;

    // The six extents. An empty box gives +inf for the minima and -inf for
    // the maxima.
    void GetLimits(double& oXMin, double& oYMin, double& oZMin,
                   double& oXMax, double& oYMax, double& oZMax) const;
    // 0 on success; 1 for an empty box, whose corners are left untouched.
    int GetLowLimit(ORBMathPoint& oLow) const;
    int GetHighLimit(ORBMathPoint& oHigh) const;

    double Volume() const;
    // Grows the box by a length on every side; an empty box stays empty.
    void Inflate(double iLength);
    void AddInside(const ORBMathPoint& iPoint);
    void AddInside(const ORBMathBox& iBox);

private:
    ORBMathPoint m_Low;
    ORBMathPoint m_High;
};

ORBPLATFORM_API std::ostream& operator<<(std::ostream& os, const ORBMathBox& box);

// Polymorphic box interface of the oriented boxes.
class ORBPLATFORM_API ORBMathAdvancedBox {
public:
    virtual ~ORBMathAdvancedBox();
    virtual double Volume() const = 0;
};

// A local frame: centre and three orthonormal axes, with the change of
// coordinates between world (XYZ) and local (UVW) coordinates.
class ORBPLATFORM_API ORBMathOBBBase {
public:
    ORBMathOBBBase();

    ORBMathPoint XYZtoUVW(const ORBMathPoint& iWorld) const;
    ORBMathPoint UVWtoXYZ(const ORBMathPoint& iLocal) const;

    const ORBMathPoint& GetCenter() const { return m_Center; }
    const ORBMathPoint& GetAxis(int i) const { return m_Axes[i]; }
    // The local box is [-e, +e] with e these half extents.
    const ORBMathPoint& GetHalfExtents() const { return m_HalfExtents; }

protected:
    ORBMathPoint m_Center;
    ORBMathPoint m_Axes[3];
    ORBMathPoint m_HalfExtents;
};

// Oriented box. Built from an axis-aligned box it has that box's centre, the
// world axes and half its lengths; a default one is a point at the origin.
class ORBPLATFORM_API ORBMathOBB : public ORBMathAdvancedBox, public ORBMathOBBBase {
public:
    ORBMathOBB();
    explicit ORBMathOBB(const ORBMathBox& iBox);
    double Volume() const override;
    // True when built from a non-empty box.
    bool IsValid() const { return m_Valid; }

private:
    bool m_Valid = false;
};

// Tolerance object: the two lengths the comparison library reads, and a
// validity counter that, when 1 or more, makes readers of the resolution
// call ORBToleranceError first.
class ORBPLATFORM_API ORBTolerance {
public:
    ORBTolerance(double iResolution, double iEpsilon);

    double GetResolution() const { return m_Resolution; }
    double GetEpsilon() const { return m_Epsilon; }
    int GetValidityCounter() const { return m_ValidityCounter; }
    void SetValidityCounter(int iCounter) { m_ValidityCounter = iCounter; }

private:
    double m_Resolution;
    double m_Epsilon;
    int m_ValidityCounter = 0;
};

// The process-wide default tolerance: resolution 1e-6, epsilon 1e-12.
// Valid from the moment the platform library is loaded.
ORBPLATFORM_API const ORBTolerance& ORBGetDefaultTolerance();

// Hook called with a tolerance whose validity counter is 1 or more. It only
// counts the calls (ORBToleranceErrorCount) and returns.
ORBPLATFORM_API void ORBToleranceError(const ORBTolerance& iTolerance);
ORBPLATFORM_API long ORBToleranceErrorCount();

// Hook called when an operator is given a null object it cannot work
// without. It only counts the calls (ORBKRNnullCount) and returns.
ORBPLATFORM_API void ORBKRNnull();
ORBPLATFORM_API long ORBKRNnullCount();
