#pragma once
// A regular voxel grid over a box that remembers which voxels already hold a
// point: the sampler keeps at most one sample per voxel with it. Hidden.

#include "ORBMathematics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The grid: (max - min) / cell size voxels per axis, truncated; the last,
// partial voxel of an axis and its high face get the index m_NbCells, so an
// axis has m_NbCells + 1 slots. Points outside the box are clamped onto its
// faces.
class ORBPolyComparSetOf3DPointByVoxelBase {
public:
    // Writes "Null Size !" for an axis shorter than its cell size; all points
    // then share one layer along that axis.
    ORBPolyComparSetOf3DPointByVoxelBase(const ORBMathBox& iBox, const float iCellSize[3]);
    virtual ~ORBPolyComparSetOf3DPointByVoxelBase();

    // A key that distinct voxels never share: each axis has m_NbCells + 1
    // slots, so the partial last voxel of a row is not mistaken for the first
    // voxel of the next row.
    std::uint64_t GetVoxelIndex(const ORBMathPoint& iPoint) const;
    // The point's layer of voxels along z: its key divided by the number of
    // slots of a layer.
    std::uint64_t GetLayer(const ORBMathPoint& iPoint) const { return CellAlong(2, iPoint.z); }

    std::uint64_t GetNbCells(int iAxis) const { return m_NbCells[iAxis]; }
    float GetCellSize(int iAxis) const { return m_CellSize[iAxis]; }

protected:
    double m_Min[3] = {0, 0, 0};
    double m_Max[3] = {0, 0, 0};
    float m_CellSize[3] = {0, 0, 0};
    std::uint64_t m_NbCells[3] = {0, 0, 0};

private:
    std::uint64_t CellAlong(int iAxis, double iCoordinate) const;
};

// Voxel keys taken so far, as a flat open-addressing set: no allocation per
// key (the table doubles when half full). One thread at a time.
class ORBPolyComparVoxelKeySet {
public:
    // Room for this many keys without growing.
    void Reserve(size_t iNbKeys);
    // True when the key was not in the set yet.
    bool Insert(std::uint64_t iKey);
    size_t GetSize() const { return m_Size; }

private:
    void Rehash(size_t iNbSlots);

    // Empty slots hold kFree; the key equal to kFree is remembered apart.
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::vector<std::uint64_t> m_Slots;
    size_t m_Size = 0;
    bool m_HoldsFreeKey = false;
};

// The voxels of the grid taken so far. One thread at a time.
class ORBPolyComparSetOf3DPointByVoxel : public ORBPolyComparSetOf3DPointByVoxelBase {
public:
    ORBPolyComparSetOf3DPointByVoxel(const ORBMathBox& iBox, const float iCellSize[3]);
    ~ORBPolyComparSetOf3DPointByVoxel() override;

    // Room for this many voxels without growing.
    void Reserve(size_t iNbVoxels) { m_Keys.Reserve(iNbVoxels); }
    // True when the point's voxel held no point yet.
    bool InsertPoint(const ORBMathPoint& iPoint) { return m_Keys.Insert(GetVoxelIndex(iPoint)); }
    size_t GetNbVoxels() const { return m_Keys.GetSize(); }

private:
    ORBPolyComparVoxelKeySet m_Keys;
};
