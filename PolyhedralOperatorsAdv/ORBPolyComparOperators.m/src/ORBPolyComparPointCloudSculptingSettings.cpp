#include "ORBPolyComparPointCloudSculptingSettings.h"

#include "ORBPolyComparLog.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr const char* kSource = "ORBPolyComparPointCloudSculptingSettings";
constexpr const char* kConstructor =
    "ORBPolyComparPointCloudSculptingSettings::ORBPolyComparPointCloudSculptingSettings";
constexpr const char* kMonoDirectionMessage =
    "MonoDirection_MonoIntervals MonoDirection_MonoIntervals Not supported";
// Hosts' log filters match the line numbers of these lines: they are part of
// the console contract, not of this file's layout.
constexpr int kMonoDirectionLine = 116;

// Dexels come in groups of 32 along each axis, blocks are 8 x 8 dexels.
constexpr int kGroupShift = 5;
constexpr unsigned int kDexelsPerGroup = 32;
constexpr unsigned int kDexelsPerBlock = 8;
constexpr double kSmallestDexel = 1e-30;

// floor(t + 0.5) as an int. A NaN (0/0 from a box with two empty axes) counts
// as 0 and values beyond the int range saturate, so the conversion is always
// defined; the group count is floored to 1 afterwards in any case.
int Nearest(double t)
{
    const double n = std::floor(t + 0.5);
    if (!(n > static_cast<double>(INT_MIN))) return std::isnan(n) ? 0 : INT_MIN;
    if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(n);
}

bool IsUsableSpacing(double iSpacing)
{
    return iSpacing >= kSmallestDexel && std::isfinite(iSpacing);
}

int GroupsOf32(double iLength, double iSpacing)
{
    return std::max(1, Nearest(iLength / iSpacing) >> kGroupShift);
}

}  // namespace

ORBPolyCompar2DPixBox::ORBPolyCompar2DPixBox(std::uint32_t iMinI, std::uint32_t iMinJ, std::uint32_t iMaxI,
                                             std::uint32_t iMaxJ)
    : m_MinI(iMinI), m_MinJ(iMinJ), m_MaxI(iMaxI), m_MaxJ(iMaxJ)
{
}

ORBPolyCompar2DPixBox::~ORBPolyCompar2DPixBox() = default;

ORBPolyComparPointCloudSculptingSettings::ORBPolyComparPointCloudSculptingSettings(const ORBMathOBB& iBox,
                                                                                   unsigned int iNbSamples,
                                                                                   int iDataStructure)
    : m_DataStructure(iDataStructure), m_Box(iBox), m_NbSamples(iNbSamples)
{
    const ORBMathPoint& halfExtents = m_Box.GetHalfExtents();
    for (int axis = 0; axis < 3; ++axis) {
        m_LocalMax[axis] = halfExtents[axis];
        m_LocalMin[axis] = -halfExtents[axis];
    }
    if (m_DataStructure == kMonoDirection || m_DataStructure == kMonoDirectionMonoIntervals) {
        PolyComparLog::Error(kMonoDirectionMessage, kConstructor, kSource, kMonoDirectionLine);
        throw kMonoDirectionMessage;
    }
    const std::string gridSizeError = PolyComparLog::Cat(kConstructor, " : error in GetGridSize !!!\n");
    if (m_DataStructure != kThreeDirections) {
        PolyComparLog::Plain(PolyComparLog::Cat(kConstructor, " : unknown data structure !!!\n"));
        PolyComparLog::Plain(gridSizeError);
        return;
    }
    if (GetGridSize() != ORBPolyComparOK) PolyComparLog::Plain(gridSizeError);
}

ORBPolyComparErrorTypes ORBPolyComparPointCloudSculptingSettings::GetGridSize()
{
    double length[3];
    for (int axis = 0; axis < 3; ++axis) length[axis] = m_LocalMax[axis] - m_LocalMin[axis];
    const double area = 2.0 * (length[0] * length[1] + length[2] * length[1] + length[2] * length[0]);
    const double spacing = std::sqrt(area / static_cast<double>(m_NbSamples));

    int groups[3][2];
    for (int d = 0; d < 3; ++d) {
        groups[d][0] = GroupsOf32(length[d], spacing);
        groups[d][1] = GroupsOf32(length[(d + 1) % 3], spacing);
    }
    for (int d = 0; d < 3; ++d) {
        for (int side = 0; side < 2; ++side) {
            m_NbDexels[d][side] = kDexelsPerGroup * static_cast<unsigned int>(groups[d][side]);
        }
        const unsigned int blocksU = m_NbDexels[d][0] / kDexelsPerBlock;
        const unsigned int blocksV = m_NbDexels[d][1] / kDexelsPerBlock;
        m_BlockBox[d] = ORBPolyCompar2DPixBox(0, 0, blocksU - 1, blocksV - 1);
        const double blockSizeU = length[d] / blocksU;
        const double blockSizeV = length[(d + 1) % 3] / blocksV;
        m_DexelSize[d][0] = blockSizeU * 0.125;
        m_DexelSize[d][1] = blockSizeV * 0.125;
        // An infinite or NaN spacing (a box with an infinite side) is no
        // grid either: its dexels would all fall on one position.
        if (!IsUsableSpacing(m_DexelSize[d][0]) || !IsUsableSpacing(m_DexelSize[d][1])) {
            return ORBPolyComparDegenerateGrid;
        }
    }
    return ORBPolyComparOK;
}

void ORBPolyComparPointCloudSculptingSettings::GetLocalBox(ORBMathPoint& oLow, ORBMathPoint& oHigh) const
{
    for (int axis = 0; axis < 3; ++axis) {
        oLow[axis] = m_LocalMin[axis];
        oHigh[axis] = m_LocalMax[axis];
    }
}

void ORBPolyComparPointCloudSculptingSettings::GetNbBlocks(int oNbBlocks[6]) const
{
    for (int d = 0; d < 3; ++d) {
        oNbBlocks[2 * d] = static_cast<int>(m_BlockBox[d].GetExtentI());
        oNbBlocks[2 * d + 1] = static_cast<int>(m_BlockBox[d].GetExtentJ());
    }
}

void ORBPolyComparPointCloudSculptingSettings::GetDexelSizes(double oSizes[6]) const
{
    for (int d = 0; d < 3; ++d) {
        oSizes[2 * d] = m_DexelSize[d][0];
        oSizes[2 * d + 1] = m_DexelSize[d][1];
    }
}
