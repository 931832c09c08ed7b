#pragma once

#include "ORBMathematics.h"
#include "ORBPolyComparExport.h"

#include <functional>

class ORBPolyVoxelPartition;

// Lists the voxels of a regular partition that one triangle passes through
// (a conservative scan along the triangle's dominant normal axis). One
// voxeliser may serve many threads at once, each with its own scratch
// buffer of GetHalfGridArea() bytes. The partition is borrowed and must
// outlive the voxeliser.
class ORBPOLYCOMPAR_API ORBPolyComparVoxeliserBaseComputation {
public:
    using VoxelCallback = std::function<void(unsigned int)>;

    explicit ORBPolyComparVoxeliserBaseComputation(const ORBPolyVoxelPartition& iPartition);
    ORBPolyComparVoxeliserBaseComputation(const ORBPolyComparVoxeliserBaseComputation&) = default;
    ~ORBPolyComparVoxeliserBaseComputation();

    // Stored and copied only; the voxelisation works in the partition's
    // own coordinates.
    void SetApplyOBBToTriangleCoord(const ORBMathOBB& iOBB);
    unsigned int GetHalfGridArea() const { return m_HalfGridArea; }
    unsigned int GetMaxFaceArea() const { return m_MaxFaceArea; }

    // Calls onVoxel once for each voxel index the triangle touches, on the
    // calling thread, in the order p, then q, then w ascending. iBuffer must
    // hold GetHalfGridArea() bytes, of any content: what the call reads it
    // clears first.
    void VoxeliseOneTriangle(const ORBMathPoint iTriangle[3], char* iBuffer,
                             const VoxelCallback& onVoxel) const;

private:
    void PseudoBresenham(char* iPlane, unsigned int iPlaneSize, unsigned int iStride, char iBit,
                         const double* iA, const int* iVoxelA, const double* iB, const int* iVoxelB,
                         unsigned int iU, unsigned int iV) const;
    void SkipToGrid(const double* iA, const double* iB, unsigned int iU, unsigned int iV, int& ioCu,
                    int& ioCv) const;

    bool m_ApplyOBB = false;
    ORBMathOBB m_OBB;
    const ORBPolyVoxelPartition* m_Partition;
    unsigned int m_NbVoxels;
    unsigned int m_GridSize[3];
    unsigned int m_MaxFaceArea;
    unsigned int m_HalfGridArea;
};
