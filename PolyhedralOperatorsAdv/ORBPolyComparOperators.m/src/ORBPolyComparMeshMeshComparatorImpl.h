#pragma once

#include "ORBPolyComparMeshMeshComparator.h"

class ORBTolerance;

// The exact comparator: each mesh is sampled with its own step and every
// sample is measured against the other mesh with the CPU distance operator.
class ORBPolyComparMeshMeshComparatorImpl final : public ORBPolyComparMeshMeshComparator {
public:
    ORBPolyComparMeshMeshComparatorImpl(const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB,
                                        const std::array<double, 2>& iSamplingSteps,
                                        const ORBTolerance& iTolerance);

    ORBPolyComparErrorTypes Run() override;

private:
    // Samples m_Meshes[iDirection] and measures it against the other mesh.
    ORBPolyComparErrorTypes RunDirection(int iDirection);

    const ORBTolerance* m_Tolerance;  // borrowed
};
