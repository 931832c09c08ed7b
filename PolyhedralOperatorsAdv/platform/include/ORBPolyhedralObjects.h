#pragma once
// Regular voxel partition of a box.

#include "ORBMathematics.h"
#include "ORBPolyhedralInterfaces.h"

#include <algorithm>
#include <cmath>

// A regular grid of nx x ny x nz cubic voxels of edge s whose low corner is
// the box's low corner. Voxel (i, j, k) covers [o + i*s, o + (i+1)*s] on each
// axis and has the index (k*ny + j)*nx + i.
//
// Grid rule for a box of lengths L and a requested count N (0 counts as 1,
// and N is capped at 2^27):
//   - N = 1 gives one voxel whose edge is the box's longest length;
//   - otherwise d = the number of axes with L > 0, s = (product of those L /
//     N)^(1/d), n_a = max(1, ceil(L_a / s)) with a relative slack of 1e-9 (so
//     a cube asked for 1000 voxels gets 10 x 10 x 10, not 11 per axis), and s
//     grows by 1.25 while nx*ny*nz > 2N + 8 (flat boxes would overshoot);
//   - finally s = max_a L_a / n_a, so that the grid covers the box exactly.
// An empty box or a point box gives one voxel of edge 1 at the origin (or at
// the point). Every grid has at least one voxel per axis and a positive edge.
//
// Immutable after construction: all queries are safe for concurrent readers.
class ORBPLATFORM_API ORBPolyVoxelPartition : public ORBRefCounted {
public:
    ORBPolyVoxelPartition(const ORBMathBox& iBox, unsigned int iRequestedCount);
    ~ORBPolyVoxelPartition() override;

    // Index of the voxel holding the point; points outside the grid (and
    // NaN coordinates) are clamped onto it, so the index is always valid.
    unsigned int GetVoxel(const ORBMathPoint& iPoint) const
    {
        unsigned int c[3];
        for (int a = 0; a < 3; ++a) {
            const int raw = CoordinateOnAxis(iPoint[a], a);
            c[a] = static_cast<unsigned int>(std::clamp(raw, 0, static_cast<int>(m_NbVoxels[a]) - 1));
        }
        return (c[2] * m_NbVoxels[1] + c[1]) * m_NbVoxels[0] + c[0];
    }
    // Voxel coordinates of the point, NOT clamped for points outside the box
    // (they may be negative or at least n; they saturate at +-2^30). A point
    // of the box always gets coordinates inside the grid, its high faces
    // included. NaN gives -1.
    void GetVoxel(const ORBMathPoint& iPoint, int& oI, int& oJ, int& oK) const
    {
        oI = CoordinateOnAxis(iPoint.x, 0);
        oJ = CoordinateOnAxis(iPoint.y, 1);
        oK = CoordinateOnAxis(iPoint.z, 2);
    }
    // Centre o + (i + 0.5)*s on each axis.
    void GetVoxelCenter(int iI, int iJ, int iK, ORBMathPoint& oCenter) const;
    void ConvertIndex(unsigned int iIndex, int& oI, int& oJ, int& oK) const;

    unsigned int GetNbVoxelsX() const { return m_NbVoxels[0]; }
    unsigned int GetNbVoxelsY() const { return m_NbVoxels[1]; }
    unsigned int GetNbVoxelsZ() const { return m_NbVoxels[2]; }
    unsigned int GetNbVoxels(int iAxis) const { return m_NbVoxels[iAxis]; }
    double GetVoxelSize() const { return m_VoxelSize; }
    const ORBMathPoint& GetOrigin() const { return m_Origin; }

private:
    // Inline with the queries above: voxelisers and point listings ask for
    // millions of coordinates per run.
    int CoordinateOnAxis(double iValue, int iAxis) const
    {
        constexpr double kSaturation = 1073741824.0;  // 2^30
        // Inside the grid, what the steps below give is the truncation: the
        // first test and the one branch are all most points take.
        const double scaled = (iValue - m_Origin[iAxis]) * m_InvVoxelSize;
        if (scaled >= 0.0 && scaled < static_cast<double>(m_NbVoxels[iAxis])) return static_cast<int>(scaled);
        if (std::isnan(iValue)) return -1;
        const double t = std::floor(scaled);
        // An infinite point in a partition whose origin is infinite too.
        if (std::isnan(t)) return -1;
        int c = static_cast<int>(std::clamp(t, -kSaturation, kSaturation));
        // Points of the box stay inside the grid even where rounding of the
        // fitted edge would put the high face one voxel out.
        const int last = static_cast<int>(m_NbVoxels[iAxis]) - 1;
        if (c > last && iValue <= m_High[iAxis]) c = last;
        if (c < 0 && iValue >= m_Origin[iAxis]) c = 0;
        return c;
    }

    ORBMathPoint m_Origin;
    ORBMathPoint m_High;
    double m_VoxelSize = 1.0;
    double m_InvVoxelSize = 1.0;
    unsigned int m_NbVoxels[3] = {1, 1, 1};
};
