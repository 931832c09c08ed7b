#pragma once

#include "ORBMathematics.h"
#include "ORBPolyComparDistanceMapPoints.h"
#include "ORBPolyComparErrorTypes.h"
#include "ORBPolyComparExport.h"

#include <vector>

class ORBIPolyMesh;

// Samples the surface of a mesh by casting axis-parallel rays (dexels)
// through three regular grids over its box and keeping the crossings, at most
// one per voxel of side step / (2 sqrt 3). The mesh is borrowed (no
// reference taken): it must outlive the sampler. Failures throw
// std::runtime_error.
//
// Threads: Sample (and so the SampleForDistanceMap calls) reads the mesh
// from the library's worker threads as well as from the calling thread,
// several at once, while the blocks' rays are cast in parallel; it returns
// when they are done and keeps no thread. The mesh's read operations must
// be safe for concurrent readers, and the mesh must not change meanwhile.
// IsPointInSamplingZone is called on the calling thread only. A sampler is
// used by one thread at a time; samplers on one mesh may run at once.
class ORBPOLYCOMPAR_API ORBPolyComparAlaDexelMeshSampler {
public:
    // A null mesh is reported to ORBKRNnull and leaves a sampler whose
    // Sample throws. Throws for a step that is not a positive finite length,
    // when the mesh's box cannot be read, is too large to quantise or has a
    // coordinate that is not finite ("error in InitShift"), and when the
    // step asks for 2^31 samples or more.
    ORBPolyComparAlaDexelMeshSampler(double iStep, const ORBIPolyMesh* iMesh);
    ORBPolyComparAlaDexelMeshSampler(const ORBPolyComparAlaDexelMeshSampler&) = default;
    ORBPolyComparAlaDexelMeshSampler& operator=(const ORBPolyComparAlaDexelMeshSampler&) = default;
    ~ORBPolyComparAlaDexelMeshSampler();

    // Where samples are kept, in world coordinates; true everywhere here.
    virtual bool IsPointInSamplingZone(const ORBMathPoint& iPoint) const;
    // The samples in world coordinates. Rebuilds the gridded vertices and
    // the block lists at each call.
    virtual std::vector<ORBMathPoint> Sample() const;

    // A new container (count 0, the caller holds it) with the samples as
    // points, distances and triangle indices 0.
    ORBPolyComparDistanceMapPoints<double>* SampleForDistanceMapDouble() const;
    // The same with each coordinate rounded to float.
    ORBPolyComparDistanceMapPoints<float>* SampleForDistanceMapFloat() const;

private:
    // White-box tests read the frame, the gridded vertices and the block
    // lists, and run the two phases of Sample one at a time.
    friend struct ORBPolyComparAlaDexelMeshSamplerProbe;

    ORBPolyComparErrorTypes InitializeShift();
    ORBPolyComparErrorTypes InitializeTriangleByBlock2() const;
    ORBPolyComparErrorTypes GridSolidPoints() const;
    // Per block, the listed triangles whose rectangle holds one of the
    // block's dexels (in the local box), with those dexels' columns and rows.
    struct RayLists;
    // The block lists of the three directions from the mesh's triangles,
    // and the ray lists when oRays is not null.
    ORBPolyComparErrorTypes ListTrianglesByBlock(RayLists* oRays) const;

    // One block's triangles to cast, copied contiguously before its rays
    // are: nine gridded floats per triangle.
    struct BlockTriangles {
        std::vector<float> vertices;
        // The crossings found, per dexel of the block.
        std::vector<std::vector<ORBMathPoint>> crossings;
    };
    // Phase 1 of Sample after the gridded vertices: the block lists, and
    // every crossing of a dexel ray with one of its block's triangles, in
    // local coordinates, one list per block in dexel order. Throws when the
    // block lists cannot be built.
    std::vector<std::vector<ORBMathPoint>> CastAllRays() const;
    void CastBlockRays(unsigned int iBlock, const RayLists& iRays, BlockTriangles& ioScratch,
                       std::vector<ORBMathPoint>& ioCandidates) const;
    // Phase 2: world coordinates, the zone hook, one point per voxel; the
    // candidates are taken list after list.
    std::vector<ORBMathPoint> ThinCandidates(std::vector<std::vector<ORBMathPoint>> iCandidates) const;
    // Global number of the first block of a direction.
    unsigned int FirstBlockOf(int iDirection) const;
    // The edge of the thinning voxels, step / (2 sqrt 3), in single precision.
    float ThinningCellSize() const;

    double m_SamplingStep;
    const ORBIPolyMesh* m_Mesh;
    ORBMathBox m_BoundingBox;
    ORBMathOBB m_OBB;
    double m_LocalMin[3] = {0, 0, 0};
    double m_LocalMax[3] = {0, 0, 0};
    mutable std::vector<std::vector<int>> m_TrianglesByBlock;
    float m_Shift[3] = {0, 0, 0};
    unsigned int m_NbBlocks = 0;
    int m_NbBlocksPerDirection[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    double m_DexelSize[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    mutable std::vector<unsigned int> m_NbTrianglesByBlock;
    mutable std::vector<ORBMathPointf> m_GriddedPoints;
};
