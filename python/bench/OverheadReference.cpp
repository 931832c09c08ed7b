// The C++ run that overhead.py holds the Python module against: the mesh
// file and the raw points (n x 3 float64, native order) that the script
// wrote, then per repetition what a C++ host does for polycompar.distance,
// done the fastest way: a container filled with the points in one copy, the
// distance run, the distances read.
// Prints one wall time in seconds per repetition.
//
//   polycompar_python_overhead_reference MESH POINTS.f64 REPETITIONS [THREADS]
#include "MeshIO.h"
#include "Operations.h"
#include "Progress.h"

#include "ORBMathStream.h"

#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

std::vector<ORBMathPoint> ReadRawPoints(const char* iFile)
{
    std::ifstream file(iFile, std::ios::binary | std::ios::ate);
    const std::streamsize bytes = file.tellg();
    std::vector<ORBMathPoint> points(static_cast<std::size_t>(bytes) / sizeof(ORBMathPoint));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(points.data()), static_cast<std::streamsize>(points.size() * sizeof(ORBMathPoint)));
    return points;
}

double TimedRun(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints)
{
    const auto start = std::chrono::steady_clock::now();
    const polycompar::PointsHandle<double> container(ORBPolyComparCreateDistanceMapPointsContainer());
    container->Resize(iPoints.size());
    std::memcpy(static_cast<void*>(container->GetPointsData(0)), iPoints.data(), iPoints.size() * sizeof(ORBMathPoint));
    polycompar::ProgressBar noBar(false);
    polycompar::ComputeDistances(iMesh, *container, polycompar::DistanceOptions(), noBar, "reference");
    std::vector<double> distances(container->GetDistancesData(0), container->GetDistancesData(0) + iPoints.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return distances.empty() ? 0.0 : seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MESH POINTS.f64 REPETITIONS [THREADS]\n", argv[0]);
        return 1;
    }
    ORBKRNOutput::GetOut().SetSink(nullptr);
    const polycompar::MeshHandle mesh = polycompar::ReadMesh(argv[1]);
    const std::vector<ORBMathPoint> points = ReadRawPoints(argv[2]);
    const int repetitions = std::atoi(argv[3]);
    tbb::task_arena arena(argc > 4 ? std::atoi(argv[4]) : tbb::task_arena::automatic);
    arena.execute([&] {
        for (int r = 0; r < repetitions; ++r)
            std::printf("%.6f\n", TimedRun(*mesh, points));
    });
    return 0;
}
