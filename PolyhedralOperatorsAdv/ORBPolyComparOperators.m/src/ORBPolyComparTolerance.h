#pragma once
// Reading the two lengths of a tolerance object.

#include "ORBMathematics.h"

namespace PolyComparTolerance {

// A tolerance whose validity counter is 1 or more is reported to the hook
// first, then read all the same.
inline double Resolution(const ORBTolerance& iTolerance)
{
    if (iTolerance.GetValidityCounter() >= 1) ORBToleranceError(iTolerance);
    return iTolerance.GetResolution();
}

inline double Epsilon(const ORBTolerance& iTolerance) { return iTolerance.GetEpsilon(); }

}  // namespace PolyComparTolerance
