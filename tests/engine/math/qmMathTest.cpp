#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "math/qmMath.h"

TEST(qmMath, MinMaxKeepTheFirstArgumentOnTiesAndUnorderedValues)
{
    EXPECT_EQ(qmMin(3.0f, 2.0f), 2.0f);
    EXPECT_EQ(qmMax(2.0f, 3.0f), 3.0f);
    // -0 and +0 compare equal: the first argument is kept.
    EXPECT_TRUE(std::signbit(qmMin(-0.0f, 0.0f)));
    EXPECT_TRUE(std::signbit(qmMax(-0.0f, 0.0f)));
    EXPECT_TRUE(std::isnan(qmMin(NAN, 1.0f)));
    EXPECT_EQ(qmMin(1.0f, NAN), 1.0f);
}

TEST(qmMath, ClampFormsDifferOnlyForAnInvertedRange)
{
    struct Case {
        float value, min, max, floatForm, genericForm;
    } cases[] = {
        {5.0f, 0.0f, 10.0f, 5.0f, 5.0f},
        {-1.0f, 0.0f, 10.0f, 0.0f, 0.0f},
        {11.0f, 0.0f, 10.0f, 10.0f, 10.0f},
        // min > max: the float form always gives min, the generic form min
        // below min and max from min up.
        {5.0f, 10.0f, 0.0f, 10.0f, 10.0f},
        {12.0f, 10.0f, 0.0f, 10.0f, 0.0f},
        {-3.0f, 10.0f, 0.0f, 10.0f, 10.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qmClamp(c.value, c.min, c.max), c.floatForm) << c.value << " in " << c.min << ".." << c.max;
        EXPECT_EQ(qmClamp<double>(c.value, c.min, c.max), c.genericForm) << c.value << " in " << c.min << ".." << c.max;
    }
    EXPECT_EQ(qmClamp(7, 0, 5), 5);
}

TEST(qmMath, SolveQuadratic)
{
    struct Case {
        float a, b, c;
        int roots;
        float r1, r2;
    } cases[] = {
        {1.0f, -3.0f, 2.0f, 2, 2.0f, 1.0f},    // (x - 1)(x - 2): r1 >= r2 for a > 0
        {-1.0f, 3.0f, -2.0f, 2, 1.0f, 2.0f},   // negated: the order flips
        {1.0f, -2.0f, 1.0f, 1, 1.0f, 1.0f},    // double root
        {1.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},     // x^2 + 1
        {0.0f, 2.0f, -4.0f, 1, 2.0f, 2.0f},    // linear: no division by zero
        {0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},     // no equation left
    };
    for (const Case& c : cases) {
        float r1 = -99.0f, r2 = -99.0f;
        EXPECT_EQ(qmSolveQuadratic(c.a, c.b, c.c, r1, r2), c.roots) << c.a << " " << c.b << " " << c.c;
        EXPECT_FLOAT_EQ(r1, c.r1);
        EXPECT_FLOAT_EQ(r2, c.r2);
    }
    // A discriminant within 1e-6 of zero counts as one root.
    float r1, r2;
    EXPECT_EQ(qmSolveQuadratic(1.0f, 0.0f, 1e-7f, r1, r2), 1);
    EXPECT_EQ(r1, 0.0f);
}

TEST(qmMath, PowIntAndIsNaN)
{
    struct Case {
        float x;
        int n;
        float expected;
    } cases[] = {
        {10.0f, 0, 1.0f},  {10.0f, 3, 1000.0f}, {2.0f, 10, 1024.0f}, {10.0f, -2, 0.01f},
        {-2.0f, 3, -8.0f}, {1.0f, INT_MIN, 1.0f}, {2.0f, INT_MIN, 0.0f}, {10.0f, 39, INFINITY},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(qmPowInt(c.x, c.n), c.expected) << c.x << "^" << c.n;
    }
    EXPECT_TRUE(qmIsNaN(NAN));
    EXPECT_FALSE(qmIsNaN(INFINITY));
    EXPECT_FALSE(qmIsNaN(0.0f));
}
