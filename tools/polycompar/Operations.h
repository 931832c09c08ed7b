#pragma once
// The library's operators as the commands (and the Python module) use them:
// each call either succeeds or throws ComputationError (naming the result
// code or the library's exception text) or Interrupted. A stop is asked of
// iStopRequested, by default the tool's signal flag.

#include "Interrupt.h"
#include "MeshIO.h"

#include "ORBPolyComparOperators.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace polycompar {

class ProgressBar;

template <class T>
struct PointsReleaser {
    void operator()(ORBPolyComparDistanceMapPoints<T>* iPoints) const { iPoints->Release(); }
};
template <class T>
using PointsHandle = std::unique_ptr<ORBPolyComparDistanceMapPoints<T>, PointsReleaser<T>>;

// "ORBPolyComparAborted (49)".
std::string ResultCodeName(int iCode);

// The diagonal of the box that holds every vertex of the meshes given.
double JointDiagonal(const std::vector<const ORBIPolyMesh*>& iMeshes);
// 1/200 of that diagonal: about 200 samples across the parts.
double DefaultSamplingStep(const std::vector<const ORBIPolyMesh*>& iMeshes);

PointsHandle<double> MakePointsContainer(const std::vector<ORBMathPoint>& iPoints);

// The dexel sampler's points on the mesh, with a sweeping bar (the sampler
// reports no progress). iWhat names the mesh in messages.
PointsHandle<double> SampleMesh(const ORBIPolyMesh& iMesh, double iStep, const std::string& iWhat,
                                ProgressBar* ioProgress = nullptr);
PointsHandle<float> SampleMeshFloat(const ORBIPolyMesh& iMesh, double iStep, const std::string& iWhat,
                                    ProgressBar* ioProgress = nullptr);

struct DistanceOptions {
    bool signedDistances = false;
    bool closestPoints = false;
    bool squared = false;
};

// The distance operator over the container's points against the mesh, with
// the progress bar and the stop request on its interrupt callback.
void ComputeDistances(const ORBIPolyMesh& iMesh, ORBPolyComparDistanceMapPoints<double>& ioPoints,
                      const DistanceOptions& iOptions, ProgressBar& ioProgress, const std::string& iLabel,
                      const StopQuery& iStopRequested = StopRequested);

struct Comparison {
    PointsHandle<double> aToB;
    PointsHandle<double> bToA;
    double secondsAToB = 0.0;
    double secondsBToA = 0.0;
};

// The exact comparison: each mesh sampled with its step and measured against
// the other by the distance operator.
Comparison CompareExact(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB, const std::array<double, 2>& iSteps,
                        bool iSigned, ProgressBar& ioProgress, const StopQuery& iStopRequested = StopRequested);

// What the fast comparator reports on the console, counted: the voxels where
// the subdivision stopped because only one mesh was present, or one
// triangle of each.
struct FastComparison {
    int deepestLevel = -1;
    std::size_t onlyA = 0;
    std::size_t onlyB = 0;
    std::size_t trianglePairs = 0;
    double seconds = 0.0;
};

// The projection operator along one axis ('x', 'y' or 'z'), queried point
// by point. Overlap tests every candidate triangle instead of ending at the
// first one hit: without it a closed mesh gives one of its layers, any of
// them, so it is only for height fields.
struct AxisQuery {
    char axis = 'z';
    bool overlap = true;
};

// Every point moved along the axis onto the mesh. A miss leaves its hit flag
// 0 and its projection and displacement NaN; a hit's displacement is the
// signed move along the axis.
struct AxisProjection {
    std::vector<ORBMathPoint> projected;
    std::vector<std::uint8_t> hit;
    std::vector<double> displacement;
};

AxisProjection ProjectAlongAxis(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint>& iPoints,
                                const AxisQuery& iQuery, ProgressBar& ioProgress,
                                const StopQuery& iStopRequested = StopRequested);

// Every crossing of the axis-parallel line through each plane point (u, v),
// crossings within iMergeTolerance of the last kept one merged: one entry per
// crossing, lines in order, each line's crossings by depth.
struct RayCrossings {
    std::vector<std::int32_t> line;
    std::vector<double> u, v;
    std::vector<ORBMathPoint> position;
    std::vector<double> depth;
    std::vector<std::int32_t> triangle;
    std::size_t linesHit = 0;
};

RayCrossings CastRays(const ORBIPolyMesh& iMesh, const std::vector<ORBMathPoint2D>& iLines, const AxisQuery& iQuery,
                      double iMergeTolerance, ProgressBar& ioProgress, const StopQuery& iStopRequested = StopRequested);

FastComparison CompareFast(const ORBIPolyMesh& iMeshA, const ORBIPolyMesh& iMeshB, const std::array<double, 2>& iSteps);

}  // namespace polycompar
