// Prints one hash per case of every bit the distance operator writes
// (distances, closest and second-closest triangles, second distances,
// closest-point offsets), over a fixed range of meshes, point sets, thread
// counts and modes. Two builds whose outputs are equal give the same results;
// a diff names the cases that moved. Not a test: the hashes are compared by
// hand between revisions (e.g. `diff` of two runs' outputs).
#include "ORBMathStream.h"
#include "ORBPolyComparManyPointsToMeshDistanceCPUOpeImpl.h"
#include "PolyComparMeshGen.h"

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using PolyComparMeshGen::MeshData;

constexpr int kNbPoints = 6000;

struct NamedMesh {
    std::string name;
    MeshData data;
};

std::vector<NamedMesh> Meshes()
{
    using namespace PolyComparMeshGen;
    std::vector<NamedMesh> meshes;
    const auto small = SphereResolutionFor(20000), large = SphereResolutionFor(200000);
    meshes.push_back({"sphere2e4", UVSphere(10.0, ORBMathPoint(0, 0, 0), small[0], small[1])});
    meshes.push_back({"sphere2e5", UVSphere(10.0, ORBMathPoint(0.5, -0.25, 0.125), large[0], large[1])});
    meshes.push_back({"box", Box(ORBMathPoint(-1, -2, -0.5), ORBMathPoint(3, 2, 1.5), 16)});
    meshes.push_back({"boxhole", BoxWithHole(1.0, ORBMathPoint(0, 0, 0), 8)});
    meshes.push_back({"plane", PlaneGrid(4.0, 40)});
    MeshData torus = Torus(5.0, 1.5, ORBMathPoint(0, 0, 0), 120, 40);
    Jitter(torus, 0.05, 11);
    meshes.push_back({"torusjit", std::move(torus)});
    meshes.push_back({"sliver", SliverStrip(20.0, 0.01, 500)});
    // Scan-like: thin limbs in a mostly empty box, triangle sizes varying
    // a hundredfold.
    meshes.push_back({"knot2e4", KnotTube(20000)});
    meshes.push_back({"tree2e4", TubeTree(20000)});
    meshes.push_back({"blob2e4", SpikyBlob(20000)});
    return meshes;
}

void BoundingBox(const MeshData& mesh, ORBMathPoint& low, ORBMathPoint& high)
{
    low = high = mesh.vertices.front();
    for (const ORBMathPoint& v : mesh.vertices) {
        low = ORBMathPoint(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
        high = ORBMathPoint(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
    }
}

// Points a little off the surface: a random point of a random triangle moved
// along its normal by up to 1 % of the box diagonal.
std::vector<ORBMathPoint> NearPoints(const MeshData& mesh, double diagonal)
{
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, mesh.triangles.size() - 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0), offset(-0.01 * diagonal, 0.01 * diagonal);
    std::vector<ORBMathPoint> points;
    for (int i = 0; i < kNbPoints; ++i) {
        const auto& t = mesh.triangles[pick(rng)];
        const ORBMathPoint &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
        double s = unit(rng), u = unit(rng);
        if (s + u > 1) s = 1 - s, u = 1 - u;
        const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        const double fx = c.x - a.x, fy = c.y - a.y, fz = c.z - a.z;
        double nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
        const double norm = std::sqrt(nx * nx + ny * ny + nz * nz);
        const double k = norm > 0 ? offset(rng) / norm : 0.0;
        points.emplace_back(a.x + s * ex + u * fx + k * nx, a.y + s * ey + u * fy + k * ny,
                            a.z + s * ez + u * fz + k * nz);
    }
    return points;
}

std::vector<ORBMathPoint> VertexPoints(const MeshData& mesh)
{
    std::vector<ORBMathPoint> points;
    const std::size_t step = std::max<std::size_t>(1, mesh.vertices.size() / kNbPoints);
    for (std::size_t i = 0; i < mesh.vertices.size(); i += step) points.push_back(mesh.vertices[i]);
    return points;
}

// Uniform over the mesh's box grown by 5 % on every side.
std::vector<ORBMathPoint> SpreadPoints(const ORBMathPoint& low, const ORBMathPoint& high)
{
    std::mt19937_64 rng(5);
    const double gx = 0.05 * (high.x - low.x), gy = 0.05 * (high.y - low.y), gz = 0.05 * (high.z - low.z);
    std::uniform_real_distribution<double> x(low.x - gx, high.x + gx), y(low.y - gy, high.y + gy),
        z(low.z - gz, high.z + gz);
    std::vector<ORBMathPoint> points;
    for (int i = 0; i < kNbPoints; ++i) points.emplace_back(x(rng), y(rng), z(rng));
    return points;
}

// A lattice of dyadic steps from a dyadic origin: on the axis-aligned meshes
// many points are exactly equidistant from several triangles, so the tie
// order shows in the result.
std::vector<ORBMathPoint> LatticePoints(const ORBMathPoint& low, const ORBMathPoint& high)
{
    const double extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    const double step = std::exp2(std::ceil(std::log2(extent / 16.0)));
    const auto origin = [step](double v) { return std::floor(v / step) * step - step; };
    std::vector<ORBMathPoint> points;
    for (double z = origin(low.z); z <= high.z + step; z += step)
        for (double y = origin(low.y); y <= high.y + step; y += step)
            for (double x = origin(low.x); x <= high.x + step; x += step) points.emplace_back(x, y, z);
    return points;
}

struct Hash {
    std::uint64_t value = 1469598103934665603ull;
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
};

enum class Mode { Plain, Signed, Closest };

std::uint64_t RunCase(ORBPolyTriangleMesh* mesh, const std::vector<ORBMathPoint>& points, Mode mode,
                      double minSearch, int threads)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::unique_ptr<ORBPolyComparManyPointsToMeshDistanceOpe> op(
        ORBPolyComparCreateCPUDistanceOpe(ORBGetDefaultTolerance()));
    ORBPolyComparDistanceMapPoints<double>* container = ORBPolyComparCreateDistanceMapPointsContainer();
    container->Reserve(points.size());
    for (const ORBMathPoint& p : points) container->AddPoint(p.x, p.y, p.z);
    op->SetTargetMesh(mesh);
    op->SetPointsContainer(container);
    op->SetSignedDistance(mode == Mode::Signed);
    op->SetComputeClosestPoints(mode == Mode::Closest);
    if (minSearch >= 0) op->SetMinSearchDistance(minSearch);
    Hash hash;
    hash.Add(static_cast<int>(op->Run()));
    for (std::size_t i = 0; i < container->GetNbPoints(); ++i) {
        hash.Add(container->GetDistance(i));
        hash.Add(container->GetClosestTriangle(i));
        if (mode == Mode::Signed) {
            hash.Add(container->GetSecondClosestTriangle(i));
            hash.Add(container->GetSecondDistance(i));
        }
        if (mode == Mode::Closest) {
            const auto& v = container->GetClosestOffset(i);
            hash.Add(v.x);
            hash.Add(v.y);
            hash.Add(v.z);
        }
    }
    container->Release();
    return hash.value;
}

}  // namespace

int main(int argc, char** argv)
{
    // An optional argument keeps only the meshes whose name holds it.
    const std::string only = argc > 1 ? argv[1] : "";
    std::ostream* const sink = ORBKRNOutput::GetOut().SetSink(nullptr);
    const int allCores = tbb::info::default_concurrency();
    const char* const modeNames[] = {"plain", "signed", "closest"};
    for (NamedMesh& named : Meshes()) {
        if (named.name.find(only) == std::string::npos) continue;
        ORBMathPoint low, high;
        BoundingBox(named.data, low, high);
        const double dx = high.x - low.x, dy = high.y - low.y, dz = high.z - low.z;
        const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
        const std::pair<const char*, std::vector<ORBMathPoint>> pointSets[] = {
            {"near", NearPoints(named.data, diagonal)},
            {"vertices", VertexPoints(named.data)},
            {"spread", SpreadPoints(low, high)},
            {"lattice", LatticePoints(low, high)}};
        ORBPolyTriangleMesh* mesh = PolyComparMeshGen::ToMesh(named.data);
        // The operator's default (negative: left unset) and a reach of 1 % of
        // the diagonal (squared).
        const double minSearches[] = {-1.0, 1e-4 * diagonal * diagonal};
        for (const auto& [pointsName, points] : pointSets)
            for (int mode = 0; mode < 3; ++mode)
                for (double minSearch : minSearches)
                    for (int threads : {1, allCores}) {
                        std::printf("%-10s %-9s %-8s minsearch=%-4s threads=%-3s %016llx\n", named.name.c_str(),
                                    pointsName, modeNames[mode], minSearch < 0 ? "eps" : "1%",
                                    threads == 1 ? "1" : "all",
                                    static_cast<unsigned long long>(
                                        RunCase(mesh, points, static_cast<Mode>(mode), minSearch, threads)));
                        std::fflush(stdout);
                    }
        mesh->Release();
    }
    ORBKRNOutput::GetOut().SetSink(sink);
    return 0;
}
