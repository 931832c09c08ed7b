/*
 * Runs the exact mesh-to-mesh comparator on small generated meshes and checks its answers against
 * independent ones: an all-pairs distance oracle, the known gap between spheres, and repeated
 * runs. Most tests go through the fixture's Compare, which creates a comparator, sets the sign
 * mode, runs it and wraps the two result containers in owning pointers. The rest drive a
 * comparator by hand to look at it before Run, after an assignment or after an exception. A
 * comparator never releases the containers it produced, so each test takes over each one exactly
 * once.
 */
#include "FailingMesh.h"
#include "ORBPolyComparAlaDexelMeshSampler.h"
#include "ORBPolyComparMeshMeshComparator.h"
#include "PolyComparTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

using PolyComparTest::MakeMesh;
using PolyComparTest::MeshPtr;
using Container = ORBPolyComparDistanceMapPoints<double>;

// Containers are reference counted, so the smart pointer gives them back through the life-cycle
// helper instead of deleting them. unique_ptr skips its deleter on null, so a direction that
// produced nothing needs no special case.
struct ContainerReleaser {
    void operator()(Container* c) const { PolyComparPointLifeCycle::ReleaseObject(c); }
};
using ContainerPtr = std::unique_ptr<Container, ContainerReleaser>;

// A sphere of radius 1 inside a concentric sphere of radius 1.1, fine enough
// that the chordal error (about r * (pi/48)^2 / 2) stays near 2e-3.
class ExactComparator : public testing::Test {
protected:
    // With r = 1.1 the estimate above gives 1.1 * 0.00428 / 2 = 0.00236, so a bound of 3e-3 covers
    // both spheres with some room.
    static constexpr double kInner = 1.0, kOuter = 1.1, kChordal = 3e-3;
    MeshPtr m_Inner = MakeMesh(PolyComparMeshGen::UVSphere(kInner, {0, 0, 0}, 48, 96));
    MeshPtr m_Outer = MakeMesh(PolyComparMeshGen::UVSphere(kOuter, {0, 0, 0}, 48, 96));
    ORBTolerance m_Tolerance{1e-6, 1e-12};
    ORBKRNOutputCapture m_Console;  // keeps the runs' lines out of the test log

    // Owns what a run left behind. Either pointer can be null when the run stopped early, so tests
    // look at code before they dereference.
    struct Results {
        ContainerPtr aToB, bToA;
        ORBPolyComparErrorTypes code;
    };
    // steps[0] is the sampling step on a and steps[1] the one on b. The comparator is destroyed on
    // return, while the containers live on in the Results.
    Results Compare(const ORBIPolyMesh* a, const ORBIPolyMesh* b, std::array<double, 2> steps, bool signedMode)
    {
        std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
            ORBPolyComparCreateMeshMeshComparator(a, b, steps, m_Tolerance));
        comparator->SetSignedDistanceMode(signedMode);
        // Run has to come before the getters, which return null until it has produced something.
        const ORBPolyComparErrorTypes code = comparator->Run();
        return {ContainerPtr(comparator->GetAtoBPointsAndDistances()),
                ContainerPtr(comparator->GetBtoAPointsAndDistances()), code};
    }
};

// A null on either side makes both factories return null instead of throwing. With two meshes the
// comparator exists but holds no containers until Run.
TEST_F(ExactComparator, FactoriesRefuseNullMeshes)
{
    const std::array<double, 2> steps = {0.1, 0.1};
    EXPECT_EQ(ORBPolyComparCreateMeshMeshComparator(nullptr, m_Outer.get(), steps, m_Tolerance), nullptr);
    EXPECT_EQ(ORBPolyComparCreateMeshMeshComparator(m_Inner.get(), nullptr, steps, m_Tolerance), nullptr);
    EXPECT_EQ(ORBPolyComparCreateFastMeshMeshComparator(nullptr, m_Outer.get(), steps), nullptr);
    EXPECT_EQ(ORBPolyComparCreateFastMeshMeshComparator(m_Inner.get(), nullptr, steps), nullptr);
    std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
        ORBPolyComparCreateMeshMeshComparator(m_Inner.get(), m_Outer.get(), steps, m_Tolerance));
    ASSERT_NE(comparator, nullptr);
    EXPECT_EQ(comparator->GetAtoBPointsAndDistances(), nullptr);
    EXPECT_EQ(comparator->GetBtoAPointsAndDistances(), nullptr);
}

// Both directions against an all-pairs oracle: the samples are the
// sampler's, and each distance is the distance to the other mesh.
TEST_F(ExactComparator, EveryDistanceIsTheDistanceToTheOtherMesh)
{
    // The steps differ on purpose: if the two directions swapped them, the sample counts below
    // would no longer match.
    const std::array<double, 2> steps = {0.08, 0.1};
    const Results r = Compare(m_Inner.get(), m_Outer.get(), steps, false);
    ASSERT_EQ(r.code, ORBPolyComparOK);
    const ORBIPolyMesh* sampled[2] = {m_Inner.get(), m_Outer.get()};
    const ORBIPolyMesh* target[2] = {m_Outer.get(), m_Inner.get()};
    const Container* results[2] = {r.aToB.get(), r.bToA.get()};
    for (int d = 0; d < 2; ++d) {
        // Sampling again with the same step and mesh must give the same points in the same order,
        // because they are compared by index and for exact equality.
        const std::vector<ORBMathPoint> samples = ORBPolyComparAlaDexelMeshSampler(steps[d], sampled[d]).Sample();
        ASSERT_EQ(results[d]->GetNbPoints(), samples.size());
        // Keeps the loop from passing on an empty or tiny cloud.
        ASSERT_GT(samples.size(), 1000u);
        // Each check costs a pass over the whole target mesh, so only every seventh sample is
        // taken: 0, 7, 14 and so on.
        for (size_t i = 0; i < samples.size(); i += 7) {
            const ORBMathPoint p = results[d]->GetPoint(i);
            ASSERT_EQ(p, samples[i]);
            const PolyComparTest::BruteResult brute = PolyComparTest::BruteClosest(*target[d], p);
            const double expected = std::sqrt(brute.squaredDistance);
            const double got = results[d]->GetDistance(i);
            ASSERT_NEAR(got, expected, 1e-12 * expected) << "direction " << d << " point " << i;
            ASSERT_NEAR(got, kOuter - kInner, kChordal);
            ORBMathPoint v[3];
            // The reported triangle is not compared with the oracle's, since a closest point on a
            // shared edge or vertex belongs to several triangles. It is enough that the reported
            // one lies at the oracle's distance.
            target[d]->GetTrianglePositions(static_cast<int>(results[d]->GetClosestTriangle(i)), v);
            ASSERT_NEAR(PolyComparTest::BruteSquaredDistanceToTriangle(p, v[0], v[1], v[2]), brute.squaredDistance,
                        1e-12 * brute.squaredDistance);
        }
    }
}

// The samples are ray crossings computed on single-precision quantised
// coordinates (a fixed grid of spacing ulp(P) with P the power of two above
// the box's enlarged radius, here 4), so they lie within about that spacing
// of the surface, not exactly on it.
TEST_F(ExactComparator, AMeshAgainstItselfIsAtDistanceZero)
{
    // Mesh and step are the same on both sides, so both directions must yield equally many
    // samples.
    const Results r = Compare(m_Outer.get(), m_Outer.get(), {0.05, 0.05}, false);
    ASSERT_EQ(r.code, ORBPolyComparOK);
    ASSERT_EQ(r.aToB->GetNbPoints(), r.bToA->GetNbPoints());
    // A float keeps 23 fraction bits, so the grid spacing is 4 * 2^-23, about 4.8e-7, and the
    // limit of two spacings about 9.5e-7.
    const double quantum = 4.0 * 0x1p-23;
    for (size_t i = 0; i < r.aToB->GetNbPoints(); ++i) {
        ASSERT_LE(r.aToB->GetDistance(i), 2 * quantum);
        ASSERT_GE(r.aToB->GetDistance(i), 0.0);
    }
}

// Two spheres of radius 1 whose centres are 1 apart: samples of one inside
// the other are behind its surface and must come out negative.
TEST_F(ExactComparator, SignedModeIsNegativeExactlyBehindTheOtherSurface)
{
    const ORBMathPoint centreB(1.0, 0.0, 0.0);
    MeshPtr b = MakeMesh(PolyComparMeshGen::UVSphere(1.0, centreB, 48, 96));
    const std::array<double, 2> steps = {0.06, 0.06};
    const Results signedRun = Compare(m_Inner.get(), b.get(), steps, true);
    // The unsigned run supplies the magnitudes: switching the sign on may change nothing but the
    // sign, hence the exact comparison below.
    const Results plainRun = Compare(m_Inner.get(), b.get(), steps, false);
    ASSERT_EQ(signedRun.code, ORBPolyComparOK);
    ASSERT_EQ(plainRun.code, ORBPolyComparOK);
    // Indexed by direction, each entry is the centre of the sphere being measured to: samples of
    // the first mesh are judged against centreB.
    const ORBMathPoint centres[2] = {centreB, ORBMathPoint(0, 0, 0)};
    const Container* signedResults[2] = {signedRun.aToB.get(), signedRun.bToA.get()};
    const Container* plainResults[2] = {plainRun.aToB.get(), plainRun.bToA.get()};
    int negatives = 0, positives = 0;
    for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(signedResults[d]->GetNbPoints(), plainResults[d]->GetNbPoints());
        for (size_t i = 0; i < signedResults[d]->GetNbPoints(); ++i) {
            const double plain = plainResults[d]->GetDistance(i);
            const double withSign = signedResults[d]->GetDistance(i);
            ASSERT_GE(plain, 0.0);
            ASSERT_EQ(std::abs(withSign), plain);
            const ORBMathPoint p = signedResults[d]->GetPoint(i);
            // Signed distance to the ideal unit sphere: a sample 0.4 from the other centre gives
            // -0.6, so it is inside and its distance must be negative.
            const double radial = std::sqrt(p.SquareDistanceTo(centres[d])) - 1.0;
            if (std::abs(radial) < kChordal) continue;  // too near the other surface to know
            if (radial < 0) {
                ASSERT_LT(withSign, 0.0) << "inside, direction " << d;
                ++negatives;
            } else {
                ASSERT_GT(withSign, 0.0) << "outside, direction " << d;
                ++positives;
            }
        }
    }
    // Samples near the surface are skipped, so these counts prove that both signs were really
    // tested.
    EXPECT_GT(negatives, 100);
    EXPECT_GT(positives, 100);
}

// Dexel counts come in groups of 32 per axis: over this box (2.2 wide) the
// steps 0.01 and 0.02 give 192 and 96 dexels, so about 4 times the samples.
TEST_F(ExactComparator, FinerStepGivesDenserCloud)
{
    // Using one mesh twice leaves the step as the only difference. Samples grow with the square of
    // the dexels per axis, (192 / 96)^2 = 4, and the limits 3 and 5 leave room for edge effects.
    const Results r = Compare(m_Outer.get(), m_Outer.get(), {0.01, 0.02}, false);
    ASSERT_EQ(r.code, ORBPolyComparOK);
    const double ratio = static_cast<double>(r.aToB->GetNbPoints()) / r.bToA->GetNbPoints();
    EXPECT_GT(ratio, 3.0);
    EXPECT_LT(ratio, 5.0);
}

// Assignment copies the container pointers, not their contents, and destroying either comparator
// leaves the containers alone.
TEST_F(ExactComparator, CopiesShareTheResultsAndOutliveNothing)
{
    std::unique_ptr<ORBPolyComparMeshMeshComparator> original(
        ORBPolyComparCreateMeshMeshComparator(m_Inner.get(), m_Outer.get(), {0.2, 0.2}, m_Tolerance));
    ASSERT_EQ(original->Run(), ORBPolyComparOK);
    // Built from other meshes and steps and never run, so equal pointers below can only come from
    // the assignment.
    std::unique_ptr<ORBPolyComparMeshMeshComparator> copy(
        ORBPolyComparCreateMeshMeshComparator(m_Inner.get(), m_Inner.get(), {1, 1}, m_Tolerance));
    *copy = *original;
    EXPECT_EQ(copy->GetAtoBPointsAndDistances(), original->GetAtoBPointsAndDistances());
    EXPECT_EQ(copy->GetBtoAPointsAndDistances(), original->GetBtoAPointsAndDistances());
    // Wrapped once although two comparators name them: a second owner taken from the copy would
    // release the same container twice.
    ContainerPtr aToB(original->GetAtoBPointsAndDistances()), bToA(original->GetBtoAPointsAndDistances());
    original.reset();
    copy.reset();
    // Still alive and held once, by us (ASan reports a use after free here
    // if a comparator released them).
    EXPECT_EQ(aToB->GetRefCount(), 0);
    // Reading the counts touches the containers after both comparators are gone.
    EXPECT_GT(aToB->GetNbPoints(), 0u);
    EXPECT_GT(bToA->GetNbPoints(), 0u);
}

TEST_F(ExactComparator, TheZRangeChangesNoResult)
{
    const std::array<double, 2> steps = {0.15, 0.15};
    const Results plain = Compare(m_Inner.get(), m_Outer.get(), steps, false);
    std::unique_ptr<ORBPolyComparMeshMeshComparator> filtered(
        ORBPolyComparCreateMeshMeshComparator(m_Inner.get(), m_Outer.get(), steps, m_Tolerance));
    // The spheres reach from about -1 to 1 in z, so if this narrow range cut samples, the point
    // count would fall well below that of the plain run.
    filtered->SetZMinZMaxSamplingFilter({0.2, 0.3});
    ASSERT_EQ(filtered->Run(), ORBPolyComparOK);
    ContainerPtr aToB(filtered->GetAtoBPointsAndDistances()), bToA(filtered->GetBtoAPointsAndDistances());
    ASSERT_EQ(aToB->GetNbPoints(), plain.aToB->GetNbPoints());
    for (size_t i = 0; i < aToB->GetNbPoints(); ++i) {
        ASSERT_EQ(aToB->GetDistance(i), plain.aToB->GetDistance(i));
        ASSERT_EQ(aToB->GetClosestTriangle(i), plain.aToB->GetClosestTriangle(i));
    }
}

// Sampling the first mesh works, but the distance query then needs triangles from a target whose
// iterator fails. The first container therefore exists, and the second direction is never started.
TEST_F(ExactComparator, AFailingTargetStopsTheRunBeforeTheSecondDirection)
{
    FailingMesh* broken = new FailingMesh(*m_Outer, MeshFault::TriangleIterator);
    const Results r = Compare(m_Inner.get(), broken, {0.2, 0.2}, false);
    // EXPECT and not ASSERT, which would return from the test before the mesh is released.
    EXPECT_EQ(r.code, ORBPolyComparMeshQueryFailed);
    EXPECT_NE(r.aToB, nullptr);  // the samples, with what the operator left
    EXPECT_EQ(r.bToA, nullptr);
    broken->Release();
}

// Here the mesh being sampled fails on its bounding box, so the exception leaves Run before any
// container can be fetched.
TEST_F(ExactComparator, SamplerExceptionsPropagateAndLeaveNoResult)
{
    FailingMesh* broken = new FailingMesh(*m_Inner, MeshFault::BoundingBox);
    std::unique_ptr<ORBPolyComparMeshMeshComparator> comparator(
        ORBPolyComparCreateMeshMeshComparator(broken, m_Outer.get(), {0.2, 0.2}, m_Tolerance));
    EXPECT_THROW(comparator->Run(), std::runtime_error);
    EXPECT_EQ(comparator->GetAtoBPointsAndDistances(), nullptr);
    broken->Release();
}

}  // namespace
