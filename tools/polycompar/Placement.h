#pragma once
// Putting A (compare's first mesh, distance's points) into B's frame before
// anything is measured: the --scale-a/--scale-b factors first, then a
// warning when the two sizes suggest different units, then the motion of
// --transform-a or of --align. Everything measured afterwards is in B's
// frame.

#include "Commands.h"
#include "MeshIO.h"
#include "RigidTransform.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace polycompar {

// The options with their matrix files read: a bad file fails before the
// meshes are read.
struct PlacementPlan {
    PlacementOptions options;
    std::optional<Transform> given;  // --transform-a
    std::optional<Transform> start;  // --initial
};

PlacementPlan PlanPlacement(const PlacementOptions& iOptions);

// compare: both meshes scaled, A moved (each replaced only when it changes).
void PlaceMeshes(const PlacementPlan& iPlan, MeshHandle& ioMeshA, MeshHandle& ioMeshB, nlohmann::json& ioReport,
                 CommandContext& ioContext);

// distance: the points are A, the mesh is B.
void PlacePoints(const PlacementPlan& iPlan, std::vector<ORBMathPoint>& ioPoints, MeshHandle& ioMesh,
                 nlohmann::json& ioReport, CommandContext& ioContext);

// Without a warning when the diagonals are within 10x of each other (or one
// is 0). iWhatA, iWhatB: "A", "B" or such.
std::optional<std::string> UnitsWarning(double iDiagonalA, double iDiagonalB, const std::string& iWhatA,
                                        const std::string& iWhatB);

}  // namespace polycompar
