/*
 * Static functions read a sampler's members directly and run its internal steps one by one. The
 * getters that return a pointer or a reference show the sampler's own storage, so the sampler must
 * outlive what they return. Candidates chains gridding and ray casting for one direction, while
 * Thin runs the thinning step on a list that the test supplies.
 */
#pragma once
// White-box access to the sampler's frame, gridded vertices and block lists,
// and to the two phases of Sample one at a time.

#include "ORBPolyComparAlaDexelMeshSampler.h"

#include <vector>

struct ORBPolyComparAlaDexelMeshSamplerProbe {
    using Sampler = ORBPolyComparAlaDexelMeshSampler;

    static const float* Shift(const Sampler& s) { return s.m_Shift; }
    static const ORBMathOBB& Frame(const Sampler& s) { return s.m_OBB; }
    static const ORBMathBox& Box(const Sampler& s) { return s.m_BoundingBox; }
    static const double* LocalMin(const Sampler& s) { return s.m_LocalMin; }
    static const double* LocalMax(const Sampler& s) { return s.m_LocalMax; }
    static int NbBlocks(const Sampler& s, int d, int side) { return s.m_NbBlocksPerDirection[d][side]; }
    static double DexelSize(const Sampler& s, int d, int side) { return s.m_DexelSize[d][side]; }
    static unsigned TotalBlocks(const Sampler& s) { return s.m_NbBlocks; }
    static unsigned FirstBlockOf(const Sampler& s, int d) { return s.FirstBlockOf(d); }
    static float CellSize(const Sampler& s) { return s.ThinningCellSize(); }

    static ORBPolyComparErrorTypes GridSolidPoints(const Sampler& s) { return s.GridSolidPoints(); }
    static ORBPolyComparErrorTypes BlockTriangles(const Sampler& s) { return s.InitializeTriangleByBlock2(); }
    static const std::vector<ORBMathPointf>& Gridded(const Sampler& s) { return s.m_GriddedPoints; }
    static const std::vector<std::vector<int>>& Lists(const Sampler& s) { return s.m_TrianglesByBlock; }
    static const std::vector<unsigned>& Counts(const Sampler& s) { return s.m_NbTrianglesByBlock; }

    // Grids the vertices, blocks the triangles and casts the rays of one
    // direction: its candidates in local coordinates.
    static std::vector<ORBMathPoint> Candidates(const Sampler& s, int d)
    {
        std::vector<ORBMathPoint> candidates;
        // A failed gridding gives an empty list, which a caller cannot tell from rays that hit
        // nothing. Casting comes after gridding because it works on the gridded vertices.
        if (s.GridSolidPoints() != ORBPolyComparOK) return candidates;
        const std::vector<std::vector<ORBMathPoint>> byBlock = s.CastAllRays();
        // Blocks are numbered direction after direction, so those of d end where those of d + 1
        // begin. For d = 2 this asks for FirstBlockOf(3), which has to be the end of the last
        // direction.
        for (unsigned block = s.FirstBlockOf(d); block < s.FirstBlockOf(d + 1); ++block)
            candidates.insert(candidates.end(), byBlock[block].begin(), byBlock[block].end());
        return candidates;
    }
    static std::vector<ORBMathPoint> Thin(const Sampler& s, const std::vector<ORBMathPoint>& candidates)
    {
        return s.ThinCandidates({candidates});
    }
};
