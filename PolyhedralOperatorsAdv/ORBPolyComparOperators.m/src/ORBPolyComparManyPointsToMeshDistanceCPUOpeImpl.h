#pragma once

#include "ORBPolyComparManyPointsToMeshDistanceOpe.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparPointTriangleDistance.h"
#include "ORBPolyhedralObjects.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The distance operator on the processor's cores. A run lays a regular voxel
// partition over the mesh and the points (InitPartition), lists the
// triangles and the points of every voxel (PrepareVoxels), searches each
// voxel's points against its own triangles and then rings of neighbouring
// voxels (one task per voxel), and finally takes square roots and signs.
// Hidden: created by ORBPolyComparCreateCPUDistanceOpe.
class ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl final
    : public ORBPolyComparManyPointsToMeshDistanceOpe {
public:
    // Indices (of points, or of the run's triangles) listed by voxel.
    using VoxelLists = PolyComparParallel::KeyLists;
    // Each of the run's triangles' box, by local number.
    using TriangleBoxTable = PolyComparParallel::Buffer<PolyComparPointTriangle::Box>;

    explicit ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl(const ORBTolerance& iTolerance);
    ~ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl() override;

    void SetTargetMesh(const ORBIPolyMesh* iMesh) override;
    void SetPointsContainer(ORBPolyComparDistanceMapPoints<double>* iPoints) override;
    void SetSignedDistance(bool iSigned) override { m_SignedDistance = iSigned; }
    void SetKeepSquaredDistances(bool iKeepSquared) override { m_KeepSquaredDistances = iKeepSquared; }
    void SetMinSearchDistance(double iSquaredDistance) override { m_MinSearchDistance = iSquaredDistance; }
    void SetComputeClosestPoints(bool iCompute) override { m_ComputeClosestPoints = iCompute; }
    ORBPolyComparErrorTypes Run() override { return RunOnCPUMT(); }
    void SetInterruptCallback(InterruptCallback iCallback) override
    {
        m_InterruptCallback = std::move(iCallback);
    }
    void SetSpy(ORBPolyComparPerfo* iSpy) override { m_Spy = iSpy; }

    // Total area of the mesh's triangles, summed in iterator order; a
    // triangle whose vertices cannot be read counts 0. Null mesh, or no
    // iterator: 0.
    static double ComputeMeshArea(const ORBIPolyMesh* iMesh, bool iInParallel);

    // The partition of the last run (null before the first).
    const ORBPolyVoxelPartition* GetPartition() const { return m_Partition.get(); }
    unsigned int GetMaxNbVoxels() const { return m_MaxNbVoxels; }
    double GetMinSearchDistance() const { return m_MinSearchDistance; }
    double GetMaxSearchDistance() const { return m_MaxSearchDistance; }
    // For the benchmark only, which measures the search against the grid's
    // size; hosts get the factory's fixed limit.
    void SetMaxNbVoxels(unsigned int iMaxNbVoxels) { m_MaxNbVoxels = iMaxNbVoxels; }
    // For the tests only, which hold the far points' shortcuts to the
    // records of the ring walk: every point then takes the walk.
    void SetWalkOnly(bool iWalkOnly) { m_WalkOnly = iWalkOnly; }

private:
    struct PartitionRelease {
        void operator()(ORBPolyVoxelPartition* iPartition) const { iPartition->Release(); }
    };

    ORBPolyComparErrorTypes RunOnCPUMT();
    // 0, or 1 when the mesh, the container or the partition is missing.
    int InitPartition();
    // 0; 8 when the mesh's triangle iterator fails or gives a negative
    // index, 1 when it is null. The triangles' boxes too.
    int PrepareVoxels(VoxelLists& oTrianglesByVoxel, VoxelLists& oPointsByVoxel, TriangleBoxTable& oTriangleBoxes);
    // Every point listed in the voxel that holds it, and its distance set
    // to the largest double (the partition and container must exist).
    void ListPointsByVoxel(VoxelLists& oPointsByVoxel, double* oDistances) const;
    enum class SearchEnd {
        Complete,
        Stopped,            // a report before the last voxel asked to stop
        StopRequestedAtEnd  // only the report after every voxel did
    };
    // The main loop.
    SearchEnd SearchClosestTriangles(VoxelLists&& iTrianglesByVoxel, const VoxelLists& iPointsByVoxel,
                                     TriangleBoxTable&& iTriangleBoxes) const;
    template <class Variant>
    SearchEnd SearchClosestTrianglesWith(VoxelLists&& iTrianglesByVoxel, const VoxelLists& iPointsByVoxel,
                                         TriangleBoxTable&& iTriangleBoxes) const;
    void TakeSquareRoots() const;
    void GiveSigns() const;

    const ORBTolerance* m_Tolerance;
    const ORBIPolyMesh* m_TargetMesh = nullptr;
    ORBPolyComparDistanceMapPoints<double>* m_PointsContainer = nullptr;
    std::unique_ptr<ORBPolyVoxelPartition, PartitionRelease> m_Partition;
    unsigned int m_NbTriangles = 0;
    unsigned int m_NbVoxels = 0;
    unsigned int m_MaxNbVoxels;
    double m_MinSearchDistance;
    double m_MaxSearchDistance;
    bool m_WalkOnly = false;
    ORBPolyComparPerfo* m_Spy = nullptr;
    InterruptCallback m_InterruptCallback;
    bool m_ComputeClosestPoints = false;
    bool m_SignedDistance = false;
    bool m_KeepSquaredDistances = false;
    // The run's triangles numbered densely in ascending mesh index: the
    // voxel lists and the search's tables hold these local numbers, so
    // their size follows the triangles the iterator gives, however sparse
    // the mesh's own numbering. Freed with the run.
    std::vector<int> m_RunTriangles;
    // The mesh's triangles as its iterator gave them, walked once by
    // InitPartition for the area and the voxel lists, and the walk's
    // outcome (ListTriangles); freed with the run.
    std::vector<int> m_Listed;
    int m_ListedOutcome = 0;
};
