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
// std::runtime_error. One thread at a time.
class ORBPOLYCOMPAR_API ORBPolyComparAlaDexelMeshSampler {
public:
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
    ORBPolyComparErrorTypes InitializeShift();
    ORBPolyComparErrorTypes InitializeTriangleByBlock2() const;
    ORBPolyComparErrorTypes GridSolidPoints() const;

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
