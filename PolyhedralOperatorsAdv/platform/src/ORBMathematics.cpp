/*
 * Implements point distances, axis-aligned and oriented boxes, the default tolerance and two event
 * counters. An axis-aligned box starts empty and grows through AddInside; its limit queries report
 * emptiness by return code, which the oriented box tests before deriving its centre and half
 * extents. The oriented box's base then converts points between world and local frames from that
 * centre and its three axes.
 */
#include "ORBMathematics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
std::atomic<long> g_ToleranceErrors{0};
std::atomic<long> g_NullHooks{0};
}  // namespace

double ORBMathPoint::SquareDistanceTo(const ORBMathPoint& other) const
{
    const double dx = x - other.x;
    const double dy = y - other.y;
    const double dz = z - other.z;
    return (dx * dx + dy * dy) + dz * dz;
}

double ORBMathPoint2D::SquareDistanceTo(const ORBMathPoint2D& other) const
{
    const double dx = x - other.x;
    const double dy = y - other.y;
    return dx * dx + dy * dy;
}

ORBMathVector2D operator-(const ORBMathPoint2D& a, const ORBMathPoint2D& b)
{
    return ORBMathVector2D(a.x - b.x, a.y - b.y);
}

// Empty is stored as inverted infinities, so the first point added becomes both the low and the
// high corner without a special case.
ORBMathBox::ORBMathBox() : m_Low(kInf, kInf, kInf), m_High(-kInf, -kInf, -kInf) {}

ORBMathBox::ORBMathBox(const ORBMathPoint& c1, const ORBMathPoint& c2)
    : m_Low(std::min(c1.x, c2.x), std::min(c1.y, c2.y), std::min(c1.z, c2.z)),
      m_High(std::max(c1.x, c2.x), std::max(c1.y, c2.y), std::max(c1.z, c2.z))
{
}

bool ORBMathBox::IsEmpty() const
{
    // Negating the whole test makes a NaN limit count as empty too. A flat box with low equal to
    // high is not empty.
    return !(m_Low.x <= m_High.x && m_Low.y <= m_High.y && m_Low.z <= m_High.z);
}

void ORBMathBox::GetLimits(double& oXMin, double& oYMin, double& oZMin,
                           double& oXMax, double& oYMax, double& oZMax) const
{
    oXMin = m_Low.x;
    oYMin = m_Low.y;
    oZMin = m_Low.z;
    oXMax = m_High.x;
    oYMax = m_High.y;
    oZMax = m_High.z;
}

int ORBMathBox::GetLowLimit(ORBMathPoint& oLow) const
{
    // Failure here is 1, not a negative value, and the output is left untouched, so callers must
    // compare with 0.
    if (IsEmpty()) return 1;
    oLow = m_Low;
    return 0;
}

int ORBMathBox::GetHighLimit(ORBMathPoint& oHigh) const
{
    if (IsEmpty()) return 1;
    oHigh = m_High;
    return 0;
}

double ORBMathBox::Volume() const
{
    if (IsEmpty()) return 0.0;
    return (m_High.x - m_Low.x) * (m_High.y - m_Low.y) * (m_High.z - m_Low.z);
}

void ORBMathBox::Inflate(double iLength)
{
    // A negative length shrinks the box and can empty it: [0, 2] inflated by -2 becomes low 2,
    // high 0.
    if (IsEmpty()) return;
    for (int a = 0; a < 3; ++a) {
        m_Low[a] -= iLength;
        m_High[a] += iLength;
    }
}

void ORBMathBox::AddInside(const ORBMathPoint& p)
{
    for (int a = 0; a < 3; ++a) {
        // Two independent tests, not an else-if, because the first point in an empty box must set
        // both limits. A NaN coordinate fails both and changes nothing.
        if (p[a] < m_Low[a]) m_Low[a] = p[a];
        if (p[a] > m_High[a]) m_High[a] = p[a];
    }
}

void ORBMathBox::AddInside(const ORBMathBox& iBox)
{
    // Without this check the inverted infinities of an empty box would be added as real corners
    // and stretch this box to infinity.
    if (iBox.IsEmpty()) return;
    AddInside(iBox.m_Low);
    AddInside(iBox.m_High);
}

std::ostream& operator<<(std::ostream& os, const ORBMathBox& box)
{
    if (box.IsEmpty()) return os << "[empty]";
    double x0, y0, z0, x1, y1, z1;
    box.GetLimits(x0, y0, z0, x1, y1, z1);
    return os << "[(" << x0 << ", " << y0 << ", " << z0 << ") - (" << x1 << ", " << y1 << ", "
              << z1 << ")]";
}

ORBMathAdvancedBox::~ORBMathAdvancedBox() = default;

ORBMathOBBBase::ORBMathOBBBase()
    : m_Axes{ORBMathPoint(1, 0, 0), ORBMathPoint(0, 1, 0), ORBMathPoint(0, 0, 1)}
{
}

// With the world axes the dot products reduce to one subtraction per axis
// (the other terms are exact zeros), so the change of frame adds no rounding
// beyond p - c.
ORBMathPoint ORBMathOBBBase::XYZtoUVW(const ORBMathPoint& p) const
{
    const double dx = p.x - m_Center.x;
    const double dy = p.y - m_Center.y;
    const double dz = p.z - m_Center.z;
    ORBMathPoint local;
    for (int a = 0; a < 3; ++a) {
        const ORBMathPoint& axis = m_Axes[a];
        local[a] = (dx * axis.x + dy * axis.y) + dz * axis.z;
    }
    return local;
}

ORBMathPoint ORBMathOBBBase::UVWtoXYZ(const ORBMathPoint& l) const
{
    ORBMathPoint world;
    for (int a = 0; a < 3; ++a) {
        // Applies the transpose of the matrix used in XYZtoUVW, which undoes it as long as the
        // axes stay unit length and mutually perpendicular.
        const double offset = (l.x * m_Axes[0][a] + l.y * m_Axes[1][a]) + l.z * m_Axes[2][a];
        world[a] = m_Center[a] + offset;
    }
    return world;
}

ORBMathOBB::ORBMathOBB() = default;

ORBMathOBB::ORBMathOBB(const ORBMathBox& iBox)
{
    ORBMathPoint low, high;
    // An empty box leaves before m_Valid is set.
    if (iBox.GetLowLimit(low) != 0 || iBox.GetHighLimit(high) != 0) return;
    for (int a = 0; a < 3; ++a) {
        // Limits 2 and 6 give centre 4 and half extent 2.
        m_Center[a] = (low[a] + high[a]) * 0.5;
        m_HalfExtents[a] = (high[a] - low[a]) * 0.5;
    }
    m_Valid = true;
}

double ORBMathOBB::Volume() const
{
    // The factor 8 is 2 per axis, since half lengths are stored.
    return 8.0 * m_HalfExtents.x * m_HalfExtents.y * m_HalfExtents.z;
}

ORBTolerance::ORBTolerance(double iResolution, double iEpsilon)
    : m_Resolution(iResolution), m_Epsilon(iEpsilon)
{
}

const ORBTolerance& ORBGetDefaultTolerance()
{
    static const ORBTolerance s_Default(1e-6, 1e-12);
    return s_Default;
}

// Only counts the call; the tolerance passed in is ignored.
void ORBToleranceError(const ORBTolerance&) { g_ToleranceErrors.fetch_add(1); }
long ORBToleranceErrorCount() { return g_ToleranceErrors.load(); }

void ORBKRNnull() { g_NullHooks.fetch_add(1); }
long ORBKRNnullCount() { return g_NullHooks.load(); }
