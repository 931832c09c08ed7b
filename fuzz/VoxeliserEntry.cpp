// The voxeliser on a partition of any box and count, with triangles of any
// coordinates: every reported index must name a voxel of the partition, at
// most once per triangle, and, where the arithmetic is sound, every voxel
// that holds a point of the triangle must be reported.

#include "FuzzCheck.h"
#include "FuzzEntries.h"
#include "FuzzInput.h"

#include "ORBPolyComparVoxeliserBaseComputation.h"
#include "ORBPolyhedralObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace polycomparfuzz {
namespace {

constexpr int kMaxTriangles = 32;
// Enough voxels for flat and long grids; the scan of one triangle costs up
// to the whole grid, so a larger cap only slows the fuzzer down.
constexpr unsigned int kMaxRequested = 1u << 16;
// Points this close to a voxel face (in voxels) are not checked: rounding
// decides on which side they fall.
constexpr double kFaceMargin = 1e-3;

struct Vertex {
    ORBMathPoint position;
    bool inBox;  // a lattice point of the partition's box
};

struct BoxSetUp {
    ORBMathPoint low, high;
    bool lattice;  // all six corners on the lattice, none special
};

BoxSetUp ReadBox(FuzzInput& ioInput)
{
    BoxSetUp box{};
    box.lattice = true;
    for (ORBMathPoint* corner : {&box.low, &box.high}) {
        for (int a = 0; a < 3; ++a) {
            const uint8_t tag = ioInput.Byte();
            if (tag < 192) {
                (*corner)[a] = ioInput.FractionIn(-100.0, 100.0);
            } else {
                (*corner)[a] = tag < 224 ? ioInput.Real() : FuzzInput::Special(tag);
                box.lattice = false;
            }
        }
    }
    return box;
}

unsigned int ReadRequestedCount(FuzzInput& ioInput)
{
    const uint8_t tag = ioInput.Byte();
    if (tag < 128) return static_cast<unsigned int>(ioInput.IntIn(0, 512));
    return ioInput.Raw<uint32_t>() % (kMaxRequested + 1);
}

// A vertex inside (or a little around) the partition's box, or any point.
Vertex ReadVertex(FuzzInput& ioInput, const ORBPolyVoxelPartition& iPartition)
{
    const uint8_t tag = ioInput.Byte();
    Vertex vertex{};
    if (tag >= 192) {
        for (int a = 0; a < 3; ++a) vertex.position[a] = ioInput.Coordinate(-1e3, 1e3);
        return vertex;
    }
    const double s = iPartition.GetVoxelSize();
    const ORBMathPoint& origin = iPartition.GetOrigin();
    const bool around = tag >= 128;
    vertex.inBox = !around;
    for (int a = 0; a < 3; ++a) {
        const double extent = s * iPartition.GetNbVoxels(a);
        const double f = around ? ioInput.FractionIn(-0.5, 1.5) : ioInput.FractionIn(0.0, 1.0);
        vertex.position[a] = origin[a] + f * extent;
    }
    return vertex;
}

class VoxeliserChecker {
public:
    explicit VoxeliserChecker(const ORBPolyVoxelPartition& iPartition)
        : m_Partition(iPartition),
          m_NbVoxels(iPartition.GetNbVoxelsX() * iPartition.GetNbVoxelsY() * iPartition.GetNbVoxelsZ()),
          m_Reported(m_NbVoxels, 0)
    {
    }

    void Reset()
    {
        for (unsigned int v : m_List) m_Reported[v] = 0;
        m_List.clear();
    }

    void OnVoxel(unsigned int iVoxel)
    {
        POLYCOMPAR_FUZZ_CHECK(iVoxel < m_NbVoxels);
        POLYCOMPAR_FUZZ_CHECK(m_Reported[iVoxel] == 0);
        m_Reported[iVoxel] = 1;
        m_List.push_back(iVoxel);
    }

    // Points of the triangle on a barycentric lattice, vertices included.
    void CheckCovered(const ORBMathPoint iTriangle[3]) const
    {
        constexpr int kSteps = 6;
        for (int a = 0; a <= kSteps; ++a) {
            for (int b = 0; a + b <= kSteps; ++b) {
                const double wa = static_cast<double>(a) / kSteps, wb = static_cast<double>(b) / kSteps;
                const double wc = 1.0 - wa - wb;
                ORBMathPoint p;
                for (int c = 0; c < 3; ++c)
                    p[c] = wa * iTriangle[0][c] + wb * iTriangle[1][c] + wc * iTriangle[2][c];
                CheckPointCovered(p);
            }
        }
    }

private:
    void CheckPointCovered(const ORBMathPoint& iPoint) const
    {
        const double s = m_Partition.GetVoxelSize();
        const ORBMathPoint& origin = m_Partition.GetOrigin();
        int c[3];
        for (int a = 0; a < 3; ++a) {
            const double t = (iPoint[a] - origin[a]) / s;
            const double f = t - std::floor(t);
            if (f < kFaceMargin || f > 1.0 - kFaceMargin) return;
            if (t < 0.0 || t >= m_Partition.GetNbVoxels(a)) return;
            c[a] = static_cast<int>(std::floor(t));
        }
        const unsigned int index = (static_cast<unsigned int>(c[2]) * m_Partition.GetNbVoxelsY() +
                                    static_cast<unsigned int>(c[1])) *
                                       m_Partition.GetNbVoxelsX() +
                                   static_cast<unsigned int>(c[0]);
        POLYCOMPAR_FUZZ_CHECK(m_Reported[index] != 0);
    }

    const ORBPolyVoxelPartition& m_Partition;
    unsigned int m_NbVoxels;
    std::vector<unsigned char> m_Reported;
    std::vector<unsigned int> m_List;
};

}  // namespace

int FuzzVoxeliser(const uint8_t* iData, size_t iSize)
{
    FuzzInput input(iData, iSize);
    const BoxSetUp box = ReadBox(input);
    const unsigned int requested = ReadRequestedCount(input);
    // POLYCOMPAR_FUZZ_TRACE=1 prints what an input decodes to.
    const bool trace = std::getenv("POLYCOMPAR_FUZZ_TRACE") != nullptr;
    if (trace)
        std::fprintf(stderr, "box (%.17g, %.17g, %.17g) (%.17g, %.17g, %.17g) requested %u\n", box.low.x,
                     box.low.y, box.low.z, box.high.x, box.high.y, box.high.z, requested);
    const ORBPolyVoxelPartition* partition = new ORBPolyVoxelPartition(ORBMathBox(box.low, box.high), requested);
    {
        const ORBPolyComparVoxeliserBaseComputation voxeliser(*partition);
        const unsigned int nx = partition->GetNbVoxelsX(), ny = partition->GetNbVoxelsY(),
                           nz = partition->GetNbVoxelsZ();
        if (trace)
            std::fprintf(stderr, "grid %u x %u x %u, voxel %.17g at (%.17g, %.17g, %.17g)\n", nx, ny, nz,
                         partition->GetVoxelSize(), partition->GetOrigin().x, partition->GetOrigin().y,
                         partition->GetOrigin().z);
        POLYCOMPAR_FUZZ_CHECK(voxeliser.GetHalfGridArea() == nx * ny + nx * nz + ny * nz);
        // Exactly the advertised size, so that a write past it is caught.
        std::vector<char> buffer(voxeliser.GetHalfGridArea());
        VoxeliserChecker checker(*partition);
        const ORBPolyComparVoxeliserBaseComputation::VoxelCallback onVoxel = [&checker](unsigned int iVoxel) {
            checker.OnVoxel(iVoxel);
        };
        const bool soundGrid = box.lattice && std::isfinite(partition->GetVoxelSize()) &&
                               partition->GetVoxelSize() > 0.0;
        for (int t = 0; t < kMaxTriangles && !input.Empty(); ++t) {
            ORBMathPoint triangle[3];
            bool inBox = true;
            for (ORBMathPoint& vertex : triangle) {
                const Vertex v = ReadVertex(input, *partition);
                vertex = v.position;
                inBox = inBox && v.inBox;
            }
            if (trace)
                std::fprintf(stderr, "triangle (%.17g, %.17g, %.17g) (%.17g, %.17g, %.17g) (%.17g, %.17g, %.17g)\n",
                             triangle[0].x, triangle[0].y, triangle[0].z, triangle[1].x, triangle[1].y,
                             triangle[1].z, triangle[2].x, triangle[2].y, triangle[2].z);
            checker.Reset();
            voxeliser.VoxeliseOneTriangle(triangle, buffer.data(), onVoxel);
            if (soundGrid && inBox) checker.CheckCovered(triangle);
        }
    }
    partition->Release();
    return 0;
}

}  // namespace polycomparfuzz
