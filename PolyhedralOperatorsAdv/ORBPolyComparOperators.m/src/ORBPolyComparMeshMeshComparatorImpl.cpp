/*
 * Measures two meshes against each other in both directions: points sampled on one get their
 * distances to the other, then the roles swap. Run takes the directions in order, and RunDirection
 * samples a mesh, stores the points in m_Results and hands them to a CPU distance operator made
 * for that direction alone.
 */
#include "ORBPolyComparMeshMeshComparatorImpl.h"

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparLog.h"
#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"

#include <memory>

ORBPolyComparMeshMeshComparatorImpl::ORBPolyComparMeshMeshComparatorImpl(
    const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB, const std::array<double, 2>& iSamplingSteps,
    const ORBTolerance& iTolerance)
    : ORBPolyComparMeshMeshComparator(iMeshA, iMeshB, iSamplingSteps), m_Tolerance(&iTolerance)
{
}

ORBPolyComparErrorTypes ORBPolyComparMeshMeshComparatorImpl::Run()
{
    // A failure in the first direction ends the run before the second.
    for (int direction = 0; direction < 2; ++direction) {
        // With either mesh null, both directions are skipped and Run still returns
        // ORBPolyComparOK, with m_Results untouched.
        if (!m_Meshes[0] || !m_Meshes[1]) continue;
        const ORBPolyComparErrorTypes code = RunDirection(direction);
        if (code != ORBPolyComparOK) return code;
    }
    return ORBPolyComparOK;
}

ORBPolyComparErrorTypes ORBPolyComparMeshMeshComparatorImpl::RunDirection(int iDirection)
{
    const ORBIPolyMesh* sampled = m_Meshes[iDirection];
    // Direction 0 measures mesh 0 against mesh 1; direction 1 gives 1 - 1 = 0, the reverse. Step
    // and result thus share the sampled mesh's index.
    const ORBIPolyMesh* target = m_Meshes[1 - iDirection];

    // Exceptions of the sampler leave this direction's previous result.
    const ORBPolyComparAlaDexelMeshSampler sampler(m_SamplingSteps[iDirection], sampled);
    ORBPolyComparDistanceMapPoints<double>* samples = sampler.SampleForDistanceMapDouble();
    // Stored before any distance is computed, so the samples stay in m_Results even when a later
    // step returns an error; a failed sampling stores null.
    m_Results[iDirection] = samples;
    if (!samples) {
        PolyComparLog::Error(PolyComparLog::Cat("SampleForDistanceMapDouble Failed On Mesh ", iDirection),
                             "ORBPolyComparMeshMeshComparatorImpl::Run", "ORBPolyComparMeshMeshComparatorImpl", 69);
        return ORBPolyComparAborted;
    }

    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> distance(
        ORBPolyComparCreateCPUDistanceOpe(*m_Tolerance));
    if (!distance) return ORBPolyComparNullPointer;
    distance->SetTargetMesh(target);
    // The operator's hold on the samples ends with the operator; the
    // creator's hold passes to the caller of the getters.
    distance->SetPointsContainer(samples);
    distance->SetSignedDistance(m_SignedDistanceMode);
    return distance->Run();
}

ORBPolyComparMeshMeshComparator* ORBPolyComparCreateMeshMeshComparator(const ORBIPolyMesh* iMeshA,
                                                                       const ORBIPolyMesh* iMeshB,
                                                                       const std::array<double, 2>& iSamplingSteps,
                                                                       const ORBTolerance& iTolerance)
{
    // Callers must test for null, since a missing mesh gives no error code here.
    if (!iMeshA || !iMeshB) return nullptr;
    return new ORBPolyComparMeshMeshComparatorImpl(iMeshA, iMeshB, iSamplingSteps, iTolerance);
}
