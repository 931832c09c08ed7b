#pragma once
// Rigid registration of points onto a mesh: point-to-plane ICP on the
// distance operator's closest points, far pairs rejected by a cutoff that
// shrinks over the iterations (median + k MAD of the distances), started
// from the best of the principal-axes candidates or from a given motion.

#include "RigidTransform.h"

#include "ORBPolyTriangleMesh.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace polycompar {

class ProgressBar;

enum class AlignmentStop {
    Converged,
    IterationLimit,
    Unpinned,  // the pairs within the cutoff fixed no motion (too few, or on one line)
};

struct Alignment {
    Transform transform = Transform::Identity();  // moves the points onto the mesh
    double rmsBefore = 0.0;  // of the points' distances to the mesh, as given
    double rmsAfter = 0.0;   // once moved
    int iterations = 0;      // of the fine registration, after the coarse start
    AlignmentStop stop = AlignmentStop::IterationLimit;
    std::size_t points = 0;  // registered
    std::size_t kept = 0;    // within the last cutoff
};

// iMeshSamples: points spread evenly over the mesh's surface, whose
// principal axes the coarse start matches with those of iPoints; unused
// with iStart. Throws ComputationError when the points are too few to fix
// a motion, Interrupted on a stop request.
Alignment AlignToMesh(const std::vector<ORBMathPoint>& iPoints, const ORBPolyTriangleMesh& iMesh,
                      const std::vector<ORBMathPoint>& iMeshSamples, const std::optional<Transform>& iStart,
                      ProgressBar& ioProgress);

// About 20000 points spread evenly over the surface (the dexel sampler at a
// step from the mesh's area): enough to pin a motion, few enough for many
// iterations. iWhat names the mesh in messages.
std::vector<ORBMathPoint> RegistrationSamples(const ORBPolyTriangleMesh& iMesh, const std::string& iWhat);

// At most iCount of the points, taken at an even stride (all when fewer).
std::vector<ORBMathPoint> EvenSubset(const std::vector<ORBMathPoint>& iPoints, std::size_t iCount);

}  // namespace polycompar
