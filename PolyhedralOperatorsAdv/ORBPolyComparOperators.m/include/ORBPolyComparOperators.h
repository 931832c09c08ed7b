#pragma once
// Umbrella header: everything a host needs from the comparison library.

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparErrorTypes.h"
#include "ORBPolyComparExport.h"
#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "ORBPolyComparPerfo.h"
#include "ORBPolyComparPerfoTimer.h"
#include "ORBPolyComparPointsProjectionAlongCanonicalDirOpe.h"
#include "ORBPolyComparRaster.h"
#include "ORBPolyComparVec3.h"
#include "ORBPolyComparVoxeliserBaseComputation.h"
#include "PolyComparPointLifeCycle.h"
