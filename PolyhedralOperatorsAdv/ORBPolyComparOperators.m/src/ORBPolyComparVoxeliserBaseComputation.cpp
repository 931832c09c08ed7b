#include "ORBPolyComparVoxeliserBaseComputation.h"

#include "ORBPolyhedralObjects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Depth axis w and the two pixel axes p, q of the main plane, from the
// magnitudes of the triangle's normal: w is the dominant axis. The order of
// the strict comparisons decides the ties.
struct AxisRoles {
    unsigned int w, p, q;
};

AxisRoles ChooseAxisRoles(double nx, double ny, double nz)
{
    const double ax = std::fabs(nx), ay = std::fabs(ny), az = std::fabs(nz);
    if (ax > ay) {
        if (ay > az) return {0, 1, 2};
        if (ax > az) return {0, 2, 1};
        return {2, 0, 1};
    }
    if (ax > az) return {1, 0, 2};
    if (ay > az) return {1, 2, 0};
    return {2, 1, 0};
}

// Inclusive range of voxel coordinates along one axis, clamped to the grid.
// The coordinates are compared as unsigned values, so a negative smallest
// coordinate becomes 0.
struct AxisRange {
    int low, high;
};

AxisRange ClampedRange(const int iVoxels[3][3], unsigned int iAxis, unsigned int iGridSize)
{
    int low = std::min({iVoxels[0][iAxis], iVoxels[1][iAxis], iVoxels[2][iAxis]});
    int high = std::max({iVoxels[0][iAxis], iVoxels[1][iAxis], iVoxels[2][iAxis]});
    if (static_cast<unsigned int>(low) > iGridSize) low = 0;
    if (static_cast<unsigned int>(high) >= iGridSize) high = static_cast<int>(iGridSize) - 1;
    return {low, high};
}

// Whether the three vertices, all finite, lie in one voxel of the grid: a
// fine mesh's triangles mostly do, and meet that voxel alone.
bool WithinOneVoxelOfGrid(const double iPoints[3][3], const int iVoxels[3][3], const unsigned int iGridSize[3])
{
    for (int a = 0; a < 3; ++a) {
        if (static_cast<unsigned int>(iVoxels[0][a]) >= iGridSize[a]) return false;
        if (iVoxels[1][a] != iVoxels[0][a] || iVoxels[2][a] != iVoxels[0][a]) return false;
        for (int v = 0; v < 3; ++v)
            if (!std::isfinite(iPoints[v][a])) return false;
    }
    return true;
}

// Zeroes cells [iColumns.low, iColumns.high] of rows [iRows.low, iRows.high]
// of a plane whose rows are iStride cells apart.
void ClearRows(char* iPlane, unsigned int iStride, const AxisRange& iRows, const AxisRange& iColumns)
{
    if (iColumns.high < iColumns.low) return;
    const std::size_t width = static_cast<std::size_t>(iColumns.high - iColumns.low) + 1;
    for (int row = iRows.low; row <= iRows.high; ++row)
        std::memset(iPlane + static_cast<std::size_t>(row) * iStride + static_cast<unsigned int>(iColumns.low), 0, width);
}

double Dot(const double a[3], const double b[3]) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

}  // namespace

ORBPolyComparVoxeliserBaseComputation::ORBPolyComparVoxeliserBaseComputation(
    const ORBPolyVoxelPartition& iPartition)
    : m_Partition(&iPartition)
{
    const unsigned int nx = iPartition.GetNbVoxelsX(), ny = iPartition.GetNbVoxelsY(),
                       nz = iPartition.GetNbVoxelsZ();
    m_GridSize[0] = nx;
    m_GridSize[1] = ny;
    m_GridSize[2] = nz;
    m_NbVoxels = nx * ny * nz;
    m_MaxFaceArea = std::max({nx * ny, nx * nz, ny * nz});
    m_HalfGridArea = nx * ny + nx * nz + ny * nz;
}

ORBPolyComparVoxeliserBaseComputation::~ORBPolyComparVoxeliserBaseComputation() = default;

void ORBPolyComparVoxeliserBaseComputation::SetApplyOBBToTriangleCoord(const ORBMathOBB& iOBB)
{
    m_OBB = iOBB;
    m_ApplyOBB = true;
}

void ORBPolyComparVoxeliserBaseComputation::VoxeliseOneTriangle(const ORBMathPoint iTriangle[3],
                                                                char* iBuffer,
                                                                const VoxelCallback& onVoxel) const
{
    double p[3][3];
    for (int v = 0; v < 3; ++v) {
        p[v][0] = iTriangle[v].x;
        p[v][1] = iTriangle[v].y;
        p[v][2] = iTriangle[v].z;
    }
    int voxels[3][3];
    for (int v = 0; v < 3; ++v) m_Partition->GetVoxel(iTriangle[v], voxels[v][0], voxels[v][1], voxels[v][2]);
    if (WithinOneVoxelOfGrid(p, voxels, m_GridSize)) {
        // What the walks below find for it: each edge marks that voxel's cell
        // on every plane, and nothing else.
        onVoxel((static_cast<unsigned int>(voxels[0][2]) * m_GridSize[1] + static_cast<unsigned int>(voxels[0][1])) *
                    m_GridSize[0] +
                static_cast<unsigned int>(voxels[0][0]));
        return;
    }
    const double e0[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double e1[3] = {p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
    const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2],
                         e0[0] * e1[1] - e0[1] * e1[0]};
    const AxisRoles axes = ChooseAxisRoles(n[0], n[1], n[2]);
    const unsigned int w = axes.w, pa = axes.p, qa = axes.q;
    const unsigned int cw = m_GridSize[w], cp = m_GridSize[pa], cq = m_GridSize[qa];

    const AxisRange rw = ClampedRange(voxels, w, cw), rp = ClampedRange(voxels, pa, cp),
                    rq = ClampedRange(voxels, qa, cq);

    // Three planes end to end: (p, q), (w, q), (w, p); one bit per edge.
    char* const mainPlane = iBuffer;
    char* const secondPlane = mainPlane + cq * cp;
    char* const thirdPlane = secondPlane + cq * cw;
    // Only the cells read below are cleared, not the whole buffer: a large
    // grid's planes are kilobytes, a triangle's ranges a few cells. The
    // walks may mark cells beyond them; nothing reads those.
    ClearRows(mainPlane, cp, rq, rp);
    ClearRows(secondPlane, cw, rq, rw);
    ClearRows(thirdPlane, cw, rp, rw);
    struct PlaneLayout {
        char* plane;
        unsigned int size, stride, u, v;
    };
    const PlaneLayout planes[3] = {{mainPlane, cq * cp, cp, pa, qa},
                                   {secondPlane, cq * cw, cw, w, qa},
                                   {thirdPlane, cp * cw, cw, w, pa}};
    for (const PlaneLayout& layout : planes) {
        for (int edge = 0; edge < 3; ++edge) {
            const int from = edge, to = (edge + 1) % 3;
            PseudoBresenham(layout.plane, layout.size, layout.stride, static_cast<char>(1 << edge), p[from],
                            voxels[from], p[to], voxels[to], layout.u, layout.v);
        }
    }

    const double s = m_Partition->GetVoxelSize();
    const ORBMathPoint& origin = m_Partition->GetOrigin();
    const double op = origin[static_cast<int>(pa)], oq = origin[static_cast<int>(qa)];
    const double planeSlack = 0.5 * (std::fabs(n[0] * s) + std::fabs(n[1] * s) + std::fabs(n[2] * s));
    const double planeOffset = Dot(n, p[1]);
    const unsigned int nx = m_GridSize[0], ny = m_GridSize[1];

    const bool hasPlane = planeSlack > 0;

    int coords[3];
    // The voxel at coords meets the triangle's plane: its centre lies within
    // half the box's extent along n of the plane.
    const auto cutByPlane = [&] {
        ORBMathPoint centre;
        m_Partition->GetVoxelCenter(coords[0], coords[1], coords[2], centre);
        const double c[3] = {centre.x, centre.y, centre.z};
        return std::fabs(Dot(n, c) - planeOffset) <= planeSlack;
    };
    const auto report = [&] {
        onVoxel((static_cast<unsigned int>(coords[2]) * ny + static_cast<unsigned int>(coords[1])) * nx +
                static_cast<unsigned int>(coords[0]));
    };
    for (int ip = rp.low; ip <= rp.high; ++ip) {
        coords[pa] = ip;
        const char* const thirdRow = thirdPlane + static_cast<unsigned int>(ip) * cw;
        for (int iq = rq.low; iq <= rq.high; ++iq) {
            coords[qa] = iq;
            const char* const secondRow = secondPlane + static_cast<unsigned int>(iq) * cw;
            const char m = mainPlane[static_cast<unsigned int>(iq) * cp + static_cast<unsigned int>(ip)];
            if (m != 0) {
                // An edge crosses the pixel: the voxels of the column where one
                // edge crosses the voxel's projection on all three planes, and
                // those the triangle's plane cuts. The part of the triangle
                // over the pixel may reach voxels that no edge does (up to
                // two layers deep for a slope of one), and the plane holds
                // it; a triangle without a plane is only its edges.
                for (int iw = rw.low; iw <= rw.high; ++iw) {
                    coords[w] = iw;
                    if ((m & secondRow[iw] & thirdRow[iw]) != 0 || (hasPlane && cutByPlane())) report();
                }
                continue;
            }
            const double centreP = op + (ip + 0.5) * s, centreQ = oq + (iq + 0.5) * s;
            const double c0 = (centreQ - p[0][qa]) * (p[1][pa] - p[0][pa]) - (centreP - p[0][pa]) * (p[1][qa] - p[0][qa]);
            const double c1 = (centreQ - p[1][qa]) * (p[2][pa] - p[1][pa]) - (centreP - p[1][pa]) * (p[2][qa] - p[1][qa]);
            const double c2 = (centreQ - p[2][qa]) * (p[0][pa] - p[2][pa]) - (centreP - p[2][pa]) * (p[0][qa] - p[2][qa]);
            const bool inside = (c0 > 0 && c1 > 0 && c2 > 0) || (c0 < 0 && c1 < 0 && c2 < 0);
            if (!inside) continue;
            // Inside the projected triangle: the voxels of the column that the
            // triangle's plane cuts.
            for (int iw = rw.low; iw <= rw.high; ++iw) {
                coords[w] = iw;
                if (cutByPlane()) report();
            }
        }
    }
}

// A vertex far outside the grid (a sub-partition of a small voxel under a
// large triangle) would make the walk below step through millions of cells
// that it never marks. Jump once along the segment to two cells short of the
// grid: the walk's next cell depends only on the current cell and the
// segment's line, so the cells it marks inside the grid are unchanged. A
// segment that ends before that margin is left to the walk's own stops.
void ORBPolyComparVoxeliserBaseComputation::SkipToGrid(const double* iA, const double* iB, unsigned int iU,
                                                       unsigned int iV, int& ioCu, int& ioCv) const
{
    constexpr int kMargin = 2;
    const double s = m_Partition->GetVoxelSize();
    const ORBMathPoint& origin = m_Partition->GetOrigin();
    const unsigned int axes[2] = {iU, iV};
    int* cells[2] = {&ioCu, &ioCv};
    double t = 0.0;
    for (int k = 0; k < 2; ++k) {
        const int axis = static_cast<int>(axes[k]);
        const int cell = *cells[k];
        const int last = static_cast<int>(m_GridSize[axes[k]]) - 1;
        const double d = iB[axis] - iA[axis];
        double target;
        if (cell < -kMargin && d > 0) target = origin[axis] - (kMargin - 0.5) * s;
        else if (cell > last + kMargin && d < 0) target = origin[axis] + (last + kMargin + 0.5) * s;
        else continue;
        t = std::max(t, (target - iA[axis]) / d);
    }
    if (!(t > 0.0 && t < 1.0)) return;
    double jumped[2];
    for (int k = 0; k < 2; ++k) {
        const int axis = static_cast<int>(axes[k]);
        const double at = iA[axis] + t * (iB[axis] - iA[axis]);
        jumped[k] = std::floor((at - origin[axis]) / s);
        // An infinite coordinate on the other axis makes the point NaN:
        // no jump then.
        if (std::isnan(jumped[k])) return;
    }
    for (int k = 0; k < 2; ++k) *cells[k] = static_cast<int>(std::clamp(jumped[k], -1073741824.0, 1073741824.0));
}

void ORBPolyComparVoxeliserBaseComputation::PseudoBresenham(char* iPlane, unsigned int /*iPlaneSize*/,
                                                            unsigned int iStride, char iBit, const double* iA,
                                                            const int* iVoxelA, const double* iB,
                                                            const int* iVoxelB, unsigned int iU,
                                                            unsigned int iV) const
{
    const double s = m_Partition->GetVoxelSize();
    const ORBMathPoint& origin = m_Partition->GetOrigin();
    const double ou = origin[static_cast<int>(iU)], ov = origin[static_cast<int>(iV)];
    const double du = iB[iU] - iA[iU], dv = iB[iV] - iA[iV];
    const double hu = du >= 0 ? s / 2 : -s / 2, hv = dv >= 0 ? s / 2 : -s / 2;
    const int stepU = du > 0 ? 1 : -1, stepV = dv > 0 ? 1 : -1;
    const double sign = (du >= 0) == (dv >= 0) ? 1.0 : -1.0;
    const int cuMax = static_cast<int>(m_GridSize[iU]), cvMax = static_cast<int>(m_GridSize[iV]);
    const int bu = iVoxelB[iU], bv = iVoxelB[iV];

    const auto mark = [&](int cu, int cv) {
        if (cu >= 0 && cu < cuMax && cv >= 0 && cv < cvMax)
            iPlane[static_cast<unsigned int>(cv) * iStride + static_cast<unsigned int>(cu)] |= iBit;
    };
    int cu = iVoxelA[iU], cv = iVoxelA[iV];
    // A segment wholly beyond one side of the grid crosses no cell of it.
    if ((cu < 0 && bu < 0) || (cu >= cuMax && bu >= cuMax) || (cv < 0 && bv < 0) || (cv >= cvMax && bv >= cvMax))
        return;
    SkipToGrid(iA, iB, iU, iV, cu, cv);
    // Where the jump cannot be computed (far beyond 2^30 voxels the
    // segment's parameter rounds to 1, or is not a number), the walk starts
    // at the margin rather than stepping in from the saturated cell, which
    // takes seconds per edge. The segment crosses the grid's slab on both
    // axes here, so the walk still enters the grid.
    constexpr int kStartMargin = 3;
    cu = std::clamp(cu, -kStartMargin, cuMax - 1 + kStartMargin);
    cv = std::clamp(cv, -kStartMargin, cvMax - 1 + kStartMargin);
    for (;;) {
        if (cu == bu && cv == bv) break;
        if ((stepU < 0 && cu < 0) || (stepU > 0 && cu >= cuMax)) break;
        if ((stepV < 0 && cv < 0) || (stepV > 0 && cv >= cvMax)) break;
        mark(cu, cv);
        // The corner of the cell ahead in the direction of travel: which side
        // of the segment it lies on says which cell the segment enters next.
        const double cornerU = ou + (cu + 0.5) * s + hu, cornerV = ov + (cv + 0.5) * s + hv;
        const double val = ((cornerV - iA[iV]) * du - (cornerU - iA[iU]) * dv) * sign;
        // A segment parallel to an axis never leaves its row or column: a
        // start on the far side of its cell (a vertex on the grid's high
        // face, clamped into the last cell) would otherwise tip the corner
        // test and walk it sideways. A NaN test (the corner arithmetic
        // overflows for voxels near the largest double) steps both ways,
        // as a corner on the line does: every turn must move, or the walk
        // never ends.
        if (dv == 0 || (du != 0 && !(val < 0))) cu += stepU;
        if (du == 0 || (dv != 0 && !(val > 0))) cv += stepV;
    }
    mark(bu, bv);
}
