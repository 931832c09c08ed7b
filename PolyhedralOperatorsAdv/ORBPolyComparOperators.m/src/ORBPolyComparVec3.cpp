/*
 * Instantiates the ORBPolyComparVec3 template explicitly for float and double.
 */
#include "ORBPolyComparVec3.h"

template class ORBPolyComparVec3<float>;
template class ORBPolyComparVec3<double>;
