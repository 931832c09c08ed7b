#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"

// The spy is optional: an implementation without timers ignores it.
void ORBPolyComparManyPointsToMeshDistanceOpe::SetSpy(ORBPolyComparPerfo* /*iSpy*/) {}

ORBPolyComparManyPointsToMeshDistanceOpe::~ORBPolyComparManyPointsToMeshDistanceOpe() = default;
