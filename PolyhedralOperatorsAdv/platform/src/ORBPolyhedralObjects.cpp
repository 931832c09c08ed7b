#include "ORBPolyhedralObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr unsigned int kMaxRequested = 1u << 27;
constexpr double kFitSlack = 1e-9;
}  // namespace

ORBPolyVoxelPartition::ORBPolyVoxelPartition(const ORBMathBox& iBox, unsigned int iRequestedCount)
{
    ORBMathPoint low, high;
    if (iBox.GetLowLimit(low) != 0 || iBox.GetHighLimit(high) != 0) {
        m_High = ORBMathPoint(1, 1, 1);
        return;  // empty box: one voxel of edge 1 at the origin
    }
    m_Origin = low;
    m_High = high;
    const double requested = static_cast<double>(std::clamp(iRequestedCount, 1u, kMaxRequested));

    double lengths[3];
    double product = 1.0;
    int positiveAxes = 0;
    for (int a = 0; a < 3; ++a) {
        lengths[a] = high[a] - low[a];
        if (!std::isfinite(lengths[a])) {
            m_High = ORBMathPoint(low.x + 1, low.y + 1, low.z + 1);
            return;
        }
        if (lengths[a] > 0.0) {
            product *= lengths[a];
            ++positiveAxes;
        }
    }
    if (positiveAxes == 0) return;  // a point: one voxel of edge 1
    if (requested <= 1.0) {
        // One voxel is one voxel, whatever the box's shape.
        m_VoxelSize = std::max({lengths[0], lengths[1], lengths[2]});
        m_InvVoxelSize = 1.0 / m_VoxelSize;
        return;
    }

    double edge = std::pow(product / requested, 1.0 / positiveAxes);
    if (!(edge > 0.0)) {
        // The product of tiny lengths underflows to 0, and an edge of 0
        // would never grow below: the same edge from the logarithms, and at
        // worst the smallest positive double.
        double logProduct = 0.0;
        for (int a = 0; a < 3; ++a)
            if (lengths[a] > 0.0) logProduct += std::log(lengths[a]);
        edge = std::max(std::exp((logProduct - std::log(requested)) / positiveAxes),
                        std::numeric_limits<double>::denorm_min());
    }
    // Rounding the counts up overshoots the request, badly for flat boxes;
    // grow the edge until the grid is about the requested size (this also
    // keeps nx*ny*nz far inside the 32-bit index range).
    for (;;) {
        double total = 1.0;
        for (int a = 0; a < 3; ++a) {
            const double n = std::max(1.0, std::ceil(lengths[a] / edge * (1.0 - kFitSlack)));
            m_NbVoxels[a] = static_cast<unsigned int>(std::min(n, 4294967295.0));
            total *= n;
        }
        if (total <= 2.0 * requested + 8.0) break;
        edge *= 1.25;
    }
    double fitted = 0.0;
    for (int a = 0; a < 3; ++a) fitted = std::max(fitted, lengths[a] / m_NbVoxels[a]);
    m_VoxelSize = fitted;
    m_InvVoxelSize = 1.0 / m_VoxelSize;
}

ORBPolyVoxelPartition::~ORBPolyVoxelPartition() = default;

void ORBPolyVoxelPartition::GetVoxelCenter(int iI, int iJ, int iK, ORBMathPoint& oCenter) const
{
    oCenter.x = m_Origin.x + (iI + 0.5) * m_VoxelSize;
    oCenter.y = m_Origin.y + (iJ + 0.5) * m_VoxelSize;
    oCenter.z = m_Origin.z + (iK + 0.5) * m_VoxelSize;
}

void ORBPolyVoxelPartition::ConvertIndex(unsigned int iIndex, int& oI, int& oJ, int& oK) const
{
    oI = static_cast<int>(iIndex % m_NbVoxels[0]);
    oJ = static_cast<int>((iIndex / m_NbVoxels[0]) % m_NbVoxels[1]);
    oK = static_cast<int>(iIndex / (m_NbVoxels[0] * m_NbVoxels[1]));
}
