#include "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.h"

#include "ORBPolyComparClock.h"
#include "ORBPolyComparLeastMaxOffsets.h"
#include "ORBPolyComparLog.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparPerfo.h"
#include "ORBPolyComparPointTriangleDistance.h"
#include "ORBPolyComparTolerance.h"
#include "ORBPolyComparVoxeliserBaseComputation.h"
#include "ORBPolyTriangleMesh.h"
#include "ORBPolyhedralInterfaces.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

namespace {

using Vec = ORBPolyComparVec3<double>;
using VoxelLists = ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::VoxelLists;
using PolyComparParallel::Buffer;
// Every run triangle's bounding box, by local number.
using TriangleBoxTable = Buffer<PolyComparPointTriangle::Box>;
namespace Kernel = PolyComparPointTriangle;

constexpr const char* kSource = "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl";
constexpr const char* kRunFunction = "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::RunOnCPUMT";
constexpr const char* kVoxelTaskFunction =
    "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::RunOnCPUMT::SearchVoxel";
constexpr const char* kInitPartitionFunction =
    "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::InitPartition";
constexpr const char* kPrepareVoxelsFunction =
    "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::PrepareVoxels";
constexpr const char* kSpyCategory = "ORBPolyComparManyPointsToMeshDistanceOpe";

constexpr double kGreatest = std::numeric_limits<double>::max();
constexpr unsigned int kDefaultMaxNbVoxels = 0x40000;
// A mesh of at most this many triangles is searched in one voxel.
constexpr unsigned int kTrianglesForOneVoxel = 64;
// Voxel faces of about this many average triangles...
constexpr double kTrianglesPerVoxelFace = 64.0;
// ...and this many times as many voxels as that volume ratio gives.
constexpr unsigned int kVoxelsPerCell = 18;
// Voxels with at least this many points split their work over the points.
constexpr std::size_t kNestedLoopPoints = 1024;
// Points copied by one thread at a time in a shared loop over them.
constexpr std::size_t kSharedPointsGrain = 256;
// Searches of at most this many points keep the reach of the whole list
// current from triangle to triangle.
constexpr std::size_t kFreshReachPoints = 8;
// A task's points meet its triangles in groups of this many neighbours.
constexpr std::size_t kPointGroup = 32;
// A group's points that have met no triangle yet are seeded from at most
// this many runs, those nearest to the group.
constexpr std::size_t kSeedRuns = 512;
// Voxels with fewer runs of pending triangles than this meet all the
// task's points at once.
constexpr std::size_t kGroupedRuns = 16;
// A far point's replayed walk measures the triangles within this factor of
// its squared distance (the voxels whose order it must settle lie mostly
// within a tenth or two beyond the distance's bound), then of the gap that
// stopped it, a few times at most. It gives up beyond this many triangles,
// where the surface curves round the point.
constexpr double kReplayBand = 1.1;
constexpr int kReplayAttempts = 3;
constexpr std::size_t kMostReplayed = 256;
constexpr std::uint32_t kNoRun = std::numeric_limits<std::uint32_t>::max();
// Meshes of fewer triangles get a grid of a few hundred voxels, whose
// empty rings the walk crosses in little time: far points take the walk
// alone, and the run's work does not depend on what each way has cost.
constexpr std::size_t kHierarchyTriangles = 256;
// Points in crowded voxels take the hierarchy where they are at least one
// per this many triangles: making it costs about a tenth of a microsecond
// a triangle, and each of them saves about two.
constexpr std::size_t kTrianglesPerCrowdedPoint = 16;

// Frees a run's working vector however the run ends.
class ReleaseOnExit {
public:
    explicit ReleaseOnExit(std::vector<int>& ioVector) : m_Vector(ioVector) {}
    ~ReleaseOnExit() { std::vector<int>().swap(m_Vector); }
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

private:
    std::vector<int>& m_Vector;
};


// Copied from the process-wide default tolerance when the library loads.
const double s_DefaultMinSearchDistance = PolyComparTolerance::Epsilon(ORBGetDefaultTolerance());

// The mesh's triangles in iterator order, walked once per run: 0,
// ORBPolyComparMeshQueryFailed when the mesh would not give its iterator
// (what it gave anyway is walked), ORBPolyComparNullPointer when it gave
// none.
int ListTriangles(const ORBIPolyMesh& iMesh, std::vector<int>& oListed)
{
    // The platform's own mesh lists every triangle in order: on all cores,
    // rather than three virtual calls a triangle on one thread, which held
    // a 15-thread run on a mesh of millions of triangles for a twentieth of
    // its time. (Meshes made from it may list otherwise.)
    if (typeid(iMesh) == typeid(ORBPolyTriangleMesh)) {
        oListed.resize(static_cast<std::size_t>(std::max(iMesh.GetNbTriangles(), 0)));
        PolyComparParallel::ForEachIndex(std::size_t(0), oListed.size(),
                                         [&](std::size_t t) { oListed[t] = static_cast<int>(t); });
        return 0;
    }
    oListed.clear();
    oListed.reserve(static_cast<std::size_t>(std::max(iMesh.GetNbTriangles(), 0)));
    ORBIPolyTriangleIterator* iterator = nullptr;
    const bool failed = iMesh.GetTriangleIterator(iterator) < 0;
    if (iterator) {
        for (iterator->Begin(); !iterator->IsExhausted(); iterator->Next())
            oListed.push_back(iterator->GetCurrentTriangle());
        iterator->Release();
    }
    if (failed) return ORBPolyComparMeshQueryFailed;
    return iterator ? 0 : ORBPolyComparNullPointer;
}

// The area of the listed triangles: one entry per triangle, summed in
// order by one thread, so that it does not depend on the number of
// threads; a triangle whose vertices cannot be read counts 0.
double AreaOfListed(const ORBIPolyMesh& iMesh, const std::vector<int>& iTriangles, bool iInParallel)
{
    Buffer<double> doubleAreas(iTriangles.size());
    const auto measure = [&](std::size_t i) {
        doubleAreas[i] = 0.0;
        int vertices[3];
        if (iMesh.GetTriangle(iTriangles[i], vertices) < 0) return;
        ORBMathPoint a, b, c;
        iMesh.GetVertexPosition(vertices[0], a);
        iMesh.GetVertexPosition(vertices[1], b);
        iMesh.GetVertexPosition(vertices[2], c);
        const Vec ab(b.x - a.x, b.y - a.y, b.z - a.z), ac(c.x - a.x, c.y - a.y, c.z - a.z);
        const Vec n(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
        doubleAreas[i] = std::sqrt(n.SquareNorm());
    };
    if (iInParallel && iTriangles.size() >= 2) {
        PolyComparParallel::ForEachIndex(std::size_t(0), iTriangles.size(), measure);
    } else {
        for (std::size_t i = 0; i < iTriangles.size(); ++i) measure(i);
    }
    double sum = 0.0;
    for (const double a : doubleAreas) sum += a;
    return sum * 0.5;
}

void InfoSecondsBetween(const char* iText, std::int64_t iStart, std::int64_t iEnd)
{
    PolyComparLog::InfoSeconds(iText, PolyComparClock::SecondsBetween(iStart, iEnd));
}

void InfoSecondsSince(const char* iText, std::int64_t iStart)
{
    InfoSecondsBetween(iText, iStart, PolyComparClock::NowNanoseconds());
}

// The container's bounding box, on all cores, with the bits of its own
// ComputeBoundingBox: that fold keeps, among equal components, the last one
// (-0 or +0), and so does the fold of the blocks' boxes in block order. A
// NaN, after which the fold starts again, is left to the container.
void BoundPoints(const ORBPolyComparDistanceMapPoints<double>& iContainer, Vec& oLow, Vec& oHigh)
{
    constexpr std::size_t kBlock = std::size_t(1) << 15;
    const std::size_t n = iContainer.GetNbPoints();
    const Vec* const points = iContainer.GetPointAddress(0);
    const std::size_t nbBlocks = (n + kBlock - 1) / kBlock;
    std::vector<Kernel::Box> boxes(nbBlocks);
    std::atomic<bool> nan{false};
    PolyComparParallel::ForEachIndex(std::size_t(0), nbBlocks, [&](std::size_t b) {
        Kernel::Box box{points[b * kBlock], points[b * kBlock]};
        bool blockNan = false;
        for (std::size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
            const Vec& p = points[i];
            blockNan = blockNan || std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
            box.low = Vec::Low(box.low, p);
            box.high = Vec::High(box.high, p);
        }
        boxes[b] = box;
        if (blockNan) nan.store(true, std::memory_order_relaxed);
    });
    if (nan.load()) {
        iContainer.ComputeBoundingBox(oLow, oHigh);
        return;
    }
    oLow = points[0];
    oHigh = points[0];
    for (const Kernel::Box& box : boxes) {
        oLow = Vec::Low(oLow, box.low);
        oHigh = Vec::High(oHigh, box.high);
    }
}

// Required voxel count: cells whose face is about kTrianglesPerVoxelFace
// average triangles, kVoxelsPerCell times as many as the box holds, capped.
unsigned int RequiredVoxelCount(double iBoxVolume, double iMeshArea, unsigned int iNbTriangles,
                                unsigned int iMaxNbVoxels)
{
    const double cellVolume = std::pow(iMeshArea / iNbTriangles * kTrianglesPerVoxelFace, 1.5);
    const double cells = iBoxVolume / cellVolume;
    // Too many cells for an int (infinite, or NaN from 0 / 0): the cap.
    if (!(cells <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return iMaxNbVoxels;
    const std::uint64_t n = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(cells)), 1);
    return static_cast<unsigned int>(std::min<std::uint64_t>(n * kVoxelsPerCell, iMaxNbVoxels));
}

// Every (voxel, run triangle) pair the voxeliser gives, triangle after
// triangle in listed order.
struct TriangleVoxels {
    Buffer<unsigned int> keys;  // voxels
    Buffer<std::uint32_t> triangles;
};

// Triangles voxelised by one task, into lists of their own.
constexpr std::size_t kVoxelisedChunk = 1024;
// Room made in those lists per triangle: the triangles of a fine mesh, the
// one with long lists, meet a few voxels each, and lists that grow pair by
// pair from nothing are copied over and over on every core at once.
constexpr std::size_t kVoxelsPerTriangleGuess = 4;

TriangleVoxels VoxeliseTriangles(const ORBIPolyMesh& iMesh, const ORBPolyComparVoxeliserBaseComputation& iVoxeliser,
                                 const std::vector<int>& iListed, const Buffer<std::uint32_t>& iLocalOf)
{
    const std::size_t n = iListed.size();
    const std::size_t nbChunks = (n + kVoxelisedChunk - 1) / kVoxelisedChunk;
    std::vector<std::vector<unsigned int>> voxels(nbChunks);
    std::vector<std::vector<std::uint32_t>> triangles(nbChunks);
    tbb::enumerable_thread_specific<std::vector<char>> buffers(iVoxeliser.GetHalfGridArea(), char(0));
    PolyComparParallel::ForEachIndex(std::size_t(0), nbChunks, [&](std::size_t c) {
        char* const buffer = buffers.local().data();
        const std::size_t count = std::min(n, (c + 1) * kVoxelisedChunk) - c * kVoxelisedChunk;
        voxels[c].reserve(count * kVoxelsPerTriangleGuess);
        triangles[c].reserve(count * kVoxelsPerTriangleGuess);
        std::uint32_t local = 0;
        const ORBPolyComparVoxeliserBaseComputation::VoxelCallback onVoxel = [&, c](unsigned int voxel) {
            voxels[c].push_back(voxel);
            triangles[c].push_back(local);
        };
        for (std::size_t position = c * kVoxelisedChunk; position < std::min(n, (c + 1) * kVoxelisedChunk);
             ++position) {
            int vertices[3];
            // Vertices the mesh did not give are no triangle to place.
            if (iMesh.GetTriangle(iListed[position], vertices) < 0) continue;
            ORBMathPoint points[3];
            for (int v = 0; v < 3; ++v) iMesh.GetVertexPosition(vertices[v], points[v]);
            local = iLocalOf[position];
            iVoxeliser.VoxeliseOneTriangle(points, buffer, onVoxel);
        }
    });
    return {PolyComparParallel::Concatenate(voxels), PolyComparParallel::Concatenate(triangles)};
}

// The run's triangles listed by voxel, each list ascending. The pairs come
// in listed order: ascending already unless the iterator's order was not.
void ListTrianglesByVoxel(TriangleVoxels& ioPairs, unsigned int iNbVoxels, bool iListedAscending,
                          VoxelLists& oLists)
{
    PolyComparParallel::ListByKey(ioPairs.keys, iNbVoxels, oLists);
    PolyComparParallel::ForEachIndex(std::size_t(0), oLists.indices.size(), [&](std::size_t k) {
        oLists.indices[k] = ioPairs.triangles[oLists.indices[k]];
    });
    if (iListedAscending) return;
    PolyComparParallel::ForEachIndex(std::size_t(0), oLists.keys.size(), [&](std::size_t k) {
        std::sort(oLists.indices.begin() + static_cast<std::ptrdiff_t>(oLists.firsts[k]),
                  oLists.indices.begin() + static_cast<std::ptrdiff_t>(oLists.firsts[k + 1]));
    });
}

// The Morton key of cell (x, y, z) of a grid of 2^iBits cells a side
// (iBits at most 10): the bits interleaved, x lowest, so that cells near
// in the key are near in space. Each coordinate's bits are spread three
// apart by shifts and masks, not bit by bit: a crowded leaf keys each of
// its triangles.
std::uint32_t MortonKey(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t iBits)
{
    const std::uint32_t mask = (std::uint32_t(1) << iBits) - 1;
    const auto spread = [mask](std::uint32_t v) {
        v &= mask;
        v = (v | v << 16) & 0x030000FFu;
        v = (v | v << 8) & 0x0300F00Fu;
        v = (v | v << 4) & 0x030C30C3u;
        return (v | v << 2) & 0x09249249u;
    };
    return spread(x) | spread(y) << 1 | spread(z) << 2;
}

// The grid cut into tiles of kSide voxels a side, numbered in grid order.
// Points spread thinly over the box are searched tile by tile: a tile's far
// points mostly share their nearest leaves and triangles, which then stay
// in the cache of the core that searches them. Along the grid's rows, a
// core would meet them again only a row of tasks later, once other rows'
// had pushed them out, and at once on every core.
class VoxelTiles {
public:
    static constexpr unsigned int kSide = 8;

    explicit VoxelTiles(const unsigned int iGridSize[3])
        : m_Grid{iGridSize[0], iGridSize[1]},
          m_Tiles{(iGridSize[0] + kSide - 1) / kSide, (iGridSize[1] + kSide - 1) / kSide,
                  (iGridSize[2] + kSide - 1) / kSide}
    {
    }

    // Below the number of voxels: each tile holds one at least.
    unsigned int Count() const { return m_Tiles[0] * m_Tiles[1] * m_Tiles[2]; }

    // A voxel's tile, and its place within the tile (of kPlaces), in Morton
    // order: consecutive places are neighbours, where grid order jumps
    // back a row every kSide voxels.
    static constexpr unsigned int kPlaces = kSide * kSide * kSide;
    struct Location {
        unsigned int tile;
        std::uint16_t place;
    };
    Location Locate(unsigned int iVoxel) const
    {
        // Two divisions: each coordinate worked out on its own took four.
        const unsigned int row = iVoxel / m_Grid[0], x = iVoxel - row * m_Grid[0];
        const unsigned int z = row / m_Grid[1], y = row - z * m_Grid[1];
        return {((z / kSide) * m_Tiles[1] + y / kSide) * m_Tiles[0] + x / kSide,
                static_cast<std::uint16_t>(MortonKey(x % kSide, y % kSide, z % kSide, 3))};
    }

private:
    unsigned int m_Grid[2];
    unsigned int m_Tiles[3];
};

// The order in which the tasks are handed out: the voxels of the lists
// (their positions in it), those with the most points first, by powers of
// two, so that the long ones do not start last, and within each power tile
// by tile, each tile's voxels in Morton order: a thread's far points then
// start from a nearer last nearest triangle. Results do not depend on it.
struct TaskOrder {
    std::vector<std::uint32_t> voxels;
    // Per position in the lists, its voxel's tile.
    Buffer<unsigned int> tileOf;
};

// Items [0, iCount) in the order of their cells, iCellOf(k) below
// oFirsts.size() - 1, those of a cell in item order: iPut(k, at) for each,
// at its place. A counting sort, for the few hundred items of a task or a
// tile; oFirsts is its counters, overwritten.
template <class CellOf, class Put>
void InCellOrder(std::size_t iCount, std::span<std::uint32_t> oFirsts, const CellOf& iCellOf, const Put& iPut)
{
    std::fill(oFirsts.begin(), oFirsts.end(), 0u);
    for (std::size_t k = 0; k < iCount; ++k) ++oFirsts[iCellOf(k) + 1];
    for (std::size_t c = 0; c + 1 < oFirsts.size(); ++c) oFirsts[c + 1] += oFirsts[c];
    for (std::size_t k = 0; k < iCount; ++k) iPut(k, oFirsts[iCellOf(k)]++);
}

// One tile's voxels (positions in the lists) ordered by their place in
// the tile (iPlaces, by position): a tile holds at most kPlaces voxels.
void InPlaceOrder(std::span<std::size_t> ioVoxels, const Buffer<std::uint16_t>& iPlaces)
{
    constexpr unsigned int places = VoxelTiles::kPlaces;
    if (ioVoxels.size() < 2) return;
    std::uint32_t firsts[places + 1];
    std::size_t listed[places];
    std::copy(ioVoxels.begin(), ioVoxels.end(), listed);
    InCellOrder(
        ioVoxels.size(), std::span<std::uint32_t>(firsts), [&](std::size_t k) { return iPlaces[listed[k]]; },
        [&](std::size_t k, std::uint32_t iAt) { ioVoxels[iAt] = listed[k]; });
}

TaskOrder CostliestFirst(const VoxelLists& iLists, const VoxelTiles& iTiles)
{
    constexpr int kClasses = 65;
    const std::size_t n = iLists.keys.size();
    TaskOrder order;
    // Tile by tile, each tile's voxels in place order... The listing takes
    // its keys as scratch: the tiles are kept apart. Listed by place over
    // the whole grid at once, the keys would be as many as the voxels.
    order.tileOf.resize(n);
    Buffer<unsigned int> keys(n);
    Buffer<std::uint16_t> places(n);
    PolyComparParallel::ForEachIndex(std::size_t(0), n, [&](std::size_t v) {
        const VoxelTiles::Location at = iTiles.Locate(iLists.keys[v]);
        order.tileOf[v] = at.tile;
        keys[v] = at.tile;
        places[v] = at.place;
    });
    PolyComparParallel::KeyLists byTile;
    PolyComparParallel::ListByKey(keys, iTiles.Count(), byTile);
    PolyComparParallel::ForEachIndex(std::size_t(0), byTile.keys.size(), [&](std::size_t t) {
        InPlaceOrder(std::span<std::size_t>(byTile.indices.data() + byTile.firsts[t],
                                            byTile.indices.data() + byTile.firsts[t + 1]),
                     places);
    });
    // ...then by class, that order kept within each.
    const auto classOf = [&](std::size_t v) {
        return kClasses - 1 - std::bit_width(iLists.firsts[v + 1] - iLists.firsts[v]);
    };
    std::vector<std::size_t> firstOfClass(kClasses + 1, 0);
    for (std::size_t v = 0; v < n; ++v) ++firstOfClass[classOf(v) + 1];
    for (int c = 0; c < kClasses; ++c) firstOfClass[c + 1] += firstOfClass[c];
    order.voxels.resize(n);
    for (const std::size_t v : byTile.indices)
        order.voxels[firstOfClass[classOf(v)]++] = static_cast<std::uint32_t>(v);
    return order;
}

// Where each batch of tasks starts in iOrder, and the end: consecutive
// voxels of few points in one tile together, up to kBatchPoints points (a
// tile of thinly spread points holds a few hundred), each voxel of more
// points alone. A thread takes a batch at a time, so that points spread
// thinly over the box come to a thread as neighbours, and each search
// starts from the last one's nearest triangle, near its own; handed out in
// smaller batches, a tile's voxels would go to different threads, each to
// read the same leaves into its own cache. Hundreds of tiles still leave
// every core dozens of batches to even out their costs; a voxel of many
// points, near the surface, reads its own triangles and is worth a task.
std::vector<std::size_t> BatchesOfFewPoints(const VoxelLists& iLists, const TaskOrder& iOrder)
{
    constexpr std::size_t kFewPoints = 16;
    constexpr std::size_t kBatchPoints = 1024;
    const std::vector<std::uint32_t>& voxels = iOrder.voxels;
    const auto countAt = [&](std::size_t k) { return iLists.firsts[voxels[k] + 1] - iLists.firsts[voxels[k]]; };
    std::vector<std::size_t> firsts{0};
    std::size_t points = 0;
    for (std::size_t k = 0; k < voxels.size(); ++k) {
        const std::size_t count = countAt(k);
        const bool apart = k > 0 && (count > kFewPoints || countAt(k - 1) > kFewPoints ||
                                     iOrder.tileOf[voxels[k]] != iOrder.tileOf[voxels[k - 1]]);
        if (k > firsts.back() && (apart || points + count > kBatchPoints)) {
            firsts.push_back(k);
            points = 0;
        }
        points += count;
    }
    firsts.push_back(voxels.size());
    return firsts;
}

// ---------------------------------------------------------------------------
// The main loop: one task per voxel that holds points.

struct VoxelCoordinates {
    std::int64_t x, y, z;
};

// Smallest squared distance, in voxel units, between two voxels dx, dy, dz
// apart.
std::int64_t GapToVoxel(std::int64_t dx, std::int64_t dy, std::int64_t dz)
{
    const auto g = [](std::int64_t d) { return d > 0 ? d - 1 : 0; };
    return g(dx) * g(dx) + g(dy) * g(dy) + g(dz) * g(dz);
}

// The cell of iValue on an axis cut into iSide cells from iLow over
// iExtent; NaN, or a flat extent, lands in cell 0.
std::uint32_t CellOnAxis(double iValue, double iLow, double iExtent, std::uint32_t iSide)
{
    const double f = (iValue - iLow) / iExtent * iSide;
    if (!(f > 0)) return 0;
    return f >= iSide - 1 ? iSide - 1 : static_cast<std::uint32_t>(f);
}

// Whether the ascending list iListed holds iTriangle. Each halving takes
// the upper half by a conditional move, not a branch: which half a
// triangle's number lies in follows no pattern a branch could guess.
bool ListsTriangle(std::span<const std::uint32_t> iListed, std::uint32_t iTriangle)
{
    if (iListed.empty()) return false;
    const std::uint32_t* base = iListed.data();
    for (std::size_t n = iListed.size(); n > 1;) {
        const std::size_t half = n / 2;
        base = base[half] <= iTriangle ? base + half : base;
        n -= half;
    }
    return *base == iTriangle;
}

// The run's triangles (ascending mesh indices, iListed without repeats)
// and, for each listed position, its triangle's place among them.
Buffer<std::uint32_t> NumberTriangles(const std::vector<int>& iListed, std::vector<int>& oRunTriangles)
{
    Buffer<std::uint32_t> localOf(iListed.size());
    const bool ascending = !PolyComparParallel::AnyIndex(std::size_t(1), iListed.size(),
                                                         [&](std::size_t p) { return iListed[p - 1] >= iListed[p]; });
    if (ascending) {
        // Already ascending, as a whole mesh lists them.
        oRunTriangles = iListed;
        PolyComparParallel::ForEachIndex(std::size_t(0), iListed.size(),
                                         [&](std::size_t p) { localOf[p] = static_cast<std::uint32_t>(p); });
        return localOf;
    }
    oRunTriangles = iListed;
    std::sort(oRunTriangles.begin(), oRunTriangles.end());
    oRunTriangles.erase(std::unique(oRunTriangles.begin(), oRunTriangles.end()), oRunTriangles.end());
    PolyComparParallel::ForEachIndex(std::size_t(0), iListed.size(), [&](std::size_t p) {
        const auto at = std::lower_bound(oRunTriangles.begin(), oRunTriangles.end(), iListed[p]);
        localOf[p] = static_cast<std::uint32_t>(at - oRunTriangles.begin());
    });
    return localOf;
}

// The bounding box of each of the run's triangles, by local number, from
// the same positions the search reads; a triangle whose positions cannot
// be read gets an infinite box, which no test passes over.
TriangleBoxTable TriangleBoxes(const ORBIPolyMesh& iMesh, const std::vector<int>& iRunTriangles)
{
    TriangleBoxTable boxes(iRunTriangles.size());
    PolyComparParallel::ForEachIndex(std::size_t(0), iRunTriangles.size(), [&](std::size_t t) {
        ORBMathPoint vertices[3];
        if (iMesh.GetTrianglePositions(iRunTriangles[t], vertices) < 0) {
            const double inf = std::numeric_limits<double>::infinity();
            boxes[t] = {Vec(-inf, -inf, -inf), Vec(inf, inf, inf)};
            return;
        }
        boxes[t] = PolyComparPointTriangle::BoxOf(vertices);
    });
    return boxes;
}

// A point may lie a rounding error outside the voxel it was listed in.
constexpr double kBoundSlack = 1 + 1e-9;

// The voxels whose lists may take a triangle: a voxel's lists take it at
// most one voxel beyond its box. None (lo above hi) where it is listed
// nowhere it can be found (a NaN box).
struct ListingVoxels {
    std::uint32_t lo[3], hi[3];

    bool Empty() const { return lo[0] > hi[0]; }
};

ListingVoxels ListingVoxelsOf(const Kernel::Box& iBox, const ORBPolyVoxelPartition& iPartition,
                              const unsigned int iGridSize[3])
{
    int low[3], high[3];
    iPartition.GetVoxel(ORBMathPoint(iBox.low.x, iBox.low.y, iBox.low.z), low[0], low[1], low[2]);
    iPartition.GetVoxel(ORBMathPoint(iBox.high.x, iBox.high.y, iBox.high.z), high[0], high[1], high[2]);
    ListingVoxels voxels;
    bool empty = false;
    for (int a = 0; a < 3; ++a) {
        const std::int64_t last = std::int64_t(iGridSize[a]) - 1;
        const std::int64_t lo = std::clamp<std::int64_t>(std::int64_t(low[a]) - 1, 0, last);
        const std::int64_t hi = std::clamp<std::int64_t>(std::int64_t(high[a]) + 1, 0, last);
        empty = empty || (low[a] < 0 && high[a] < 0) || hi < lo;
        voxels.lo[a] = static_cast<std::uint32_t>(lo);
        voxels.hi[a] = static_cast<std::uint32_t>(hi);
    }
    if (empty) voxels.lo[0] = 1, voxels.hi[0] = 0;
    return voxels;
}

// Every run triangle's listing voxels, by local number.
Buffer<ListingVoxels> ListingVoxelsOfAll(const TriangleBoxTable& iTriangleBoxes,
                                         const ORBPolyVoxelPartition& iPartition,
                                         const unsigned int iGridSize[3])
{
    Buffer<ListingVoxels> listings(iTriangleBoxes.size());
    PolyComparParallel::ForEachIndex(std::size_t(0), listings.size(), [&](std::size_t t) {
        listings[t] = ListingVoxelsOf(iTriangleBoxes[t], iPartition, iGridSize);
    });
    return listings;
}

// The triangles-by-voxel map packed for the search, which only reads it:
// every voxel's sorted list end to end, found from the voxel index without
// a hash look-up, read from contiguous memory.
class VoxelTriangleTable {
public:
    using Triangles = std::span<const std::uint32_t>;

    // A voxel's triangles and the box around all their boxes (null when the
    // voxel holds none).
    struct Voxel {
        Triangles triangles;
        const Kernel::Box* hull = nullptr;
    };

    // The lists are released once packed.
    VoxelTriangleTable(VoxelLists&& iTrianglesByVoxel, const unsigned int iGridSize[3],
                       const TriangleBoxTable& iTriangleBoxes)
    {
        PolyComparParallel::Fill(m_Offsets, std::size_t(iGridSize[0]) * iGridSize[1] * iGridSize[2] + 1,
                                 std::uint64_t(0));
        const VoxelLists lists = std::move(iTrianglesByVoxel);
        const std::size_t nbListed = lists.keys.size();
        PolyComparParallel::ForEachIndex(std::size_t(0), nbListed, [&](std::size_t k) {
            m_Offsets[lists.keys[k]] = lists.firsts[k + 1] - lists.firsts[k];
        });
        PolyComparParallel::ExclusiveScan(m_Offsets);
        m_Triangles.resize(lists.indices.size());
        PolyComparParallel::ForEachIndex(std::size_t(0), lists.indices.size(), [&](std::size_t k) {
            m_Triangles[k] = static_cast<std::uint32_t>(lists.indices[k]);
        });
        MeasureEmptyRings(iGridSize);
        BoundVoxels(lists.keys, iTriangleBoxes);
        MarkOccupied(lists.keys, iGridSize);
    }

    // Whether voxel (x, y, z) holds triangles.
    bool IsOccupied(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        const std::size_t bit = OccupiedBit(x, y, z);
        return (m_Occupied[bit >> 6] >> (bit & 63)) & 1;
    }

    // f(z), ascending, for every voxel (x, y, z) with iLow <= z <= iHigh
    // that holds triangles.
    template <class F>
    void ForEachOccupied(std::int64_t x, std::int64_t y, std::int64_t iLow, std::int64_t iHigh,
                         const F& f) const
    {
        if (iHigh < iLow) return;
        const std::size_t base = OccupiedBit(x, y, 0);
        const std::size_t first = base + static_cast<std::size_t>(iLow),
                          last = base + static_cast<std::size_t>(iHigh);
        for (std::size_t word = first >> 6; word <= last >> 6; ++word) {
            std::uint64_t bits = m_Occupied[word];
            if (word == first >> 6) bits &= ~std::uint64_t(0) << (first & 63);
            if (word == last >> 6 && (last & 63) != 63) bits &= (std::uint64_t(1) << ((last & 63) + 1)) - 1;
            while (bits != 0) {
                const std::size_t bit = (word << 6) + static_cast<std::size_t>(std::countr_zero(bits));
                f(static_cast<std::int64_t>(bit - base));
                bits &= bits - 1;
            }
        }
    }

    // Every voxel's list end to end, and where each voxel's starts (by
    // voxel index, then the end).
    std::span<const std::uint32_t> Listed() const { return m_Triangles; }
    std::span<const std::uint64_t> Starts() const { return m_Offsets; }

    // Rings around iVoxel nearer than this hold no triangle: the Chebyshev
    // distance, in voxels, to the nearest voxel that holds one (at most
    // 65535, and 65535 when none does).
    std::int64_t EmptyRingsAround(unsigned int iVoxel) const { return m_EmptyRings[iVoxel]; }

    // What a task of iVoxel reads first, fetched ahead of it.
    void FetchAhead(unsigned int iVoxel) const
    {
        __builtin_prefetch(&m_EmptyRings[iVoxel]);
        __builtin_prefetch(&m_Offsets[iVoxel]);
    }

    // No triangles for a voxel that no triangle meets.
    Voxel Of(unsigned int iVoxel) const
    {
        const Triangles triangles(m_Triangles.data() + m_Offsets[iVoxel],
                                  m_Triangles.data() + m_Offsets[iVoxel + std::size_t(1)]);
        if (triangles.empty()) return {};
        return {triangles, &m_Hulls[m_HullOf[iVoxel]]};
    }

private:
    // The Chebyshev distance to the nearest voxel that holds triangles, one
    // axis after the other: along x the distance within the row, then along
    // y and along z the least max(offset, distance so far) over the line,
    // which is the largest of the three offsets minimised over all voxels.
    // Lines run in parallel; integers only.
    void MeasureEmptyRings(const unsigned int iGridSize[3])
    {
        constexpr std::int32_t none = std::numeric_limits<std::uint16_t>::max();
        const std::size_t nx = iGridSize[0], ny = iGridSize[1], nz = iGridSize[2];
        // Every voxel's is written by its row.
        Buffer<std::int32_t> rings(m_Offsets.size() - 1);
        PolyComparParallel::ForEachIndex(std::size_t(0), ny * nz, [&](std::size_t row) {
            std::int32_t* const line = rings.data() + row * nx;
            const std::size_t first = row * nx;
            std::int64_t last = -1;
            for (std::size_t x = 0; x < nx; ++x) {
                if (m_Offsets[first + x] != m_Offsets[first + x + 1]) last = static_cast<std::int64_t>(x);
                line[x] = last < 0 ? none : static_cast<std::int32_t>(std::min<std::int64_t>(x - last, none));
            }
            last = -1;
            for (std::size_t x = nx; x-- > 0;) {
                if (m_Offsets[first + x] != m_Offsets[first + x + 1]) last = static_cast<std::int64_t>(x);
                if (last >= 0) line[x] = static_cast<std::int32_t>(std::min<std::int64_t>(line[x], last - x));
            }
        });
        struct LineScratch {
            std::vector<std::int32_t> before, after;
            std::vector<std::size_t> queue;
        };
        tbb::enumerable_thread_specific<LineScratch> scratch;
        const auto alongLines = [&](std::size_t iNbLines, std::size_t iLength, std::size_t iStride,
                                    const auto& iFirstOf) {
            PolyComparParallel::ForEachIndex(std::size_t(0), iNbLines, [&](std::size_t l) {
                LineScratch& line = scratch.local();
                line.before.resize(iLength);
                line.after.resize(iLength);
                const std::size_t first = iFirstOf(l);
                for (std::size_t k = 0; k < iLength; ++k) line.before[k] = rings[first + k * iStride];
                PolyComparLeastMax::LeastMaxOffsets(line.before, line.after, line.queue);
                for (std::size_t k = 0; k < iLength; ++k) rings[first + k * iStride] = line.after[k];
            });
        };
        alongLines(nx * nz, ny, nx, [&](std::size_t l) { return (l / nx) * nx * ny + l % nx; });
        alongLines(nx * ny, nz, nx * ny, [](std::size_t l) { return l; });
        m_EmptyRings.resize(rings.size());
        PolyComparParallel::ForEachIndex(std::size_t(0), rings.size(), [&](std::size_t v) {
            m_EmptyRings[v] = static_cast<std::uint16_t>(rings[v]);
        });
    }

    // The box around each voxel's triangle boxes, for the listed voxels
    // that hold triangles.
    void BoundVoxels(const std::vector<unsigned int>& iListed, const TriangleBoxTable& iTriangleBoxes)
    {
        // Read only for the voxels that hold triangles, all of them listed.
        m_HullOf.resize(m_Offsets.size() - 1);
        m_Hulls.resize(iListed.size());
        PolyComparParallel::ForEachIndex(std::size_t(0), iListed.size(), [&](std::size_t k) {
            const unsigned int v = iListed[k];
            m_HullOf[v] = static_cast<std::uint32_t>(k);
            if (m_Offsets[v] == m_Offsets[v + 1]) return;
            Kernel::Box hull = iTriangleBoxes[m_Triangles[m_Offsets[v]]];
            for (std::uint64_t k = m_Offsets[v] + 1; k < m_Offsets[v + 1]; ++k) {
                const Kernel::Box& box = iTriangleBoxes[m_Triangles[k]];
                hull.low = Vec::Low(hull.low, box.low);
                hull.high = Vec::High(hull.high, box.high);
            }
            m_Hulls[k] = hull;
        });
    }

    // Bits laid out with z fastest, the ring walk's innermost order (the
    // voxel index has x fastest), so that a column is a run of bits.
    std::size_t OccupiedBit(std::int64_t x, std::int64_t y, std::int64_t z) const
    {
        return static_cast<std::size_t>((x * m_GridSize[1] + y) * m_GridSize[2] + z);
    }

    void MarkOccupied(const std::vector<unsigned int>& iListed, const unsigned int iGridSize[3])
    {
        for (int a = 0; a < 3; ++a) m_GridSize[a] = iGridSize[a];
        const std::size_t nbVoxels = m_Offsets.size() - 1;
        m_Occupied.assign((nbVoxels + 63) / 64, 0);
        const std::int64_t nx = m_GridSize[0], ny = m_GridSize[1];
        PolyComparParallel::ForEachIndex(std::size_t(0), iListed.size(), [&](std::size_t k) {
            const std::size_t v = iListed[k];
            if (m_Offsets[v] == m_Offsets[v + 1]) return;
            const std::int64_t i = static_cast<std::int64_t>(v);
            const std::size_t bit = OccupiedBit(i % nx, (i / nx) % ny, i / (nx * ny));
            std::atomic_ref<std::uint64_t>(m_Occupied[bit >> 6])
                .fetch_or(std::uint64_t(1) << (bit & 63), std::memory_order_relaxed);
        });
    }

    Buffer<std::uint64_t> m_Offsets;
    Buffer<std::uint32_t> m_Triangles;  // local numbers of the run's triangles
    Buffer<std::uint16_t> m_EmptyRings;
    Buffer<std::uint32_t> m_HullOf;    // per voxel, its place in m_Hulls
    std::vector<Kernel::Box> m_Hulls;  // per voxel that holds triangles
    std::int64_t m_GridSize[3] = {0, 0, 0};
    std::vector<std::uint64_t> m_Occupied;  // one bit per voxel
};

// The voxels whose lists take each run triangle, ascending: the table's
// lists turned round. A far point's nearest triangles tie at a shared
// vertex or edge, and the walk keeps the first of them it meets: each
// tie's first voxel in the walk's order is found among the few voxels that
// list it, rather than by walking over the voxels of the box around all
// the ties' listing voxels. Made where far points are many, as the
// listing voxels are. A voxel is kept as its coordinates, kAxisBits to an
// axis: a grid with a longer side (millions of voxels in one line) keeps
// none, and its ties take the walk over the box.
class VoxelsOfTriangles {
public:
    static constexpr unsigned int kAxisBits = 21;

    VoxelsOfTriangles() = default;

    VoxelsOfTriangles(const VoxelTriangleTable& iTable, std::size_t iNbTriangles,
                      const unsigned int iGridSize[3])
    {
        if (!std::all_of(iGridSize, iGridSize + 3, [](unsigned int n) { return n <= kAxisMask + 1; })) return;
        const std::span<const std::uint32_t> listed = iTable.Listed();
        const std::span<const std::uint64_t> starts = iTable.Starts();
        const std::size_t nbListed = listed.size(), nbVoxels = starts.size() - 1;
        const std::uint64_t nx = iGridSize[0], ny = iGridSize[1];
        Buffer<std::uint64_t> voxelAt(nbListed);
        PolyComparParallel::ForEachIndex(std::size_t(0), nbVoxels, [&](std::size_t v) {
            if (starts[v] == starts[v + 1]) return;
            const std::uint64_t packed =
                (v % nx) << (2 * kAxisBits) | ((v / nx) % ny) << kAxisBits | v / (nx * ny);
            std::fill(voxelAt.begin() + static_cast<std::ptrdiff_t>(starts[v]),
                      voxelAt.begin() + static_cast<std::ptrdiff_t>(starts[v + 1]), packed);
        });
        Buffer<unsigned int> keys(nbListed);
        PolyComparParallel::ForEachIndex(std::size_t(0), nbListed, [&](std::size_t p) { keys[p] = listed[p]; });
        PolyComparParallel::KeyLists byTriangle;
        PolyComparParallel::ListByKey(keys, static_cast<unsigned int>(iNbTriangles), byTriangle);
        PolyComparParallel::Fill(m_Firsts, iNbTriangles + 1, std::size_t(0));
        PolyComparParallel::ForEachIndex(std::size_t(0), byTriangle.keys.size(), [&](std::size_t k) {
            m_Firsts[byTriangle.keys[k]] = byTriangle.firsts[k + 1] - byTriangle.firsts[k];
        });
        PolyComparParallel::ExclusiveScan(m_Firsts);
        m_Voxels.resize(nbListed);
        PolyComparParallel::ForEachIndex(std::size_t(0), nbListed,
                                         [&](std::size_t p) { m_Voxels[p] = voxelAt[byTriangle.indices[p]]; });
    }

    bool Empty() const { return m_Firsts.empty(); }

    // The voxels that list local triangle iTriangle, packed.
    std::span<const std::uint64_t> Of(std::uint32_t iTriangle) const
    {
        return {m_Voxels.data() + m_Firsts[iTriangle], m_Voxels.data() + m_Firsts[iTriangle + 1]};
    }

    static void Unpack(std::uint64_t iPacked, std::int64_t oAt[3])
    {
        oAt[0] = static_cast<std::int64_t>(iPacked >> (2 * kAxisBits));
        oAt[1] = static_cast<std::int64_t>((iPacked >> kAxisBits) & kAxisMask);
        oAt[2] = static_cast<std::int64_t>(iPacked & kAxisMask);
    }

private:
    static constexpr std::uint64_t kAxisMask = (std::uint64_t(1) << kAxisBits) - 1;
    Buffer<std::size_t> m_Firsts;    // per local triangle, then the end
    Buffer<std::uint64_t> m_Voxels;  // packed coordinates
};

// Whether a voxel of iVoxels lies beyond the first ring of empty voxels
// around the surface.
bool AnyBeyondFirstRing(const VoxelTriangleTable& iTable, const std::vector<unsigned int>& iVoxels)
{
    return PolyComparParallel::AnyIndex(std::size_t(0), iVoxels.size(),
                                        [&](std::size_t k) { return iTable.EmptyRingsAround(iVoxels[k]) > 1; });
}

// The points in voxels that hold no triangle: those that may take the
// hierarchy.
std::size_t PointsOffTheSurface(const VoxelTriangleTable& iTable, const VoxelLists& iPointsByVoxel)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < iPointsByVoxel.keys.size(); ++k)
        if (iTable.EmptyRingsAround(iPointsByVoxel.keys[k]) > 0)
            count += iPointsByVoxel.firsts[k + 1] - iPointsByVoxel.firsts[k];
    return count;
}

// Every voxel's list cut into runs of kGroupSize consecutive triangles,
// each with the box around its triangles' boxes, built once per run: a run
// whose box lies beyond reach is passed over in one test, so that a
// crowded voxel costs a point little more than its few runs near it.
// Consecutive local numbers are mostly neighbours on the surface, as
// meshes are made strip by strip or patch by patch.
class TriangleGroups {
public:
    static constexpr std::size_t kGroupSize = 8;

    TriangleGroups(const VoxelTriangleTable& iTable, std::size_t iNbVoxels,
                   const TriangleBoxTable& iTriangleBoxes)
        : m_First(iNbVoxels + 1)
    {
        PolyComparParallel::ForEachIndex(std::size_t(0), iNbVoxels, [&](std::size_t v) {
            const std::size_t count = iTable.Of(static_cast<unsigned int>(v)).triangles.size();
            m_First[v] = (count + kGroupSize - 1) / kGroupSize;
        });
        m_First[iNbVoxels] = 0;
        m_Boxes.resize(PolyComparParallel::ExclusiveScan(m_First));
        PolyComparParallel::ForEachIndex(std::size_t(0), iNbVoxels, [&](std::size_t v) {
            const auto triangles = iTable.Of(static_cast<unsigned int>(v)).triangles;
            for (std::size_t g = 0; g * kGroupSize < triangles.size(); ++g) {
                const std::size_t end = std::min(triangles.size(), (g + 1) * kGroupSize);
                Kernel::Box box = iTriangleBoxes[triangles[g * kGroupSize]];
                for (std::size_t k = g * kGroupSize + 1; k < end; ++k) {
                    box.low = Vec::Low(box.low, iTriangleBoxes[triangles[k]].low);
                    box.high = Vec::High(box.high, iTriangleBoxes[triangles[k]].high);
                }
                m_Boxes[m_First[v] + g] = box;
            }
        });
    }

    // The boxes of iVoxel's runs, in list order.
    std::span<const Kernel::Box> Of(unsigned int iVoxel) const
    {
        return {m_Boxes.data() + m_First[iVoxel], m_Boxes.data() + m_First[iVoxel + std::size_t(1)]};
    }

private:
    Buffer<std::uint64_t> m_First;  // per voxel, its first run
    Buffer<Kernel::Box> m_Boxes;
};

// A voxel whose triangles are many enough to be met run by run, a group of
// neighbouring points at a time.
bool IsCrowded(const VoxelTriangleTable& iTable, unsigned int iVoxel)
{
    return iTable.Of(iVoxel).triangles.size() >= kGroupedRuns * TriangleGroups::kGroupSize;
}

// The points in crowded voxels: those that may take the hierarchy without
// being off the surface.
std::size_t PointsInCrowdedVoxels(const VoxelTriangleTable& iTable, const VoxelLists& iPointsByVoxel)
{
    std::size_t count = 0;
    for (std::size_t k = 0; k < iPointsByVoxel.keys.size(); ++k)
        if (IsCrowded(iTable, iPointsByVoxel.keys[k]))
            count += iPointsByVoxel.firsts[k + 1] - iPointsByVoxel.firsts[k];
    return count;
}

// An octree over the voxel grid, built once per run. Each triangle belongs
// to one leaf only, the voxel of its box's centre: a voxel's lists take
// every triangle that meets it, and a large triangle listed in many voxels
// would widen all their boxes and be met again in each. A leaf keeps its
// triangles in runs of kRun with the box around each run, a node one level
// up the up to 2 x 2 x 2 nodes below it (and their own children in its
// free slots, where they fit), and every node the box around its
// triangles' boxes. A point's nearest triangle is found by taking the
// nearest boxes first and passing over every box beyond the best distance,
// so that a point far from the surface reads only the few leaves near its
// nearest triangle instead of walking the empty rings around it. A node
// keeps its children's boxes side by side in float, rounded out, so that a
// visit reads a few cache lines and measures all eight at once; a run
// keeps its triangles' boxes so too. Nodes are stored parents first.
class VoxelHierarchy {
public:
    static constexpr std::size_t kRun = 8;
    // A leaf of more runs than this is crowded: it keeps its triangles in
    // space order and its runs' boxes in groups of eight. In a leaf of
    // fewer, the order changes little of what a search measures, and a
    // group's test measures eight boxes where each run's own is cheaper;
    // both would cost more to make than they save.
    static constexpr std::uint32_t kListedRuns = 2;
    static constexpr std::uint32_t kNoSeed = std::numeric_limits<std::uint32_t>::max();

    VoxelHierarchy(const TriangleBoxTable& iTriangleBoxes, const ORBPolyVoxelPartition& iPartition,
                   const unsigned int iGridSize[3], const ORBIPolyMesh& iMesh, const std::vector<int>& iRunTriangles,
                   bool iKeepFrames)
    {
        std::vector<Level> levels(1);
        for (int a = 0; a < 3; ++a) levels[0].size[a] = iGridSize[a];
        if (!PlaceTriangles(iTriangleBoxes, iPartition, levels[0])) return;
        if (iKeepFrames) KeepFrames(iMesh, iRunTriangles);
        while (levels.back().size[0] > 1 || levels.back().size[1] > 1 || levels.back().size[2] > 1)
            AddLevelAbove(levels);
        // A descent's stack holds, per level of its path, at most the
        // siblings not taken yet; pulling grandchildren up only shortens
        // the paths.
        m_MostStacked = Kernel::WideBoxes::kWidth * (levels.size() + 1);
        LayOut(levels);
        PullUpGrandchildren();
    }

    // Whether a run keeps its triangles' frames in the hierarchy, given the
    // points that may search it: at most 19 MB of them (72 bytes a frame),
    // and where those points are at least an eighth of the triangles. Each
    // measures a dozen triangles or more, and reading a kept frame is
    // cheaper than asking the mesh for its vertices by enough to pay for
    // making every frame once.
    static bool KeepsFrames(std::size_t iNbTriangles, std::size_t iNbSearching)
    {
        constexpr std::size_t mostTriangles = std::size_t(1) << 18;
        return iNbTriangles <= mostTriangles && iNbSearching * 8 >= iNbTriangles;
    }

    // A node to descend into, by the squared distance from the point to
    // its box.
    struct NodeRef {
        double distance;
        std::uint32_t node;
    };

    // What a nearest search found: the squared distance of the nearest
    // triangles, all the triangles at exactly that distance (`ties`, in the
    // order met) and the offset to the first of them; when asked for and
    // the nearest is alone, the next distance and all the triangles at it
    // (`secondTies`).
    struct Nearest {
        double distance = kGreatest;
        double secondDistance = kGreatest;
        Vec offset;
        // The distance fell below the floor given to Find: the search
        // stopped there, and `ties` is not complete.
        bool belowFloor = false;
    };

    // The nearest triangles to iPoint among all the run's triangles, into
    // oTies (local numbers). Stops as soon as a distance falls below
    // iFloor. iSeed (a local number, or kNoSeed), measured first, gives the
    // search a bound from the start: the last point's nearest triangle is
    // near this point's when points come in neighbours. Finds nothing (the
    // largest double) when some triangle's box is not finite: such a mesh
    // is left to the ring walk. WithSecond: the next distance's triangles
    // too, into oSecondTies, while the nearest is alone (with several
    // nearest, the second closest is one of them). iSecondSeed, measured
    // next with WithSecond only, bounds that next distance from the start:
    // until two triangles are measured, nothing could be passed over.
    //
    // The descent goes in depth, each node's children within reach nearest
    // first, and a node popped beyond the reach is passed over. A stack
    // costs a store where a queue ordered by distance costs a sift per
    // node, and with the seed's bound from the start that outweighs the
    // nodes it enters that taking the nearest box of all first would pass
    // over. What is found does not depend on the order: the least
    // distance, and the whole set of triangles at it.
    template <bool WithSecond>
    Nearest Find(const Vec& iPoint, double iFloor, const ORBIPolyMesh& iMesh,
                 const std::vector<int>& iRunTriangles, const TriangleBoxTable& iTriangleBoxes,
                 std::vector<NodeRef>& ioStack, std::vector<std::uint32_t>& oTies,
                 std::vector<std::uint32_t>& oSecondTies, std::uint32_t iSeed = kNoSeed,
                 std::uint32_t iSecondSeed = kNoSeed) const
    {
        // A hierarchy without sets searches with the code it had before
        // them: the sets' test in the leaves' loop, out of line as it is,
        // slowed the search of every leaf by a few percent.
        const auto search = [&]<bool WithSets>() {
            return FindIn<WithSecond, WithSets>(iPoint, iFloor, iMesh, iRunTriangles, iTriangleBoxes, ioStack,
                                                oTies, oSecondTies, iSeed, iSecondSeed);
        };
        return m_GroupSetBoxes.empty() ? search.template operator()<false>() : search.template operator()<true>();
    }

private:
    template <bool WithSecond, bool WithSets>
    Nearest FindIn(const Vec& iPoint, double iFloor, const ORBIPolyMesh& iMesh,
                   const std::vector<int>& iRunTriangles, const TriangleBoxTable& iTriangleBoxes,
                   std::vector<NodeRef>& ioStack, std::vector<std::uint32_t>& oTies,
                   std::vector<std::uint32_t>& oSecondTies, std::uint32_t iSeed, std::uint32_t iSecondSeed) const
    {
        Nearest best;
        oTies.clear();
        oSecondTies.clear();
        if (m_Root == kNoNode) return best;
        const Kernel::Box point{iPoint, iPoint};
        // Equal distances are kept: a tie must be seen.
        const auto reachNow = [&] {
            const bool second = WithSecond && oTies.size() < 2;
            return (second ? best.secondDistance : best.distance) * Kernel::kBoxRejectionSlack;
        };
        // False when a distance fell below the floor.
        const auto take = [&](std::uint32_t iTriangle, double q, const Vec& offset) {
            if (q < best.distance) {
                if constexpr (WithSecond) {
                    best.secondDistance = best.distance;
                    oSecondTies.swap(oTies);
                }
                best.distance = q;
                best.offset = offset;
                oTies.assign(1, iTriangle);
                if (q < iFloor) {
                    best.belowFloor = true;
                    return false;
                }
            } else if (q == best.distance) {
                oTies.push_back(iTriangle);
            } else if constexpr (WithSecond) {
                if (q < best.secondDistance) {
                    best.secondDistance = q;
                    oSecondTies.assign(1, iTriangle);
                } else if (q == best.secondDistance) {
                    oSecondTies.push_back(iTriangle);
                }
            }
            return true;
        };
        // A seed measured first is not measured again where the search meets it.
        const auto measureSeed = [&](std::uint32_t iTriangle, std::uint32_t& oMeasured) {
            oMeasured = kNoSeed;
            if (iTriangle == kNoSeed ||
                Kernel::SquaredDistanceBetweenBoxes(iTriangleBoxes[iTriangle], point) > reachNow())
                return true;
            // The kernel reads the shape only.
            Kernel::TriangleRecord record;
            Kernel::SetShape(m_Frames.empty() ? FrameFromMesh(iTriangle, iMesh, iRunTriangles)
                                              : m_Frames[m_PlaceOf[iTriangle]],
                             record);
            double q;
            Vec offset;
            Kernel::SquaredDistance(record, iPoint, q, offset);
            oMeasured = iTriangle;
            return take(iTriangle, q, offset);
        };
        std::uint32_t seed, secondSeed = kNoSeed;
        if (!measureSeed(iSeed, seed)) return best;
        if constexpr (WithSecond)
            if (iSecondSeed != iSeed && !measureSeed(iSecondSeed, secondSeed)) return best;
        // A run's triangles within reach, measured together. Those the
        // shrinking reach would pass over find nothing nearer, so that
        // taking them all in list order gives the same nearest and ties.
        // Where the frames are not kept, they are made here.
        Kernel::TriangleFrame frames[kRun];
        std::uint32_t places[kRun];
        std::uint32_t measured[kRun];
        double squared[kRun];
        Vec offsets[kRun];
        double distances[Kernel::WideBoxes::kWidth], runDistances[Kernel::WideBoxes::kWidth];
        // Run r's triangles [iFrom, iTo) of m_Triangles within reach, measured
        // together; false when a distance fell below the floor.
        const auto measureRun = [&](std::uint32_t r, std::uint32_t iFrom, std::uint32_t iTo) {
            // An empty slot's +inf is within an infinite reach (before any
            // triangle is measured): only the run's own slots count.
            const std::uint32_t slots = (std::uint32_t(1) << (iTo - iFrom)) - 1;
            const Kernel::WideBoxes& boxes = m_RunTriangleBoxes[r];
            std::size_t count = 0;
            const std::uint32_t hits =
                Kernel::SquaredDistancesToWideBoxes(boxes, iPoint, reachNow(), distances);
            for (std::uint32_t within = hits & slots; within != 0; within &= within - 1) {
                const std::uint32_t k = iFrom + static_cast<std::uint32_t>(std::countr_zero(within));
                const std::uint32_t triangle = m_Triangles[k];
                if (triangle == seed || triangle == secondSeed) continue;
                if (m_Frames.empty()) {
                    frames[count] = FrameFromMesh(triangle, iMesh, iRunTriangles);
                    places[count] = static_cast<std::uint32_t>(count);
                } else {
                    places[count] = k;
                }
                measured[count++] = triangle;
            }
            const Kernel::TriangleFrame* const read = m_Frames.empty() ? frames : m_Frames.data();
            Kernel::SquaredDistancesToFrames(read, places, count, iPoint, squared, offsets);
            for (std::size_t k = 0; k < count; ++k)
                if (!take(measured[k], squared[k], offsets[k])) return false;
            return true;
        };
        // Depth first, nearest child first: each node's children within
        // reach go on the stack farthest first.
        NodeRef* const stack = StackIn(ioStack);
        std::size_t top = 0;
        stack[top++] = {0.0, m_Root};
        while (top > 0) {
            const NodeRef ref = stack[--top];
            const double reach = reachNow();
            if (ref.distance > reach) continue;
            if ((ref.node & kLeaf) == 0) {
                const Node& node = m_Nodes[ref.node];
                const std::uint32_t children = ChildrenOf(node);
                const std::size_t base = top;
                for (std::uint32_t within =
                         Kernel::SquaredDistancesToWideBoxes(node.boxes, iPoint, reach, distances) & children;
                     within != 0; within &= within - 1) {
                    const int c = std::countr_zero(within);
                    const NodeRef child{distances[c], node.children[c]};
                    std::size_t at = top++;
                    for (; at > base && stack[at - 1].distance < child.distance; --at) stack[at] = stack[at - 1];
                    stack[at] = child;
                }
                continue;
            }
            // A leaf: its runs, each passed over by its box, are cheaper
            // taken in list order than stacked; a crowded leaf's boxes are
            // measured eight at a time (a group's runs, after its set's
            // groups where it has sets), and a box's distance tested again
            // as it comes, as the runs before it may have brought the
            // reach in.
            const std::uint32_t leaf = ref.node & ~kLeaf;
            const std::uint32_t firstRun = m_RunFirsts[leaf], endRun = m_RunFirsts[leaf + 1];
            const std::uint32_t first = m_TriangleFirsts[leaf], end = m_TriangleFirsts[leaf + 1];
            constexpr std::uint32_t run = static_cast<std::uint32_t>(kRun);
            const auto runAt = [&](std::uint32_t r) {
                const std::uint32_t from = first + (r - firstRun) * run;
                return measureRun(r, from, std::min<std::uint32_t>(end, from + run));
            };
            const auto within = [&](double iDistance) { return !(iDistance > reachNow()); };
            if (endRun - firstRun <= kListedRuns) {
                for (std::uint32_t r = firstRun; r < endRun; ++r)
                    if (within(Kernel::SquaredDistanceBetweenBoxes(m_RunBoxes[r], point)) && !runAt(r))
                        return best;
                continue;
            }
            // The leaves of more than eight groups have sets.
            if constexpr (WithSets) {
                if (m_RunGroupFirsts[leaf + 1] - m_RunGroupFirsts[leaf] > run) {
                    if (!InGroupSets(leaf, iPoint, reachNow, runAt)) return best;
                    continue;
                }
            }
            for (std::uint32_t group = m_RunGroupFirsts[leaf], from = firstRun; from < endRun;
                 ++group, from += run) {
                const std::uint32_t slots = (std::uint32_t(1) << std::min(run, endRun - from)) - 1;
                const Kernel::WideBoxes& boxes = m_RunGroupBoxes[group];
                const std::uint32_t passed =
                    Kernel::SquaredDistancesToWideBoxes(boxes, iPoint, reachNow(), runDistances);
                for (std::uint32_t runs = passed & slots; runs != 0; runs &= runs - 1) {
                    const std::uint32_t slot = static_cast<std::uint32_t>(std::countr_zero(runs));
                    if (within(runDistances[slot]) && !runAt(from + slot)) return best;
                }
            }
        }
        return best;
    }

    // Find's search of a leaf that has sets of groups: each set's groups
    // within reach, and each such group's runs within reach through iRunAt;
    // false as soon as iRunAt returns false. Out of line: inlined, it
    // slowed every other leaf's search by a few percent.
    template <class Reach, class RunAt>
    [[gnu::noinline]] bool InGroupSets(std::uint32_t iLeaf, const Vec& iPoint, const Reach& iReach,
                                       const RunAt& iRunAt) const
    {
        constexpr std::uint32_t run = static_cast<std::uint32_t>(kRun);
        const std::uint32_t firstRun = m_RunFirsts[iLeaf], endRun = m_RunFirsts[iLeaf + 1];
        const std::uint32_t firstGroup = m_RunGroupFirsts[iLeaf], endGroup = m_RunGroupFirsts[iLeaf + 1];
        double setDistances[Kernel::WideBoxes::kWidth], runDistances[Kernel::WideBoxes::kWidth];
        for (std::uint32_t set = m_GroupSetFirsts[iLeaf], first = firstGroup; first < endGroup; ++set, first += run) {
            const std::uint32_t inSet = (std::uint32_t(1) << std::min(run, endGroup - first)) - 1;
            const std::uint32_t near =
                Kernel::SquaredDistancesToWideBoxes(m_GroupSetBoxes[set], iPoint, iReach(), setDistances);
            for (std::uint32_t groups = near & inSet; groups != 0; groups &= groups - 1) {
                const std::uint32_t slot = static_cast<std::uint32_t>(std::countr_zero(groups));
                if (setDistances[slot] > iReach()) continue;
                const std::uint32_t group = first + slot, from = firstRun + (group - firstGroup) * run;
                const std::uint32_t inGroup = (std::uint32_t(1) << std::min(run, endRun - from)) - 1;
                const std::uint32_t passed =
                    Kernel::SquaredDistancesToWideBoxes(m_RunGroupBoxes[group], iPoint, iReach(), runDistances);
                for (std::uint32_t runs = passed & inGroup; runs != 0; runs &= runs - 1) {
                    const std::uint32_t r = static_cast<std::uint32_t>(std::countr_zero(runs));
                    if (!(runDistances[r] > iReach()) && !iRunAt(from + r)) return false;
                }
            }
        }
        return true;
    }

public:
    // A triangle and its squared distance to a point.
    struct Measured {
        std::uint32_t triangle;
        double distance;
    };

    // Every triangle nearer to iPoint than iRadius (squared), into oFound
    // in no particular order, with the distances the search measures.
    // False, as soon as it is known, when they are more than iMost.
    bool Within(const Vec& iPoint, double iRadius, std::size_t iMost, const ORBIPolyMesh& iMesh,
                const std::vector<int>& iRunTriangles, std::vector<NodeRef>& ioStack,
                std::vector<Measured>& oFound) const
    {
        oFound.clear();
        if (m_Root == kNoNode) return true;
        const Kernel::Box point{iPoint, iPoint};
        const double reach = iRadius * Kernel::kBoxRejectionSlack;
        Kernel::TriangleFrame frames[kRun];
        std::uint32_t places[kRun];
        std::uint32_t measured[kRun];
        double squared[kRun];
        Vec offsets[kRun];
        double distances[Kernel::WideBoxes::kWidth];
        NodeRef* const stack = StackIn(ioStack);
        std::size_t top = 0;
        stack[top++] = {0.0, m_Root};
        while (top > 0) {
            const std::uint32_t code = stack[--top].node;
            if ((code & kLeaf) == 0) {
                const Node& node = m_Nodes[code];
                Kernel::SquaredDistancesToWideBoxes(node.boxes, iPoint, reach, distances);
                for (std::size_t c = 0; c < Kernel::WideBoxes::kWidth && node.children[c] != kNoNode; ++c)
                    if (distances[c] <= reach) stack[top++] = {distances[c], node.children[c]};
                continue;
            }
            const std::uint32_t leaf = code & ~kLeaf;
            const std::uint32_t firstRun = m_RunFirsts[leaf], endRun = m_RunFirsts[leaf + 1];
            const std::uint32_t first = m_TriangleFirsts[leaf], end = m_TriangleFirsts[leaf + 1];
            for (std::uint32_t r = firstRun; r < endRun; ++r) {
                if (Kernel::SquaredDistanceBetweenBoxes(m_RunBoxes[r], point) > reach) continue;
                const std::uint32_t from = first + (r - firstRun) * static_cast<std::uint32_t>(kRun);
                const std::uint32_t to = std::min<std::uint32_t>(end, from + static_cast<std::uint32_t>(kRun));
                Kernel::SquaredDistancesToWideBoxes(m_RunTriangleBoxes[r], iPoint, reach, distances);
                std::size_t count = 0;
                for (std::uint32_t k = from; k < to; ++k) {
                    if (distances[k - from] > reach) continue;
                    frames[count] = FrameAt(k, iMesh, iRunTriangles);
                    places[count] = static_cast<std::uint32_t>(count);
                    measured[count++] = m_Triangles[k];
                }
                Kernel::SquaredDistancesToFrames(frames, places, count, iPoint, squared, offsets);
                for (std::size_t k = 0; k < count; ++k)
                    if (squared[k] < iRadius) oFound.push_back({measured[k], squared[k]});
                if (oFound.size() > iMost) return false;
            }
        }
        return true;
    }

private:
    // A descent's stack, in the caller's scratch, sized once for the
    // deepest descent: its top stays in a register, where a vector's end
    // would be stored and read again around every call to a kernel.
    NodeRef* StackIn(std::vector<NodeRef>& ioStack) const
    {
        if (ioStack.size() < m_MostStacked) ioStack.resize(m_MostStacked);
        return ioStack.data();
    }

    // The frame of the triangle at place k of m_Triangles.
    Kernel::TriangleFrame FrameAt(std::uint32_t k, const ORBIPolyMesh& iMesh,
                                  const std::vector<int>& iRunTriangles) const
    {
        return m_Frames.empty() ? FrameFromMesh(m_Triangles[k], iMesh, iRunTriangles) : m_Frames[k];
    }

    // The frame of local triangle iTriangle, from the mesh's vertices.
    static Kernel::TriangleFrame FrameFromMesh(std::uint32_t iTriangle, const ORBIPolyMesh& iMesh,
                                               const std::vector<int>& iRunTriangles)
    {
        ORBMathPoint vertices[3];
        iMesh.GetTrianglePositions(iRunTriangles[iTriangle], vertices);
        return Kernel::MakeTriangleFrame(vertices);
    }

    // One level of the grid's octree while it is built: per node, the box
    // around its triangles' boxes.
    struct Level {
        std::int64_t size[3] = {1, 1, 1};
        Buffer<Kernel::Box> boxes;           // levels above the voxels, where occupied
        std::vector<std::uint8_t> occupied;  // levels above the voxels
    };

    // A node's children: kLeaf with its number for a leaf (a voxel that
    // holds triangles, in m_LeafVoxels), otherwise their place in m_Nodes;
    // the children first, then kNoNode.
    static constexpr std::uint32_t kLeaf = std::uint32_t(1) << 31;
    static constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();
    struct Node {
        Kernel::WideBoxes boxes;
        std::uint32_t children[Kernel::WideBoxes::kWidth];
    };
    static_assert(kRun == Kernel::WideBoxes::kWidth, "a run's triangle boxes fill one WideBoxes");

    // The triangles [iFirst, iEnd) of m_Triangles, one leaf's, in the
    // Morton order of their boxes' centres over the leaf (equal keys by
    // local number), so that each run's box is tight: in mesh order, a
    // crowded leaf's runs are pieces of several strips, each run's box
    // spans most of the leaf, and a search measures most of its triangles.
    // ioKeys: by place in m_Triangles, the key above each local number, so
    // that the sort compares plain numbers rather than reading keys apart.
    void InSpaceOrder(const TriangleBoxTable& iTriangleBoxes, std::uint32_t iFirst, std::uint32_t iEnd,
                      Buffer<std::uint64_t>& ioKeys)
    {
        const auto centre = [&](std::uint32_t iTriangle) {
            const Kernel::Box& box = iTriangleBoxes[iTriangle];
            return Vec((box.low.x + box.high.x) * 0.5, (box.low.y + box.high.y) * 0.5,
                       (box.low.z + box.high.z) * 0.5);
        };
        Vec low = centre(m_Triangles[iFirst]), high = low;
        for (std::uint32_t k = iFirst + 1; k < iEnd; ++k) {
            low = Vec::Low(low, centre(m_Triangles[k]));
            high = Vec::High(high, centre(m_Triangles[k]));
        }
        constexpr std::uint32_t bits = 10, side = 1u << bits;
        const Vec extent(high.x - low.x, high.y - low.y, high.z - low.z);
        for (std::uint32_t k = iFirst; k < iEnd; ++k) {
            const std::uint32_t triangle = m_Triangles[k];
            const Vec c = centre(triangle);
            const std::uint32_t key = MortonKey(CellOnAxis(c.x, low.x, extent.x, side),
                                                CellOnAxis(c.y, low.y, extent.y, side),
                                                CellOnAxis(c.z, low.z, extent.z, side), bits);
            ioKeys[k] = std::uint64_t(key) << 32 | triangle;
        }
        std::sort(ioKeys.begin() + iFirst, ioKeys.begin() + iEnd);
        for (std::uint32_t k = iFirst; k < iEnd; ++k) m_Triangles[k] = static_cast<std::uint32_t>(ioKeys[k]);
    }

    // One bit per child of iNode, lowest slot first (its children fill
    // the first slots).
    static std::uint32_t ChildrenOf(const Node& iNode)
    {
        std::uint32_t children = 0;
        for (std::size_t c = 0; c < Kernel::WideBoxes::kWidth; ++c)
            children |= static_cast<std::uint32_t>(iNode.children[c] != kNoNode) << c;
        return children;
    }

    // Lists each triangle in the voxel of its box's centre, ascending local
    // numbers (neighbours on the surface, mostly) or, in a crowded leaf, in
    // space order, cuts each leaf's list into runs and bounds them. False,
    // with nothing placed, when a box is not finite.
    bool PlaceTriangles(const TriangleBoxTable& iTriangleBoxes, const ORBPolyVoxelPartition& iPartition,
                        const Level& iVoxels)
    {
        const std::size_t nbVoxels =
            static_cast<std::size_t>(iVoxels.size[0] * iVoxels.size[1] * iVoxels.size[2]);
        const std::size_t n = iTriangleBoxes.size();
        Buffer<std::uint32_t> homes(n);
        std::atomic<bool> finite{true};
        PolyComparParallel::ForEachIndex(std::size_t(0), n, [&](std::size_t t) {
            const Kernel::Box& box = iTriangleBoxes[t];
            const double corners[6] = {box.low.x, box.low.y, box.low.z, box.high.x, box.high.y, box.high.z};
            if (!std::all_of(corners, corners + 6, [](double v) { return std::isfinite(v); })) {
                finite.store(false, std::memory_order_relaxed);
                return;
            }
            homes[t] = iPartition.GetVoxel(ORBMathPoint((box.low.x + box.high.x) * 0.5,
                                                        (box.low.y + box.high.y) * 0.5,
                                                        (box.low.z + box.high.z) * 0.5));
        });
        if (!finite.load()) return false;
        PolyComparParallel::KeyLists byVoxel;
        PolyComparParallel::ListByKey(homes, static_cast<unsigned int>(nbVoxels), byVoxel);
        // Only the voxels that hold triangles are leaves, a few in a hundred
        // far from a thin surface: the leaves' arrays and loops do not grow
        // with the grid.
        m_LeafVoxels = std::move(byVoxel.keys);
        const std::size_t nbLeaves = m_LeafVoxels.size();
        m_TriangleFirsts.resize(nbLeaves + 1);
        m_RunFirsts.resize(nbLeaves + 1);
        m_RunGroupFirsts.resize(nbLeaves + 1);
        m_GroupSetFirsts.resize(nbLeaves + 1);
        PolyComparParallel::ForEachIndex(std::size_t(0), nbLeaves + 1, [&](std::size_t k) {
            m_TriangleFirsts[k] = static_cast<std::uint32_t>(byVoxel.firsts[k]);
            const std::size_t count = k < nbLeaves ? byVoxel.firsts[k + 1] - byVoxel.firsts[k] : 0;
            const std::size_t runs = (count + kRun - 1) / kRun;
            m_RunFirsts[k] = static_cast<std::uint32_t>(runs);
            const std::size_t groups = runs > kListedRuns ? (runs + kRun - 1) / kRun : 0;
            m_RunGroupFirsts[k] = static_cast<std::uint32_t>(groups);
            m_GroupSetFirsts[k] = static_cast<std::uint32_t>(groups > kRun ? (groups + kRun - 1) / kRun : 0);
        });
        PolyComparParallel::ExclusiveScan(m_RunFirsts);
        PolyComparParallel::ExclusiveScan(m_RunGroupFirsts);
        PolyComparParallel::ExclusiveScan(m_GroupSetFirsts);
        m_Triangles.resize(n);
        PolyComparParallel::ForEachIndex(std::size_t(0), n, [&](std::size_t k) {
            m_Triangles[k] = static_cast<std::uint32_t>(byVoxel.indices[k]);
        });
        m_RunBoxes.resize(m_RunFirsts.back());
        m_RunTriangleBoxes.resize(m_RunFirsts.back());
        m_RunGroupBoxes.resize(m_RunGroupFirsts.back());
        m_GroupSetBoxes.resize(m_GroupSetFirsts.back());
        Buffer<std::uint64_t> keys(n);
        PolyComparParallel::ForEachIndex(std::size_t(0), nbLeaves, [&](std::size_t v) {
            const std::uint32_t first = m_TriangleFirsts[v], end = m_TriangleFirsts[v + 1];
            const std::uint32_t firstRun = m_RunFirsts[v], endRun = m_RunFirsts[v + 1];
            const bool crowded = endRun - firstRun > kListedRuns;
            if (crowded) InSpaceOrder(iTriangleBoxes, first, end, keys);
            for (std::uint32_t from = first, r = m_RunFirsts[v]; from < end; from += kRun, ++r) {
                const std::uint32_t to = std::min<std::uint32_t>(end, from + kRun);
                Kernel::Box box = iTriangleBoxes[m_Triangles[from]];
                for (std::uint32_t k = from + 1; k < to; ++k) Enclose(box, iTriangleBoxes[m_Triangles[k]]);
                m_RunBoxes[r] = box;
                Kernel::WideBoxes& boxes = m_RunTriangleBoxes[r];
                for (std::uint32_t k = from; k < from + kRun; ++k) {
                    if (k < to)
                        boxes.Set(k - from, iTriangleBoxes[m_Triangles[k]]);
                    else
                        boxes.Clear(k - from);
                }
            }
            for (std::uint32_t r = firstRun, g = m_RunGroupFirsts[v]; crowded && r < endRun; r += kRun, ++g) {
                for (std::uint32_t slot = 0; slot < kRun; ++slot) {
                    if (r + slot < endRun)
                        m_RunGroupBoxes[g].Set(slot, m_RunBoxes[r + slot]);
                    else
                        m_RunGroupBoxes[g].Clear(slot);
                }
            }
            const std::uint32_t firstGroup = m_RunGroupFirsts[v], endGroup = m_RunGroupFirsts[v + 1];
            for (std::uint32_t g = firstGroup, set = m_GroupSetFirsts[v]; set < m_GroupSetFirsts[v + 1];
                 g += kRun, ++set) {
                for (std::uint32_t slot = 0; slot < kRun; ++slot) {
                    if (g + slot >= endGroup) {
                        m_GroupSetBoxes[set].Clear(slot);
                        continue;
                    }
                    const std::uint32_t from = firstRun + (g + slot - firstGroup) * static_cast<std::uint32_t>(kRun);
                    Kernel::Box box = m_RunBoxes[from];
                    for (std::uint32_t r = from + 1; r < std::min<std::uint32_t>(endRun, from + kRun); ++r)
                        Enclose(box, m_RunBoxes[r]);
                    m_GroupSetBoxes[set].Set(slot, box);
                }
            }
        });
        return true;
    }

    static void Enclose(Kernel::Box& ioBox, const Kernel::Box& iOther)
    {
        ioBox.low = Vec::Low(ioBox.low, iOther.low);
        ioBox.high = Vec::High(ioBox.high, iOther.high);
    }

    // The box of node iIndex of iLevel (above the voxels) into oBox; false
    // for a node without triangles.
    static bool BoxOf(const std::vector<Level>& iLevels, std::size_t iLevel, std::size_t iIndex,
                      Kernel::Box& oBox)
    {
        const Level& level = iLevels[iLevel];
        if (!level.occupied[iIndex]) return false;
        oBox = level.boxes[iIndex];
        return true;
    }

    // A leaf's box: its runs' together, not kept, as it is needed only
    // once from each level-1 node.
    Kernel::Box LeafBox(std::uint32_t iLeaf) const
    {
        const std::uint32_t first = m_RunFirsts[iLeaf], end = m_RunFirsts[iLeaf + 1];
        Kernel::Box box = m_RunBoxes[first];
        for (std::uint32_t r = first + 1; r < end; ++r) Enclose(box, m_RunBoxes[r]);
        return box;
    }

    // f(leaf) for the leaves below node iNode of level 1, in ForEachChild's
    // order. Most such nodes hold none, found by one search between the
    // first and the last voxel below; each next voxel is searched for after
    // the last one.
    template <class F>
    void ForEachLeafBelow(const std::vector<Level>& iLevels, std::size_t iNode, const F& f) const
    {
        const Level& level = iLevels[1];
        const Level& voxels = iLevels[0];
        const std::int64_t n = static_cast<std::int64_t>(iNode), nx = level.size[0], ny = level.size[1];
        const std::int64_t x = n % nx, y = (n / nx) % ny, z = n / (nx * ny);
        const auto voxelAt = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
            return static_cast<unsigned int>((k * voxels.size[1] + j) * voxels.size[0] + i);
        };
        const unsigned int last =
            voxelAt(std::min(2 * x + 1, voxels.size[0] - 1), std::min(2 * y + 1, voxels.size[1] - 1),
                    std::min(2 * z + 1, voxels.size[2] - 1));
        const auto end = m_LeafVoxels.end();
        auto at = std::lower_bound(m_LeafVoxels.begin(), end, voxelAt(2 * x, 2 * y, 2 * z));
        if (at == end || *at > last) return;
        ForEachChild(iLevels, 1, iNode, [&](std::size_t voxel) {
            at = std::lower_bound(at, end, static_cast<unsigned int>(voxel));
            if (at != end && *at == voxel) f(static_cast<std::uint32_t>(at - m_LeafVoxels.begin()));
        });
    }

    // f(child) for the nodes of level iLevel - 1 below node iNode of iLevel.
    template <class F>
    static void ForEachChild(const std::vector<Level>& iLevels, std::size_t iLevel, std::size_t iNode,
                             const F& f)
    {
        const Level& level = iLevels[iLevel];
        const Level& below = iLevels[iLevel - 1];
        const std::int64_t n = static_cast<std::int64_t>(iNode), nx = level.size[0], ny = level.size[1];
        const std::int64_t x = n % nx, y = (n / nx) % ny, z = n / (nx * ny);
        for (std::int64_t k = 2 * z; k <= std::min(2 * z + 1, below.size[2] - 1); ++k)
            for (std::int64_t j = 2 * y; j <= std::min(2 * y + 1, below.size[1] - 1); ++j)
                for (std::int64_t i = 2 * x; i <= std::min(2 * x + 1, below.size[0] - 1); ++i)
                    f(static_cast<std::size_t>((k * below.size[1] + j) * below.size[0] + i));
    }

    void AddLevelAbove(std::vector<Level>& ioLevels) const
    {
        Level above;
        for (int a = 0; a < 3; ++a) above.size[a] = (ioLevels.back().size[a] + 1) / 2;
        const std::size_t count = static_cast<std::size_t>(above.size[0] * above.size[1] * above.size[2]);
        above.boxes.resize(count);
        above.occupied.assign(count, 0);
        const std::size_t level = ioLevels.size();
        ioLevels.push_back(std::move(above));
        Level& built = ioLevels.back();
        PolyComparParallel::ForEachIndex(std::size_t(0), count, [&](std::size_t n) {
            const auto take = [&](const Kernel::Box& iBox) {
                if (!built.occupied[n]) {
                    built.boxes[n] = iBox;
                    built.occupied[n] = 1;
                    return;
                }
                Enclose(built.boxes[n], iBox);
            };
            if (level == 1) {
                ForEachLeafBelow(ioLevels, n, [&](std::uint32_t leaf) { take(LeafBox(leaf)); });
                return;
            }
            ForEachChild(ioLevels, level, n, [&](std::size_t child) {
                Kernel::Box box;
                if (BoxOf(ioLevels, level - 1, child, box)) take(box);
            });
        });
    }

    // The occupied nodes from the top down, level by level, each level's
    // nodes in the order of their parents, then of their place in the
    // parent. A level is laid out on all cores: each node counts its
    // occupied children, the counts summed before it give where they go.
    void LayOut(const std::vector<Level>& iLevels)
    {
        const std::size_t top = iLevels.size() - 1;
        // A single voxel grid: the root is the voxel itself.
        if (top == 0) {
            if (!m_LeafVoxels.empty()) m_Root = kLeaf;
            return;
        }
        Kernel::Box root;
        if (!BoxOf(iLevels, top, 0, root)) return;
        m_Root = 0;
        m_Nodes.resize(1);
        std::vector<std::uint32_t> gridIndex{0};  // of each node of the current level
        std::vector<std::uint32_t> nextGridIndex;
        std::size_t levelBegin = 0;
        for (std::size_t level = top; level > 0; --level) {
            const std::size_t levelEnd = m_Nodes.size(), count = levelEnd - levelBegin;
            // Per node of the level, its first child node in the level below
            // (leaves are voxels, not nodes).
            std::vector<std::uint32_t> firstChild(count, 0);
            if (level > 1) {
                const Level& below = iLevels[level - 1];
                PolyComparParallel::ForEachIndex(std::size_t(0), count, [&](std::size_t n) {
                    std::uint32_t occupied = 0;
                    ForEachChild(iLevels, level, gridIndex[n],
                                 [&](std::size_t child) { occupied += below.occupied[child]; });
                    firstChild[n] = occupied;
                });
            }
            const std::size_t nbBelow = level > 1 ? PolyComparParallel::ExclusiveScan(firstChild) : 0;
            m_Nodes.resize(levelEnd + nbBelow);
            nextGridIndex.resize(nbBelow);
            PolyComparParallel::ForEachIndex(std::size_t(0), count, [&](std::size_t n) {
                Node& node = m_Nodes[levelBegin + n];
                std::size_t slot = 0;
                const auto add = [&](const Kernel::Box& iBox, std::uint32_t iCode) {
                    node.boxes.Set(slot, iBox);
                    node.children[slot++] = iCode;
                };
                if (level == 1) {
                    ForEachLeafBelow(iLevels, gridIndex[n],
                                     [&](std::uint32_t leaf) { add(LeafBox(leaf), kLeaf | leaf); });
                } else {
                    ForEachChild(iLevels, level, gridIndex[n], [&](std::size_t child) {
                        Kernel::Box box;
                        if (!BoxOf(iLevels, level - 1, child, box)) return;
                        const std::uint32_t below = firstChild[n]++;
                        nextGridIndex[below] = static_cast<std::uint32_t>(child);
                        add(box, static_cast<std::uint32_t>(levelEnd + below));
                    });
                }
                for (; slot < Kernel::WideBoxes::kWidth; ++slot) {
                    node.boxes.Clear(slot);
                    node.children[slot] = kNoNode;
                }
            });
            levelBegin = levelEnd;
            gridIndex.swap(nextGridIndex);
        }
    }

    // The triangles' frames in leaf order, built once: a far point
    // measures a dozen triangles or more, and each would otherwise ask the
    // mesh for its vertices. A frame is what a shape is made from, and the
    // kernel makes the rest as it measures: far points miss the cache on
    // nearly every triangle they read, and a frame is 72 bytes where a
    // shape is 104. A search's seeds come by local number, hence each
    // triangle's place too.
    void KeepFrames(const ORBIPolyMesh& iMesh, const std::vector<int>& iRunTriangles)
    {
        m_Frames.resize(m_Triangles.size());
        m_PlaceOf.resize(m_Triangles.size());
        PolyComparParallel::ForEachIndex(std::size_t(0), m_Triangles.size(), [&](std::size_t k) {
            m_PlaceOf[m_Triangles[k]] = static_cast<std::uint32_t>(k);
            m_Frames[k] = FrameFromMesh(m_Triangles[k], iMesh, iRunTriangles);
        });
    }

    // A thin surface leaves most octree nodes with one or two children, and
    // a search pops each of them on its way down. Each node takes instead
    // its children's children while they fit in its slots, from the root
    // down; the nodes are laid out again parents first. Boxes move as they
    // are, floats and all.
    void PullUpGrandchildren()
    {
        if (m_Root == kNoNode || (m_Root & kLeaf) != 0) return;
        constexpr std::size_t width = Kernel::WideBoxes::kWidth;
        const auto nbChildren = [](const Node& iNode) {
            std::size_t count = 0;
            while (count < width && iNode.children[count] != kNoNode) ++count;
            return count;
        };
        std::vector<Node> laid;
        laid.reserve(m_Nodes.size());
        std::vector<std::uint32_t> source{m_Root};  // per laid node, the node it stands for
        struct Slot {
            const Node* node;
            std::size_t slot;
        };
        for (std::size_t i = 0; i < source.size(); ++i) {
            const Node& old = m_Nodes[source[i]];
            Slot slots[width];
            std::size_t count = nbChildren(old);
            for (std::size_t c = 0; c < count; ++c) slots[c] = {&old, c};
            for (std::size_t k = 0; k < count;) {
                const std::uint32_t child = slots[k].node->children[slots[k].slot];
                const std::size_t nbGrand = (child & kLeaf) != 0 ? 0 : nbChildren(m_Nodes[child]);
                if (nbGrand == 0 || count - 1 + nbGrand > width) {
                    ++k;
                    continue;
                }
                const Node& grand = m_Nodes[child];
                slots[k] = {&grand, 0};
                for (std::size_t g = 1; g < nbGrand; ++g) slots[count++] = {&grand, g};
            }
            Node node;
            for (std::size_t c = 0; c < width; ++c) {
                if (c >= count) {
                    node.boxes.Clear(c);
                    node.children[c] = kNoNode;
                    continue;
                }
                const Slot& from = slots[c];
                node.boxes.CopySlot(c, from.node->boxes, from.slot);
                const std::uint32_t child = from.node->children[from.slot];
                if ((child & kLeaf) != 0) {
                    node.children[c] = child;
                } else {
                    node.children[c] = static_cast<std::uint32_t>(source.size());
                    source.push_back(child);
                }
            }
            laid.push_back(node);
        }
        m_Nodes.swap(laid);
        m_Root = 0;
    }

    std::uint32_t m_Root = kNoNode;
    std::size_t m_MostStacked = 0;  // entries a descent's stack may hold at once
    std::vector<Node> m_Nodes;  // the root first
    std::vector<unsigned int> m_LeafVoxels;  // the voxels that hold triangles, ascending
    // Per leaf, its first triangle in m_Triangles and its first run.
    Buffer<std::uint32_t> m_TriangleFirsts, m_RunFirsts;
    Buffer<std::uint32_t> m_Triangles;  // local numbers, voxel by voxel
    Buffer<Kernel::TriangleFrame> m_Frames;  // by place in m_Triangles, or none
    Buffer<std::uint32_t> m_PlaceOf;         // with the frames, each triangle's place
    Buffer<Kernel::Box> m_RunBoxes;
    Buffer<Kernel::WideBoxes> m_RunTriangleBoxes;  // per run, its triangles' boxes
    // A crowded leaf's runs eight at a time, their boxes side by side in
    // float: the search measures them by eights, as it does a node's
    // children, and takes those within reach by bits. Other leaves have none.
    Buffer<std::uint32_t> m_RunGroupFirsts;  // per leaf, its first group
    Buffer<Kernel::WideBoxes> m_RunGroupBoxes;
    // A leaf of more than eight groups, its groups eight at a time, each
    // slot the box around a group's runs: a search of a leaf of thousands
    // of triangles measures the few groups near the point, not all of them.
    Buffer<std::uint32_t> m_GroupSetFirsts;  // per leaf, its first set
    Buffer<Kernel::WideBoxes> m_GroupSetBoxes;
};

// What the tasks of one run share.
struct SearchContext {
    const ORBIPolyMesh& mesh;
    ORBPolyComparDistanceMapPoints<double>& container;
    const VoxelTriangleTable& trianglesByVoxel;
    unsigned int gridSize[3];
    double voxelSize;
    double minSearchDistance, maxSearchDistance;
    const ORBPolyComparManyPointsToMeshDistanceOpe::InterruptCallback& callback;
    // The mesh index of each of the run's triangles, by local number.
    const std::vector<int>& runTriangles;
    std::uint64_t total;  // voxels with points: the tasks
    // Written only by a report that asks to stop.
    std::atomic<bool> stop{false};
    // The last task's report asked to stop: the end's request, which keeps
    // the results.
    std::atomic<bool> stopAtEnd{false};
    // The container's packed arrays.
    const Vec* points;
    double* distances;
    std::size_t* closestTriangles;
    // Every run triangle's bounding box, by local number.
    const TriangleBoxTable& triangleBoxes;
    const TriangleGroups& groups;
    // Null where the ring walk alone decides (a search bounded above).
    const VoxelHierarchy* hierarchy;
    // Every run triangle's listing voxels, where far points are many
    // enough that each is asked for more than once; otherwise empty.
    std::span<const ListingVoxels> listings;
    // Where the listings are, the voxels that list each triangle.
    const VoxelsOfTriangles& voxelsOfTriangles;
    const ORBPolyVoxelPartition& partition;
    // Hands out the tasks; a task's loops over its points are shared.
    PolyComparParallel::OrderedTasks& tasks;
    // What a group of points keeps of a crowded voxel's runs, per thread: a
    // large task's groups are met on several threads at once.
    struct NearRun {
        double gap;          // to the group
        std::uint32_t run;   // in the pending list
        std::uint32_t mask;  // the group's points it can serve
        // Nearest first. The order only decides how soon points pass runs
        // over, never a record; as bits, a gap compares as an integer (gaps
        // are never negative, and a NaN one goes last).
        bool operator<(const NearRun& iOther) const
        {
            return std::bit_cast<std::uint64_t>(gap) < std::bit_cast<std::uint64_t>(iOther.gap);
        }
    };
    struct GroupRuns {
        std::vector<NearRun> near;
        std::vector<Kernel::Box> boxes;  // in the order of near
        std::vector<std::uint32_t> masks;
    };
    tbb::enumerable_thread_specific<GroupRuns> groupRuns;
};

// A ring voxel that holds triangles, found before the ring is searched.
struct RingCandidate {
    std::int64_t gap;
    VoxelTriangleTable::Voxel voxel;
    unsigned int key;
};

// What the two ways to a far point's nearest triangle have cost one
// thread, per point: each is tried a few times, then the cheaper is taken,
// the other again now and then in case the surface around has changed.
//
// A clock reads wall time, and a thread put off its core in the middle of
// a task takes a sample hundreds of times the task's cost: in a plain mean
// it would make that way look dearer for the rest of the run, as the way
// then seldom runs again to be measured. So a way's first cost is the
// median of its tries, and later samples count at most kOutlier times the
// cost so far, into a mean over about the last kRecent. The least of the
// tries would not do: the walk's cost varies most from voxel to voxel, so
// its least try is the furthest below its mean, and the walk would be
// taken, many times dearer, for dozens of tasks on each thread until its
// mean caught up.
//
// Far points' tasks take a microsecond or two, and reading the clock twice
// costs a few percent of that: each way's first kTries tasks and the
// dearer way's retries are timed every time, the cheaper way's other tasks
// one in kTimedEvery.
struct WayCosts {
    static constexpr std::uint32_t kTries = 4;
    static constexpr double kOutlier = 4, kRecent = 16;
    static constexpr std::uint32_t kTimedEvery = 4;
    double cost[2] = {0, 0};
    double tries[2][kTries] = {};
    std::uint32_t count[2] = {0, 0};
    std::uint32_t sinceRetry = 0;
    std::uint32_t sinceTimed = 0;

    struct Choice {
        bool byHierarchy;
        bool timed;
    };

    Choice Choose()
    {
        if (count[0] < kTries || count[1] < kTries) return {count[1] <= count[0], true};
        const bool hierarchyCheaper = cost[1] < cost[0];
        const double cheaper = std::max(std::min(cost[0], cost[1]), 1.0), dearer = std::max(cost[0], cost[1]);
        // A retry costs the difference between the ways: the dearer is
        // retried the more seldom the dearer it is, so that retries cost
        // about a hundredth of the cheaper way's time, and tried at least
        // every kMostBetween tasks.
        constexpr double kRetryShare = 100, kLeastBetween = 32, kMostBetween = 2048;
        const double between = std::clamp(kRetryShare * (dearer / cheaper - 1), kLeastBetween, kMostBetween);
        if (++sinceRetry < between) {
            const bool timed = ++sinceTimed == kTimedEvery;
            if (timed) sinceTimed = 0;
            return {hierarchyCheaper, timed};
        }
        sinceRetry = 0;
        return {!hierarchyCheaper, true};
    }

    void Add(bool iHierarchy, double iNanosecondsPerPoint)
    {
        const int way = iHierarchy ? 1 : 0;
        double& c = cost[way];
        if (count[way] < kTries) {
            double* const first = tries[way];
            first[count[way]] = iNanosecondsPerPoint;
            if (count[way] + 1 == kTries) {
                std::sort(first, first + kTries);
                c = (first[kTries / 2 - 1] + first[kTries / 2]) / 2;
            }
        } else {
            // A nanosecond at least, so that a cost of zero (a coarse clock)
            // can still grow.
            c += (std::min(iNanosecondsPerPoint, kOutlier * std::max(c, 1.0)) - c) / kRecent;
        }
        ++count[way];
    }
};

// One thread's working memory, reused from task to task. A thread runs
// one task at a time (it helps with other tasks' loops only, which run on
// their own task's memory), so it never interleaves two tasks on it.
//
// The task's points sit in slots, the still-searched ones first: slots
// [0, searched). Slot order is free (a point's result never depends on the
// other points), so a point that is done swaps with the last searched one
// and every loop runs over one contiguous range.
struct SearchScratch {
    std::vector<std::uint32_t> visitedStamps;  // per local triangle number
    std::uint32_t stamp = 0;
    std::vector<std::size_t> indices;  // the container's index of each slot
    std::vector<Vec> points;
    std::vector<double> x, y, z;  // the points again, one array per axis
    std::vector<double> distances, secondDistances;
    std::vector<std::size_t> closestTriangles, secondTriangles;
    std::vector<Vec> offsets;
    std::size_t searched = 0;
    std::vector<RingCandidate> candidates;
    // The triangles of a voxel that its points still test, in list order.
    struct PendingTriangle {
        Kernel::TriangleRecord record;
        std::size_t triangle;
    };
    std::vector<PendingTriangle> pending;
    // The pending triangles of each run of the list, pending[from, end),
    // and the run's box; the box of the voxel's triangles.
    struct PendingRun {
        std::uint32_t from, end;
    };
    std::vector<PendingRun> pendingRuns;
    std::vector<Kernel::Box> pendingRunBoxes;
    Kernel::Box pendingHull;
    const Kernel::Box* lastPendingRun = nullptr;  // in TriangleGroups, the run of the last pending
    std::vector<VoxelHierarchy::NodeRef> nodes;
    std::vector<std::uint32_t> ties, secondTies;
    // The thread's last far point's nearest triangle, a bound to start
    // from, and (signed variants) another of its nearest or its second.
    std::uint32_t lastNearest = VoxelHierarchy::kNoSeed, lastOther = VoxelHierarchy::kNoSeed;
    std::vector<std::size_t> grouped;   // the task's points, neighbours together
    std::vector<std::uint32_t> cellOf;  // per point, its cell in the task's box
    std::vector<std::uint32_t> cellFirsts;
    // Triangles by local number until they are stored.
    struct Resolved {
        double distance;
        std::size_t triangle;
        Vec offset;              // to firstFound
        double secondDistance;   // signed variants only
        std::size_t secondTriangle;
        std::size_t firstFound;  // the first of the ties the hierarchy found
    };
    std::vector<Resolved> resolved;  // per slot
    // The points below the floor, by slot, with their records.
    std::vector<std::pair<std::size_t, Resolved>> belowFloor;
    // A triangle (a tie, or one a replayed walk measures) and the voxels
    // whose lists may take it; its place among the triangles it was found
    // with.
    struct ListingRange {
        std::uint32_t triangle, source;
        std::int64_t lo[3], hi[3];

        bool Holds(const std::int64_t iAt[3]) const
        {
            return iAt[0] >= lo[0] && iAt[0] <= hi[0] && iAt[1] >= lo[1] && iAt[1] <= hi[1] && iAt[2] >= lo[2] &&
                   iAt[2] <= hi[2];
        }
    };
    std::vector<ListingRange> listingRanges;
    // What a replayed walk measures: per point, the triangles within its
    // radius; all of them, by triangle; and per point what it has found.
    std::vector<double> replayRadii;
    std::vector<VoxelHierarchy::Measured> found;
    struct Nearby {
        std::uint32_t triangle, point;
        double distance;
    };
    std::vector<Nearby> nearby;
    std::vector<std::uint32_t> nearbyTriangles;
    std::vector<std::uint8_t> nearbyMeasured;
    struct Replayed {
        double closest, second;
        std::uint32_t closestTriangle, secondTriangle;
    };
    std::vector<Replayed> replayed;
    // By the bit width of the voxel's empty rings.
    static constexpr std::size_t kCostBuckets = 8;
    WayCosts wayCosts[kCostBuckets];

    Kernel::PointRecords Records()
    {
        Kernel::PointRecords r;
        r.points = points.data();
        r.distances = distances.data();
        r.closestTriangles = closestTriangles.data();
        r.secondDistances = secondDistances.data();
        r.secondTriangles = secondTriangles.data();
        r.offsets = offsets.data();
        return r;
    }

    Kernel::PointCoordinates Coordinates() const { return {x.data(), y.data(), z.data()}; }

    template <class Variant>
    void SwapSlots(std::size_t a, std::size_t b)
    {
        std::swap(indices[a], indices[b]);
        std::swap(points[a], points[b]);
        std::swap(x[a], x[b]);
        std::swap(y[a], y[b]);
        std::swap(z[a], z[b]);
        std::swap(distances[a], distances[b]);
        std::swap(closestTriangles[a], closestTriangles[b]);
        if constexpr (Variant::kSigned) {
            std::swap(secondDistances[a], secondDistances[b]);
            std::swap(secondTriangles[a], secondTriangles[b]);
        }
        if constexpr (Variant::kClosestPoints) std::swap(offsets[a], offsets[b]);
    }
};

template <class Variant>
class VoxelSearch {
public:
    VoxelSearch(SearchContext& ioContext, SearchScratch& ioScratch)
        : m_Context(ioContext), m_Scratch(ioScratch)
    {
    }

    // 0, or 49 when the task skipped its voxel or asked to stop. iPlace:
    // the task's place in the order in which the tasks are handed out.
    int Run(unsigned int iVoxel, std::span<const std::size_t> iPoints, std::uint64_t iPlace)
    {
        if (m_Context.stop.load(std::memory_order_relaxed)) return ORBPolyComparAborted;
        // Neighbours together where the voxel's triangles are many enough to
        // be met group by group.
        const bool crowded = IsCrowded(m_Context.trianglesByVoxel, iVoxel);
        LoadPoints(crowded ? GroupNeighbours(iPoints) : iPoints);
        const unsigned int nx = m_Context.gridSize[0], ny = m_Context.gridSize[1];
        const VoxelCoordinates voxel{iVoxel % nx, (iVoxel / nx) % ny, iVoxel / (nx * ny)};
        const std::int64_t emptyRings = m_Context.trianglesByVoxel.EmptyRingsAround(iVoxel);
        // Both ways give the same records: the choice is only the quicker.
        // Near the surface the walk shares each triangle's record among the
        // task's points and stops after one ring, unless the voxel is
        // crowded: its points then screen hundreds of triangles each, where
        // the hierarchy's search of each point alone measures a few dozen.
        // Farther out, which way is quicker depends on the surface (far
        // from thin limbs the walk crosses many empty rings; inside a
        // closed surface every triangle is about as far and the hierarchy
        // descends many nodes), so each thread keeps what each way has cost
        // it per point, by distance.
        if (m_Context.hierarchy && (emptyRings > 0 || crowded)) {
            WayCosts& costs = m_Scratch.wayCosts[std::min<std::size_t>(
                static_cast<std::size_t>(std::bit_width(static_cast<std::uint64_t>(emptyRings))),
                SearchScratch::kCostBuckets - 1)];
            const WayCosts::Choice way = costs.Choose();
            const std::int64_t start = way.timed ? PolyComparClock::NowNanoseconds() : 0;
            if (!way.byHierarchy || !ResolveByHierarchy(iVoxel, voxel)) Walk(iVoxel, voxel, emptyRings);
            if (way.timed)
                costs.Add(way.byHierarchy, static_cast<double>(PolyComparClock::NowNanoseconds() - start) /
                                               static_cast<double>(iPoints.size()));
        } else {
            Walk(iVoxel, voxel, emptyRings);
        }
        StorePoints();
        return ReportProgress(iPlace);
    }

private:
    // The voxel's own triangles, then the rings around it.
    void Walk(unsigned int iVoxel, const VoxelCoordinates& iCoordinates, std::int64_t iEmptyRings)
    {
        NextStamp();
        SearchTriangles(m_Context.trianglesByVoxel.Of(iVoxel), iVoxel);
        DropFinishedPoints();
        SearchRings(iCoordinates, iEmptyRings, SearchBound());
    }

    // The task's points ordered by cell of a 8 x 8 x 8 grid over their box,
    // cells in Morton order, so that consecutive points lie near each
    // other. A point's result does not depend on its place in the task.
    std::span<const std::size_t> GroupNeighbours(std::span<const std::size_t> iPoints)
    {
        constexpr std::uint32_t bits = 3, side = 1u << bits, cells = side * side * side;
        const std::size_t n = iPoints.size();
        if (n <= kPointGroup) return iPoints;
        const Vec* const points = m_Context.points;
        Vec low = points[iPoints[0]], high = low;
        for (const std::size_t g : iPoints) {
            low = Vec::Low(low, points[g]);
            high = Vec::High(high, points[g]);
        }
        const Vec extent(high.x - low.x, high.y - low.y, high.z - low.z);
        SearchScratch& s = m_Scratch;
        s.cellOf.resize(n);
        for (std::size_t l = 0; l < n; ++l) {
            const Vec& p = points[iPoints[l]];
            s.cellOf[l] = MortonKey(CellOnAxis(p.x, low.x, extent.x, side), CellOnAxis(p.y, low.y, extent.y, side),
                                    CellOnAxis(p.z, low.z, extent.z, side), bits);
        }
        s.cellFirsts.resize(cells + 1);
        s.grouped.resize(n);
        InCellOrder(
            n, std::span<std::uint32_t>(s.cellFirsts), [&](std::size_t l) { return s.cellOf[l]; },
            [&](std::size_t l, std::uint32_t iAt) { s.grouped[iAt] = iPoints[l]; });
        return s.grouped;
    }

    void LoadPoints(std::span<const std::size_t> iPoints)
    {
        const std::size_t n = iPoints.size();
        SearchScratch& s = m_Scratch;
        s.indices.resize(n);
        s.points.resize(n);
        s.x.resize(n);
        s.y.resize(n);
        s.z.resize(n);
        s.distances.resize(n);
        s.closestTriangles.resize(n);
        if constexpr (Variant::kSigned) {
            s.secondDistances.resize(n);
            s.secondTriangles.resize(n);
        }
        if constexpr (Variant::kClosestPoints) s.offsets.resize(n);
        s.searched = n;
        ForEachTaskPoint(n, [&](std::size_t l) {
            const std::size_t g = iPoints[l];
            const Vec& point = m_Context.points[g];
            s.indices[l] = g;
            s.points[l] = point;
            s.x[l] = point.x;
            s.y[l] = point.y;
            s.z[l] = point.z;
            s.distances[l] = m_Context.distances[g];
            s.closestTriangles[l] = m_Context.closestTriangles[g];
            if constexpr (Variant::kSigned) {
                s.secondDistances[l] = m_Context.container.GetSecondDistance(g);
                s.secondTriangles[l] = m_Context.container.GetSecondClosestTriangle(g);
            }
        });
    }

    // A point that never leaves the re-search range ends with the nearest
    // of all triangles; among several at the same distance, with the first
    // the walk meets. Its second closest (signed variants) is the first met
    // of the rest's nearest: the second met of the nearest when they are
    // several, otherwise the first met of those at the next distance. That
    // is decided here from the hierarchy's nearest triangles when every
    // voxel of the walk's order that could decide it is surely searched
    // (whatever the other points of the task find); for a point nearer to
    // a triangle than the floor, from its own voxel. True when every point
    // of the task was decided so and its record written; otherwise the
    // records are untouched and the whole task takes the walk, whose reach
    // over the task's points then stays what it was.
    bool ResolveByHierarchy(unsigned int iVoxel, const VoxelCoordinates& iCoordinates)
    {
        SearchScratch& s = m_Scratch;
        const std::size_t n = s.searched;
        s.resolved.resize(n);
        s.belowFloor.clear();
        bool replay = false;
        for (std::size_t l = 0; l < n; ++l) {
            const VoxelHierarchy::Nearest nearest = m_Context.hierarchy->Find<Variant::kSigned>(
                s.points[l], m_Context.minSearchDistance, m_Context.mesh, m_Context.runTriangles,
                m_Context.triangleBoxes, s.nodes, s.ties, s.secondTies, s.lastNearest, s.lastOther);
            if (!(nearest.distance < kGreatest)) return false;
            s.lastNearest = s.ties.front();
            if (nearest.belowFloor) {
                s.belowFloor.push_back({l, {}});
                continue;
            }
            if constexpr (Variant::kSigned)
                s.lastOther = s.ties.size() > 1 ? s.ties[1]
                                                : (s.secondTies.empty() ? VoxelHierarchy::kNoSeed : s.secondTies.front());
            // The closest, and the second closest for the signed variants.
            std::uint32_t met[2] = {s.ties.front(), 0};
            double secondDistance = nearest.distance;
            bool sure = true;
            if (s.ties.size() > 1) {
                sure = FirstMetOfTies(iVoxel, iCoordinates, nearest.distance, s.ties, Variant::kSigned ? 2 : 1, met);
            } else if constexpr (Variant::kSigned) {
                if (s.secondTies.empty()) return false;
                sure = FirstMetOfTies(iVoxel, iCoordinates, nearest.distance, s.secondTies, 1, met + 1);
                secondDistance = nearest.secondDistance;
            }
            // Where the order is not sure, the replay below decides.
            replay = replay || !sure;
            s.resolved[l] = {nearest.distance, met[0], nearest.offset, secondDistance, met[1], s.ties.front()};
        }
        // The replay takes every point as searched to the end, where a point
        // below the floor leaves the walk after its own voxel.
        if (replay && (!s.belowFloor.empty() || !ReplayWalk(iVoxel, iCoordinates))) return false;
        if (!s.belowFloor.empty() && !ResolveBelowFloor(iVoxel)) return false;
        for (std::size_t l = 0; l < n; ++l) {
            SearchScratch::Resolved& r = s.resolved[l];
            // A tie is at the same distance: only its offset differs.
            if (Variant::kClosestPoints && r.triangle != r.firstFound) {
                double q;
                Kernel::SquaredDistance(RecordOf(r.triangle), s.points[l], q, r.offset);
            }
            // Results name the mesh's own index.
            r.triangle = static_cast<std::size_t>(m_Context.runTriangles[r.triangle]);
            r.secondTriangle = static_cast<std::size_t>(m_Context.runTriangles[r.secondTriangle]);
        }
        for (const auto& [l, record] : s.belowFloor) s.resolved[l] = record;
        for (std::size_t l = 0; l < n; ++l) {
            s.distances[l] = s.resolved[l].distance;
            s.closestTriangles[l] = s.resolved[l].triangle;
            if constexpr (Variant::kClosestPoints) s.offsets[l] = s.resolved[l].offset;
            if constexpr (Variant::kSigned) {
                s.secondDistances[l] = s.resolved[l].secondDistance;
                s.secondTriangles[l] = s.resolved[l].secondTriangle;
            }
        }
        s.searched = 0;
        return true;
    }

    // The points that the hierarchy found nearer to a triangle than the
    // floor (s.belowFloor): the walk drops each after the first voxel that
    // takes it there, with what it met until then, and which of the
    // triangles below the floor it meets first is the walk's own. Their own
    // voxel, which the walk searches first and whole, decides them where it
    // takes each there: their records then into s.belowFloor, in the mesh's
    // numbers, each triangle of the voxel's list made once for all of them
    // (on a scan compared with its own surface, most points lie below the
    // floor). False otherwise.
    bool ResolveBelowFloor(unsigned int iVoxel)
    {
        SearchScratch& s = m_Scratch;
        for (auto& [l, r] : s.belowFloor) {
            r = {s.distances[l], s.closestTriangles[l], Vec(), kGreatest, 0, 0};
            if constexpr (Variant::kClosestPoints) r.offset = s.offsets[l];
            if constexpr (Variant::kSigned) {
                r.secondDistance = s.secondDistances[l];
                r.secondTriangle = s.secondTriangles[l];
            }
        }
        for (const std::uint32_t local : m_Context.trianglesByVoxel.Of(iVoxel).triangles) {
            const int triangle = m_Context.runTriangles[local];
            ORBMathPoint vertices[3];
            m_Context.mesh.GetTrianglePositions(triangle, vertices);
            const Kernel::TriangleRecord record = Kernel::MakeTriangleRecord(vertices);
            for (auto& [l, r] : s.belowFloor) {
                Kernel::PointRecords one{&s.points[l], &r.distance, &r.triangle, &r.secondDistance,
                                         &r.secondTriangle, &r.offset};
                Kernel::TestPoint<Variant>(record, static_cast<std::size_t>(triangle), one, 0);
            }
        }
        return std::all_of(s.belowFloor.begin(), s.belowFloor.end(),
                           [&](const auto& iEntry) { return iEntry.second.distance < m_Context.minSearchDistance; });
    }

    // The first iCount (1 or 2) of the tied triangles iTies that the walk
    // from iVoxel meets, into oMet: voxel by voxel in the walk's order, the
    // ties a voxel lists that no earlier voxel did, smallest index first
    // (lists are ascending). iDistance is the point's closest distance,
    // which bounds the walk. False when a voxel that lists one of them
    // before they are all met is not surely searched: whether the walk
    // searches it depends on what it has found by then.
    bool FirstMetOfTies(unsigned int iVoxel, const VoxelCoordinates& iCoordinates, double iDistance,
                        std::span<const std::uint32_t> iTies, std::size_t iCount, std::uint32_t oMet[2])
    {
        SearchScratch& s = m_Scratch;
        // The walk's bound while its distance is iDistance or more.
        const double bound = BoundOf(iDistance);
        if (ListedFewTimes(iTies)) return FirstMetOfTiesListed(iCoordinates, bound, iTies, iCount, oMet);
        std::int64_t lo[3], hi[3];
        if (RangesOf(iTies, lo, hi) < iCount) return false;
        std::size_t met = 0;
        bool sure = true;
        // Meets the ties voxel (x, y, z) lists; true once the search is over.
        const auto meet = [&](const std::int64_t iAt[3], unsigned int iKey) {
            const auto listed = m_Context.trianglesByVoxel.Of(iKey).triangles;
            std::uint32_t here[2] = {0, 0};
            std::size_t nbHere = 0;
            for (const SearchScratch::ListingRange& range : s.listingRanges) {
                if (!range.Holds(iAt)) continue;
                if (std::find(oMet, oMet + met, range.triangle) != oMet + met) continue;
                if (!ListsTriangle(listed, range.triangle)) continue;
                // The smallest iCount - met of them (at most 2), ascending.
                if (nbHere < iCount - met)
                    here[nbHere++] = range.triangle;
                else if (range.triangle < here[nbHere - 1])
                    here[nbHere - 1] = range.triangle;
                if (nbHere == 2 && here[0] > here[1]) std::swap(here[0], here[1]);
            }
            if (nbHere == 0) return false;
            if (iKey != iVoxel && static_cast<double>(GapFrom(iCoordinates, iAt)) > bound) {
                sure = false;
                return true;
            }
            for (std::size_t k = 0; k < nbHere; ++k) oMet[met++] = here[k];
            return met == iCount;
        };
        InWalkOrder(iVoxel, iCoordinates, lo, hi, meet);
        return sure && met == iCount;
    }

    // Whether the ties' voxels are few enough to be read one by one. Each
    // is measured, where the walk over the box stops at the first voxel
    // that lists a tie: long ties (a spike's, listed in a dozen voxels
    // each) are cheaper walked.
    bool ListedFewTimes(std::span<const std::uint32_t> iTies) const
    {
        constexpr std::size_t kMostVoxels = 32;
        const VoxelsOfTriangles& listed = m_Context.voxelsOfTriangles;
        if (listed.Empty()) return false;
        std::size_t voxels = 0;
        for (const std::uint32_t triangle : iTies)
            if ((voxels += listed.Of(triangle).size()) > kMostVoxels) return false;
        return true;
    }

    // FirstMetOfTies from the voxels that list each tie. The walk takes the
    // voxels ring by ring (the Chebyshev distance from the task's voxel,
    // the task's own alone in ring 0), x, y, z ascending within a ring: a
    // voxel's place in that order is its ring, then its bit in the
    // occupancy's z-fastest layout. Each tie is met at the first of its
    // voxels; the ties go by that voxel, then by number, as the walk takes
    // a voxel's list ascending.
    bool FirstMetOfTiesListed(const VoxelCoordinates& iCoordinates, double iBound,
                              std::span<const std::uint32_t> iTies, std::size_t iCount,
                              std::uint32_t oMet[2]) const
    {
        const std::int64_t c[3] = {iCoordinates.x, iCoordinates.y, iCoordinates.z};
        const std::int64_t ny = m_Context.gridSize[1], nz = m_Context.gridSize[2];
        constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
        struct Met {
            std::int64_t ring = none, bit = none;
            std::uint32_t triangle = 0;
            std::uint64_t voxel = 0;  // packed

            bool Before(const Met& iOther) const
            {
                if (ring != iOther.ring) return ring < iOther.ring;
                return bit != iOther.bit ? bit < iOther.bit : triangle < iOther.triangle;
            }
        };
        // The first iCount met so far, in order: a voxel in a ring beyond the
        // last of them changes nothing, and most are passed over by their
        // ring alone.
        Met first[2];
        std::size_t found = 0;
        for (const std::uint32_t triangle : iTies) {
            const std::span<const std::uint64_t> voxels = m_Context.voxelsOfTriangles.Of(triangle);
            if (voxels.empty()) continue;  // met nowhere
            ++found;
            Met tie;
            tie.triangle = triangle;
            const std::int64_t farthest = first[iCount - 1].ring;
            for (const std::uint64_t packed : voxels) {
                std::int64_t at[3];
                VoxelsOfTriangles::Unpack(packed, at);
                const std::int64_t ring =
                    std::max({std::abs(at[0] - c[0]), std::abs(at[1] - c[1]), std::abs(at[2] - c[2])});
                if (ring > tie.ring || ring > farthest) continue;
                const std::int64_t bit = (at[0] * ny + at[1]) * nz + at[2];
                if (ring < tie.ring || bit < tie.bit) {
                    tie.ring = ring;
                    tie.bit = bit;
                    tie.voxel = packed;
                }
            }
            if (tie.ring == none) continue;  // only in rings beyond the first iCount
            if (tie.Before(first[0])) {
                first[1] = first[0];
                first[0] = tie;
            } else if (tie.Before(first[1])) {
                first[1] = tie;
            }
        }
        if (found < iCount) return false;
        // The walk surely searches a voxel within the bound of the distance
        // it has by then (the task's own, of gap 0, always).
        for (std::size_t k = 0; k < iCount; ++k) {
            std::int64_t at[3];
            VoxelsOfTriangles::Unpack(first[k].voxel, at);
            if (static_cast<double>(GapFrom(iCoordinates, at)) > iBound) return false;
            oMet[k] = first[k].triangle;
        }
        return true;
    }

    // Where FirstMetOfTies cannot tell: the walk over the task's points
    // replayed on the few triangles that can change what it does. It
    // searches a ring voxel when the voxel's gap is within the bound of
    // some point's distance so far, and measures the voxel's triangles in
    // list order. Only the triangles nearer to a point than a radius a
    // little beyond its distance can bring that distance below the radius,
    // and the hierarchy finds them all: below the radius the replayed
    // distance is the walk's, above it the distance is only known to be at
    // least the radius, which still settles every voxel whose gap lies
    // within the radius's bound. Each point's closest (and for the signed
    // variants its second) into the resolved records, as FirstMetOfTies
    // gives them. False when a voxel beyond the radii's bounds would have
    // to be settled first, a few times over with wider radii.
    bool ReplayWalk(unsigned int iVoxel, const VoxelCoordinates& iCoordinates)
    {
        SearchScratch& s = m_Scratch;
        const double size = m_Context.voxelSize;
        s.replayRadii.resize(s.searched);
        for (std::size_t l = 0; l < s.searched; ++l) {
            const SearchScratch::Resolved& r = s.resolved[l];
            // The next distance's triangles decide the second closest: the
            // radius takes them in.
            s.replayRadii[l] = std::max(r.distance * kReplayBand,
                                        Variant::kSigned ? std::nextafter(r.secondDistance, kGreatest) : 0.0);
        }
        for (int attempt = 0; attempt < kReplayAttempts; ++attempt) {
            double blocking = 0;
            if (ReplayWalkWithin(iVoxel, iCoordinates, blocking)) return true;
            // A voxel's gap beyond the radii's bounds stopped it: radii whose
            // bounds take that gap in.
            if (!(blocking > 0)) return false;
            for (double& radius : s.replayRadii)
                radius = std::max(radius * kReplayBand, blocking * (size * size) * kReplayBand);
        }
        return false;
    }

    // ReplayWalk with the scratch's radii; the gap that stopped it into
    // oBlocking.
    bool ReplayWalkWithin(unsigned int iVoxel, const VoxelCoordinates& iCoordinates, double& oBlocking)
    {
        SearchScratch& s = m_Scratch;
        const std::size_t n = s.searched;
        s.nearby.clear();
        for (std::size_t l = 0; l < n; ++l) {
            if (!m_Context.hierarchy->Within(s.points[l], s.replayRadii[l], kMostReplayed, m_Context.mesh,
                                             m_Context.runTriangles, s.nodes, s.found))
                return false;
            for (const auto& found : s.found)
                s.nearby.push_back({found.triangle, static_cast<std::uint32_t>(l), found.distance});
        }
        // Each point meets a voxel's triangles in list order, ascending.
        std::sort(s.nearby.begin(), s.nearby.end(), [](const auto& a, const auto& b) {
            return a.triangle != b.triangle ? a.triangle < b.triangle : a.point < b.point;
        });
        s.nearbyTriangles.clear();
        for (const auto& entry : s.nearby) s.nearbyTriangles.push_back(entry.triangle);
        std::int64_t lo[3], hi[3];
        if (RangesOf(s.nearbyTriangles, lo, hi) == 0) return false;
        s.nearbyMeasured.assign(s.nearby.size(), 0);
        // Beyond its radius, a point's distance stands for "the radius or
        // more": no triangle left out comes nearer than one that was kept.
        constexpr double unknown = kGreatest;
        s.replayed.assign(n, {unknown, unknown, VoxelHierarchy::kNoSeed, VoxelHierarchy::kNoSeed});
        const auto isSettled = [&](std::size_t l) {
            const SearchScratch::Replayed& p = s.replayed[l];
            return p.closest == s.resolved[l].distance &&
                   (!Variant::kSigned || p.second == s.resolved[l].secondDistance);
        };
        bool settled = false;
        // Whether the voxel at iAt, of list iListed, lists the k-th range's
        // triangle, not measured yet.
        const auto listsUnmeasured = [&](std::size_t k, const std::int64_t iAt[3],
                                         std::span<const std::uint32_t> iListed) {
            const SearchScratch::ListingRange& range = s.listingRanges[k];
            return !s.nearbyMeasured[k] && range.Holds(iAt) && ListsTriangle(iListed, range.triangle);
        };
        // InWalkOrder passes over the voxels that hold no triangles, which
        // the walk passes over too. A voxel that lists none of the nearby
        // triangles not measured yet changes nothing that is replayed,
        // searched or not: a point's distance beyond its radius stays
        // unknown either way, and a later voxel that would depend on it is
        // settled, or stops the replay, where it comes.
        const auto replay = [&](const std::int64_t iAt[3], unsigned int iKey) {
            const auto listed = m_Context.trianglesByVoxel.Of(iKey).triangles;
            const std::size_t nbRanges = s.listingRanges.size();
            std::size_t first = 0;
            while (first < nbRanges && !listsUnmeasured(first, iAt, listed)) ++first;
            if (first == nbRanges) return false;
            if (iKey != iVoxel) {
                const double gap = static_cast<double>(GapFrom(iCoordinates, iAt));
                bool searched = false, beyondKnown = false;
                for (std::size_t l = 0; l < n && !searched; ++l) {
                    const double closest = s.replayed[l].closest;
                    if (closest < unknown)
                        searched = !(gap > BoundOf(closest));
                    else if (gap > BoundOf(s.replayRadii[l]))
                        beyondKnown = true;
                    else
                        searched = true;
                }
                if (!searched) {
                    if (!beyondKnown) return false;  // passed over by the walk
                    oBlocking = gap;
                    return true;
                }
            }
            for (std::size_t k = first; k < nbRanges; ++k) {
                if (k != first && !listsUnmeasured(k, iAt, listed)) continue;
                s.nearbyMeasured[k] = 1;
                const auto& entry = s.nearby[s.listingRanges[k].source];
                SearchScratch::Replayed& p = s.replayed[entry.point];
                const double q = entry.distance;
                if (p.closest > q) {
                    p.second = p.closest;
                    p.secondTriangle = p.closestTriangle;
                    p.closest = q;
                    p.closestTriangle = entry.triangle;
                } else if (p.second > q) {
                    p.second = q;
                    p.secondTriangle = entry.triangle;
                }
            }
            settled = true;
            for (std::size_t l = 0; l < n && settled; ++l) settled = isSettled(l);
            return settled;
        };
        InWalkOrder(iVoxel, iCoordinates, lo, hi, replay);
        if (!settled) return false;
        for (std::size_t l = 0; l < n; ++l) {
            s.resolved[l].triangle = s.replayed[l].closestTriangle;
            if constexpr (Variant::kSigned) s.resolved[l].secondTriangle = s.replayed[l].secondTriangle;
        }
        return true;
    }

    Kernel::TriangleRecord RecordOf(std::size_t iLocal) const
    {
        ORBMathPoint vertices[3];
        m_Context.mesh.GetTrianglePositions(m_Context.runTriangles[iLocal], vertices);
        return Kernel::MakeTriangleRecord(vertices);
    }

    // The walk's bound while the distance it has found is iDistance.
    double BoundOf(double iDistance) const
    {
        const double size = m_Context.voxelSize;
        return iDistance / (size * size) * kBoundSlack;
    }

    static std::int64_t GapFrom(const VoxelCoordinates& iFrom, const std::int64_t iAt[3])
    {
        return GapToVoxel(std::abs(iAt[0] - iFrom.x), std::abs(iAt[1] - iFrom.y), std::abs(iAt[2] - iFrom.z));
    }

    // The listing voxels of each of iTriangles, in that order, into the
    // scratch's ranges (none for a triangle that has none), and the box
    // around them all into oLo, oHi. The number of ranges.
    std::size_t RangesOf(std::span<const std::uint32_t> iTriangles, std::int64_t oLo[3], std::int64_t oHi[3])
    {
        SearchScratch& s = m_Scratch;
        s.listingRanges.clear();
        for (std::size_t t = 0; t < iTriangles.size(); ++t) {
            const std::uint32_t triangle = iTriangles[t];
            const SearchContext& c = m_Context;
            const ListingVoxels voxels =
                c.listings.empty() ? ListingVoxelsOf(c.triangleBoxes[triangle], c.partition, c.gridSize)
                                   : c.listings[triangle];
            if (voxels.Empty()) continue;
            SearchScratch::ListingRange range;
            range.triangle = triangle;
            range.source = static_cast<std::uint32_t>(t);
            for (int a = 0; a < 3; ++a) {
                range.lo[a] = voxels.lo[a];
                range.hi[a] = voxels.hi[a];
            }
            for (int a = 0; a < 3; ++a) {
                oLo[a] = s.listingRanges.empty() ? range.lo[a] : std::min(oLo[a], range.lo[a]);
                oHi[a] = s.listingRanges.empty() ? range.hi[a] : std::max(oHi[a], range.hi[a]);
            }
            s.listingRanges.push_back(range);
        }
        return s.listingRanges.size();
    }

    // f(at, key) for the voxels of the box [iLo, iHi] that hold triangles,
    // in the walk's order from iVoxel, until f returns true: the walk takes
    // its own voxel first, then ring r = the Chebyshev distance, x, y, z
    // ascending within a ring. Most voxels of the box are empty, and their
    // bits are at hand where their lists' ends are not.
    template <class F>
    void InWalkOrder(unsigned int iVoxel, const VoxelCoordinates& iCoordinates, const std::int64_t iLo[3],
                     const std::int64_t iHi[3], const F& f) const
    {
        const std::int64_t c[3] = {iCoordinates.x, iCoordinates.y, iCoordinates.z};
        const auto keyOf = [&](const std::int64_t iAt[3]) {
            return static_cast<unsigned int>((iAt[2] * m_Context.gridSize[1] + iAt[1]) * m_Context.gridSize[0] +
                                             iAt[0]);
        };
        const VoxelTriangleTable& table = m_Context.trianglesByVoxel;
        bool over = false;
        const bool ownInRange = c[0] >= iLo[0] && c[0] <= iHi[0] && c[1] >= iLo[1] && c[1] <= iHi[1] &&
                                c[2] >= iLo[2] && c[2] <= iHi[2];
        if (ownInRange && table.IsOccupied(c[0], c[1], c[2])) over = f(c, iVoxel);
        std::int64_t nearestRing = 0, farthestRing = 0;
        for (int a = 0; a < 3; ++a) {
            nearestRing = std::max({nearestRing, iLo[a] - c[a], c[a] - iHi[a]});
            farthestRing = std::max({farthestRing, std::abs(iLo[a] - c[a]), std::abs(iHi[a] - c[a])});
        }
        for (std::int64_t r = std::max<std::int64_t>(nearestRing, 1); !over && r <= farthestRing; ++r) {
            for (std::int64_t x = std::max(iLo[0], c[0] - r); !over && x <= std::min(iHi[0], c[0] + r); ++x)
                for (std::int64_t y = std::max(iLo[1], c[1] - r); !over && y <= std::min(iHi[1], c[1] + r); ++y) {
                    const bool onFace = std::abs(x - c[0]) == r || std::abs(y - c[1]) == r;
                    const std::int64_t zLow = std::max(iLo[2], c[2] - r), zHigh = std::min(iHi[2], c[2] + r);
                    const auto test = [&](std::int64_t z) {
                        if (!table.IsOccupied(x, y, z)) return false;
                        const std::int64_t at[3] = {x, y, z};
                        return over = f(at, keyOf(at));
                    };
                    if (onFace) {
                        for (std::int64_t z = zLow; z <= zHigh; ++z)
                            if (test(z)) break;
                    } else {
                        // Only the two ends of the column lie on the ring.
                        if (c[2] - r >= zLow && test(c[2] - r)) break;
                        if (c[2] + r <= zHigh) test(c[2] + r);
                    }
                }
        }
    }

    void StorePoints()
    {
        SearchScratch& s = m_Scratch;
        ForEachTaskPoint(s.indices.size(), [&](std::size_t l) {
            const std::size_t g = s.indices[l];
            // Distances only go down, and only with a new closest triangle.
            if constexpr (Variant::kClosestPoints) {
                if (s.distances[l] < m_Context.distances[g])
                    m_Context.container.SetClosestOffset(g, s.offsets[l]);
            }
            m_Context.distances[g] = s.distances[l];
            m_Context.closestTriangles[g] = s.closestTriangles[l];
            if constexpr (Variant::kSigned) {
                m_Context.container.SetSecondDistance(g, s.secondDistances[l]);
                m_Context.container.SetSecondClosestTriangle(g, s.secondTriangles[l]);
            }
        });
    }

    void NextStamp()
    {
        std::vector<std::uint32_t>& stamps = m_Scratch.visitedStamps;
        if (stamps.size() != m_Context.runTriangles.size()) {
            stamps.assign(m_Context.runTriangles.size(), 0);
            m_Scratch.stamp = 0;
        }
        if (++m_Scratch.stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            m_Scratch.stamp = 1;
        }
    }

    // Every still-searched point against every triangle of iVoxel not
    // yet tested by this task, triangles in list order.
    void SearchTriangles(const VoxelTriangleTable::Voxel& iVoxel, unsigned int iKey)
    {
        const std::size_t n = m_Scratch.searched;
        if (n == 0 || iVoxel.triangles.empty()) return;
        Kernel::PointRecords records = m_Scratch.Records();
        const Kernel::PointCoordinates coordinates = m_Scratch.Coordinates();
        const double* const second = Variant::kSigned ? records.secondDistances : nullptr;
        std::uint32_t* const stamps = m_Scratch.visitedStamps.data();
        const std::uint32_t stamp = m_Scratch.stamp;
        const Kernel::Box pointsBox = BoxOfPoints(n);
        // Kept current for a few points, where it costs little: a triangle
        // beyond it is then passed over before its vertices are read, and a
        // single point needs no box test of its own.
        const bool freshReach = n <= kFreshReachPoints;
        double reach = LargestReplaceable(n) * Kernel::kBoxRejectionSlack;
        // Every triangle of the voxel would be passed over below. Those met
        // here for the first time are not marked, and are passed over again
        // wherever they are met next, as distances and lists only shrink.
        if (Kernel::SquaredDistanceBetweenBoxes(*iVoxel.hull, pointsBox) > reach) return;
        m_Scratch.pending.clear();
        m_Scratch.pendingRuns.clear();
        m_Scratch.pendingRunBoxes.clear();
        m_Scratch.pendingHull = *iVoxel.hull;
        const std::span<const Kernel::Box> runs = m_Context.groups.Of(iKey);
        for (std::size_t k = 0; k < iVoxel.triangles.size(); ++k) {
            // The same for a whole run of the list.
            if (k % TriangleGroups::kGroupSize == 0 &&
                Kernel::SquaredDistanceBetweenBoxes(runs[k / TriangleGroups::kGroupSize], pointsBox) >
                    reach) {
                k += TriangleGroups::kGroupSize - 1;
                continue;
            }
            const std::uint32_t local = iVoxel.triangles[k];
            if (stamps[local] == stamp) continue;
            stamps[local] = stamp;
            // Nearer to no listed point than what each could replace: every
            // point's own box test below would pass it over. (Passed over,
            // it would be passed over again later, as distances only fall.)
            if (Kernel::SquaredDistanceBetweenBoxes(m_Context.triangleBoxes[local], pointsBox) > reach)
                continue;
            ORBMathPoint vertices[3];
            m_Context.mesh.GetTrianglePositions(m_Context.runTriangles[local], vertices);
            // Results name the mesh's own index.
            const std::size_t triangle = static_cast<std::size_t>(m_Context.runTriangles[local]);
            const Kernel::TriangleRecord record = Kernel::MakeTriangleRecord(vertices);
            if (n == 1) {
                // The test above, with a current reach, was the point's own.
                Kernel::MeasurePoint<Variant>(record, triangle, records, 0);
            } else if (freshReach) {
                for (std::size_t l = 0; l < n; ++l) Kernel::TestPoint<Variant>(record, triangle, records, l);
            } else {
                AddPending(record, triangle, runs[k / TriangleGroups::kGroupSize]);
            }
            if (freshReach) reach = LargestReplaceable(n) * Kernel::kBoxRejectionSlack;
        }
        TestPendingTriangles(n, coordinates, records, second);
    }

    // iRun: the triangle's run in TriangleGroups.
    void AddPending(const Kernel::TriangleRecord& iRecord, std::size_t iTriangle, const Kernel::Box& iRun)
    {
        SearchScratch& s = m_Scratch;
        const std::uint32_t at = static_cast<std::uint32_t>(s.pending.size());
        s.pending.push_back({iRecord, iTriangle});
        if (s.pendingRuns.empty() || &iRun != s.lastPendingRun) {
            s.pendingRuns.push_back({at, at + 1});
            s.pendingRunBoxes.push_back(iRun);
            s.lastPendingRun = &iRun;
        } else {
            s.pendingRuns.back().end = at + 1;
        }
    }

    // Every point against the pending triangles. The reach that chose them
    // stayed fixed and a point's record follows its own tests only, so each
    // block of points may take the whole list at once: one loop over the
    // blocks (in parallel for a large task) rather than one per triangle,
    // each too short to keep the threads busy.
    void TestPendingTriangles(std::size_t n, const Kernel::PointCoordinates& iCoordinates,
                              Kernel::PointRecords& ioRecords, const double* iSecond)
    {
        const std::vector<SearchScratch::PendingTriangle>& pending = m_Scratch.pending;
        if (pending.empty()) return;
        if (m_Scratch.pendingRuns.size() < kGroupedRuns) {
            ForEachTaskPointBlock(n, [&](std::size_t begin, std::size_t end) {
                TestAllPending(begin, end, iCoordinates, ioRecords, iSecond);
            });
            return;
        }
        ForEachTaskPointBlock(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t first = begin; first < end; first += kPointGroup)
                TestPointGroup(first, std::min(end, first + kPointGroup), iCoordinates, ioRecords, iSecond);
        });
    }

    // Every point of [iBegin, iEnd) against every pending triangle, in list
    // order: where a voxel's few triangles leave little to pass over.
    void TestAllPending(std::size_t iBegin, std::size_t iEnd, const Kernel::PointCoordinates& iCoordinates,
                        Kernel::PointRecords& ioRecords, const double* iSecond) const
    {
        std::uint32_t kept[Kernel::kScreenBlock];
        double squared[Kernel::kScreenBlock];
        Vec offsets[Kernel::kScreenBlock];
        for (const SearchScratch::PendingTriangle& t : m_Scratch.pending) {
            const std::size_t count =
                Kernel::ScreenPoints(t.record, iCoordinates, ioRecords.distances, iSecond, iBegin, iEnd, kept);
            Kernel::SquaredDistances(t.record, iCoordinates, kept, count, squared, offsets);
            for (std::size_t k = 0; k < count; ++k)
                Kernel::UpdatePoint<Variant>(ioRecords, kept[k], t.triangle, squared[k], offsets[k]);
        }
    }

    // The pending triangles against the points [iBegin, iEnd), neighbours
    // in space. Runs of the list are taken nearest first, so that each point
    // soon holds a distance that passes the others over, and only the runs
    // whose box lies within the group's reach are taken at all (the group's
    // reach is never below a point's own), however many the voxel holds.
    // Met out of the list's order, candidates update the records by their
    // place in it: the records are the list order's.
    void TestPointGroup(std::size_t iBegin, std::size_t iEnd, const Kernel::PointCoordinates& iCoordinates,
                        Kernel::PointRecords& ioRecords, const double* iSecond) const
    {
        const SearchScratch& s = m_Scratch;
        Kernel::Box box{s.points[iBegin], s.points[iBegin]};
        for (std::size_t l = iBegin + 1; l < iEnd; ++l) {
            box.low = Vec::Low(box.low, s.points[l]);
            box.high = Vec::High(box.high, s.points[l]);
        }
        double reach = LargestReplaceable(iBegin, iEnd) * Kernel::kBoxRejectionSlack;
        if (Kernel::SquaredDistanceBetweenBoxes(s.pendingHull, box) > reach) return;
        SearchContext::GroupRuns& runs = m_Context.groupRuns.local();
        std::vector<SearchContext::NearRun>& near = runs.near;
        near.clear();
        for (std::size_t r = 0; r < s.pendingRuns.size(); ++r) {
            const double gap = Kernel::SquaredDistanceBetweenBoxes(s.pendingRunBoxes[r], box);
            if (!(gap > reach)) near.push_back({gap, static_cast<std::uint32_t>(r), 0});
        }

        std::uint32_t closestOrder[kPointGroup] = {}, secondOrder[kPointGroup] = {};
        if (SeedPoints(iBegin, iEnd, iCoordinates, runs, ioRecords, closestOrder, secondOrder)) {
            reach = LargestReplaceable(iBegin, iEnd) * Kernel::kBoxRejectionSlack;
            std::erase_if(near, [reach](const SearchContext::NearRun& d) { return d.gap > reach; });
        }

        // Which points each run can still serve: a point is then screened
        // only against the triangles of those runs, and a run that can serve
        // none is not even sorted. (Reaches only fall, so what a mask leaves
        // out stays out.)
        const std::size_t nbNear = near.size();
        runs.boxes.resize(nbNear);
        for (std::size_t r = 0; r < nbNear; ++r) runs.boxes[r] = s.pendingRunBoxes[near[r].run];
        runs.masks.assign(nbNear, 0);
        Kernel::ReachMasks(runs.boxes.data(), nbNear, iCoordinates, ioRecords.distances, iSecond, iBegin, iEnd,
                           runs.masks.data());
        for (std::size_t r = 0; r < nbNear; ++r) near[r].mask = runs.masks[r];
        std::erase_if(near, [](const SearchContext::NearRun& d) { return d.mask == 0; });
        std::sort(near.begin(), near.end());
        std::uint32_t kept[kPointGroup];
        double squared[kPointGroup];
        Vec offsets[kPointGroup];
        for (const SearchContext::NearRun& nearRun : near) {
            if (nearRun.gap > reach) break;  // and so are all the runs after it
            // The span of points that the run's mask holds, whole vectors of four.
            const std::uint32_t mask = nearRun.mask;
            const std::size_t first = iBegin + (static_cast<std::size_t>(std::countr_zero(mask)) & ~std::size_t(3));
            const std::size_t last =
                std::min(iEnd, iBegin + ((31 - static_cast<std::size_t>(std::countl_zero(mask))) | 3) + 1);
            const SearchScratch::PendingRun& run = s.pendingRuns[nearRun.run];
            for (std::uint32_t k = run.from; k < run.end; ++k) {
                const SearchScratch::PendingTriangle& t = s.pending[k];
                if (Kernel::SquaredDistanceBetweenBoxes({t.record.low, t.record.high}, box) > reach) continue;
                const std::size_t count = Kernel::ScreenPoints(t.record, iCoordinates, ioRecords.distances,
                                                               iSecond, first, last, kept);
                if (count == 0) continue;
                Kernel::SquaredDistances(t.record, iCoordinates, kept, count, squared, offsets);
                bool changed = false;
                for (std::size_t c = 0; c < count; ++c) {
                    const std::size_t slot = kept[c] - iBegin;
                    changed |= Kernel::UpdatePointInAnyOrder<Variant>(ioRecords, kept[c], t.triangle, squared[c],
                                                                      offsets[c], k + 1, closestOrder[slot],
                                                                      secondOrder[slot]);
                }
                if (changed) reach = LargestReplaceable(iBegin, iEnd) * Kernel::kBoxRejectionSlack;
            }
        }
    }

    // Each point of [iBegin, iEnd) that has met no triangle yet against the
    // triangles of the run whose box is nearest to it, among the kSeedRuns
    // runs of ioRuns.near nearest to the group (which this moves to its
    // front, in no order): the group's points are
    // spread over a part of the voxel, and the runs nearest to the group as
    // a whole are not those nearest to each point. With a distance of its
    // own from the start, a point passes over most of what the group meets
    // afterwards. (A point that has met its own voxel's triangles is seeded
    // enough.) True when a point was seeded.
    bool SeedPoints(std::size_t iBegin, std::size_t iEnd, const Kernel::PointCoordinates& iCoordinates,
                    SearchContext::GroupRuns& ioRuns, Kernel::PointRecords& ioRecords, std::uint32_t* ioClosestOrder,
                    std::uint32_t* ioSecondOrder) const
    {
        const SearchScratch& s = m_Scratch;
        double nearest[kPointGroup];
        std::uint32_t which[kPointGroup];
        bool any = false;
        for (std::size_t l = iBegin; l < iEnd; ++l) {
            const bool unseeded = !(ioRecords.distances[l] < kGreatest);
            nearest[l - iBegin] = unseeded ? kGreatest : -1;
            which[l - iBegin] = kNoRun;
            any = any || unseeded;
        }
        if (!any) return false;
        std::vector<SearchContext::NearRun>& near = ioRuns.near;
        const std::size_t nbSeeds = std::min(near.size(), kSeedRuns);
        std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(nbSeeds), near.end());
        ioRuns.boxes.resize(nbSeeds);
        for (std::size_t r = 0; r < nbSeeds; ++r) ioRuns.boxes[r] = s.pendingRunBoxes[near[r].run];
        Kernel::NearestBoxes(ioRuns.boxes.data(), nbSeeds, iCoordinates, iBegin, iEnd, nearest, which);
        // The points that share a seed run (a group's neighbours mostly do,
        // four or so to a run) take its triangles together, each triangle
        // measured for all of them at once. A point still meets its run's
        // triangles in list order, each tested against its own record, and
        // its record follows its own measures only: taking the points
        // together changes no record.
        bool seeded = false;
        std::uint32_t members[kPointGroup], kept[kPointGroup];
        double squared[kPointGroup];
        Vec offsets[kPointGroup];
        for (std::size_t l = iBegin; l < iEnd; ++l) {
            const std::uint32_t run = which[l - iBegin];
            if (run == kNoRun) continue;
            seeded = true;
            std::size_t nbMembers = 0;
            for (std::size_t m = l; m < iEnd; ++m) {
                if (which[m - iBegin] != run) continue;
                members[nbMembers++] = static_cast<std::uint32_t>(m);
                which[m - iBegin] = kNoRun;
            }
            const SearchScratch::PendingRun& seed = s.pendingRuns[near[run].run];
            for (std::uint32_t k = seed.from; k < seed.end; ++k) {
                const SearchScratch::PendingTriangle& t = s.pending[k];
                std::size_t count = 0;
                for (std::size_t m = 0; m < nbMembers; ++m) {
                    const std::uint32_t p = members[m];
                    kept[count] = p;
                    count += !(Kernel::SquaredDistanceToBox(t.record, s.points[p]) >
                               Kernel::Replaceable<Variant>(ioRecords, p) * Kernel::kBoxRejectionSlack);
                }
                // One point alone would fill one lane of four.
                if (count == 1)
                    Kernel::SquaredDistance(t.record, s.points[kept[0]], squared[0], offsets[0]);
                else
                    Kernel::SquaredDistances(t.record, iCoordinates, kept, count, squared, offsets);
                for (std::size_t c = 0; c < count; ++c) {
                    const std::size_t slot = kept[c] - iBegin;
                    Kernel::UpdatePointInAnyOrder<Variant>(ioRecords, kept[c], t.triangle, squared[c], offsets[c],
                                                           k + 1, ioClosestOrder[slot], ioSecondOrder[slot]);
                }
            }
        }
        return seeded;
    }

    Kernel::Box BoxOfPoints(std::size_t iCount) const
    {
        Kernel::Box box{m_Scratch.points[0], m_Scratch.points[0]};
        for (std::size_t l = 1; l < iCount; ++l) {
            box.low = Vec::Low(box.low, m_Scratch.points[l]);
            box.high = Vec::High(box.high, m_Scratch.points[l]);
        }
        return box;
    }

    // The largest squared distance that a searched point's record could
    // still replace (its second-closest too in the signed variants).
    double LargestReplaceable(std::size_t iCount) const { return LargestReplaceable(0, iCount); }

    // The same over the points [iBegin, iEnd).
    double LargestReplaceable(std::size_t iBegin, std::size_t iEnd) const
    {
        double largest = 0;
        for (std::size_t l = iBegin; l < iEnd; ++l) {
            double r = m_Scratch.distances[l];
            if constexpr (Variant::kSigned) r = std::max(r, m_Scratch.secondDistances[l]);
            largest = std::max(largest, r);
        }
        return largest;
    }

    bool IsStillSearched(std::size_t l) const
    {
        const double d = m_Scratch.distances[l];
        return m_Context.minSearchDistance <= d && d <= m_Context.maxSearchDistance;
    }

    // Moves the points whose distance has left the re-search range out of
    // the searched slots. Distances only go down, so a point that leaves
    // never comes back.
    void DropFinishedPoints()
    {
        SearchScratch& s = m_Scratch;
        for (std::size_t l = 0; l < s.searched;) {
            if (IsStillSearched(l)) {
                ++l;
            } else {
                --s.searched;
                s.template SwapSlots<Variant>(l, s.searched);
            }
        }
    }

    // The squared distance, in voxel units, beyond which no searched point
    // can find a nearer triangle: the largest distance found so far among
    // them. Negative when none is searched. Taken from the distances
    // themselves, so it holds whatever the lists hold beyond the voxels a
    // triangle really meets.
    double SearchBound() const
    {
        double largest = -1;
        for (std::size_t l = 0; l < m_Scratch.searched; ++l)
            largest = std::max(largest, m_Scratch.distances[l]);
        if (largest < 0) return -1;
        const double s = m_Context.voxelSize;
        return largest / (s * s) * kBoundSlack;
    }

    // Growing cubic rings around the voxel until no farther voxel can hold
    // a triangle nearer than the bound: ring r lies at least r - 1 voxels
    // away. The first iEmptyRings - 1 rings hold no triangle and are
    // stepped over.
    void SearchRings(const VoxelCoordinates& iVoxel, std::int64_t iEmptyRings, double iBound)
    {
        double bound = iBound;
        const std::int64_t high[3] = {m_Context.gridSize[0] - 1, m_Context.gridSize[1] - 1,
                                      m_Context.gridSize[2] - 1};
        const std::int64_t c[3] = {iVoxel.x, iVoxel.y, iVoxel.z};
        std::int64_t farthest = 0;
        for (int a = 0; a < 3; ++a) farthest = std::max({farthest, c[a], high[a] - c[a]});
        const std::int64_t lastRing = 1 + farthest;
        for (std::int64_t r = std::max<std::int64_t>(iEmptyRings, 1);
             r < lastRing && static_cast<double>((r - 1) * (r - 1)) <= bound; ++r) {
            CollectRingCandidates(c, high, r, bound);
            for (const RingCandidate& w : m_Scratch.candidates) {
                if (static_cast<double>(w.gap) > bound) continue;
                SearchTriangles(w.voxel, w.key);
                DropFinishedPoints();
                bound = SearchBound();
                if (bound < 0) return;
            }
        }
    }

    // The voxels of ring r (the clipped cube of half-side r minus that of
    // r - 1), x outermost, then y, then z, each ascending, that hold
    // triangles and whose gap is within the bound. Columns and rows wholly
    // beyond the bound are stepped over, and within a column only the
    // voxels that hold triangles are looked at: the rest would be skipped.
    void CollectRingCandidates(const std::int64_t c[3], const std::int64_t high[3], std::int64_t r,
                               double iBound)
    {
        m_Scratch.candidates.clear();
        const VoxelTriangleTable& table = m_Context.trianglesByVoxel;
        std::int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::max<std::int64_t>(c[a] - r, 0);
            hi[a] = std::min(c[a] + r, high[a]);
        }
        const auto insidePrevious = [&](int a, std::int64_t v) {
            return v >= c[a] - (r - 1) && v <= c[a] + (r - 1);
        };
        const auto gapOnAxis = [](std::int64_t d) { return d > 0 ? d - 1 : 0; };
        // At least the largest offset along an axis whose gap g could have
        // g * g <= iRest; -1 when none can.
        const auto reachOnAxis = [r](double iRest) -> std::int64_t {
            if (iRest < 0) return -1;
            if (!(iRest < static_cast<double>((r + 1) * (r + 1)))) return r;
            return std::min(r, static_cast<std::int64_t>(std::sqrt(iRest)) + 2);
        };
        const auto visit = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
            const std::int64_t dx = std::abs(x - c[0]), dy = std::abs(y - c[1]), dz = std::abs(z - c[2]);
            const std::int64_t gap = GapToVoxel(dx, dy, dz);
            if (static_cast<double>(gap) > iBound) return;
            const unsigned int key =
                static_cast<unsigned int>((z * m_Context.gridSize[1] + y) * m_Context.gridSize[0] + x);
            m_Scratch.candidates.push_back({gap, table.Of(key), key});
        };
        for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
            const std::int64_t gx = gapOnAxis(std::abs(x - c[0]));
            const std::int64_t yReach = reachOnAxis(iBound - static_cast<double>(gx * gx));
            const std::int64_t yLow = std::max(lo[1], c[1] - yReach), yHigh = std::min(hi[1], c[1] + yReach);
            for (std::int64_t y = yLow; y <= yHigh; ++y) {
                const std::int64_t gy = gapOnAxis(std::abs(y - c[1]));
                const std::int64_t zReach = reachOnAxis(iBound - static_cast<double>(gx * gx + gy * gy));
                if (zReach < 0) continue;
                if (insidePrevious(0, x) && insidePrevious(1, y)) {
                    // Only the two z ends lie outside the previous cube.
                    if (zReach < r) continue;
                    if (c[2] - r >= 0 && table.IsOccupied(x, y, c[2] - r)) visit(x, y, c[2] - r);
                    if (c[2] + r <= high[2] && table.IsOccupied(x, y, c[2] + r)) visit(x, y, c[2] + r);
                } else {
                    table.ForEachOccupied(x, y, std::max(lo[2], c[2] - zReach),
                                          std::min(hi[2], c[2] + zReach),
                                          [&](std::int64_t z) { visit(x, y, z); });
                }
            }
        }
    }

    // About every tenth of the tasks reports its percentage as it ends; a
    // non-zero answer stops the tasks that have not started. The tasks
    // count by their place in the order they are handed out, not by a
    // counter of those done: far points' tasks take a microsecond or two,
    // and on all cores a counter that every task writes cost a tenth of
    // their time. The percentages are the same, one report per tenth; on
    // one thread so are the tasks that report. The last task's report
    // comes once every task has been handed out, when no task is left
    // that a stop would skip: its request is the run's end one, which
    // lets the running tasks finish and keeps the results.
    int ReportProgress(std::uint64_t c)
    {
        const std::uint64_t total = m_Context.total;
        if (total >= 10 && c % (total / 10) != 0) return ORBPolyComparOK;
        const double percent = static_cast<double>(c + 1) * 100 / static_cast<double>(total);
        if (m_Context.callback(percent) == 0) return ORBPolyComparOK;
        if (c + 1 == total) {
            m_Context.stopAtEnd.store(true, std::memory_order_relaxed);
            return ORBPolyComparOK;
        }
        PolyComparLog::Warning(PolyComparLog::Cat("The user has break the computation at ", percent, "%"),
                               kVoxelTaskFunction, kSource, 1835);
        m_Context.stop.store(true, std::memory_order_relaxed);
        return ORBPolyComparAborted;
    }

    // Loops over a task's points; from kNestedLoopPoints on, shared with
    // the threads that come by.
    template <class F>
    void ForEachTaskPoint(std::size_t iCount, const F& f) const
    {
        if (iCount < kNestedLoopPoints) {
            for (std::size_t i = 0; i < iCount; ++i) f(i);
        } else {
            m_Context.tasks.ForEachShared(std::size_t(0), iCount, kSharedPointsGrain, f);
        }
    }

    // f(begin, end) over blocks of at most Kernel::kScreenBlock of the
    // points [0, iCount); from kNestedLoopPoints on, blocks shared.
    template <class F>
    void ForEachTaskPointBlock(std::size_t iCount, const F& f) const
    {
        constexpr std::size_t block = Kernel::kScreenBlock;
        const std::size_t blocks = (iCount + block - 1) / block;
        const auto run = [&](std::size_t b) { f(b * block, std::min(iCount, (b + 1) * block)); };
        if (iCount < kNestedLoopPoints) {
            for (std::size_t b = 0; b < blocks; ++b) run(b);
        } else {
            m_Context.tasks.ForEachShared(std::size_t(0), blocks, 1, run);
        }
    }

    SearchContext& m_Context;
    SearchScratch& m_Scratch;
};

}  // namespace

// ---------------------------------------------------------------------------

ORBPolyComparManyPointsToMeshDistanceOpe* ORBPolyComparCreateCPUDistanceOpe(const ORBTolerance& iTolerance)
{
    return new (std::nothrow) ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl(iTolerance);
}

ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl(
    const ORBTolerance& iTolerance)
    : m_Tolerance(&iTolerance),
      m_MaxNbVoxels(kDefaultMaxNbVoxels),
      m_MinSearchDistance(s_DefaultMinSearchDistance),
      m_MaxSearchDistance(kGreatest),
      m_InterruptCallback([](double) { return 0; })
{
}

ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::~ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl()
{
    if (m_TargetMesh) m_TargetMesh->Release();
    PolyComparPointLifeCycle::ReleaseObject(m_PointsContainer);
}

void ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SetTargetMesh(const ORBIPolyMesh* iMesh)
{
    if (iMesh) iMesh->AddRef();
    if (m_TargetMesh) m_TargetMesh->Release();
    m_TargetMesh = iMesh;
}

void ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SetPointsContainer(
    ORBPolyComparDistanceMapPoints<double>* iPoints)
{
    PolyComparPointLifeCycle::Replace(m_PointsContainer, iPoints);
}

ORBPolyComparErrorTypes ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::RunOnCPUMT()
{
    if (m_InterruptCallback(0.0) != 0) {
        PolyComparLog::Warning("The user has break the computation at 100%", kRunFunction, kSource, 1349);
        return ORBPolyComparAborted;
    }
    const ReleaseOnExit releaseListed(m_Listed);
    if (InitPartition() != 0) return ORBPolyComparNullPointer;
    if (!m_TargetMesh) {
        PolyComparLog::NullPointer("m_TargetMesh", kRunFunction, kSource, 1357);
        return ORBPolyComparNullPointer;
    }
    if (!m_Partition) {
        PolyComparLog::NullPointer("m_Partition", kRunFunction, kSource, 1358);
        return ORBPolyComparNullPointer;
    }
    if (m_SignedDistance) m_PointsContainer->InitSecondClosest();
    if (m_ComputeClosestPoints) m_PointsContainer->InitClosestOffsets();

    VoxelLists trianglesByVoxel, pointsByVoxel;
    TriangleBoxTable triangleBoxes;
    const ReleaseOnExit releaseRunTriangles(m_RunTriangles);
    if (const int result = PrepareVoxels(trianglesByVoxel, pointsByVoxel, triangleBoxes); result != 0)
        return static_cast<ORBPolyComparErrorTypes>(result);

    const std::int64_t start = PolyComparClock::NowNanoseconds();
    const SearchEnd end =
        SearchClosestTriangles(std::move(trianglesByVoxel), pointsByVoxel, std::move(triangleBoxes));
    InfoSecondsSince("Time spent in Main Loop : ", start);
    if (end == SearchEnd::Stopped) return ORBPolyComparAborted;

    if (!m_KeepSquaredDistances) TakeSquareRoots();
    if (m_SignedDistance) GiveSigns();

    // Asked once, at the last voxel or here, the end's stop is warned of once.
    const bool stopAtEnd = m_InterruptCallback(100.0) != 0;
    if (stopAtEnd || end == SearchEnd::StopRequestedAtEnd)
        PolyComparLog::Warning("The user has break the computation at 100%", kRunFunction, kSource, 1997);
    return ORBPolyComparOK;
}

int ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::InitPartition()
{
    using PolyComparLog::Cat;
    if (!m_TargetMesh) {
        PolyComparLog::NullPointer("m_TargetMesh", kInitPartitionFunction, kSource, 416);
        return 1;
    }
    if (!m_PointsContainer) {
        PolyComparLog::NullPointer("m_PointsContainer", kInitPartitionFunction, kSource, 417);
        return 1;
    }
    ORBMathBox box;
    m_TargetMesh->GetBoundingBox(box);
    PolyComparLog::Plain(Cat("Mesh Box =", box, "\n"));
    if (m_PointsContainer->GetNbPoints() > 0) {
        Vec low, high;
        BoundPoints(*m_PointsContainer, low, high);
        box.AddInside(static_cast<ORBMathPoint>(low));
        box.AddInside(static_cast<ORBMathPoint>(high));
    }
    double volume = box.Volume();
    const double resolution = PolyComparTolerance::Resolution(*m_Tolerance);
    if (resolution * resolution * resolution > volume) {
        PolyComparLog::Plain(Cat(kInitPartitionFunction, kSource, " Small Box Volume -> Small Inflate\n"));
        box.Inflate(resolution);
        volume = box.Volume();
    }
    m_NbTriangles = static_cast<unsigned int>(m_TargetMesh->GetNbTriangles());

    unsigned int required = 1;
    if (m_NbTriangles > kTrianglesForOneVoxel) {
        if (m_Spy) m_Spy->StartTimer(kSpyCategory, "MeshArea", 0);
        m_ListedOutcome = ListTriangles(*m_TargetMesh, m_Listed);
        const double area = AreaOfListed(*m_TargetMesh, m_Listed, true);
        if (m_Spy) m_Spy->StopTimer(kSpyCategory, "MeshArea");
        required = RequiredVoxelCount(volume, area, m_NbTriangles, m_MaxNbVoxels);
    } else {
        m_ListedOutcome = ListTriangles(*m_TargetMesh, m_Listed);
    }

    ORBPolyVoxelPartition* partition = new (std::nothrow) ORBPolyVoxelPartition(box, required);
    if (!partition) {
        PolyComparLog::NullPointer("m_Partition", kInitPartitionFunction, kSource, 506);
        return 1;
    }
    m_Partition.reset(partition);
    const unsigned int nx = partition->GetNbVoxelsX(), ny = partition->GetNbVoxelsY(),
                       nz = partition->GetNbVoxelsZ();
    m_NbVoxels = nx * ny * nz;

    PolyComparLog::Plain(Cat("Partition Box Coord ", box, "\n"));
    PolyComparLog::Plain(Cat("NbTriangles in Mesh : ", m_NbTriangles, "\n"));
    PolyComparLog::Plain(Cat("Required Partition Vox : ", required, "\n"));
    PolyComparLog::Plain(Cat("Result Partition Vox : ", m_NbVoxels, "--> ", nx, ",", ny, ",", nz, "\n"));
    return 0;
}

double ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::ComputeMeshArea(const ORBIPolyMesh* iMesh,
                                                                        bool iInParallel)
{
    if (!iMesh) return 0.0;
    std::vector<int> triangles;
    ListTriangles(*iMesh, triangles);
    return AreaOfListed(*iMesh, triangles, iInParallel);
}

int ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::PrepareVoxels(VoxelLists& oTrianglesByVoxel,
                                                                   VoxelLists& oPointsByVoxel,
                                                                   TriangleBoxTable& oTriangleBoxes)
{
    const ORBIPolyMesh& mesh = *m_TargetMesh;
    ORBPolyComparDistanceMapPoints<double>& container = *m_PointsContainer;
    const ORBPolyComparVoxeliserBaseComputation voxeliser(*m_Partition);

    if (m_ListedOutcome == ORBPolyComparMeshQueryFailed) {
        PolyComparLog::Error("HResult!=SUCCEEDED", kPrepareVoxelsFunction, kSource, 1146);
        return ORBPolyComparMeshQueryFailed;
    }
    if (m_ListedOutcome != 0) return m_ListedOutcome;
    const std::vector<int> listed = std::move(m_Listed);  // mesh indices in iterator order
    // No triangle can have a negative index; refused before anything is
    // sized or any distance reset, as an iterator failure is.
    if (PolyComparParallel::AnyIndex(std::size_t(0), listed.size(), [&](std::size_t p) { return listed[p] < 0; })) {
        const auto bad = std::find_if(listed.begin(), listed.end(), [](int t) { return t < 0; });
        PolyComparLog::Error(PolyComparLog::Cat("Triangle iterator gave the index ", *bad),
                             kPrepareVoxelsFunction, kSource, 1152);
        return ORBPolyComparMeshQueryFailed;
    }
    const Buffer<std::uint32_t> localOf = NumberTriangles(listed, m_RunTriangles);

    const std::size_t nbPoints = container.GetNbPoints();
    double* const distances = nbPoints > 0 ? container.GetDistancesData(0) : nullptr;
    std::int64_t start = PolyComparClock::NowNanoseconds();
    if (m_NbVoxels < 2) {
        oTrianglesByVoxel.keys.assign(1, 0u);
        oTrianglesByVoxel.firsts = {0, localOf.size()};
        oTrianglesByVoxel.indices.assign(localOf.begin(), localOf.end());
        // One task, even without points: it reports the progress.
        oPointsByVoxel.keys.assign(1, 0u);
        oPointsByVoxel.firsts = {0, nbPoints};
        oPointsByVoxel.indices.resize(nbPoints);
        for (std::size_t i = 0; i < nbPoints; ++i) {
            oPointsByVoxel.indices[i] = i;
            distances[i] = kGreatest;
        }
        oTriangleBoxes = TriangleBoxes(mesh, m_RunTriangles);
    } else {
        // The mesh's lists and the points' do not depend on each other, and
        // neither keeps every core busy alone (the voxelisation's largest
        // triangles come last, the points' counters are shared): together
        // they take two thirds of their time one after the other.
        std::int64_t voxelised = 0, sorted = 0, pointsListed = 0;
        PolyComparParallel::Together(
            [&] {
                TriangleVoxels pairs = VoxeliseTriangles(mesh, voxeliser, listed, localOf);
                voxelised = PolyComparClock::NowNanoseconds();
                const bool localAscending = !PolyComparParallel::AnyIndex(
                    std::size_t(1), localOf.size(), [&](std::size_t p) { return localOf[p - 1] > localOf[p]; });
                ListTrianglesByVoxel(pairs, m_NbVoxels, localAscending, oTrianglesByVoxel);
                sorted = PolyComparClock::NowNanoseconds();
            },
            [&] {
                if (nbPoints > 0) {
                    ListPointsByVoxel(oPointsByVoxel, distances);
                    pointsListed = PolyComparClock::NowNanoseconds();
                }
                // The lighter side, as the search's boxes depend on neither.
                oTriangleBoxes = TriangleBoxes(mesh, m_RunTriangles);
            });
        InfoSecondsBetween("Time spent in Mesh Voxelisation : ", start, voxelised);
        InfoSecondsBetween("Time spent in TriangleSort : ", voxelised, sorted);
        if (nbPoints > 0) InfoSecondsBetween("Time spent in PointsVoxelisation : ", start, pointsListed);
    }
    PolyComparLog::Info(
        PolyComparLog::Cat("NbVoxel With Points ", static_cast<unsigned int>(oPointsByVoxel.keys.size())));
    PolyComparLog::Info(
        PolyComparLog::Cat("NbVoxel With Triangles ", static_cast<unsigned int>(oTrianglesByVoxel.keys.size())));
    return 0;
}

void ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::ListPointsByVoxel(VoxelLists& oPointsByVoxel,
                                                                        double* oDistances) const
{
    // A counting sort rather than appending to a map point by point:
    // millions of concurrent look-ups and list growths cost more than the
    // whole search of points near the surface.
    const ORBPolyComparDistanceMapPoints<double>& container = *m_PointsContainer;
    const ORBPolyVoxelPartition& partition = *m_Partition;
    const std::size_t nbPoints = container.GetNbPoints();
    const Vec* const points = container.GetPointAddress(0);
    Buffer<unsigned int> voxelOfPoint(nbPoints);
    PolyComparParallel::ForEachIndex(std::size_t(0), nbPoints, [&](std::size_t i) {
        oDistances[i] = kGreatest;
        voxelOfPoint[i] = partition.GetVoxel(static_cast<ORBMathPoint>(points[i]));
    });
    PolyComparParallel::ListByKey(voxelOfPoint, m_NbVoxels, oPointsByVoxel);
}

ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SearchEnd
ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SearchClosestTriangles(VoxelLists&& iTrianglesByVoxel,
                                                                        const VoxelLists& iPointsByVoxel,
                                                                        TriangleBoxTable&& iTriangleBoxes) const
{
    // The variant is chosen once per run; the whole search is compiled for each.
    const auto searchWith = [&]<class Variant>() {
        return SearchClosestTrianglesWith<Variant>(std::move(iTrianglesByVoxel), iPointsByVoxel,
                                                   std::move(iTriangleBoxes));
    };
    if (m_SignedDistance) {
        if (m_ComputeClosestPoints) return searchWith.template operator()<Kernel::SignedClosestPointsVariant>();
        return searchWith.template operator()<Kernel::SignedVariant>();
    }
    if (m_ComputeClosestPoints) return searchWith.template operator()<Kernel::ClosestPointsVariant>();
    return searchWith.template operator()<Kernel::PlainVariant>();
}

template <class Variant>
ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SearchEnd
ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::SearchClosestTrianglesWith(
    VoxelLists&& iTrianglesByVoxel, const VoxelLists& iPointsByVoxel, TriangleBoxTable&& iTriangleBoxes) const
{
    ORBPolyComparDistanceMapPoints<double>& container = *m_PointsContainer;
    const bool any = container.GetNbPoints() > 0;
    const unsigned int gridSize[3] = {m_Partition->GetNbVoxelsX(), m_Partition->GetNbVoxelsY(),
                                      m_Partition->GetNbVoxelsZ()};
    const TriangleBoxTable triangleBoxes = std::move(iTriangleBoxes);
    const VoxelTriangleTable table(std::move(iTrianglesByVoxel), gridSize, triangleBoxes);
    // The hierarchy answers only while nothing beyond the largest double is
    // searched for, and is built only for points beyond the first ring of
    // empty voxels, which the walk reaches at once, or for crowded voxels'
    // points enough to pay for making it.
    const bool withHierarchy =
        !m_WalkOnly && m_MaxSearchDistance >= kGreatest && m_RunTriangles.size() >= kHierarchyTriangles &&
        (AnyBeyondFirstRing(table, iPointsByVoxel.keys) ||
         PointsInCrowdedVoxels(table, iPointsByVoxel) * kTrianglesPerCrowdedPoint >= m_RunTriangles.size());
    const bool keepFrames =
        withHierarchy &&
        VoxelHierarchy::KeepsFrames(m_RunTriangles.size(), PointsOffTheSurface(table, iPointsByVoxel));
    std::optional<TriangleGroups> groups;
    TaskOrder order;
    std::vector<std::size_t> batches;
    std::optional<VoxelHierarchy> hierarchy;
    Buffer<ListingVoxels> listings;
    VoxelsOfTriangles voxelsOfTriangles;
    // The hierarchy, which scales least of the set-up, while the rest is
    // made, as none of it depends on another part. The task order and its
    // batches are mostly one thread's passes over the voxels: beside the
    // groups and the listing voxels, loops on all cores, rather than after.
    PolyComparParallel::Together(
        [&] {
            PolyComparParallel::Together(
                [&] {
                    order = CostliestFirst(iPointsByVoxel, VoxelTiles(gridSize));
                    batches = BatchesOfFewPoints(iPointsByVoxel, order);
                },
                [&] {
                    groups.emplace(table, m_NbVoxels, triangleBoxes);
                    // Far points that many check the ties of several triangles
                    // each: the tie checks ask for each triangle's listing
                    // voxels many times.
                    if (keepFrames) {
                        listings = ListingVoxelsOfAll(triangleBoxes, *m_Partition, gridSize);
                        voxelsOfTriangles = VoxelsOfTriangles(table, m_RunTriangles.size(), gridSize);
                    }
                });
        },
        [&] {
            if (withHierarchy)
                hierarchy.emplace(triangleBoxes, *m_Partition, gridSize, *m_TargetMesh, m_RunTriangles, keepFrames);
        });
    PolyComparParallel::OrderedTasks tasks;
    SearchContext context{
        *m_TargetMesh,
        container,
        table,
        {m_Partition->GetNbVoxelsX(), m_Partition->GetNbVoxelsY(), m_Partition->GetNbVoxelsZ()},
        m_Partition->GetVoxelSize(),
        m_MinSearchDistance,
        m_MaxSearchDistance,
        m_InterruptCallback,
        m_RunTriangles,
        iPointsByVoxel.keys.size(),
        {},
        {},
        any ? container.GetPointsData(0) : nullptr,
        any ? container.GetDistancesData(0) : nullptr,
        any ? container.GetClosestTrianglesData(0) : nullptr,
        triangleBoxes,
        *groups,
        hierarchy ? &*hierarchy : nullptr,
        listings,
        voxelsOfTriangles,
        *m_Partition,
        tasks,
        {}};
    tbb::enumerable_thread_specific<SearchScratch> scratch;
    // A batch's voxels lie anywhere in the grid and their points anywhere
    // in the container: each task starts with a chain of reads that miss
    // the caches (its list's bounds, its points' indices, the points and
    // their records), which a few points per voxel do not hide. Each link
    // is fetched for a task further ahead than the next, so that the chain
    // is ready when the task comes.
    const auto fetchAhead = [&](std::size_t k, std::size_t iEnd) {
        if (k + 4 < iEnd) {
            const std::size_t v = order.voxels[k + 4];
            __builtin_prefetch(&iPointsByVoxel.firsts[v]);
            __builtin_prefetch(&iPointsByVoxel.keys[v]);
        }
        if (k + 2 < iEnd) {
            const std::size_t v = order.voxels[k + 2];
            __builtin_prefetch(iPointsByVoxel.indices.data() + iPointsByVoxel.firsts[v]);
            context.trianglesByVoxel.FetchAhead(iPointsByVoxel.keys[v]);
        }
        if (k + 1 < iEnd) {
            const std::size_t v = order.voxels[k + 1];
            if (iPointsByVoxel.firsts[v] == iPointsByVoxel.firsts[v + 1]) return;
            const std::size_t point = iPointsByVoxel.indices[iPointsByVoxel.firsts[v]];
            __builtin_prefetch(&context.points[point]);
            __builtin_prefetch(&context.distances[point]);
            __builtin_prefetch(&context.closestTriangles[point]);
        }
    };
    tasks.ForEach(std::size_t(0), batches.size() - 1, [&](std::size_t b) {
        const std::size_t end = batches[b + 1];
        for (std::size_t k = batches[b]; k < end; ++k) {
            fetchAhead(k, end);
            const std::size_t v = order.voxels[k];
            const std::span<const std::size_t> points(iPointsByVoxel.indices.data() + iPointsByVoxel.firsts[v],
                                                      iPointsByVoxel.indices.data() + iPointsByVoxel.firsts[v + 1]);
            VoxelSearch<Variant>(context, scratch.local()).Run(iPointsByVoxel.keys[v], points, k);
        }
    });
    if (context.stop.load()) return SearchEnd::Stopped;
    return context.stopAtEnd.load() ? SearchEnd::StopRequestedAtEnd : SearchEnd::Complete;
}

void ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::TakeSquareRoots() const
{
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    const std::size_t n = m_PointsContainer->GetNbPoints();
    if (n > 0) {
        double* const distances = m_PointsContainer->GetDistancesData(0);
        PolyComparParallel::ForEachIndex(
            std::size_t(0), n, [distances](std::size_t i) { distances[i] = std::sqrt(distances[i]); });
    }
    InfoSecondsSince("Time Spent in Square Rooting All Distances : ", start);
}

void ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl::GiveSigns() const
{
    const std::int64_t start = PolyComparClock::NowNanoseconds();
    const std::size_t n = m_PointsContainer->GetNbPoints();
    if (n > 0) {
        double* const distances = m_PointsContainer->GetDistancesData(0);
        // What the distance of a point that no search reached is now.
        const double unreached = m_KeepSquaredDistances ? kGreatest : std::sqrt(kGreatest);
        const ORBIPolyMesh& mesh = *m_TargetMesh;
        const ORBPolyComparDistanceMapPoints<double>& points = *m_PointsContainer;
        PolyComparParallel::ForEachIndex(std::size_t(0), n, [&](std::size_t i) {
            Kernel::SignDistance(mesh, points, distances, i, unreached);
        });
    }
    InfoSecondsSince("Time Spent in Sign Computation : ", start);
}
