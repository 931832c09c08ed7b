// Independent checks of the sampler on closed meshes: brute-force ray counts,
// distances to the mesh, one sample per voxel, density against the step.

#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparAlaDexelMeshSamplerRay.h"
#include "SamplerProbe.h"
#include "SamplerTestMeshes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Probe = ORBPolyComparAlaDexelMeshSamplerProbe;
using Sampler = ORBPolyComparAlaDexelMeshSampler;
using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;
using SamplerTest::OnShiftGrid;
using SamplerTest::Quantised;

struct ClosedCase {
    const char* name;
    std::function<PolyComparMeshGen::MeshData()> make;
    double step;
};
void PrintTo(const ClosedCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClosedMesh : public testing::TestWithParam<ClosedCase> {
protected:
    void SetUp() override
    {
        mesh = MakeMesh(GetParam().make());
        sampler = std::make_unique<Sampler>(GetParam().step, mesh.get());
    }

    // Nine gridded floats per triangle of the mesh, in mesh order.
    std::vector<std::array<float, 9>> GriddedTriangles() const
    {
        const std::vector<ORBMathPointf>& gridded = Probe::Gridded(*sampler);
        std::vector<std::array<float, 9>> triangles;
        for (const std::array<int, 3>& t : mesh->GetTriangles()) {
            std::array<float, 9> record{};
            for (int corner = 0; corner < 3; ++corner)
                for (int axis = 0; axis < 3; ++axis) record[3 * corner + axis] = gridded[t[corner]][axis];
            triangles.push_back(record);
        }
        return triangles;
    }

    MeshPtr mesh;
    std::unique_ptr<Sampler> sampler;
    ORBKRNOutputCapture quiet;
};

// Blocks are cast in parallel; the samples, and their order, are those of
// one thread.
TEST_P(ClosedMesh, OneThreadGivesTheSameSamplesInTheSameOrder)
{
    const std::vector<ORBMathPoint> parallel = sampler->Sample();
    std::vector<ORBMathPoint> serial;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        serial = Sampler(GetParam().step, mesh.get()).Sample();
    }
    ASSERT_EQ(serial.size(), parallel.size());
    for (std::size_t i = 0; i < serial.size(); ++i)
        ASSERT_EQ(std::memcmp(&serial[i], &parallel[i], sizeof(ORBMathPoint)), 0) << i;
}

// Every dexel of every direction, its ray tested against all triangles: the
// count is even (the surface is closed) and equals the candidates that the
// block lists gave that ray. Dexel positions are the quantised grid points.
TEST_P(ClosedMesh, EveryRayCrossesAnEvenNumberOfTimesAsBruteForceCounts)
{
    const double tolerance = ORBGetDefaultTolerance().GetResolution();
    const float* shift = Probe::Shift(*sampler);
    const double* lowCorner = Probe::LocalMin(*sampler);
    const double* highCorner = Probe::LocalMax(*sampler);
    for (int d = 0; d < 3; ++d) {
        const int a = d, b = (d + 1) % 3, c = (d + 2) % 3;
        std::map<std::pair<float, float>, int> candidatesPerRay;
        for (const ORBMathPoint& p : Probe::Candidates(*sampler, d)) {
            const float u = static_cast<float>(p[a]), v = static_cast<float>(p[b]);
            ASSERT_EQ(static_cast<double>(u), p[a]);
            ASSERT_EQ(static_cast<double>(v), p[b]);
            ++candidatesPerRay[{u, v}];
        }
        const std::vector<std::array<float, 9>> triangles = GriddedTriangles();
        const double du = Probe::DexelSize(*sampler, d, 0), dv = Probe::DexelSize(*sampler, d, 1);
        size_t raysSeen = 0, crossingRays = 0;
        for (int j = 0; j < 8 * Probe::NbBlocks(*sampler, d, 1); ++j) {
            for (int i = 0; i < 8 * Probe::NbBlocks(*sampler, d, 0); ++i) {
                const double u = (i / 8) * (8 * du) + lowCorner[a] + (i % 8) * du;
                const double v = (j / 8) * (8 * dv) + lowCorner[b] + (j % 8) * dv;
                const float ray[2] = {Quantised(u, shift[a]), Quantised(v, shift[b])};
                ASSERT_TRUE(OnShiftGrid(ray[0], shift[a]) && OnShiftGrid(ray[1], shift[b]));
                const bool cast = ray[0] >= lowCorner[a] - tolerance && ray[0] <= highCorner[a] + tolerance &&
                                  ray[1] >= lowCorner[b] - tolerance && ray[1] <= highCorner[b] + tolerance;
                int crossings = 0;
                double depth = 0;
                for (const std::array<float, 9>& t : triangles)
                    crossings += ComputeIntersectionTriangleRay(t.data(), c, ray, depth);
                const auto found = candidatesPerRay.find({ray[0], ray[1]});
                const int listed = found == candidatesPerRay.end() ? 0 : found->second;
                raysSeen += listed > 0;
                crossingRays += crossings > 0;
                SCOPED_TRACE(testing::Message() << "direction " << d << " dexel " << i << ", " << j);
                EXPECT_EQ(crossings % 2, 0);
                EXPECT_EQ(listed, cast ? crossings : 0);
            }
        }
        // Every ray that gave candidates is a dexel of the grid.
        EXPECT_EQ(raysSeen, candidatesPerRay.size());
        EXPECT_GT(crossingRays, 0u);
    }
}

// Samples lie on the mesh, and they are exactly the first candidate of each
// voxel of side step / (2 sqrt 3) that candidates reach, in candidate order:
// no voxel holds two samples and no sample is lost to another voxel's key.
TEST_P(ClosedMesh, SamplesLieOnTheMeshOnePerVoxel)
{
    const std::vector<ORBMathPoint> samples = sampler->Sample();
    ASSERT_FALSE(samples.empty());
    ORBMathPoint low, high;
    Probe::Box(*sampler).GetLowLimit(low);
    Probe::Box(*sampler).GetHighLimit(high);
    const double allowed = 1e-6 * std::sqrt(low.SquareDistanceTo(high));
    for (const ORBMathPoint& p : samples) {
        const PolyComparTest::BruteResult closest = PolyComparTest::BruteClosest(*mesh, p);
        ASSERT_LE(std::sqrt(closest.squaredDistance), allowed) << p.x << ", " << p.y << ", " << p.z;
    }

    const double cell = static_cast<float>(GetParam().step / (2 * std::sqrt(3.0)));
    auto voxelOf = [&](const ORBMathPoint& p) {
        return std::tuple<long, long, long>{std::lround(std::floor((p.x - low.x) / cell)),
                                            std::lround(std::floor((p.y - low.y) / cell)),
                                            std::lround(std::floor((p.z - low.z) / cell))};
    };
    std::set<std::tuple<long, long, long>> reached;
    std::vector<ORBMathPoint> firstOfEachVoxel;
    for (int d = 0; d < 3; ++d) {
        for (const ORBMathPoint& local : Probe::Candidates(*sampler, d)) {
            const ORBMathPoint p = Probe::Frame(*sampler).UVWtoXYZ(local);
            if (reached.insert(voxelOf(p)).second) firstOfEachVoxel.push_back(p);
        }
    }
    EXPECT_EQ(samples, firstOfEachVoxel);
}

PolyComparMeshGen::MeshData JitteredSphere()
{
    PolyComparMeshGen::MeshData data = PolyComparMeshGen::UVSphere(1.0, {0.013, -0.021, 0.007}, 14, 28);
    PolyComparMeshGen::Jitter(data, 0.01, 7);
    return data;
}

INSTANTIATE_TEST_SUITE_P(Solids, ClosedMesh,
                         testing::Values(
                             // Centred on the box: rays run exactly through the poles and along
                             // meridian edges.
                             ClosedCase{"Sphere",
                                        [] {
                                            return PolyComparMeshGen::UVSphere(1.0, {0, 0, 0}, 16, 32);
                                        },
                                        2.0 / 64},
                             ClosedCase{"JitteredSphere", JitteredSphere, 0.03},
                             ClosedCase{"Torus",
                                        [] {
                                            return PolyComparMeshGen::Torus(1.0, 0.4, {0, 0, 0}, 24, 12);
                                        },
                                        0.04},
                             // Vertices on multiples of 0.5 and dexels on multiples of 1/32: rays
                             // through vertices, along face diagonals and on the box's edges.
                             ClosedCase{"Cube",
                                        [] {
                                            return PolyComparMeshGen::Box({-1, -1, -1}, {1, 1, 1}, 4);
                                        },
                                        2.0 / 64},
                             ClosedCase{"BoxWithThroughHole",
                                        [] {
                                            return PolyComparMeshGen::BoxWithHole(1.0, {0, 0, 0}, 2);
                                        },
                                        3.0 / 64}),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                             return std::string(info.param.name);
                         });

double Area(const ORBPolyTriangleMesh& mesh)
{
    double area = 0;
    for (int t = 0; t < mesh.GetNbTriangles(); ++t) {
        ORBMathPoint p[3];
        mesh.GetTrianglePositions(t, p);
        const double ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, uz = p[1].z - p[0].z;
        const double vx = p[2].x - p[0].x, vy = p[2].y - p[0].y, vz = p[2].z - p[0].z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        area += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    }
    return area;
}

// Steps for which the grids hold exactly 2 / step dexels along each axis of
// the sphere's box. Each ray through the sphere's shadow gives two crossings,
// three directions give 6 pi R^2 / step^2 candidates for an area of
// 4 pi R^2: samples * step^2 / area lies between 1 (no candidate from other
// directions kept) and 1.5 (all kept).
TEST(SampleDensity, GrowsAsTheInverseSquareOfTheStep)
{
    MeshPtr sphere = MakeMesh(PolyComparMeshGen::UVSphere(1.0, {0, 0, 0}, 48, 96));
    const double area = Area(*sphere);
    ORBKRNOutputCapture quiet;
    std::vector<double> counts;
    for (double step : {2.0 / 64, 2.0 / 128, 2.0 / 256}) {
        const double n = static_cast<double>(Sampler(step, sphere.get()).Sample().size());
        const double density = n * step * step / area;
        EXPECT_GE(density, 1.0) << "step " << step;
        EXPECT_LE(density, 1.5) << "step " << step;
        counts.push_back(n);
    }
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GE(counts[i] / counts[i - 1], 3.8);
        EXPECT_LE(counts[i] / counts[i - 1], 4.2);
    }
}

}  // namespace
