#pragma once
// The timed runs of this library and of CGAL, and the rows they leave in the
// results file that the peer scripts append to.

#include "CgalMeshOracle.h"
#include "ORBPolyhedralInterfaces.h"
#include "PeerInputs.h"

#include <memory>

#include <fstream>
#include <string>
#include <vector>

namespace PolyComparPeers {

// One line of the table. check: the largest distance difference to ours
// over the diagonal, or the number of rays whose crossing count differs
// from ours; negative when not checked.
struct Row {
    std::string peer, operation, mesh;
    long long triangles = 0;
    std::string set;
    long long count = 0;
    int threads = 1;
    double buildSeconds = 0, querySeconds = 0;
    std::string note;
    double check = -1;
};

// The CSV file shared with the peer scripts (header written when created).
class RowWriter {
public:
    explicit RowWriter(const std::filesystem::path& iFile);
    void Write(const Row& iRow);

private:
    std::ofstream m_Out;
};

struct DistanceRun {
    double buildSeconds = 0;  // mesh voxelisation and triangle sort
    double querySeconds = 0;  // the rest of Run
    std::vector<double> distances;
    unsigned int nbVoxels = 0;
    double peakGrowthBytes = 0;  // resident memory gained during the run
};

// Our distance operator on the points, on the threads allowed by the
// caller's global control. iMaxNbVoxels 0 keeps the factory's cap.
DistanceRun RunOurDistance(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints, bool iSigned,
                           unsigned int iMaxNbVoxels);

struct QueryRun {
    double buildSeconds = 0, querySeconds = 0;
    std::vector<double> distances;  // distance queries
    std::vector<int> counts;        // ray queries: crossings per ray
};

// CGAL's tree is built once per mesh (on one thread, as CGAL does) and
// queried on the threads the caller allows.
struct CgalTree {
    std::unique_ptr<PolyComparOracle::CgalMeshOracle> tree;
    double buildSeconds = 0;
};
CgalTree BuildCgalTree(const ORBIPolyMesh& iMesh, bool iForDistances);
// closest_point_and_primitive for every point.
QueryRun QueryCgalDistance(const CgalTree& iTree, const std::vector<ORBMathPoint>& iPoints);
// all_intersections with the line parallel to z through every ray.
QueryRun QueryCgalRays(const CgalTree& iTree, const std::vector<ORBMathPoint2D>& iRays);
// Lines parallel to z: ours in Overlap mode, crossings merged at 0.
QueryRun RunOurRays(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint2D>& iRays);

// The exact comparator's step for about iSamples samples on the mesh, and
// the samples it then gives.
struct Calibrated {
    double step;
    long long samples;
};
Calibrated CalibrateStep(const ORBIPolyMesh& iMesh, double iArea, long long iSamples);
// One whole comparison (both directions) with the exact comparator.
double RunOurComparison(const ORBIPolyMesh& iA, const ORBIPolyMesh& iB, double iStepA, double iStepB);

double LargestDifference(const std::vector<double>& iA, const std::vector<double>& iB);
long long NbDifferent(const std::vector<int>& iA, const std::vector<int>& iB);

}  // namespace PolyComparPeers
