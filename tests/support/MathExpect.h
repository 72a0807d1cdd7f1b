// Comparisons of vectors, quaternions and matrices within a tolerance, one
// expectation a component (or element), each naming the values compared; and
// the angles the tests turn by.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"

inline constexpr float kPi = 3.14159265f;
inline constexpr float kHalfPi = 1.57079633f;

namespace mathexpect {

inline std::string Text(const qmVec& v)
{
    std::ostringstream out;
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

inline std::string Text(const qmQuaternion& q)
{
    std::ostringstream out;
    out << "(" << q.w << ", " << q.x << ", " << q.y << ", " << q.z << ")";
    return out.str();
}

template <typename T>
std::string Pair(const T& actual, const T& expected)
{
    return Text(actual) + " vs " + Text(expected);
}

}  // namespace mathexpect

inline void ExpectVecNear(const qmVec& actual, const qmVec& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << mathexpect::Pair(actual, expected);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << mathexpect::Pair(actual, expected);
    EXPECT_NEAR(actual.z, expected.z, tolerance) << mathexpect::Pair(actual, expected);
}

// Component by component: q and -q differ here (see ExpectSameRotation).
inline void ExpectQuatNear(const qmQuaternion& actual, const qmQuaternion& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.w, expected.w, tolerance) << mathexpect::Pair(actual, expected);
    EXPECT_NEAR(actual.x, expected.x, tolerance) << mathexpect::Pair(actual, expected);
    EXPECT_NEAR(actual.y, expected.y, tolerance) << mathexpect::Pair(actual, expected);
    EXPECT_NEAR(actual.z, expected.z, tolerance) << mathexpect::Pair(actual, expected);
}

// The same rotation: q and -q both qualify.
inline void ExpectSameRotation(const qmQuaternion& a, const qmQuaternion& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(std::fabs(qmQuaternion::Dot(a, b)), 1.0f, tolerance) << mathexpect::Pair(a, b);
}

inline void ExpectMatrixNear(const qmMatrix44& actual, const qmMatrix44& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}
