/*
 * Narrows two meshes down to the voxels where both have triangles, by voxelising again inside each
 * such voxel. RunMultiRes builds the box around both meshes and one triangle list per mesh,
 * VoxeliseTriangles sorts the lists into a map by voxel, and ProcessLevel decides for each voxel
 * whether SubdivideVoxel should cut it further, which calls ProcessLevel again one level down.
 * Filling a map runs in parallel; reading it and recursing is done by one thread, after the
 * filling has ended. An error code from a deeper level ends the whole run.
 */
#include "ORBPolyComparFastMeshMeshComparatorImpl.h"

#include "ORBPolyComparLog.h"
#include "ORBPolyComparParallel.h"
#include "ORBPolyComparVoxeliserBaseComputation.h"
#include "ORBPolyhedralInterfaces.h"
#include "ORBPolyhedralObjects.h"

#include <tbb/enumerable_thread_specific.h>

#include <memory>
#include <vector>

namespace {
constexpr const char* kSource = "ORBPolyComparFastMeshMeshComparatorImpl";
constexpr const char* kRunMultiRes = "ORBPolyComparFastMeshMeshComparatorImpl::RunMultiRes";
// Asked of each partition: for a cubic box, 64 voxels are 4 to a side, so a voxel of size 16 is
// cut into voxels of size 4, and those into voxels of size 1.
constexpr unsigned int kVoxelsPerLevel = 64;

// Partitions and iterators are given back through Release rather than deleted; held in a
// unique_ptr, they are released on every return path.
struct PartitionReleaser {
    void operator()(ORBPolyVoxelPartition* p) const { p->Release(); }
};
using PartitionPtr = std::unique_ptr<ORBPolyVoxelPartition, PartitionReleaser>;

struct IteratorReleaser {
    void operator()(ORBIPolyTriangleIterator* it) const { it->Release(); }
};
}  // namespace

// The tolerance is the finer of the two steps: steps of 0.5 and 0.2 give 0.2.
ORBPolyComparFastMeshMeshComparatorImpl::ORBPolyComparFastMeshMeshComparatorImpl(
    const ORBIPolyMesh* iMeshA, const ORBIPolyMesh* iMeshB, const std::array<double, 2>& iSamplingSteps)
    : ORBPolyComparMeshMeshComparator(iMeshA, iMeshB, iSamplingSteps),
      m_DistanceTol(iSamplingSteps[0] > iSamplingSteps[1] ? iSamplingSteps[1] : iSamplingSteps[0])
{
}

ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::Run() { return RunMultiRes(); }

ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::RunMultiRes()
{
    if (!m_Meshes[0] || !m_Meshes[1]) {
        PolyComparLog::Error("Null InputMesh", kRunMultiRes, kSource, 206);
        return ORBPolyComparNullPointer;
    }
    // Reset here so that a second run on the same object can warn again.
    m_DepthWarningGiven = false;
    PolyComparLog::Plain(PolyComparLog::Cat("Checking Distance Tol ", m_DistanceTol, "\n"));

    ORBMathBox rootBox;
    for (int m = 0; m < 2; ++m) {
        ORBMathBox box;
        if (m_Meshes[m]->GetBoundingBox(box) < 0) {
            PolyComparLog::Error("HResult!=SUCCEEDED", kRunMultiRes, kSource, 213);
            return ORBPolyComparMeshQueryFailed;
        }
        // The first box is copied rather than merged, so that nothing a default box may hold
        // enters the result.
        if (m == 0) rootBox = box;
        else rootBox.AddInside(box);
    }

    std::array<TriangleList, 2> lists;
    for (int m = 0; m < 2; ++m) {
        const ORBPolyComparErrorTypes code = CollectTriangles(m, lists[m]);
        if (code != ORBPolyComparOK) return code;
    }

    PartitionPtr root(new ORBPolyVoxelPartition(rootBox, kVoxelsPerLevel));
    TwoMeshVoxelMap map;
    VoxeliseTriangles(*root, {&lists[0], &lists[1]}, map);
    return ProcessLevel(*root, map, 0);
}

ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::CollectTriangles(int iMesh,
                                                                                  TriangleList& oList) const
{
    const ORBIPolyMesh* mesh = m_Meshes[iMesh];
    // The count only reserves room; the iterator alone decides which triangles are listed.
    if (const int count = mesh->GetNbTriangles(); count > 0) oList.reserve(static_cast<size_t>(count));
    ORBIPolyTriangleIterator* raw = nullptr;
    if (mesh->GetTriangleIterator(raw) < 0) {
        // A failed call may still have handed out an iterator, which no smart pointer holds yet.
        if (raw) raw->Release();
        PolyComparLog::Error("HResult!=SUCCEEDED", kRunMultiRes, kSource, 224);
        return ORBPolyComparMeshQueryFailed;
    }
    if (!raw) return ORBPolyComparNullPointer;
    std::unique_ptr<ORBIPolyTriangleIterator, IteratorReleaser> it(raw);
    for (it->Begin(); !it->IsExhausted(); it->Next())
        oList.push_back(static_cast<unsigned int>(it->GetCurrentTriangle()));
    return ORBPolyComparOK;
}

// The lists hold the mesh's own triangle indices, so a voxel's lists can serve unchanged as the
// input of the next level. Their order depends on how the threads interleave.
ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::VoxeliseTriangles(
    const ORBPolyVoxelPartition& iPartition, const std::array<const TriangleList*, 2>& iLists,
    TwoMeshVoxelMap& oMap) const
{
    const ORBPolyComparVoxeliserBaseComputation voxeliser(iPartition);
    const size_t bufferSize = voxeliser.GetHalfGridArea();
    // One scratch buffer per worker thread, made on its first triangle.
    tbb::enumerable_thread_specific<std::vector<char>> buffers([bufferSize] { return std::vector<char>(bufferSize); });

    PolyComparParallel::ForEachIndex(0, 2, [&](int m) {
        const ORBIPolyMesh* mesh = m_Meshes[m];
        const TriangleList& list = *iLists[m];
        PolyComparParallel::ForEachIndex(size_t(0), list.size(), [&](size_t position) {
            const unsigned int triangle = list[position];
            int vertices[3] = {0, 0, 0};
            mesh->GetTriangle(static_cast<int>(triangle), vertices);
            ORBMathPoint points[3];
            for (int k = 0; k < 3; ++k) mesh->GetVertexPosition(vertices[k], points[k]);
            voxeliser.VoxeliseOneTriangle(points, buffers.local().data(), [&](unsigned int voxel) {
                // The accessor locks the voxel's entry until the callback ends, so one thread at a
                // time appends to it. insert creates the entry with two empty lists or finds the
                // one already there.
                TwoMeshVoxelMap::accessor entry;
                oMap.insert(entry, voxel);
                entry->second[m].push_back(triangle);
            });
        });
    });
    return ORBPolyComparOK;
}

ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::ProcessLevel(
    const ORBPolyVoxelPartition& iPartition, const TwoMeshVoxelMap& iMap, int iLevel)
{
    PolyComparLog::Plain(PolyComparLog::Cat("Level Of Recursion ", iLevel, "\n"));
    // Iterating over a concurrent_hash_map is not safe while others insert; the map is complete by
    // now, and deeper levels fill maps of their own.
    for (const auto& [voxel, lists] : iMap) {
        const TriangleList& a = lists[0];
        const TriangleList& b = lists[1];
        if (a.empty() && b.empty()) continue;
        // Mesh A has no triangle here, so there is no pair to refine; the voxel gets its console
        // line and is left.
        if (a.empty()) {
            PolyComparLog::Plain("First Mesh Sampling\n");
            continue;
        }
        if (b.empty()) {
            PolyComparLog::Plain("Second Mesh Sampling\n");
            continue;
        }
        // Tested before the single pair below, so voxels at or under the tolerance print nothing.
        // With a tolerance of 1, voxels of size 16 and 4 go on, and those of size 1 stop.
        if (!(iPartition.GetVoxelSize() > m_DistanceTol)) continue;
        if (a.size() == 1 && b.size() == 1) {
            PolyComparLog::Plain("Simple Triangle Dist \n");
            continue;
        }
        const ORBPolyComparErrorTypes code = SubdivideVoxel(iPartition, voxel, lists, iLevel);
        if (code != ORBPolyComparOK) return code;
    }
    return ORBPolyComparOK;
}

ORBPolyComparErrorTypes ORBPolyComparFastMeshMeshComparatorImpl::SubdivideVoxel(
    const ORBPolyVoxelPartition& iPartition, unsigned int iVoxel, const std::array<TriangleList, 2>& iLists,
    int iLevel)
{
    // Levels 0 to 15 are subdivided, so the deepest ProcessLevel runs at level 16. Stopping here
    // is no error: the run goes on with the other voxels.
    if (iLevel >= kMaxLevel) {
        if (!m_DepthWarningGiven) {
            m_DepthWarningGiven = true;
            PolyComparLog::Warning(PolyComparLog::Cat("Recursion stopped at level ", iLevel,
                                                      ": voxels left unsubdivided"),
                                   "ORBPolyComparFastMeshMeshComparatorImpl::ProcessLevel", kSource, 290);
        }
        return ORBPolyComparOK;
    }
    int i, j, k;
    iPartition.ConvertIndex(iVoxel, i, j, k);
    ORBMathPoint centre;
    iPartition.GetVoxelCenter(i, j, k, centre);
    // The voxel's cube is rebuilt from its centre: a centre coordinate of 2 and a size of 4 give
    // the range 0 to 4 on that axis.
    const double h = 0.5 * iPartition.GetVoxelSize();
    const ORBMathBox subBox(ORBMathPoint(centre.x - h, centre.y - h, centre.z - h),
                            ORBMathPoint(centre.x + h, centre.y + h, centre.z + h));
    PartitionPtr sub(new ORBPolyVoxelPartition(subBox, kVoxelsPerLevel));
    TwoMeshVoxelMap subMap;
    // Only the triangles listed in the parent voxel are placed again, not the whole meshes.
    VoxeliseTriangles(*sub, {&iLists[0], &iLists[1]}, subMap);
    // The partition and map live until the recursion below them returns, so memory holds one of
    // each per level of the current path, not one per voxel.
    return ProcessLevel(*sub, subMap, iLevel + 1);
}

ORBPolyComparMeshMeshComparator* ORBPolyComparCreateFastMeshMeshComparator(const ORBIPolyMesh* iMeshA,
                                                                           const ORBIPolyMesh* iMeshB,
                                                                           const std::array<double, 2>& iSamplingSteps)
{
    // Null meshes are refused here by a null result, which the caller has to check.
    if (!iMeshA || !iMeshB) return nullptr;
    return new ORBPolyComparFastMeshMeshComparatorImpl(iMeshA, iMeshB, iSamplingSteps);
}
