#include "ORBPolyComparAlaDexelMeshSampler.h"

#include "ORBPolyComparAlaDexelMeshSamplerRay.h"
#include "ORBPolyComparLog.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparPointCloudSculptingSettings.h"
#include "ORBPolyComparRaster.h"
#include "ORBPolyComparSetOf3DPointByVoxel.h"
#include "ORBPolyComparTolerance.h"
#include "ORBPolyhedralInterfaces.h"

#include <tbb/enumerable_thread_specific.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr const char* kSource = "ORBPolyComparAlaDexelMeshSampler";
constexpr const char* kClass = "ORBPolyComparAlaDexelMeshSampler::";
// Hosts' log filters match the line number of this line: it is part of the
// console contract, not of this file's layout.
constexpr int kGridSolidPointsNullMeshLine = 265;

// Dexels outside the local box by more than this are not cast; blocks
// rasterise with it as snapping tolerance.
const double kResolution = PolyComparTolerance::Resolution(ORBGetDefaultTolerance());

constexpr int kBlockSide = 8;
constexpr int kDexelsPerBlock = kBlockSide * kBlockSide;
constexpr int kFloatsPerTriangle = 9;
// Boxes whose shift would pass 2^30 are refused: their quantisation grid
// would be coarser than 128 model units.
constexpr int kLargestShiftExponent = 30;
// Below 2^-126 the shift is no normal float and the grid is lost.
constexpr int kSmallestShiftExponent = -126;
// The wanted sample count is handed on as an int.
constexpr double kMostSamples = 2147483647.0;
// The thinning's slabs: about this many candidates each, and at most as
// many slabs as a byte numbers, one value left to mark the candidates
// outside the zone.
constexpr size_t kCandidatesPerSlab = 65536;
constexpr size_t kMostSlabs = 255;
constexpr std::uint8_t kOutside = 255;
// Triangles rasterised by one task into lists of their own.
constexpr size_t kRasterisedChunk = 2048;
constexpr size_t kListingsPerChunk = 4 * kRasterisedChunk;

std::string Qualified(const char* iFunction)
{
    return std::string(kClass) + iFunction;
}

[[noreturn]] void Fail(const char* iFunction, const char* iWhat)
{
    throw std::runtime_error(Qualified(iFunction) + iWhat);
}

// q(x) = (float(x) + shift) - shift, each operation in single precision:
// x rounded to the fixed absolute grid of spacing ulp(2^k) on which the shift
// puts its axis. Every intermediate lives in a float variable, because g++
// drops in-place double -> float -> double roundings.
float Quantise(double iLocal, float iShift)
{
    const float rounded = static_cast<float>(iLocal);
    const float shifted = rounded + iShift;
    const float quantised = shifted - iShift;
    return quantised;
}

// Difference in single precision, widened: exact for grid values.
inline double Diff(float iX, float iY)
{
    const float d = iX - iY;
    return d;
}

// 2D cross product of edge (iFrom, iTo) with (iRay - iFrom) on axes (iA, iB).
// Exact for grid values: products of two exact float differences fit a
// double, and so does their difference.
inline double EdgeValue(const float* iFrom, const float* iTo, const float* iRay, int iA, int iB)
{
    return Diff(iRay[1], iFrom[iB]) * Diff(iTo[iA], iFrom[iA]) -
           Diff(iRay[0], iFrom[iA]) * Diff(iTo[iB], iFrom[iB]);
}

// Sign of an edge value with the ray moved by (eps, eps^2), eps -> 0+. The
// perturbation depends only on the directed edge, so the two triangles that
// share an edge (traversing it in opposite directions) get opposite signs.
// 0 when the edge's two ends project onto one point.
inline int PerturbedSign(double iValue, const float* iFrom, const float* iTo, int iA, int iB)
{
    if (iValue > 0.0) return 1;
    if (iValue < 0.0) return -1;
    const float alongB = iFrom[iB] - iTo[iB];
    if (alongB != 0.0f) return alongB > 0.0f ? 1 : -1;
    const float alongA = iTo[iA] - iFrom[iA];
    if (alongA != 0.0f) return alongA > 0.0f ? 1 : -1;
    return 0;
}

// The rectangle round a triangle's projection, the one the ray casting
// screens with; false when a coordinate is not a number, which the
// rectangle may lose.
bool ProjectedBox(const float iProjected[3][2], float oLow[2], float oHigh[2])
{
    bool isNumber = true;
    for (int axis = 0; axis < 2; ++axis) {
        const float p0 = iProjected[0][axis], p1 = iProjected[1][axis], p2 = iProjected[2][axis];
        oLow[axis] = std::min({p0, p1, p2});
        oHigh[axis] = std::max({p0, p1, p2});
        isNumber = isNumber && p0 == p0 && p1 == p1 && p2 == p2;
    }
    return isNumber;
}

void ReportFailedPerturbation(const char* iWhat)
{
    PolyComparLog::Plain(PolyComparLog::Cat("ComputeIntersectionTriangleRay", iWhat, "\n"));
}

// Reads the mesh through iterators that must be released whatever happens.
template <class Iterator>
struct IteratorHold {
    Iterator* iterator = nullptr;
    ~IteratorHold()
    {
        if (iterator) iterator->Release();
    }
};

// The samples as the points of a new container, each coordinate rounded to T
// through a T variable. The container is released if sampling throws.
template <class T>
ORBPolyComparDistanceMapPoints<T>* FillWithSamples(const ORBPolyComparAlaDexelMeshSampler& iSampler,
                                                   ORBPolyComparDistanceMapPoints<T>* ioContainer)
{
    try {
        const std::vector<ORBMathPoint> samples = iSampler.Sample();
        ioContainer->Resize(samples.size());
        ORBPolyComparVec3<T>* const points = samples.empty() ? nullptr : ioContainer->GetPointsData(0);
        PolyComparParallel::ForEachIndex(size_t(0), samples.size(), [&](size_t i) {
            const T x = static_cast<T>(samples[i].x);
            const T y = static_cast<T>(samples[i].y);
            const T z = static_cast<T>(samples[i].z);
            points[i].x = x;
            points[i].y = y;
            points[i].z = z;
        });
    } catch (...) {
        ioContainer->Release();
        throw;
    }
    return ioContainer;
}

// Values made in chunks, each with a key below iNbKeys, ranked among the
// values of their key: chunk after chunk, and in order within a chunk, the
// same on any number of threads. The chunks are counted in a few groups of
// consecutive chunks, each group on its own, and each group's first rank of
// a key follows the groups before it; the values are then placed where
// their owners want them, straight from the chunks.
class ChunkedKeys {
public:
    ChunkedKeys(const std::vector<std::vector<unsigned int>>& iKeys, unsigned int iNbKeys)
        : m_Keys(iKeys), m_NbKeys(iNbKeys), m_Counts(iNbKeys, 0)
    {
        size_t total = 0;
        for (const std::vector<unsigned int>& chunk : iKeys) total += chunk.size();
        // A group holds a few values per key on average: its ranks take at
        // most a word per value.
        m_NbGroups = std::clamp<size_t>(total / (4 * static_cast<size_t>(iNbKeys) + 1), 1, kMostGroups);
        m_NbGroups = std::min(m_NbGroups, std::max<size_t>(iKeys.size(), 1));
        m_Ranks.resize(m_NbGroups * iNbKeys);
        PolyComparParallel::ForEachIndex(size_t(0), m_NbGroups, [&](size_t g) {
            size_t* const counts = m_Ranks.data() + g * m_NbKeys;
            std::fill(counts, counts + m_NbKeys, size_t(0));
            for (size_t c = FirstChunk(g); c < FirstChunk(g + 1); ++c)
                for (const unsigned int key : m_Keys[c]) ++counts[key];
        });
        PolyComparParallel::ForEachIndex(size_t(0), size_t(m_NbKeys), [&](size_t k) {
            size_t running = 0;
            for (size_t g = 0; g < m_NbGroups; ++g) {
                const size_t count = m_Ranks[g * m_NbKeys + k];
                m_Ranks[g * m_NbKeys + k] = running;
                running += count;
            }
            m_Counts[k] = running;
        });
    }

    // How many values each key has.
    const std::vector<size_t>& Counts() const { return m_Counts; }

    // iPlace(chunk, index in the chunk, key, rank) for every value; once.
    template <class Place>
    void PlaceAll(const Place& iPlace)
    {
        PolyComparParallel::ForEachIndex(size_t(0), m_NbGroups, [&](size_t g) {
            size_t* const next = m_Ranks.data() + g * m_NbKeys;
            for (size_t c = FirstChunk(g); c < FirstChunk(g + 1); ++c)
                for (size_t i = 0; i < m_Keys[c].size(); ++i) {
                    const unsigned int key = m_Keys[c][i];
                    iPlace(c, i, key, next[key]++);
                }
        });
    }

private:
    static constexpr size_t kMostGroups = 16;
    size_t FirstChunk(size_t iGroup) const { return iGroup * m_Keys.size() / m_NbGroups; }

    const std::vector<std::vector<unsigned int>>& m_Keys;
    const unsigned int m_NbKeys;
    size_t m_NbGroups = 1;
    std::vector<size_t> m_Counts;
    // Per group and key: the next rank to give.
    PolyComparParallel::Buffer<size_t> m_Ranks;
};

}  // namespace

int ComputeIntersectionTriangleRay(const float iTriangle[9], int iRayAxis, const float iRayPosition[2],
                                   double& oDepth)
{
    const int a = (iRayAxis + 1) % 3;
    const int b = (iRayAxis + 2) % 3;
    const float* p0 = iTriangle;
    const float* p1 = iTriangle + 3;
    const float* p2 = iTriangle + 6;

    const double det = Diff(p1[b], p0[b]) * Diff(p0[a], p2[a]) - Diff(p1[a], p0[a]) * Diff(p0[b], p2[b]);
    if (det == 0.0) return 0;

    const double e0 = EdgeValue(p0, p1, iRayPosition, a, b);
    const double e1 = EdgeValue(p1, p2, iRayPosition, a, b);
    const double e2 = EdgeValue(p2, p0, iRayPosition, a, b);

    const int s0 = PerturbedSign(e0, p0, p1, a, b);
    if (s0 == 0) {
        ReportFailedPerturbation(" : SOS failed ! Should not happen !!!");
        return 0;
    }
    const int s1 = PerturbedSign(e1, p1, p2, a, b);
    if (s1 == 0) {
        ReportFailedPerturbation(" : SOS failed (2) ! Should not happen !!!");
        return 0;
    }
    if (s0 * s1 < 0) return 0;
    const int s2 = PerturbedSign(e2, p2, p0, a, b);
    if (s2 == 0) {
        ReportFailedPerturbation(" : SOS failed (3) ! Should not happen !!!");
        return 0;
    }
    if (s2 != s0) return 0;

    const double c2 = p2[iRayAxis];
    const double c0 = p0[iRayAxis];
    const double c1 = p1[iRayAxis];
    oDepth = (c2 * e0 + c0 * e1 + c1 * e2) / det;
    return 1;
}

ORBPolyComparAlaDexelMeshSampler::ORBPolyComparAlaDexelMeshSampler(double iStep, const ORBIPolyMesh* iMesh)
    : m_SamplingStep(iStep), m_Mesh(iMesh)
{
    // Nothing can be sampled from a null mesh: no frame is built and Sample
    // reports the missing mesh.
    if (!m_Mesh) {
        ORBKRNnull();
        return;
    }
    // A step that is not a positive length would size the grids by a
    // division by zero or a negative count.
    if (!(iStep > 0.0) || !std::isfinite(iStep)) Fail(kSource, " : invalid sampling step !!!");
    if (m_Mesh->GetBoundingBox(m_BoundingBox) < 0) Fail(kSource, " : error in GetBoundingBox !!!");
    // A flat or tiny part: sample a box at least a step thick.
    if (iStep * iStep * iStep > m_BoundingBox.Volume()) {
        PolyComparLog::Plain(Qualified(kSource) + " Small Box Volume -> Small Inflate\n");
        m_BoundingBox.Inflate(iStep);
    }
    m_OBB = ORBMathOBB(m_BoundingBox);
    if (InitializeShift() != ORBPolyComparOK) Fail(kSource, " : error in InitShift !!!");

    // The box's surface area over the square of the step.
    double xMin, yMin, zMin, xMax, yMax, zMax;
    m_BoundingBox.GetLimits(xMin, yMin, zMin, xMax, yMax, zMax);
    const double lx = xMax - xMin, ly = yMax - yMin, lz = zMax - zMin;
    const double wantedSamples = std::floor(2.0 * (lx * ly + ly * lz + lx * lz) / (iStep * iStep) + 0.5);
    // Refused rather than wrapped into a count that samples nothing.
    if (!(wantedSamples <= kMostSamples)) Fail(kSource, " : too many samples for the step, 2^31 or more !!!");
    const int nbSamples = static_cast<int>(wantedSamples);

    // A grid-size failure is only printed by the settings.
    const ORBPolyComparPointCloudSculptingSettings settings(
        m_OBB, static_cast<unsigned int>(nbSamples),
        ORBPolyComparPointCloudSculptingSettings::kThreeDirections);
    ORBMathPoint low, high;
    settings.GetLocalBox(low, high);
    int nbBlocks[6];
    settings.GetNbBlocks(nbBlocks);
    double dexelSizes[6];
    settings.GetDexelSizes(dexelSizes);
    for (int axis = 0; axis < 3; ++axis) {
        m_LocalMin[axis] = low[axis];
        m_LocalMax[axis] = high[axis];
    }
    m_NbBlocks = 0;
    for (int d = 0; d < 3; ++d) {
        for (int side = 0; side < 2; ++side) {
            m_NbBlocksPerDirection[d][side] = nbBlocks[2 * d + side];
            m_DexelSize[d][side] = dexelSizes[2 * d + side];
        }
        m_NbBlocks += static_cast<unsigned int>(m_NbBlocksPerDirection[d][0] * m_NbBlocksPerDirection[d][1]);
    }
    m_TrianglesByBlock.assign(m_NbBlocks, {});
}

ORBPolyComparAlaDexelMeshSampler::~ORBPolyComparAlaDexelMeshSampler() = default;

// After the shift, x + m_Shift[i] lies in [P, 2P) for every local coordinate
// x of the box along axis i, where single-precision floats are evenly spaced
// by ulp(P): quantised coordinates then have exact float differences and
// exact double products of two differences.
ORBPolyComparErrorTypes ORBPolyComparAlaDexelMeshSampler::InitializeShift()
{
    ORBMathPoint low, high;
    if (m_BoundingBox.GetLowLimit(low) != 0 || m_BoundingBox.GetHighLimit(high) != 0) {
        return ORBPolyComparNullPointer;
    }
    const ORBMathPoint centre((low.x + high.x) * 0.5, (low.y + high.y) * 0.5, (low.z + high.z) * 0.5);
    const double radius = std::sqrt(high.SquareDistanceTo(centre));
    const ORBMathPoint localCentre = m_OBB.XYZtoUVW(centre);

    const float marginSingle = static_cast<float>(0.01 * radius);
    const double margin = marginSingle;
    const double enlargedRadius = radius + 10.0 * margin;
    // Range-checked before the conversion to int: a box with an infinite
    // coordinate has an infinite radius (and a NaN centre), a box of one
    // point a radius of 0, and neither has a shift.
    const double exponentValue = std::ceil(std::log(enlargedRadius) / std::log(2.0)) + 1;
    if (!(exponentValue >= kSmallestShiftExponent && exponentValue <= kLargestShiftExponent))
        return ORBPolyComparNullPointer;
    const int exponent = static_cast<int>(exponentValue);
    const double power = std::ldexp(1.0, exponent);
    for (int axis = 0; axis < 3; ++axis) {
        const float shift = static_cast<float>(power - (localCentre[axis] - enlargedRadius) + margin);
        m_Shift[axis] = shift;
    }
    return ORBPolyComparOK;
}

bool ORBPolyComparAlaDexelMeshSampler::IsPointInSamplingZone(const ORBMathPoint&) const
{
    return true;
}

std::vector<ORBMathPoint> ORBPolyComparAlaDexelMeshSampler::Sample() const
{
    PolyComparLog::Plain(Qualified("Sample") + " : Sampling by dexels !!!\n");
    if (!m_Mesh) Fail("Sample", " : no _ConcatenedMesh !!!");
    if (GridSolidPoints() != ORBPolyComparOK) Fail("Sample", " : error in GridSolidPoints !!");

    return ThinCandidates(CastAllRays());
}

unsigned int ORBPolyComparAlaDexelMeshSampler::FirstBlockOf(int iDirection) const
{
    unsigned int first = 0;
    for (int d = 0; d < iDirection; ++d) {
        first += static_cast<unsigned int>(m_NbBlocksPerDirection[d][0] * m_NbBlocksPerDirection[d][1]);
    }
    return first;
}

namespace {

// The dexels of one axis of a direction's grid, 8 per block.
struct DexelAxis {
    // Quantised, dexel after dexel.
    std::vector<float> positions;
    // Per block, one bit per dexel: in the local box (within the
    // resolution). Rays are cast there only.
    std::vector<std::uint8_t> inBox;
};

}  // namespace

// The dexels of the three grids and the listed triangles that can cross them.
struct ORBPolyComparAlaDexelMeshSampler::RayLists {
    // A listed triangle and the columns and rows of its block's dexels that
    // lie in both the local box and the rectangle round its projection.
    struct Target {
        int triangle;
        std::uint8_t columns;
        std::uint8_t rows;
    };
    DexelAxis axes[3][2];
    // Per global block, where its targets start, and the end.
    std::vector<size_t> firsts;
    PolyComparParallel::Buffer<Target> targets;
};

namespace {

// Dexel 8 B + k of an axis lies at B × (8 size) + low + k × size, evaluated
// left to right in double precision, and is quantised with the axis' shift.
void PlaceDexels(int iNbBlocks, double iSize, double iLow, double iHigh, float iShift,
                 DexelAxis& oAxis)
{
    const double blockSize = kBlockSide * iSize;
    const size_t nbBlocks = static_cast<size_t>(std::max(iNbBlocks, 0));
    oAxis.positions.resize(nbBlocks * kBlockSide);
    oAxis.inBox.assign(nbBlocks, 0);
    for (size_t block = 0; block < nbBlocks; ++block) {
        for (int k = 0; k < kBlockSide; ++k) {
            const double position = static_cast<int>(block) * blockSize + iLow + k * iSize;
            const float quantised = Quantise(position, iShift);
            oAxis.positions[block * kBlockSide + static_cast<size_t>(k)] = quantised;
            const double value = quantised;
            if (!(value < iLow - kResolution || value > iHigh + kResolution)) oAxis.inBox[block] |= 1u << k;
        }
    }
}

// The dexels among a block's 8 on one axis whose position lies in
// [iLow, iHigh]: a ray outside the rectangle round a triangle's projection
// cannot cross it, even moved by the perturbation.
unsigned int DexelsWithin(const float* iPositions, float iLow, float iHigh)
{
#if defined(__SSE2__)
    // Four dexels a compare, without a branch per dexel; the same compares.
    const __m128 low = _mm_set1_ps(iLow), high = _mm_set1_ps(iHigh);
    const __m128 first = _mm_loadu_ps(iPositions), second = _mm_loadu_ps(iPositions + 4);
    const int outFirst = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(first, low), _mm_cmpgt_ps(first, high)));
    const int outSecond = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(second, low), _mm_cmpgt_ps(second, high)));
    return ~static_cast<unsigned int>(outFirst | outSecond << 4) & 0xFFu;
#else
    unsigned int dexels = 0;
    for (int k = 0; k < kBlockSide; ++k)
        if (!(iPositions[k] < iLow || iPositions[k] > iHigh)) dexels |= 1u << k;
    return dexels;
#endif
}

// The blocks of one axis of a direction's grid, with the coordinates that
// lie in each clear of its borders (the raster's clear spans).
struct ClearBlocks {
    std::vector<float> lowest, highest;
    double origin = 0.0, inverseSize = 0.0;
};

ClearBlocks ClearBlocksOf(const ORBPolyComparRaster& iRaster, int iAxis, double iOrigin, double iBlockSize)
{
    ClearBlocks blocks;
    iRaster.GetClearSpans(iAxis, blocks.lowest, blocks.highest);
    blocks.origin = iOrigin;
    blocks.inverseSize = 1.0 / iBlockSize;
    return blocks;
}

// The block that holds [iLow, iHigh] clear of its borders, or -1. The block
// is guessed from iLow and then checked against its clear span: a wrong
// guess only refuses.
int HoldingBlock(const ClearBlocks& iBlocks, float iLow, float iHigh)
{
    const double guess = (static_cast<double>(iLow) - iBlocks.origin) * iBlocks.inverseSize;
    if (!(guess >= 0.0 && guess < static_cast<double>(iBlocks.lowest.size()))) return -1;
    const size_t block = static_cast<size_t>(guess);
    return iLow >= iBlocks.lowest[block] && iHigh <= iBlocks.highest[block] ? static_cast<int>(block) : -1;
}

}  // namespace

namespace {

// Each target crossed by the rays of its dexels, the crossings kept per
// dexel; the axes are those of direction D, known to the compiler.
template <int D, class Target>
void CrossTargets(const Target* iTargets, size_t iCount, const float* iTriangles, const float* iRayU,
                  const float* iRayV, std::vector<std::vector<ORBMathPoint>>& ioCrossings)
{
    constexpr int a = D, b = (D + 1) % 3, c = (D + 2) % 3;
    for (size_t t = 0; t < iCount; ++t) {
        for (unsigned int r = iTargets[t].rows; r != 0; r &= r - 1) {
            const int kV = std::countr_zero(r);
            for (unsigned int q = iTargets[t].columns; q != 0; q &= q - 1) {
                const int kU = std::countr_zero(q);
                const float ray[2] = {iRayU[kU], iRayV[kV]};
                double depth = 0.0;
                if (!ComputeIntersectionTriangleRay(iTriangles + kFloatsPerTriangle * t, c, ray, depth)) continue;
                ORBMathPoint candidate;
                candidate[a] = ray[0];
                candidate[b] = ray[1];
                candidate[c] = depth;
                ioCrossings[static_cast<size_t>(kV * kBlockSide + kU)].push_back(candidate);
            }
        }
    }
}

}  // namespace

std::vector<std::vector<ORBMathPoint>> ORBPolyComparAlaDexelMeshSampler::CastAllRays() const
{
    RayLists rays;
    if (ListTrianglesByBlock(&rays) != ORBPolyComparOK) Fail("Sample", " : error in InitializeTriangleByBlock2");
    size_t longest = 0;
    for (unsigned int block = 0; block < m_NbBlocks; ++block)
        longest = std::max(longest, rays.firsts[block + 1] - rays.firsts[block]);
    // Blocks in parallel, each into its own list: taken in block order, the
    // lists are the candidates of one pass over the blocks, so the thinning
    // keeps the same points.
    tbb::enumerable_thread_specific<BlockTriangles> scratch([longest] {
        BlockTriangles s;
        s.vertices.resize(longest * kFloatsPerTriangle);
        return s;
    });
    std::vector<std::vector<ORBMathPoint>> candidates(m_NbBlocks);
    PolyComparParallel::ForEachIndex(0u, m_NbBlocks, [&](unsigned int block) {
        CastBlockRays(block, rays, scratch.local(), candidates[block]);
    });
    return candidates;
}

// Each triangle is cast along the dexels of its rectangle alone, and the
// crossings kept per dexel are then taken in dexel order: those of a dexel
// after dexel loop over the block's triangles, in list order.
void ORBPolyComparAlaDexelMeshSampler::CastBlockRays(unsigned int iBlock, const RayLists& iRays,
                                                     BlockTriangles& ioScratch,
                                                     std::vector<ORBMathPoint>& ioCandidates) const
{
    const size_t first = iRays.firsts[iBlock];
    const size_t count = iRays.firsts[iBlock + 1] - first;
    if (count == 0) return;
    int iDirection = 0;
    while (iDirection < 2 && iBlock >= FirstBlockOf(iDirection + 1)) ++iDirection;
    // Blocks are numbered row after row (J) of the direction's grid.
    const unsigned int inDirection = iBlock - FirstBlockOf(iDirection);
    const unsigned int blocksU = static_cast<unsigned int>(m_NbBlocksPerDirection[iDirection][0]);
    const unsigned int I = inDirection % blocksU;
    const unsigned int J = inDirection / blocksU;
    const float* const rayU = iRays.axes[iDirection][0].positions.data() + kBlockSide * static_cast<size_t>(I);
    const float* const rayV = iRays.axes[iDirection][1].positions.data() + kBlockSide * static_cast<size_t>(J);
    const RayLists::Target* const targets = iRays.targets.data() + first;

    float* vertex = ioScratch.vertices.data();
    for (size_t t = 0; t < count; ++t) {
        // A triangle the mesh cannot give collapses onto vertex 0: never crossed.
        int vertices[3] = {0, 0, 0};
        m_Mesh->GetTriangle(targets[t].triangle, vertices);
        for (const int v : vertices) {
            const ORBMathPointf& g = m_GriddedPoints[v];
            *vertex++ = g.x;
            *vertex++ = g.y;
            *vertex++ = g.z;
        }
    }
    const float* const triangles = ioScratch.vertices.data();
    std::vector<std::vector<ORBMathPoint>>& crossings = ioScratch.crossings;
    crossings.resize(kDexelsPerBlock);
    for (std::vector<ORBMathPoint>& dexel : crossings) dexel.clear();
    switch (iDirection) {
        case 0: CrossTargets<0>(targets, count, triangles, rayU, rayV, crossings); break;
        case 1: CrossTargets<1>(targets, count, triangles, rayU, rayV, crossings); break;
        default: CrossTargets<2>(targets, count, triangles, rayU, rayV, crossings); break;
    }
    for (const std::vector<ORBMathPoint>& dexel : crossings)
        ioCandidates.insert(ioCandidates.end(), dexel.begin(), dexel.end());
}
float ORBPolyComparAlaDexelMeshSampler::ThinningCellSize() const
{
    const float cellSize = static_cast<float>(m_SamplingStep / (2.0 * std::sqrt(3.0)));
    return cellSize;
}

// The first candidate to reach a voxel wins, so the result follows the
// candidate order; a voxel's diagonal is half a step. The voxels are cut
// into slabs along z, each thinned by one task that takes its own
// candidates in candidate order: the winners of one pass on any number of
// threads, and a table per slab small enough to stay in cache.
std::vector<ORBMathPoint> ORBPolyComparAlaDexelMeshSampler::ThinCandidates(
    std::vector<std::vector<ORBMathPoint>> iCandidates) const
{
    const float cellSize = ThinningCellSize();
    const float cellSizes[3] = {cellSize, cellSize, cellSize};
    const ORBPolyComparSetOf3DPointByVoxelBase grid(m_BoundingBox, cellSizes);
    const size_t nbLists = iCandidates.size();
    std::vector<size_t> firsts(nbLists + 1, 0);
    for (size_t l = 0; l < nbLists; ++l) firsts[l] = iCandidates[l].size();
    const size_t total = PolyComparParallel::ExclusiveScan(firsts);
    PolyComparParallel::ForEachIndex(size_t(0), nbLists, [&](size_t l) {
        for (ORBMathPoint& candidate : iCandidates[l]) candidate = m_OBB.UVWtoXYZ(candidate);
    });

    // Each candidate's slab, or kOutside the zone (asked here, in order),
    // and its thinning cell.
    std::vector<unsigned int> slabOf(total, 0);
    for (size_t l = 0; l < nbLists; ++l)
        for (size_t k = 0; k < iCandidates[l].size(); ++k)
            if (!IsPointInSamplingZone(iCandidates[l][k])) slabOf[firsts[l] + k] = kOutside;
    const size_t nbSlabs = std::clamp<size_t>(total / kCandidatesPerSlab, 1, kMostSlabs);
    const std::uint64_t nbLayers = grid.GetNbCells(2) + 1;
    std::vector<std::uint64_t> cellOf(total, 0);
    PolyComparParallel::ForEachIndex(size_t(0), nbLists, [&](size_t l) {
        for (size_t k = 0; k < iCandidates[l].size(); ++k) {
            unsigned int& slab = slabOf[firsts[l] + k];
            if (slab == kOutside) continue;
            slab = static_cast<unsigned int>(grid.GetLayer(iCandidates[l][k]) * nbSlabs / nbLayers);
            cellOf[firsts[l] + k] = grid.GetVoxelIndex(iCandidates[l][k]);
        }
    });

    const size_t inZone = total - static_cast<size_t>(std::count(slabOf.begin(), slabOf.end(), kOutside));
    // Each slab takes its own candidates, in candidate order.
    PolyComparParallel::KeyLists bySlab;
    PolyComparParallel::ListByKey(slabOf, kOutside + 1u, bySlab);
    std::vector<std::uint8_t> won(total, 0);
    PolyComparParallel::ForEachIndex(size_t(0), bySlab.keys.size(), [&](size_t s) {
        if (bySlab.keys[s] == kOutside) return;
        ORBPolyComparVoxelKeySet voxels;
        voxels.Reserve(bySlab.firsts[s + 1] - bySlab.firsts[s]);
        for (size_t i = bySlab.firsts[s]; i < bySlab.firsts[s + 1]; ++i) {
            const size_t candidate = bySlab.indices[i];
            won[candidate] = voxels.Insert(cellOf[candidate]);
        }
    });

    // The winners in candidate order.
    std::vector<size_t> wonBefore(nbLists + 1, 0);
    PolyComparParallel::ForEachIndex(size_t(0), nbLists, [&](size_t l) {
        wonBefore[l] = static_cast<size_t>(std::count(won.begin() + static_cast<std::ptrdiff_t>(firsts[l]),
                                                      won.begin() + static_cast<std::ptrdiff_t>(firsts[l + 1]), 1));
    });
    const size_t nbWon = PolyComparParallel::ExclusiveScan(wonBefore);
    std::vector<ORBMathPoint> samples(nbWon);
    PolyComparParallel::ForEachIndex(size_t(0), nbLists, [&](size_t l) {
        size_t next = wonBefore[l];
        for (size_t k = 0; k < iCandidates[l].size(); ++k)
            if (won[firsts[l] + k]) samples[next++] = iCandidates[l][k];
    });
    const unsigned int skipped = static_cast<unsigned int>(inZone - nbWon);
    // Nothing here measures a time: the target map's time is always 0.
    PolyComparLog::Plain(PolyComparLog::Cat("*-*-*", "TIME_TARGET3DMAP=", 0.0, "\n"));
    PolyComparLog::Plain(PolyComparLog::Cat("*-*-*", "SKIPPEDPOINT_TARGETSAMPLING=", skipped, "\n"));
    return samples;
}

ORBPolyComparErrorTypes ORBPolyComparAlaDexelMeshSampler::GridSolidPoints() const
{
    if (!m_Mesh) {
        PolyComparLog::NullPointer("m_Mesh", Qualified("GridSolidPoints"), kSource,
                                   kGridSolidPointsNullMeshLine);
        return ORBPolyComparNullPointer;
    }
    const int nbVertices = m_Mesh->GetNbVertices();
    m_GriddedPoints.assign(static_cast<size_t>(nbVertices) + 1, ORBMathPointf(0.0f, 0.0f, 0.0f));
    IteratorHold<ORBIPolyVertexIterator> hold;
    m_Mesh->GetVertexIterator(hold.iterator);
    if (!hold.iterator) {
        PolyComparLog::Plain(Qualified("GridSolidPoints") + " : no VIterator !!!\n");
        return ORBPolyComparNullPointer;
    }
    ORBIPolyVertexIterator& vertices = *hold.iterator;
    for (vertices.Begin(); !vertices.IsExhausted(); vertices.Next()) {
        const int vertex = vertices.GetCurrentVertex();
        ORBMathPoint position(0.0, 0.0, 0.0);
        if (m_Mesh->GetVertexPosition(vertex, position) != 0) continue;
        const ORBMathPoint local = m_OBB.XYZtoUVW(position);
        const float gu = Quantise(local.x, m_Shift[0]);
        const float gv = Quantise(local.y, m_Shift[1]);
        const float gw = Quantise(local.z, m_Shift[2]);
        m_GriddedPoints[vertex] = ORBMathPointf(gu, gv, gw);
    }
    return ORBPolyComparOK;
}

ORBPolyComparErrorTypes ORBPolyComparAlaDexelMeshSampler::InitializeTriangleByBlock2() const
{
    return ListTrianglesByBlock(nullptr);
}

// Each chunk of triangles rasterised by one task, in the three directions
// at once, into (block, triangle) pairs of its own; the pairs listed by
// block with a stable listing, so each block's list keeps the iterator's
// order. The ray lists are the pairs whose triangle can cross dexels of the
// block, listed alike.
ORBPolyComparErrorTypes ORBPolyComparAlaDexelMeshSampler::ListTrianglesByBlock(RayLists* oRays) const
{
    if (!m_Mesh) return ORBPolyComparNullPointer;
    for (std::vector<int>& list : m_TrianglesByBlock) list.clear();
    m_NbTrianglesByBlock.assign(m_NbBlocks, 0u);

    IteratorHold<ORBIPolyTriangleIterator> hold;
    m_Mesh->GetTriangleIterator(hold.iterator);
    if (!hold.iterator) {
        PolyComparLog::Plain(Qualified("InitializeTriangleByBlock2") + " : null pointer !!! \n");
        return ORBPolyComparNullPointer;
    }
    // The iterator on the calling thread; the rasterising on all cores.
    std::vector<int> triangles;
    ORBIPolyTriangleIterator& iterator = *hold.iterator;
    for (iterator.Begin(); !iterator.IsExhausted(); iterator.Next()) triangles.push_back(iterator.GetCurrentTriangle());

    std::array<ORBPolyComparRaster, 3> rasters;
    unsigned int firstBlocks[3];
    ClearBlocks clear[3][2];
    for (int d = 0; d < 3; ++d) {
        const int a = d, b = (d + 1) % 3;
        const double blockU = kBlockSide * m_DexelSize[d][0], blockV = kBlockSide * m_DexelSize[d][1];
        rasters[d].Init(m_LocalMin[a], m_LocalMin[b], blockU, blockV, m_NbBlocksPerDirection[d][0],
                        m_NbBlocksPerDirection[d][1], kResolution);
        firstBlocks[d] = FirstBlockOf(d);
        clear[d][0] = ClearBlocksOf(rasters[d], 0, m_LocalMin[a], blockU);
        clear[d][1] = ClearBlocksOf(rasters[d], 1, m_LocalMin[b], blockV);
        if (!oRays) continue;
        PlaceDexels(m_NbBlocksPerDirection[d][0], m_DexelSize[d][0], m_LocalMin[a], m_LocalMax[a], m_Shift[a],
                    oRays->axes[d][0]);
        PlaceDexels(m_NbBlocksPerDirection[d][1], m_DexelSize[d][1], m_LocalMin[b], m_LocalMax[b], m_Shift[b],
                    oRays->axes[d][1]);
    }
    const size_t n = triangles.size();
    const size_t nbChunks = (n + kRasterisedChunk - 1) / kRasterisedChunk;
    std::vector<std::vector<unsigned int>> blocks(nbChunks), targetBlocks(nbChunks);
    // Each listing's triangle by its place in the chunk: two bytes, not four.
    static_assert(kRasterisedChunk <= 65536);
    std::vector<std::vector<std::uint16_t>> listed(nbChunks);
    std::vector<std::vector<RayLists::Target>> targets(nbChunks);
    tbb::enumerable_thread_specific<std::array<ORBPolyComparRaster, 3>> ownRasters(rasters);
    PolyComparParallel::ForEachIndex(size_t(0), nbChunks, [&](size_t chunk) {
        std::array<ORBPolyComparRaster, 3>& own = ownRasters.local();
        // A triangle is listed about once per direction.
        blocks[chunk].reserve(kListingsPerChunk);
        listed[chunk].reserve(kListingsPerChunk);
        for (size_t k = chunk * kRasterisedChunk; k < std::min(n, (chunk + 1) * kRasterisedChunk); ++k) {
            const int triangle = triangles[k];
            int vertices[3] = {0, 0, 0};
            m_Mesh->GetTriangle(triangle, vertices);
            const ORBMathPointf* const g[3] = {&m_GriddedPoints[vertices[0]], &m_GriddedPoints[vertices[1]],
                                               &m_GriddedPoints[vertices[2]]};
            for (int d = 0; d < 3; ++d) {
                const int a = d, b = (d + 1) % 3;
                const int blocksU = m_NbBlocksPerDirection[d][0];
                float projected[3][2];
                for (int corner = 0; corner < 3; ++corner) {
                    projected[corner][0] = (*g[corner])[a];
                    projected[corner][1] = (*g[corner])[b];
                }
                float low[2], high[2];
                const bool isNumber = ProjectedBox(projected, low, high);
                const auto list = [&](int iColumn, int iRow) {
                    const unsigned int block = firstBlocks[d] + static_cast<unsigned int>(iRow * blocksU + iColumn);
                    blocks[chunk].push_back(block);
                    listed[chunk].push_back(static_cast<std::uint16_t>(k - chunk * kRasterisedChunk));
                    if (!oRays) return;
                    const DexelAxis& u = oRays->axes[d][0];
                    const DexelAxis& v = oRays->axes[d][1];
                    const unsigned int columns =
                        DexelsWithin(&u.positions[kBlockSide * static_cast<size_t>(iColumn)], low[0], high[0]) &
                        u.inBox[static_cast<size_t>(iColumn)];
                    const unsigned int rows =
                        DexelsWithin(&v.positions[kBlockSide * static_cast<size_t>(iRow)], low[1], high[1]) &
                        v.inBox[static_cast<size_t>(iRow)];
                    if (columns == 0 || rows == 0) return;
                    targetBlocks[chunk].push_back(block);
                    targets[chunk].push_back(
                        {triangle, static_cast<std::uint8_t>(columns), static_cast<std::uint8_t>(rows)});
                };
                // Most triangles of a large mesh lie inside one block.
                int column = isNumber ? HoldingBlock(clear[d][0], low[0], high[0]) : -1;
                int row = column < 0 ? -1 : HoldingBlock(clear[d][1], low[1], high[1]);
                if (row >= 0) {
                    list(column, row);
                    continue;
                }
                int rowRange[2] = {100000, -100000};
                int* rowSpans = nullptr;
                if (own[d].GetPixelsImpactedByTriangle(projected[0], projected[1], projected[2], rowRange,
                                                       rowSpans) <= 0)
                    continue;
                for (row = rowRange[0]; row <= rowRange[1]; ++row)
                    for (column = rowSpans[2 * row]; column <= rowSpans[2 * row + 1]; ++column) list(column, row);
            }
        }
    });
    // The ray lists first, and their pairs let go, so that the two sets of
    // pairs and the two sets of lists are not all held at once.
    if (oRays) {
        ChunkedKeys targetsByBlock(targetBlocks, m_NbBlocks);
        oRays->firsts.assign(static_cast<size_t>(m_NbBlocks) + 1, 0);
        std::copy(targetsByBlock.Counts().begin(), targetsByBlock.Counts().end(), oRays->firsts.begin());
        oRays->targets.resize(PolyComparParallel::ExclusiveScan(oRays->firsts));
        targetsByBlock.PlaceAll([&](size_t iChunk, size_t iIndex, unsigned int iBlock, size_t iRank) {
            oRays->targets[oRays->firsts[iBlock] + iRank] = targets[iChunk][iIndex];
        });
    }
    std::vector<std::vector<unsigned int>>().swap(targetBlocks);
    std::vector<std::vector<RayLists::Target>>().swap(targets);
    ChunkedKeys byBlock(blocks, m_NbBlocks);
    PolyComparParallel::ForEachIndex(0u, m_NbBlocks, [&](unsigned int block) {
        m_TrianglesByBlock[block].resize(byBlock.Counts()[block]);
        m_NbTrianglesByBlock[block] = static_cast<unsigned int>(byBlock.Counts()[block]);
    });
    byBlock.PlaceAll([&](size_t iChunk, size_t iIndex, unsigned int iBlock, size_t iRank) {
        m_TrianglesByBlock[iBlock][iRank] = triangles[iChunk * kRasterisedChunk + listed[iChunk][iIndex]];
    });
    return ORBPolyComparOK;
}
ORBPolyComparDistanceMapPoints<double>* ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapDouble() const
{
    return FillWithSamples(*this, ORBPolyComparCreateDistanceMapPointsContainer());
}

ORBPolyComparDistanceMapPoints<float>* ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapFloat() const
{
    return FillWithSamples(*this, ORBPolyComparCreateDistanceMapPointsContainerf());
}
