// What a run is planned to take before it samples: the counts that the
// sampler really gives, and a default that fits the memory there is.
#include "MeshIO.h"
#include "Operations.h"
#include "SamplingPlan.h"
#include "ToolErrors.h"

#include <gtest/gtest.h>

using namespace polycompar;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

MeshHandle Sphere(double iRadius)
{
    return MakeMesh(PolyComparMeshGen::UVSphere(iRadius, ORBMathPoint(0.0, 0.0, 0.0), 24, 48));
}

// The prediction that --samples and the memory estimate stand on, against
// what the sampler gives, over the counts where its grids are fine.
TEST(SamplingPlanTest, ExpectedSamplesFollowTheSampler)
{
    const MeshHandle sphere = Sphere(1.0);
    for (const double wanted : {1e5, 4e5, 1.6e6}) {
        MeshSampling measured = MeasureMesh(*sphere);
        measured.step = StepForSamples(measured, wanted);
        const double taken = static_cast<double>(SampleMesh(*sphere, measured.step, "sphere")->GetNbPoints());
        EXPECT_NEAR(taken / wanted, 1.0, 0.15) << wanted;
        EXPECT_NEAR(measured.ExpectedSamples() / taken, 1.0, 0.15) << wanted;
        // Every hit is held until the thinning.
        EXPECT_GE(measured.MostSamples(), taken) << wanted;
    }
}

TEST(SamplingPlanTest, TheDefaultIsLoweredToHalfTheAvailableMemoryAndAsksAreNot)
{
    const MeshHandle a = Sphere(1.0), b = Sphere(1.1);
    const SamplingPlan roomy = PlanSampling({a.get(), b.get()}, {{}, {}}, 64 * 1024 * kMiB);
    EXPECT_FALSE(roomy.reducedToFit);
    EXPECT_GE(roomy.meshes[0].ExpectedSamples(), kDefaultMinSamples * 0.95);

    const std::uint64_t available = 400 * kMiB;
    const SamplingPlan tight = PlanSampling({a.get(), b.get()}, {{}, {}}, available);
    EXPECT_TRUE(tight.reducedToFit);
    EXPECT_LT(tight.meshes[0].ExpectedSamples(), roomy.meshes[0].ExpectedSamples());
    EXPECT_LE(static_cast<double>(tight.EstimatedBytes()), 0.55 * static_cast<double>(available));
    EXPECT_NO_THROW(CheckFitsInMemory(tight, available, false));

    SamplingRequest asked;
    asked.samples = 1e6;
    const SamplingPlan given = PlanSampling({a.get(), b.get()}, {asked, asked}, available);
    EXPECT_FALSE(given.reducedToFit);
    EXPECT_EQ(given.meshes[0].step, roomy.meshes[0].step);
    EXPECT_THROW(CheckFitsInMemory(given, 100 * kMiB, false), UsageError);
    EXPECT_NO_THROW(CheckFitsInMemory(given, 100 * kMiB, true));
    // Where the system says nothing, nothing is refused.
    EXPECT_NO_THROW(CheckFitsInMemory(given, std::nullopt, false));
}

TEST(SamplingPlanTest, CountsAndSizesReadAsUsersWriteThem)
{
    EXPECT_EQ(FormatCount(35000), "35000");
    EXPECT_EQ(FormatCount(1.23e6), "1.2e6");
    EXPECT_EQ(FormatBytes(140.0 * kMiB), "140 MiB");
    EXPECT_EQ(FormatBytes(14.25 * 1024 * kMiB), "14.2 GiB");
}

}  // namespace
