#pragma once

#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparErrorTypes.h"
#include "ORBPolyComparExport.h"

#include <array>

class ORBIPolyMesh;
class ORBTolerance;

// Two meshes in, two distance maps out: the samples of A with their
// distances to B, and the samples of B with their distances to A.
//
// The meshes are borrowed (not reference counted). After a successful Run
// the caller takes each result with its getter and Releases it; the
// comparator never releases them, not even when destroyed or run again.
// Run reads both meshes from worker threads, several at once (sampling and
// distances): their read operations must be safe for concurrent readers.
// One comparator is run by one thread at a time.
class ORBPOLYCOMPAR_API ORBPolyComparMeshMeshComparator {
public:
    ORBPolyComparMeshMeshComparator(const ORBPolyComparMeshMeshComparator&) = default;
    ORBPolyComparMeshMeshComparator& operator=(const ORBPolyComparMeshMeshComparator&) = default;
    virtual ~ORBPolyComparMeshMeshComparator();

    virtual ORBPolyComparErrorTypes Run() = 0;

    // Null before a successful Run.
    ORBPolyComparDistanceMapPoints<double>* GetAtoBPointsAndDistances() const { return m_Results[0]; }
    ORBPolyComparDistanceMapPoints<double>* GetBtoAPointsAndDistances() const { return m_Results[1]; }

    // Distances negative behind the other mesh's triangles (read by Run).
    void SetSignedDistanceMode(bool iSigned) { m_SignedDistanceMode = iSigned; }
    // Stored only: no comparison filters samples by z.
    void SetZMinZMaxSamplingFilter(const std::array<double, 2>& iZMinZMax);

protected:
    ORBPolyComparMeshMeshComparator(const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB,
                                    const std::array<double, 2>& iSamplingSteps);

    bool m_SignedDistanceMode = false;
    std::array<const ORBIPolyMesh*, 2> m_Meshes;
    std::array<ORBPolyComparDistanceMapPoints<double>*, 2> m_Results = {nullptr, nullptr};
    bool m_ZFilterSet = false;
    std::array<double, 2> m_ZMinZMax = {0.0, 0.0};
    std::array<double, 2> m_SamplingSteps;
};

// The exact comparator: dexel sampling of each mesh with its step, then the
// distance operator against the other mesh. Null when a mesh is null. The
// tolerance is borrowed.
ORBPOLYCOMPAR_API ORBPolyComparMeshMeshComparator* ORBPolyComparCreateMeshMeshComparator(
    const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB, const std::array<double, 2>& iSamplingSteps,
    const ORBTolerance& iTolerance);

// The fast multi-resolution comparator: subdivides the space where the two
// meshes meet down to the finer step and reports on the console; it stores
// no result. Null when a mesh is null.
ORBPOLYCOMPAR_API ORBPolyComparMeshMeshComparator* ORBPolyComparCreateFastMeshMeshComparator(
    const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB, const std::array<double, 2>& iSamplingSteps);
