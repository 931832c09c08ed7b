#include "ORBPolyComparSetOf3DPointByVoxel.h"

#include "ORBPolyComparLog.h"

#include <algorithm>

ORBPolyComparSetOf3DPointByVoxelBase::ORBPolyComparSetOf3DPointByVoxelBase(const ORBMathBox& iBox,
                                                                           const float iCellSize[3])
{
    ORBMathPoint low, high;
    iBox.GetLowLimit(low);
    iBox.GetHighLimit(high);
    for (int axis = 0; axis < 3; ++axis) {
        m_Min[axis] = low[axis];
        m_Max[axis] = high[axis];
        m_CellSize[axis] = iCellSize[axis];
        m_NbCells[axis] =
            static_cast<std::uint64_t>((m_Max[axis] - m_Min[axis]) / static_cast<double>(m_CellSize[axis]));
        if (m_NbCells[axis] == 0) PolyComparLog::Plain("Null Size !\n");
    }
}

ORBPolyComparSetOf3DPointByVoxelBase::~ORBPolyComparSetOf3DPointByVoxelBase() = default;

std::uint64_t ORBPolyComparSetOf3DPointByVoxelBase::CellAlong(int iAxis, double iCoordinate) const
{
    double t = std::min(iCoordinate - m_Min[iAxis], m_Max[iAxis] - m_Min[iAxis]);
    t = std::max(t, 0.0);
    return static_cast<std::uint64_t>(t / static_cast<double>(m_CellSize[iAxis]));
}

std::uint64_t ORBPolyComparSetOf3DPointByVoxelBase::GetVoxelIndex(const ORBMathPoint& iPoint) const
{
    const std::uint64_t slotsX = m_NbCells[0] + 1;
    const std::uint64_t slotsY = m_NbCells[1] + 1;
    return (CellAlong(2, iPoint.z) * slotsY + CellAlong(1, iPoint.y)) * slotsX + CellAlong(0, iPoint.x);
}

ORBPolyComparSetOf3DPointByVoxel::ORBPolyComparSetOf3DPointByVoxel(const ORBMathBox& iBox,
                                                                   const float iCellSize[3])
    : ORBPolyComparSetOf3DPointByVoxelBase(iBox, iCellSize)
{
}

ORBPolyComparSetOf3DPointByVoxel::~ORBPolyComparSetOf3DPointByVoxel() = default;

bool ORBPolyComparSetOf3DPointByVoxel::InsertPoint(const ORBMathPoint& iPoint)
{
    return m_Voxels.insert(GetVoxelIndex(iPoint)).second;
}
