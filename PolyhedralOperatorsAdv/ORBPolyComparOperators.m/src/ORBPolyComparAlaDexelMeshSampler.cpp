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

#include <algorithm>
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

// The rectangle round a triangle's projection; false when a coordinate is
// not a number, which the rectangle would lose.
bool ProjectedBox(const float iProjected[3][2], float oLow[2], float oHigh[2])
{
    for (int axis = 0; axis < 2; ++axis) {
        const float p0 = iProjected[0][axis], p1 = iProjected[1][axis], p2 = iProjected[2][axis];
        if (p0 != p0 || p1 != p1 || p2 != p2) return false;
        oLow[axis] = std::min({p0, p1, p2});
        oHigh[axis] = std::max({p0, p1, p2});
    }
    return true;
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
    if (InitializeTriangleByBlock2() != ORBPolyComparOK)
        Fail("Sample", " : error in InitializeTriangleByBlock2");

    const unsigned int longestList =
        m_NbTrianglesByBlock.empty()
            ? 0u
            : *std::max_element(m_NbTrianglesByBlock.begin(), m_NbTrianglesByBlock.end());
    // Blocks in parallel, each into its own list: taken in block order, the
    // lists are the candidates of one pass over the blocks, so the thinning
    // keeps the same points.
    tbb::enumerable_thread_specific<BlockTriangles> scratch([longestList] {
        BlockTriangles s;
        s.vertices.resize(static_cast<size_t>(longestList) * kFloatsPerTriangle);
        s.shadows.resize(static_cast<size_t>(longestList) * 4);
        return s;
    });
    std::vector<std::vector<ORBMathPoint>> candidates(FirstBlockOf(3));
    PolyComparParallel::ForEachIndex(0u, FirstBlockOf(3), [&](unsigned int block) {
        CastBlockRays(block, scratch.local(), candidates[block]);
    });
    return ThinCandidates(std::move(candidates));
}

unsigned int ORBPolyComparAlaDexelMeshSampler::FirstBlockOf(int iDirection) const
{
    unsigned int first = 0;
    for (int d = 0; d < iDirection; ++d) {
        first += static_cast<unsigned int>(m_NbBlocksPerDirection[d][0] * m_NbBlocksPerDirection[d][1]);
    }
    return first;
}

size_t ORBPolyComparAlaDexelMeshSampler::GatherBlockTriangles(int iDirection, unsigned int iBlock,
                                                              BlockTriangles& ioScratch) const
{
    const int a = iDirection;
    const int b = (iDirection + 1) % 3;
    const std::vector<int>& list = m_TrianglesByBlock[iBlock];
    float* vertex = ioScratch.vertices.data();
    float* shadow = ioScratch.shadows.data();
    for (const int triangle : list) {
        // A triangle the mesh cannot give collapses onto vertex 0: never crossed.
        int vertices[3] = {0, 0, 0};
        m_Mesh->GetTriangle(triangle, vertices);
        const ORBMathPointf& g0 = m_GriddedPoints[vertices[0]];
        const ORBMathPointf& g1 = m_GriddedPoints[vertices[1]];
        const ORBMathPointf& g2 = m_GriddedPoints[vertices[2]];
        for (const ORBMathPointf* g : {&g0, &g1, &g2}) {
            *vertex++ = g->x;
            *vertex++ = g->y;
            *vertex++ = g->z;
        }
        *shadow++ = std::min({g0[a], g1[a], g2[a]});
        *shadow++ = std::max({g0[a], g1[a], g2[a]});
        *shadow++ = std::min({g0[b], g1[b], g2[b]});
        *shadow++ = std::max({g0[b], g1[b], g2[b]});
    }
    return list.size();
}

void ORBPolyComparAlaDexelMeshSampler::CastBlockRays(unsigned int iBlock, BlockTriangles& ioScratch,
                                                     std::vector<ORBMathPoint>& ioCandidates) const
{
    if (m_TrianglesByBlock[iBlock].empty()) return;
    int iDirection = 0;
    while (iDirection < 2 && iBlock >= FirstBlockOf(iDirection + 1)) ++iDirection;
    // Blocks are numbered row after row (J) of the direction's grid.
    const unsigned int inDirection = iBlock - FirstBlockOf(iDirection);
    const int I =
        static_cast<int>(inDirection % static_cast<unsigned int>(m_NbBlocksPerDirection[iDirection][0]));
    const int J =
        static_cast<int>(inDirection / static_cast<unsigned int>(m_NbBlocksPerDirection[iDirection][0]));

    const int a = iDirection;
    const int b = (iDirection + 1) % 3;
    const int c = (iDirection + 2) % 3;
    const double du = m_DexelSize[iDirection][0];
    const double dv = m_DexelSize[iDirection][1];
    const double blockU = kBlockSide * du;
    const double blockV = kBlockSide * dv;
    const double lowU = m_LocalMin[a] - kResolution, highU = m_LocalMax[a] + kResolution;
    const double lowV = m_LocalMin[b] - kResolution, highV = m_LocalMax[b] + kResolution;

    const size_t count = GatherBlockTriangles(iDirection, iBlock, ioScratch);
    const float* triangles = ioScratch.vertices.data();
    const float* shadows = ioScratch.shadows.data();
    // A dexel's coordinates depend on its column (u) or its row (v) only,
    // and so does each half of the tests that pass it over: outside the
    // local box, or outside the rectangle around a triangle's projection
    // (a ray there cannot cross it, even moved by the perturbation). So
    // each triangle is cast along the dexels of its rectangle alone, and
    // the crossings kept per dexel are then taken in dexel order: those of
    // a dexel after dexel loop over the triangles.
    float rayU[kBlockSide], rayV[kBlockSide];
    unsigned int inBoxU = 0, inBoxV = 0;
    for (int k = 0; k < kBlockSide; ++k) {
        const double u = I * blockU + m_LocalMin[a] + k * du;
        const double v = J * blockV + m_LocalMin[b] + k * dv;
        rayU[k] = Quantise(u, m_Shift[a]);
        rayV[k] = Quantise(v, m_Shift[b]);
        const double uq = rayU[k], vq = rayV[k];
        if (!(uq < lowU || uq > highU)) inBoxU |= 1u << k;
        if (!(vq < lowV || vq > highV)) inBoxV |= 1u << k;
    }
    std::vector<std::vector<ORBMathPoint>>& crossings = ioScratch.crossings;
    crossings.resize(kDexelsPerBlock);
    for (std::vector<ORBMathPoint>& dexel : crossings) dexel.clear();
    for (size_t t = 0; t < count; ++t) {
        const float* shadow = shadows + 4 * t;
        unsigned int columns = 0, rows = 0;
        for (int k = 0; k < kBlockSide; ++k) {
            if (!(rayU[k] < shadow[0] || rayU[k] > shadow[1])) columns |= 1u << k;
            if (!(rayV[k] < shadow[2] || rayV[k] > shadow[3])) rows |= 1u << k;
        }
        columns &= inBoxU;
        rows &= inBoxV;
        for (unsigned int r = rows; r != 0; r &= r - 1) {
            const int kV = std::countr_zero(r);
            for (unsigned int q = columns; q != 0; q &= q - 1) {
                const int kU = std::countr_zero(q);
                const float ray[2] = {rayU[kU], rayV[kV]};
                double depth = 0.0;
                if (!ComputeIntersectionTriangleRay(triangles + kFloatsPerTriangle * t, c, ray, depth)) continue;
                ORBMathPoint candidate;
                candidate[a] = ray[0];
                candidate[b] = ray[1];
                candidate[c] = depth;
                crossings[static_cast<size_t>(kV * kBlockSide + kU)].push_back(candidate);
            }
        }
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
    for (int d = 0; d < 3; ++d) ListTrianglesOfDirection(d, triangles);
    return ORBPolyComparOK;
}

// Each chunk of triangles rasterised by one task into (block, triangle)
// pairs of its own; the pairs listed by block with a stable sort, so each
// block's list keeps the iterator's order.
void ORBPolyComparAlaDexelMeshSampler::ListTrianglesOfDirection(int iDirection,
                                                               const std::vector<int>& iTriangles) const
{
    const int a = iDirection;
    const int b = (iDirection + 1) % 3;
    const int blocksU = m_NbBlocksPerDirection[iDirection][0];
    const unsigned int nbBlocks = static_cast<unsigned int>(blocksU * m_NbBlocksPerDirection[iDirection][1]);
    const unsigned int first = FirstBlockOf(iDirection);
    const ORBPolyComparRaster raster(m_LocalMin[a], m_LocalMin[b], kBlockSide * m_DexelSize[iDirection][0],
                                     kBlockSide * m_DexelSize[iDirection][1], blocksU,
                                     m_NbBlocksPerDirection[iDirection][1], kResolution);
    const size_t n = iTriangles.size();
    const size_t nbChunks = (n + kRasterisedChunk - 1) / kRasterisedChunk;
    std::vector<std::vector<unsigned int>> blocks(nbChunks);
    std::vector<std::vector<int>> listed(nbChunks);
    tbb::enumerable_thread_specific<ORBPolyComparRaster> rasters(raster);
    PolyComparParallel::ForEachIndex(size_t(0), nbChunks, [&](size_t c) {
        ORBPolyComparRaster& own = rasters.local();
        for (size_t k = c * kRasterisedChunk; k < std::min(n, (c + 1) * kRasterisedChunk); ++k) {
            const int triangle = iTriangles[k];
            int vertices[3] = {0, 0, 0};
            m_Mesh->GetTriangle(triangle, vertices);
            float projected[3][2];
            for (int corner = 0; corner < 3; ++corner) {
                const ORBMathPointf& g = m_GriddedPoints[vertices[corner]];
                projected[corner][0] = g[a];
                projected[corner][1] = g[b];
            }
            // Most triangles of a large mesh lie inside one block.
            float low[2], high[2];
            int column, row;
            if (ProjectedBox(projected, low, high) && own.GetPixelHoldingBox(low, high, column, row)) {
                blocks[c].push_back(static_cast<unsigned int>(row * blocksU + column));
                listed[c].push_back(triangle);
                continue;
            }
            int rowRange[2] = {100000, -100000};
            int* rowSpans = nullptr;
            if (own.GetPixelsImpactedByTriangle(projected[0], projected[1], projected[2], rowRange, rowSpans) <= 0)
                continue;
            for (int row = rowRange[0]; row <= rowRange[1]; ++row) {
                for (int column = rowSpans[2 * row]; column <= rowSpans[2 * row + 1]; ++column) {
                    blocks[c].push_back(static_cast<unsigned int>(row * blocksU + column));
                    listed[c].push_back(triangle);
                }
            }
        }
    });
    PolyComparParallel::Buffer<unsigned int> blockOf = PolyComparParallel::Concatenate(blocks);
    const PolyComparParallel::Buffer<int> triangleOf = PolyComparParallel::Concatenate(listed);
    PolyComparParallel::KeyLists lists;
    PolyComparParallel::ListByKey(blockOf, nbBlocks, lists);
    PolyComparParallel::ForEachIndex(size_t(0), lists.keys.size(), [&](size_t k) {
        const unsigned int block = first + lists.keys[k];
        std::vector<int>& list = m_TrianglesByBlock[block];
        list.resize(lists.firsts[k + 1] - lists.firsts[k]);
        for (size_t j = 0; j < list.size(); ++j) list[j] = triangleOf[lists.indices[lists.firsts[k] + j]];
        m_NbTrianglesByBlock[block] = static_cast<unsigned int>(list.size());
    });
}

ORBPolyComparDistanceMapPoints<double>* ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapDouble() const
{
    return FillWithSamples(*this, ORBPolyComparCreateDistanceMapPointsContainer());
}

ORBPolyComparDistanceMapPoints<float>* ORBPolyComparAlaDexelMeshSampler::SampleForDistanceMapFloat() const
{
    return FillWithSamples(*this, ORBPolyComparCreateDistanceMapPointsContainerf());
}
