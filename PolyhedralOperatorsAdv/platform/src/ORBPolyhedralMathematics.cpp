#include "ORBPolyhedralMathematics.h"

#include <algorithm>

namespace {
struct Vec {
    double x, y, z;
};
Vec Sub(const ORBMathPoint& a, const ORBMathPoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec& a, const Vec& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
ORBMathPoint Along(const ORBMathPoint& p, const Vec& d, double t)
{
    return ORBMathPoint(p.x + t * d.x, p.y + t * d.y, p.z + t * d.z);
}
// Parameter of the point of the line (p, d) closest to q; 0 for a null d.
double ProjectOnLine(const ORBMathPoint& p, const Vec& d, const ORBMathPoint& q)
{
    const double dd = Dot(d, d);
    return dd > 0.0 ? Dot(Sub(q, p), d) / dd : 0.0;
}
}  // namespace

int ORBPolyMathGeoDistanceUtil::SqDistanceMin_LineSegment(
    const ORBMathPoint& iLine0, const ORBMathPoint& iLine1, const ORBMathPoint& iSeg0,
    const ORBMathPoint& iSeg1, double& oSquaredDistance, ORBMathPoint& oOnLine,
    ORBMathPoint& oOnSegment, double iTolerance)
{
    const Vec d = Sub(iLine1, iLine0);  // line direction
    const Vec e = Sub(iSeg1, iSeg0);    // segment direction
    const Vec w = Sub(iLine0, iSeg0);
    const double a = Dot(d, d), b = Dot(d, e), c = Dot(e, e);
    const double dw = Dot(d, w), ew = Dot(e, w);
    const double denom = a * c - b * b;  // |d|^2 |e|^2 sin^2

    double s;  // parameter on the segment, in [0, 1]
    if (c <= 0.0) {
        s = 0.0;  // the segment is a point
    } else if (a <= 0.0) {
        s = std::clamp(-ew / c, 0.0, 1.0);  // the line is a point
    } else if (denom <= iTolerance * a * c) {
        // Parallel: every point of the segment is as near; take the end
        // nearer to the line, the first on ties.
        const double t0 = ProjectOnLine(iLine0, d, iSeg0);
        const double t1 = ProjectOnLine(iLine0, d, iSeg1);
        s = Along(iLine0, d, t0).SquareDistanceTo(iSeg0) <= Along(iLine0, d, t1).SquareDistanceTo(iSeg1)
                ? 0.0
                : 1.0;
    } else {
        s = std::clamp((a * ew - b * dw) / denom, 0.0, 1.0);
    }
    oOnSegment = Along(iSeg0, e, s);
    oOnLine = a > 0.0 ? Along(iLine0, d, ProjectOnLine(iLine0, d, oOnSegment)) : iLine0;
    oSquaredDistance = oOnLine.SquareDistanceTo(oOnSegment);
    return 0;
}
