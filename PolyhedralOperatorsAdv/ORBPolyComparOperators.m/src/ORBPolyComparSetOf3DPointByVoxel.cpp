/*
 * Turns points into voxel keys of a regular grid and records which keys are already taken. The
 * constructor derives cell counts from the box and cell sizes, CellAlong clamps a coordinate and
 * divides it into a layer index, and GetVoxelIndex packs three such indices into one integer. The
 * keys go into a hash set with linear probing, whose Insert tells whether a key is new.
 */
#include "ORBPolyComparSetOf3DPointByVoxel.h"

#include "ORBPolyComparLog.h"

#include <algorithm>

namespace {

constexpr size_t kSmallestTable = 64;

// Spreads neighbouring voxel keys over the table (the finaliser of
// splitmix64).
inline std::uint64_t Mix(std::uint64_t iKey)
{
    iKey ^= iKey >> 30;
    iKey *= 0xbf58476d1ce4e5b9ULL;
    iKey ^= iKey >> 27;
    iKey *= 0x94d049bb133111ebULL;
    iKey ^= iKey >> 31;
    return iKey;
}

}  // namespace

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
    // x varies fastest, then y, then z. With 2 cells along x and y there are 3 slots each, so cell
    // (1, 2, 1) gives (1 * 3 + 2) * 3 + 1 = 16.
    return (CellAlong(2, iPoint.z) * slotsY + CellAlong(1, iPoint.y)) * slotsX + CellAlong(0, iPoint.x);
}

ORBPolyComparSetOf3DPointByVoxel::ORBPolyComparSetOf3DPointByVoxel(const ORBMathBox& iBox,
                                                                   const float iCellSize[3])
    : ORBPolyComparSetOf3DPointByVoxelBase(iBox, iCellSize)
{
}

ORBPolyComparSetOf3DPointByVoxel::~ORBPolyComparSetOf3DPointByVoxel() = default;

void ORBPolyComparVoxelKeySet::Reserve(size_t iNbKeys)
{
    // At most half full.
    size_t nbSlots = kSmallestTable;
    while (nbSlots / 2 < iNbKeys) nbSlots *= 2;
    // The table never shrinks. 100 keys ask for 256 slots, as half of 128 is too few.
    if (nbSlots > m_Slots.size()) Rehash(nbSlots);
}

bool ORBPolyComparVoxelKeySet::Insert(std::uint64_t iKey)
{
    if (iKey == kFree) {
        if (m_HoldsFreeKey) return false;
        m_HoldsFreeKey = true;
        ++m_Size;
        return true;
    }
    // Growing before the probe keeps free slots in the table, and a free slot is what ends the
    // loop for a key not yet present. With 64 slots, the call made at size 32 doubles them, even
    // if its key is a duplicate.
    if (2 * (m_Size + 1) > m_Slots.size()) Rehash(std::max(kSmallestTable, 2 * m_Slots.size()));
    // Masking replaces a modulo because the slot count is a power of two: 64, then doubled.
    const size_t mask = m_Slots.size() - 1;
    for (size_t slot = Mix(iKey) & mask;; slot = (slot + 1) & mask) {
        if (m_Slots[slot] == iKey) return false;
        if (m_Slots[slot] == kFree) {
            m_Slots[slot] = iKey;
            ++m_Size;
            return true;
        }
    }
}

void ORBPolyComparVoxelKeySet::Rehash(size_t iNbSlots)
{
    std::vector<std::uint64_t> previous(iNbSlots, kFree);
    previous.swap(m_Slots);
    const size_t mask = m_Slots.size() - 1;
    for (const std::uint64_t key : previous) {
        if (key == kFree) continue;
        // Slots depend on the mask, so each key is placed anew; keys are already distinct and need
        // no equality test.
        size_t slot = Mix(key) & mask;
        while (m_Slots[slot] != kFree) slot = (slot + 1) & mask;
        m_Slots[slot] = key;
    }
}
