/*
 * Tests qmVec's static and free helpers with exact component checks, mostly on zero or parallel
 * inputs. Normalize leaves its output untouched for a zero vector. SetLength reports through the
 * assert hook and zeroes its output. CrossNormalized falls back to a given vector. AssertRecorder
 * catches the reported asserts so the test can count and match them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math/qmVec.h"
#include "support/AssertRecorder.h"

TEST(qmVec, NormalizeKeepsTheOutputForAZeroVector)
{
    qmVec out(7.0f, 8.0f, 9.0f);
    // Normalize returns the input's length. For a zero vector it returns 0 and writes nothing to
    // out.
    EXPECT_EQ(qmVec::Normalize(qmVec(), out), 0.0f);
    EXPECT_EQ(out, qmVec(7.0f, 8.0f, 9.0f));

    // A 3-4-5 triangle gives length 5 and components 3/5 and 4/5.
    EXPECT_EQ(qmVec::Normalize(qmVec(0.0f, 3.0f, 4.0f), out), 5.0f);
    EXPECT_EQ(out, qmVec(0.0f, 0.6f, 0.8f));

    EXPECT_EQ(qmVec().Normalized(), qmVec());
    EXPECT_EQ(qmVec(0.0f, 0.0f, -2.0f).Normalized(), qmVec(0.0f, 0.0f, -1.0f));
}

TEST(qmVec, SetLengthScalesAndRefusesAZeroVector)
{
    qmVec out;
    qmVec::SetLength(qmVec(3.0f, 0.0f, 4.0f), 10.0f, out);
    EXPECT_EQ(out, qmVec(6.0f, 0.0f, 8.0f));

    AssertRecorder recorder;
    out.Set(1.0f, 2.0f, 3.0f);
    // Scaling a zero vector would divide by a zero length. Instead there is exactly one report,
    // named qmVec::SetLength(ERROR), and out becomes zero.
    qmVec::SetLength(qmVec(), 10.0f, out);
    EXPECT_EQ(recorder.Count(), 1u);
    EXPECT_TRUE(recorder.Saw("qmVec::SetLength(ERROR)"));
    EXPECT_EQ(out, qmVec());  // no NaNs escape
}

TEST(qmVec, CrossNormalizedFallsBackForParallelVectors)
{
    const qmVec x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), fallback(0.0f, 0.0f, -1.0f);
    qmVec out;
    // Returns a pointer to out so calls can chain. x cross +y gives +z, normalised from length 5.
    EXPECT_EQ(&x.CrossNormalized(out, qmVec(0.0f, 5.0f, 0.0f), fallback), &out);
    EXPECT_EQ(out, qmVec(0.0f, 0.0f, 1.0f));
    // Opposite vectors cross to zero length, so the fallback is written unchanged.
    x.CrossNormalized(out, qmVec(-3.0f, 0.0f, 0.0f), fallback);
    EXPECT_EQ(out, fallback);
    // Component order of the cross product: y x x points down z.
    y.CrossNormalized(out, x, fallback);
    EXPECT_EQ(out, qmVec(0.0f, 0.0f, -1.0f));
}

TEST(qmVec, Rotate2DTurnsXYAndLeavesZ)
{
    qmVec out(0.0f, 0.0f, 42.0f);
    // A quarter turn takes (1, 0) to (0, 1). out's z stays 42; the input's 5 is not copied.
    qmRotate2D(1.5707964f, qmVec(1.0f, 0.0f, 5.0f), out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    EXPECT_EQ(out.z, 42.0f);

    qmVec v(2.0f, 1.0f, 0.0f);
    qmRotate2D(3.1415927f, v, v);  // in place
    EXPECT_NEAR(v.x, -2.0f, 1e-6f);
    EXPECT_NEAR(v.y, -1.0f, 1e-6f);
}

TEST(qmVec, LerpMinMaxDistance)
{
    qmVec out;
    qmVec::Lerp(qmVec(0.0f, 10.0f, -4.0f), qmVec(10.0f, 20.0f, 4.0f), 0.25f, out);
    EXPECT_EQ(out, qmVec(2.5f, 12.5f, -2.0f));

    qmVecMin(qmVec(1.0f, 5.0f, -1.0f), qmVec(2.0f, 4.0f, -3.0f), out);
    EXPECT_EQ(out, qmVec(1.0f, 4.0f, -3.0f));
    qmVecMax(qmVec(1.0f, 5.0f, -1.0f), qmVec(2.0f, 4.0f, -3.0f), out);
    EXPECT_EQ(out, qmVec(2.0f, 5.0f, -1.0f));

    // The differences 2, 3 and 6 give sqrt(4 + 9 + 36), exactly 7.
    EXPECT_EQ(qmVecDistance(qmVec(1.0f, 1.0f, 1.0f), qmVec(3.0f, 4.0f, 7.0f)), 7.0f);
    EXPECT_TRUE(qmVec(1.0f, 2.0f, 3.0f) != qmVec(1.0f, 2.0f, 3.5f));
}
