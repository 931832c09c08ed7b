#pragma once
// Distance services of the polyhedral mathematics layer.

#include "ORBMathematics.h"

class ORBPLATFORM_API ORBPolyMathGeoDistanceUtil {
public:
    // Squared minimum distance between the infinite line through iLine0 and
    // iLine1 and the segment [iSeg0, iSeg1]. The FIRST out point lies on the
    // line, the SECOND on the segment. A segment parallel to the line (within
    // iTolerance on the squared sine) takes the segment's nearer end point.
    // A degenerate line (iLine0 == iLine1) is treated as the point iLine0.
    // Returns 0.
    static int SqDistanceMin_LineSegment(const ORBMathPoint& iLine0, const ORBMathPoint& iLine1,
                                         const ORBMathPoint& iSeg0, const ORBMathPoint& iSeg1,
                                         double& oSquaredDistance, ORBMathPoint& oOnLine,
                                         ORBMathPoint& oOnSegment, double iTolerance);
};
