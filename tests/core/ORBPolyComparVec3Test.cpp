/*
 * Pins down the small vector type that the containers store: rounding of doubles into float
 * components, which argument wins in High and Low, and the basic arithmetic and conversions.
 */
#include "ORBPolyComparVec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Vec3d = ORBPolyComparVec3<double>;
using Vec3f = ORBPolyComparVec3<float>;

TEST(Vec3, FloatVectorRoundsEachDoubleToNearest)
{
    // Through float variables: the rounding must not be optimised away.
    const float x = 0.1f, y = 0.2f, z = 0.3f;
    const Vec3f v(0.1, 0.2, 0.3);
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    // Widened back to double, the float nearest to 0.1 is no longer 0.1, which proves that the
    // component was really narrowed.
    EXPECT_NE(static_cast<double>(v.x), 0.1);
}

// Comparisons with NaN are false, so the second argument is taken: High(a, b).z is 3, but High(b,
// a).z is NaN. Argument order therefore matters to callers.
TEST(Vec3, HighAndLowTakeTheSecondOnTiesAndNaN)
{
    const double nan = std::nan("");
    const Vec3d a(1, 5, nan), b(2, 5, 3);
    const Vec3d hi = Vec3d::High(a, b), lo = Vec3d::Low(a, b);
    EXPECT_EQ(hi.x, 2);
    EXPECT_EQ(hi.z, 3);
    EXPECT_EQ(lo.x, 1);
    EXPECT_EQ(lo.z, 3);
    // Ties: the second argument's value (visible on signed zeros).
    const Vec3d pz(0.0, 0.0, 0.0), nz(-0.0, -0.0, -0.0);
    EXPECT_TRUE(std::signbit(Vec3d::High(pz, nz).x));
    EXPECT_TRUE(std::signbit(Vec3d::Low(pz, nz).y));
    EXPECT_TRUE(std::isnan(Vec3d::High(b, a).z));
}

TEST(Vec3, Arithmetic)
{
    EXPECT_EQ(Vec3d(1, 2, 2).SquareNorm(), 9.0);
    // Between two vectors the product is the dot product: 4 + 10 + 18 = 32.
    EXPECT_EQ(Vec3d(1, 2, 3) * Vec3d(4, 5, 6), 32.0);
    const Vec3d s = 2.0 * Vec3d(1, 2, 3);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.y, 4);
    EXPECT_EQ(s.z, 6);
    Vec3d a(1, 2, 3), b(4, 5, 6);
    a.swap(b);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(b[2], 3);
    const ORBMathPoint p = Vec3d(ORBMathPoint(7, 8, 9));
    EXPECT_EQ(p, ORBMathPoint(7, 8, 9));
}

}  // namespace
