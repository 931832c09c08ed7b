#include "Alignment.h"

#include "Operations.h"
#include "Progress.h"
#include "SamplingPlan.h"
#include "ToolErrors.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace polycompar {
namespace {

constexpr int kMaxIterations = 100;
// A step that moves no point by more than this fraction of the mesh's size
// changes nothing that the distances could show.
constexpr double kConvergedStep = 1e-10;
// Steps that have not lowered the mean squared residual by this fraction for
// this many iterations only wander along motions that the shape hardly pins
// (a faceted sphere's rotations): the registration has done what it can.
constexpr double kStalledGain = 1e-6;
constexpr int kStalledIterations = 5;
// The coarse start: every candidate is scored on a few points, the best few
// are refined briefly, and the best of those starts the fine registration.
constexpr std::size_t kCoarsePoints = 2000;
constexpr std::size_t kCoarseFinalists = 3;
constexpr int kCoarseIterations = 10;
// The share of pairs a candidate is scored on: a partial overlap must not
// hide the best candidate behind its far pairs.
constexpr double kScoredShare = 0.8;
constexpr std::size_t kRegistrationPoints = 20000;
// The rejection cutoff, median + k * 1.4826 * MAD (the MAD of a normal
// distribution's sigma): wide while far from the answer, 3 sigma near it.
constexpr double kMadToSigma = 1.4826;
constexpr double kFirstCutoffSigmas = 10.0;
constexpr double kCutoffShrink = 0.7;
constexpr double kLastCutoffSigmas = 3.0;
// The cutoff never drops below this fraction of the mesh's size: once most
// pairs are exact (points on a plane of B), the MAD is 0 and would reject the
// rounding of single-precision files.
constexpr double kLeastCutoff = 1e-5;
// Directions of the 6x6 system this much weaker than the strongest are
// pinned by rounding only (the slides of an exact plane, the turns of an
// exact cylinder): no step along them.
constexpr double kWeakDirection = 1e-12;

using Vector = Eigen::Vector3d;
using Points = std::vector<Vector>;

struct Pairs {
    Points closest;
    std::vector<double> distances;
    std::vector<std::size_t> triangles;
};

struct Step {
    Transform motion = Transform::Identity();
    double displacement = 0.0;  // how far it moves a point at the pairs' spread from their centroid
    double meanSquare = 0.0;    // of the kept pairs' residuals, before the step
    bool solved = false;
};

struct Refined {
    Transform transform = Transform::Identity();
    int iterations = 0;
    AlignmentStop stop = AlignmentStop::IterationLimit;
};

double MeshSize(const ORBPolyTriangleMesh& iMesh)
{
    const double diagonal = JointDiagonal({&iMesh});
    return diagonal > 0.0 ? diagonal : 1.0;
}

Points ToVectors(const std::vector<ORBMathPoint>& iPoints)
{
    Points vectors;
    vectors.reserve(iPoints.size());
    for (const ORBMathPoint& point : iPoints)
        vectors.push_back(ToVector(point));
    return vectors;
}

Points Moved(const Transform& iTransform, const Points& iPoints)
{
    Points moved;
    moved.reserve(iPoints.size());
    for (const Vector& point : iPoints)
        moved.push_back(iTransform * point);
    return moved;
}

double Median(std::vector<double> iValues)
{
    const auto middle = iValues.begin() + static_cast<std::ptrdiff_t>(iValues.size() / 2);
    std::nth_element(iValues.begin(), middle, iValues.end());
    return *middle;
}

double Rms(const std::vector<double>& iValues)
{
    double sum = 0.0;
    for (double value : iValues)
        sum += value * value;
    return iValues.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(iValues.size()));
}

// The RMS of the nearest share of the distances.
double TrimmedRms(std::vector<double> iDistances)
{
    const std::size_t kept = std::max<std::size_t>(1, static_cast<std::size_t>(kScoredShare * iDistances.size()));
    std::nth_element(iDistances.begin(), iDistances.begin() + static_cast<std::ptrdiff_t>(kept - 1), iDistances.end());
    iDistances.resize(kept);
    return Rms(iDistances);
}

double Cutoff(const std::vector<double>& iDistances, int iIteration, double iSize)
{
    const double median = Median(iDistances);
    std::vector<double> deviations(iDistances.size());
    for (std::size_t i = 0; i < iDistances.size(); ++i)
        deviations[i] = std::fabs(iDistances[i] - median);
    const double sigmas = std::max(kLastCutoffSigmas, kFirstCutoffSigmas * std::pow(kCutoffShrink, iIteration));
    return std::max(kLeastCutoff * iSize, median + sigmas * kMadToSigma * Median(std::move(deviations)));
}

// The closest points of the mesh and its unit triangle normals; the
// distance operator answers every query.
class MeshMatcher {
public:
    explicit MeshMatcher(const ORBPolyTriangleMesh& iMesh) : m_Mesh(iMesh), m_Size(MeshSize(iMesh))
    {
        const std::vector<ORBMathPoint>& vertices = iMesh.GetVertices();
        m_Normals.reserve(iMesh.GetTriangles().size());
        for (const std::array<int, 3>& triangle : iMesh.GetTriangles()) {
            const Vector p0 = ToVector(vertices[triangle[0]]);
            const Vector normal = (ToVector(vertices[triangle[1]]) - p0).cross(ToVector(vertices[triangle[2]]) - p0);
            const double length = normal.norm();
            // A degenerate triangle gives its pairs no plane: they weigh nothing.
            m_Normals.push_back(length > 0.0 ? Vector(normal / length) : Vector::Zero());
        }
    }

    double Size() const { return m_Size; }
    const Vector& Normal(std::size_t iTriangle) const { return m_Normals[iTriangle]; }

    Pairs Match(const Points& iPoints) { return std::move(MatchAll({iPoints}).front()); }

    // Several sets in one run of the operator, whose set-up over the mesh
    // costs as much as thousands of queries.
    std::vector<Pairs> MatchAll(const std::vector<Points>& iSets)
    {
        std::vector<ORBMathPoint> queries;
        for (const Points& set : iSets)
            for (const Vector& point : set)
                queries.emplace_back(point.x(), point.y(), point.z());
        const PointsHandle<double> container = MakePointsContainer(queries);
        DistanceOptions options;
        options.closestPoints = true;
        // Many short runs: the caller's bar counts iterations, not runs.
        ComputeDistances(m_Mesh, *container, options, m_NoBar, "alignment");
        std::vector<Pairs> all;
        std::size_t first = 0;
        for (const Points& set : iSets) {
            Pairs pairs;
            pairs.closest.resize(set.size());
            pairs.distances.assign(container->GetDistancesData(0) + first,
                                   container->GetDistancesData(0) + first + set.size());
            pairs.triangles.assign(container->GetClosestTrianglesData(0) + first,
                                   container->GetClosestTrianglesData(0) + first + set.size());
            for (std::size_t i = 0; i < set.size(); ++i) {
                const ORBPolyComparVec3<double>& offset = container->GetClosestOffset(first + i);
                pairs.closest[i] = set[i] + Vector(offset.x, offset.y, offset.z);
            }
            first += set.size();
            all.push_back(std::move(pairs));
        }
        return all;
    }

private:
    const ORBPolyTriangleMesh& m_Mesh;
    double m_Size;
    std::vector<Vector> m_Normals;
    ProgressBar m_NoBar{false};
};

// One Gauss-Newton step of point-to-plane ICP over the pairs within the
// cutoff, linearised about their centroid and scaled by their spread so that
// rotation and shift weigh alike.
Step SolveStep(const Points& iMoved, const Pairs& iPairs, double iCutoff, const MeshMatcher& iMatcher)
{
    std::vector<std::size_t> kept;
    Vector centroid = Vector::Zero();
    for (std::size_t i = 0; i < iMoved.size(); ++i)
        if (iPairs.distances[i] <= iCutoff && iMatcher.Normal(iPairs.triangles[i]).squaredNorm() > 0.0) {
            kept.push_back(i);
            centroid += iMoved[i];
        }
    Step step;
    if (kept.size() < 6)
        return step;
    centroid /= static_cast<double>(kept.size());
    double spread = 0.0;
    for (std::size_t i : kept)
        spread += (iMoved[i] - centroid).squaredNorm();
    spread = std::sqrt(spread / static_cast<double>(kept.size()));
    if (!(spread > 0.0))
        return step;

    Eigen::Matrix<double, 6, 6> normal = Eigen::Matrix<double, 6, 6>::Zero();
    Eigen::Matrix<double, 6, 1> gradient = Eigen::Matrix<double, 6, 1>::Zero();
    for (std::size_t i : kept) {
        const Vector& n = iMatcher.Normal(iPairs.triangles[i]);
        Eigen::Matrix<double, 6, 1> jacobian;
        jacobian << (iMoved[i] - centroid).cross(n) / spread, n;
        const double residual = n.dot(iMoved[i] - iPairs.closest[i]);
        normal += jacobian * jacobian.transpose();
        gradient += jacobian * residual;
        step.meanSquare += residual * residual / static_cast<double>(kept.size());
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> solver(normal);
    const double strongest = solver.eigenvalues().maxCoeff();
    if (!(strongest > 0.0))
        return step;
    Eigen::Matrix<double, 6, 1> solution = Eigen::Matrix<double, 6, 1>::Zero();
    for (int k = 0; k < 6; ++k) {
        const double strength = solver.eigenvalues()(k);
        if (strength > kWeakDirection * strongest)
            solution -= solver.eigenvectors().col(k) * (solver.eigenvectors().col(k).dot(gradient) / strength);
    }
    const Vector rotation = solution.head<3>() / spread;
    const Vector shift = solution.tail<3>();
    const double angle = rotation.norm();
    step.motion = Eigen::Translation3d(centroid + shift) *
                  (angle > 0.0 ? Eigen::AngleAxisd(angle, rotation / angle) : Eigen::AngleAxisd::Identity()) *
                  Eigen::Translation3d(-centroid);
    step.displacement = angle * spread + shift.norm();
    step.solved = true;
    return step;
}

// Iterates every start at once, one matching run per iteration for all
// those still moving.
std::vector<Refined> Refine(const Points& iPoints, const std::vector<Transform>& iStarts, int iMaxIterations,
                            MeshMatcher& ioMatcher, ProgressBar& ioProgress)
{
    std::vector<Refined> refined(iStarts.size());
    std::vector<double> bestMeanSquare(iStarts.size(), std::numeric_limits<double>::infinity());
    std::vector<int> stalled(iStarts.size(), 0);
    std::vector<std::size_t> moving;
    for (std::size_t k = 0; k < iStarts.size(); ++k) {
        refined[k].transform = iStarts[k];
        moving.push_back(k);
    }
    for (int iteration = 0; iteration < iMaxIterations && !moving.empty(); ++iteration) {
        std::vector<Points> moved;
        for (std::size_t k : moving)
            moved.push_back(Moved(refined[k].transform, iPoints));
        const std::vector<Pairs> pairs = ioMatcher.MatchAll(moved);
        std::vector<std::size_t> stillMoving;
        for (std::size_t m = 0; m < moving.size(); ++m) {
            const std::size_t k = moving[m];
            const double cutoff = Cutoff(pairs[m].distances, iteration, ioMatcher.Size());
            const Step step = SolveStep(moved[m], pairs[m], cutoff, ioMatcher);
            if (!step.solved) {
                refined[k].stop = AlignmentStop::Unpinned;
                continue;
            }
            // Rounding must not creep into the rotation over many steps.
            refined[k].transform = NearestRigid(step.motion * refined[k].transform);
            refined[k].iterations = iteration + 1;
            if (step.meanSquare < (1.0 - kStalledGain) * bestMeanSquare[k]) {
                bestMeanSquare[k] = step.meanSquare;
                stalled[k] = 0;
            } else {
                ++stalled[k];
            }
            if (step.displacement <= kConvergedStep * ioMatcher.Size() || stalled[k] >= kStalledIterations)
                refined[k].stop = AlignmentStop::Converged;
            else
                stillMoving.push_back(k);
        }
        moving = std::move(stillMoving);
        ioProgress.Update(100.0 * (iteration + 1) / iMaxIterations);
    }
    return refined;
}

template <class Point>
std::vector<Point> EveryNth(const std::vector<Point>& iPoints, std::size_t iCount)
{
    if (iPoints.size() <= iCount)
        return iPoints;
    std::vector<Point> subset;
    subset.reserve(iCount);
    for (std::size_t k = 0; k < iCount; ++k)
        subset.push_back(iPoints[k * iPoints.size() / iCount]);
    return subset;
}

struct Moments {
    Vector centroid = Vector::Zero();
    Eigen::Matrix3d axes = Eigen::Matrix3d::Identity();  // columns, by growing spread
};

Moments MomentsOf(const Points& iPoints)
{
    Moments moments;
    for (const Vector& point : iPoints)
        moments.centroid += point;
    moments.centroid /= static_cast<double>(iPoints.size());
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (const Vector& point : iPoints)
        covariance += (point - moments.centroid) * (point - moments.centroid).transpose();
    moments.axes = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(covariance).eigenvectors();
    return moments;
}

// The points as given, their centroid moved onto the mesh's, and each
// rotation that lays their principal axes onto the mesh's in any order and
// sense (the axes of near-equal spreads may come out in either order).
std::vector<Transform> CoarseCandidates(const Points& iPoints, const Points& iMeshSamples)
{
    const Moments from = MomentsOf(iPoints);
    const Moments to = MomentsOf(iMeshSamples);
    std::vector<Transform> candidates = {Transform::Identity(),
                                         Transform(Eigen::Translation3d(to.centroid - from.centroid))};
    std::array<int, 3> order = {0, 1, 2};
    do {
        for (int signs = 0; signs < 8; ++signs) {
            Eigen::Matrix3d target;
            for (int k = 0; k < 3; ++k)
                target.col(k) = to.axes.col(order[k]) * ((signs >> k & 1) ? -1.0 : 1.0);
            const Eigen::Matrix3d rotation = target * from.axes.transpose();
            if (rotation.determinant() < 0.0)
                continue;
            Transform candidate = Transform::Identity();
            candidate.linear() = rotation;
            candidate.translation() = to.centroid - rotation * from.centroid;
            candidates.push_back(candidate);
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return candidates;
}

// The trimmed RMS distance of the points moved by each motion, in one run.
std::vector<double> Scores(const Points& iPoints, const std::vector<Transform>& iMotions, MeshMatcher& ioMatcher)
{
    std::vector<Points> sets;
    for (const Transform& motion : iMotions)
        sets.push_back(Moved(motion, iPoints));
    std::vector<double> scores;
    for (const Pairs& pairs : ioMatcher.MatchAll(sets))
        scores.push_back(TrimmedRms(pairs.distances));
    return scores;
}

Transform CoarseStart(const Points& iPoints, const Points& iMeshSamples, MeshMatcher& ioMatcher,
                      ProgressBar& ioProgress)
{
    const Points few = EveryNth(iPoints, kCoarsePoints);
    const std::vector<Transform> candidates = CoarseCandidates(iPoints, iMeshSamples);
    const std::vector<double> scores = Scores(few, candidates, ioMatcher);
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&scores](std::size_t iLeft, std::size_t iRight) { return scores[iLeft] < scores[iRight]; });
    std::vector<Transform> finalists;
    for (std::size_t k = 0; k < std::min(order.size(), kCoarseFinalists); ++k)
        finalists.push_back(candidates[order[k]]);
    std::vector<Transform> refined;
    for (const Refined& one : Refine(few, finalists, kCoarseIterations, ioMatcher, ioProgress))
        refined.push_back(one.transform);
    const std::vector<double> finalScores = Scores(few, refined, ioMatcher);
    return refined[static_cast<std::size_t>(std::min_element(finalScores.begin(), finalScores.end()) -
                                            finalScores.begin())];
}

}  // namespace

Alignment AlignToMesh(const std::vector<ORBMathPoint>& iPoints, const ORBPolyTriangleMesh& iMesh,
                      const std::vector<ORBMathPoint>& iMeshSamples, const std::optional<Transform>& iStart,
                      ProgressBar& ioProgress)
{
    if (iPoints.size() < 6)
        throw ComputationError("alignment: " + std::to_string(iPoints.size()) +
                               " points cannot fix a rigid motion (6 at least)");
    MeshMatcher matcher(iMesh);
    const Points points = ToVectors(iPoints);
    ioProgress.Start("alignment");
    const Transform start = iStart ? *iStart : CoarseStart(points, ToVectors(iMeshSamples), matcher, ioProgress);
    const Refined refined = Refine(points, {start}, kMaxIterations, matcher, ioProgress).front();
    ioProgress.Finish();

    Alignment alignment;
    alignment.transform = refined.transform;
    alignment.iterations = refined.iterations;
    alignment.stop = refined.stop;
    alignment.points = points.size();
    const std::vector<Pairs> beforeAndAfter = matcher.MatchAll({points, Moved(refined.transform, points)});
    alignment.rmsBefore = Rms(beforeAndAfter[0].distances);
    const std::vector<double>& after = beforeAndAfter[1].distances;
    alignment.rmsAfter = Rms(after);
    const double cutoff = Cutoff(after, kMaxIterations, matcher.Size());
    alignment.kept = static_cast<std::size_t>(
        std::count_if(after.begin(), after.end(), [cutoff](double iDistance) { return iDistance <= cutoff; }));
    return alignment;
}

std::vector<ORBMathPoint> RegistrationSamples(const ORBPolyTriangleMesh& iMesh, const std::string& iWhat)
{
    const double area = MeasureMesh(iMesh).area;
    const double step = area > 0.0 ? std::sqrt(area / static_cast<double>(kRegistrationPoints))
                                    : DefaultSamplingStep({&iMesh});
    const PointsHandle<double> samples = SampleMesh(iMesh, step, iWhat);
    std::vector<ORBMathPoint> points(samples->GetNbPoints());
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = ORBMathPoint(samples->GetPoint(i).x, samples->GetPoint(i).y, samples->GetPoint(i).z);
    // The sampler's count follows the area only roughly.
    return EvenSubset(points, 2 * kRegistrationPoints);
}

std::vector<ORBMathPoint> EvenSubset(const std::vector<ORBMathPoint>& iPoints, std::size_t iCount)
{
    return EveryNth(iPoints, iCount);
}

}  // namespace polycompar
