// Soak and load runs of the exact comparator (not a test): two spheres, one
// bumped, of about --triangles triangles each, sampled at the step that gives
// about --samples samples per side, compared --runs times in one process.
// After each run it prints the run's wall time, the samples and the resident
// memory, so that growth from run to run shows; at the end the peak.
//
//   polycompar_soak --triangles 5000000 --samples 10000000 --runs 1
//   polycompar_soak --triangles 200000 --samples 1000000 --runs 100
//   polycompar_soak --triangles 5000000 --write DIR   (the two meshes as
//                   binary STL, for a load run of the polycompar tool)

#include "ORBMathStream.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "PolyComparMeshGen.h"

#include <oneapi/tbb/global_control.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

namespace {

struct SoakOptions {
    long triangles = 200000;
    long samples = 1000000;
    int runs = 100;
    int threads = 0;
    std::string writeFolder;
};

bool ParseOptions(int argc, char** argv, SoakOptions& oOptions)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--triangles") oOptions.triangles = std::atol(value);
        else if (key == "--samples") oOptions.samples = std::atol(value);
        else if (key == "--runs") oOptions.runs = std::atoi(value);
        else if (key == "--threads") oOptions.threads = std::atoi(value);
        else if (key == "--write") oOptions.writeFolder = value;
        else return false;
    }
    return argc % 2 == 1 && oOptions.triangles >= 8 && oOptions.samples >= 1 && oOptions.runs >= 1;
}

// Resident and peak resident memory of this process, in MiB.
double StatusMiB(const char* iKey)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(iKey, 0) == 0) return std::atof(line.c_str() + std::strlen(iKey)) / 1024.0;
    return -1.0;
}

// Bytes the program holds in the heap (every arena, mapped blocks included):
// what a leak would grow, unlike the resident size, which also keeps what the
// allocator caches for the next run.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A UV sphere has 2 * segments * (rings - 1) triangles; segments = 2 * rings
// keeps its quads square at the equator.
PolyComparMeshGen::MeshData Sphere(long iTriangles, bool iBumped)
{
    const int rings = std::max(2, static_cast<int>(std::lround(std::sqrt(iTriangles / 4.0))) + 1);
    const int segments = 2 * rings;
    const ORBMathPoint centre(0, 0, 0);
    if (!iBumped) return PolyComparMeshGen::UVSphere(1.0, centre, rings, segments);
    return PolyComparMeshGen::BumpedSphere(1.0, centre, rings, segments, [](const ORBMathPoint& d) {
        return 0.02 * std::sin(7.0 * d.x) * std::cos(5.0 * d.y) + 0.01 * d.z;
    });
}

struct MeshReleaser {
    void operator()(ORBPolyTriangleMesh* iMesh) const { iMesh->Release(); }
};
using MeshPtr = std::unique_ptr<ORBPolyTriangleMesh, MeshReleaser>;

// Three dexel grids over a sphere give about 1.32 samples per step squared
// of area (measured on the unit sphere).
double StepForSamples(long iSamples)
{
    constexpr double kSamplesPerStepSquared = 1.32;
    return std::sqrt(kSamplesPerStepSquared * 4.0 * std::numbers::pi / static_cast<double>(iSamples));
}

bool WriteBinaryStl(const PolyComparMeshGen::MeshData& iMesh, const std::string& iFile)
{
    std::ofstream out(iFile, std::ios::binary);
    char header[80] = "polycompar soak mesh";
    out.write(header, sizeof(header));
    const std::uint32_t count = static_cast<std::uint32_t>(iMesh.triangles.size());
    out.write(reinterpret_cast<const char*>(&count), sizeof(count));
    for (const auto& t : iMesh.triangles) {
        float record[12] = {};
        for (int k = 0; k < 3; ++k) {
            const ORBMathPoint& p = iMesh.vertices[static_cast<size_t>(t[k])];
            const float x = static_cast<float>(p.x), y = static_cast<float>(p.y), z = static_cast<float>(p.z);
            record[3 + 3 * k] = x;
            record[4 + 3 * k] = y;
            record[5 + 3 * k] = z;
        }
        const std::uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(record), sizeof(record));
        out.write(reinterpret_cast<const char*>(&attributes), sizeof(attributes));
    }
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    SoakOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: polycompar_soak [--triangles N] [--samples M] [--runs R] [--threads T] [--write DIR]\n");
        return 1;
    }
    std::optional<oneapi::tbb::global_control> threads;
    if (options.threads > 0)
        threads.emplace(oneapi::tbb::global_control::max_allowed_parallelism, static_cast<size_t>(options.threads));

    auto dataA = Sphere(options.triangles, false);
    auto dataB = Sphere(options.triangles, true);
    if (!options.writeFolder.empty()) {
        const bool written = WriteBinaryStl(dataA, options.writeFolder + "/sphere.stl") &&
                             WriteBinaryStl(dataB, options.writeFolder + "/bumped.stl");
        std::printf("wrote %zu + %zu triangles to %s\n", dataA.triangles.size(), dataB.triangles.size(),
                    options.writeFolder.c_str());
        return written ? 0 : 1;
    }
    // The library's console lines, a few per run, would bury the figures.
    ORBKRNOutput::GetOut().SetSink(nullptr);
    const MeshPtr meshA(PolyComparMeshGen::ToMesh(std::move(dataA)));
    const MeshPtr meshB(PolyComparMeshGen::ToMesh(std::move(dataB)));
    const double step = StepForSamples(options.samples);
    std::printf("triangles %d + %d, step %.6g, meshes built: rss %.1f MiB, heap in use %.2f MiB\n",
                meshA->GetNbTriangles(), meshB->GetNbTriangles(), step, StatusMiB("VmRSS:"), HeapInUseMiB());

    for (int run = 0; run < options.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
            ORBPolyComparCreateMeshMeshComparator(meshA.get(), meshB.get(), {step, step}, ORBGetDefaultTolerance()));
        comparator->SetSignedDistanceMode(true);
        const ORBPolyComparErrorTypes code = comparator->Run();
        size_t samples[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            ORBPolyComparDistanceMapPoints<double>* result =
                side == 0 ? comparator->GetAtoBPointsAndDistances() : comparator->GetBtoAPointsAndDistances();
            if (result == nullptr) continue;
            samples[side] = result->GetNbPoints();
            result->Release();
        }
        comparator.reset();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("run %d: code %d, samples %zu + %zu, %.3f s, rss %.1f MiB, heap in use %.2f MiB\n", run + 1,
                    static_cast<int>(code), samples[0], samples[1], seconds, StatusMiB("VmRSS:"), HeapInUseMiB());
        std::fflush(stdout);
        if (code != ORBPolyComparOK) return 3;
    }
    std::printf("peak rss %.1f MiB\n", StatusMiB("VmHWM:"));
    return 0;
}
