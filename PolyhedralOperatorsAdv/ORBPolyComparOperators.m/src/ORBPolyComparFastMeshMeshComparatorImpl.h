#pragma once

#include "ORBPolyComparMeshMeshComparator.h"

#include <tbb/concurrent_hash_map.h>
#include <tbb/concurrent_vector.h>

#include <array>
#include <atomic>

class ORBPolyVoxelPartition;

// The fast multi-resolution comparator: sorts the triangles of both meshes
// into the voxels of a coarse partition and subdivides, depth first, every
// voxel that holds triangles of both meshes, until the voxels are no larger
// than the finer sampling step or hold one triangle of each mesh. Its
// observable results are its result code and its console lines; it stores no
// result container.
class ORBPolyComparFastMeshMeshComparatorImpl final : public ORBPolyComparMeshMeshComparator {
public:
    using TriangleList = tbb::concurrent_vector<unsigned int>;
    // Per voxel index: the triangles of mesh A (element 0) and of mesh B.
    using TwoMeshVoxelMap = tbb::concurrent_hash_map<unsigned int, std::array<TriangleList, 2>>;

    // Deepest level that is still subdivided. A step of 0 on meshes that
    // touch would otherwise subdivide without end; 16 levels shrink a voxel
    // by 4^16, far below any meaningful length.
    static constexpr int kMaxLevel = 16;

    ORBPolyComparFastMeshMeshComparatorImpl(const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB,
                                            const std::array<double, 2>& iSamplingSteps);

    ORBPolyComparErrorTypes Run() override;

    double GetDistanceTol() const { return m_DistanceTol; }

private:
    ORBPolyComparErrorTypes RunMultiRes();
    ORBPolyComparErrorTypes VoxeliseTriangles(const ORBPolyVoxelPartition& iPartition,
                                              const std::array<const TriangleList*, 2>& iLists,
                                              TwoMeshVoxelMap& oMap) const;
    ORBPolyComparErrorTypes ProcessLevel(const ORBPolyVoxelPartition& iPartition, const TwoMeshVoxelMap& iMap,
                                         int iLevel);
    ORBPolyComparErrorTypes CollectTriangles(int iMesh, TriangleList& oList) const;
    ORBPolyComparErrorTypes SubdivideVoxel(const ORBPolyVoxelPartition& iPartition, unsigned int iVoxel,
                                           const std::array<TriangleList, 2>& iLists, int iLevel);

    double m_DistanceTol;
    bool m_DepthWarningGiven = false;  // once per run
};
