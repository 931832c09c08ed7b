#pragma once
// Sizing of the sampler's dexel grids. Hidden: the sampler builds one on its
// stack, copies the sizes out and discards it.

#include "ORBMathematics.h"
#include "ORBPolyComparErrorTypes.h"

#include <cstdint>

// A rectangle of cells with inclusive bounds along U (I) and V (J). A
// default box is empty: (1, 1, 0, 0).
class ORBPolyCompar2DPixBox {
public:
    ORBPolyCompar2DPixBox() = default;
    ORBPolyCompar2DPixBox(std::uint32_t iMinI, std::uint32_t iMinJ, std::uint32_t iMaxI, std::uint32_t iMaxJ);
    virtual ~ORBPolyCompar2DPixBox();

    // Cells along U and along V; 0 when the bounds are crossed (compared as
    // unsigned).
    std::uint32_t GetExtentI() const { return m_MaxI >= m_MinI ? m_MaxI - m_MinI + 1 : 0; }
    std::uint32_t GetExtentJ() const { return m_MaxJ >= m_MinJ ? m_MaxJ - m_MinJ + 1 : 0; }

    std::uint32_t m_MinI = 1;
    std::uint32_t m_MinJ = 1;
    std::uint32_t m_MaxI = 0;
    std::uint32_t m_MaxJ = 0;
};

// Three regular grids of dexels over the faces of an oriented box, in its
// local frame [-e, +e]: direction d spans local axes d (U) and (d + 1) mod 3
// (V), its rays run along (d + 2) mod 3. Each grid spans its face exactly, has
// a multiple of 32 dexels (at least 32) along U and V, and is cut into blocks
// of 8 x 8 dexels. Together the grids give about the wanted number of surface
// samples.
class ORBPolyComparPointCloudSculptingSettings {
public:
    // Kinds of data structure; only the three-direction one is supported.
    static constexpr int kMonoDirection = 0;
    static constexpr int kMonoDirectionMonoIntervals = 1;
    static constexpr int kThreeDirections = 2;

    // Kinds 0 and 1 write an error line and throw the message text (a
    // pointer to char). Any other unknown kind leaves an empty grid and
    // writes two lines; a grid-size failure only writes a line: construction
    // completes in both cases.
    ORBPolyComparPointCloudSculptingSettings(const ORBMathOBB& iBox, unsigned int iNbSamples,
                                             int iDataStructure);

    // ORBPolyComparDegenerateGrid at the first direction whose dexel spacing
    // comes out below 1e-30 or not finite (later directions stay zero).
    ORBPolyComparErrorTypes GetGridSize();

    void GetLocalBox(ORBMathPoint& oLow, ORBMathPoint& oHigh) const;
    // For direction d: blocks along U at 2d, along V at 2d + 1.
    void GetNbBlocks(int oNbBlocks[6]) const;
    // (d0 U, d0 V, d1 U, d1 V, d2 U, d2 V).
    void GetDexelSizes(double oSizes[6]) const;
    // Dexels along U and V of direction d.
    unsigned int GetNbDexels(int iDirection, int iAlongV) const { return m_NbDexels[iDirection][iAlongV]; }

private:
    int m_DataStructure;
    double m_LocalMin[3] = {0, 0, 0};
    double m_LocalMax[3] = {0, 0, 0};
    ORBMathOBB m_Box;
    unsigned int m_NbDexels[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    double m_DexelSize[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    ORBPolyCompar2DPixBox m_BlockBox[3];
    unsigned int m_NbSamples;
};
