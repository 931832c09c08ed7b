/*
 * Holds the state a comparison of two meshes starts from: the mesh pointers, one sampling step for
 * each and an optional Z range; the measuring itself is left to a derived class.
 */
#include "ORBPolyComparMeshMeshComparator.h"

ORBPolyComparMeshMeshComparator::ORBPolyComparMeshMeshComparator(const ORBIPolyMesh* iMeshA,
                                                                 const ORBIPolyMesh* iMeshB,
                                                                 const std::array<double, 2>& iSamplingSteps)
    : m_Meshes{iMeshA, iMeshB}, m_SamplingSteps(iSamplingSteps)
{
}

// The results belong to the caller from the moment Run stored them.
ORBPolyComparMeshMeshComparator::~ORBPolyComparMeshMeshComparator()
{
    // Only the pointers are cleared; neither the meshes nor the results are released here.
    m_Meshes = {nullptr, nullptr};
    m_Results = {nullptr, nullptr};
}

void ORBPolyComparMeshMeshComparator::SetZMinZMaxSamplingFilter(const std::array<double, 2>& iZMinZMax)
{
    m_ZFilterSet = true;
    m_ZMinZMax = iZMinZMax;
}
