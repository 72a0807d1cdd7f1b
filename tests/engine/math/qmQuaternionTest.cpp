#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "support/MathExpect.h"

namespace {

qmVec Rotate(const qmQuaternion& q, const qmVec& v)
{
    qmVec out;
    qmQuaternion::RotateVector(q, v, out);
    return out;
}

}  // namespace

TEST(qmQuaternion, DefaultIsIdentityStoredWFirst)
{
    const qmQuaternion q;
    EXPECT_EQ(q, qmQuaternion(1.0f, 0.0f, 0.0f, 0.0f));
    static_assert(offsetof(qmQuaternion, w) == 0);
    qmMatrix44 m;
    m.m[3] = 5.0f;  // overwritten: ToMatrix writes all 16 elements
    qmQuaternion::ToMatrix(q, m);
    EXPECT_EQ(std::memcmp(m.m, qmMatrix44().m, sizeof(m.m)), 0);
}

TEST(qmQuaternion, EulerZQuarterTurnTakesXToY)
{
    const qmQuaternion q = qmQuaternion::FromEuler(0.0f, 0.0f, kPi / 2.0f);
    ExpectVecNear(Rotate(q, qmVec(1.0f, 0.0f, 0.0f)), qmVec(0.0f, 1.0f, 0.0f));
    // Left-handed world: a quarter turn about +y takes +z (into the screen)
    // to +x.
    ExpectVecNear(Rotate(qmQuaternion::FromEuler(0.0f, kPi / 2.0f, 0.0f), qmVec(0.0f, 0.0f, 1.0f)),
                  qmVec(1.0f, 0.0f, 0.0f));
}

TEST(qmQuaternion, ProductAppliesTheRightOperandFirst)
{
    const qmQuaternion a = qmQuaternion::FromAxisAngle(kPi / 2.0f, qmVec(1.0f, 0.0f, 0.0f));
    const qmQuaternion b = qmQuaternion::FromAxisAngle(kPi / 2.0f, qmVec(0.0f, 0.0f, 1.0f));
    qmQuaternion ab;
    qmQuaternion::Multiply(a, b, ab);
    const qmVec v(1.0f, 0.0f, 0.0f);
    // b takes x to y, then a takes y to z.
    ExpectVecNear(Rotate(ab, v), qmVec(0.0f, 0.0f, 1.0f));
    ExpectVecNear(Rotate(ab, v), Rotate(a, Rotate(b, v)));

    // FromEuler composes Rx Ry Rz, so z turns first.
    const qmQuaternion e = qmQuaternion::FromEuler(kPi / 2.0f, 0.0f, kPi / 2.0f);
    ExpectSameRotation(e, ab);

    // operator*= multiplies on the right and aliases safely.
    qmQuaternion c = a;
    c *= b;
    EXPECT_EQ(c, ab);
}

TEST(qmQuaternion, MatrixRoundTripCoversEveryBranch)
{
    const qmQuaternion cases[] = {
        qmQuaternion(),
        qmQuaternion::FromEuler(0.3f, -0.7f, 1.1f),             // positive trace
        qmQuaternion::FromAxisAngle(kPi, qmVec(1.0f, 0.0f, 0.0f)),  // half turns: x, y, z diagonal largest
        qmQuaternion::FromAxisAngle(kPi, qmVec(0.0f, 1.0f, 0.0f)),
        qmQuaternion::FromAxisAngle(kPi, qmVec(0.0f, 0.0f, 1.0f)),
        qmQuaternion::FromAxisAngle(3.0f, qmVec(0.48f, 0.6f, 0.64f)),
        qmQuaternion::FromAxisAngle(2.8f, qmVec(0.0f, -0.6f, 0.8f)),
    };
    for (const qmQuaternion& q : cases) {
        qmMatrix44 m;
        qmQuaternion::ToMatrix(q, m);
        ExpectSameRotation(qmQuaternion::FromMatrix(m), q);
    }
}

TEST(qmQuaternion, EulerRoundTripAndGimbalPoles)
{
    const float angles[][3] = {
        {0.0f, 0.0f, 0.0f}, {0.4f, -0.2f, 1.3f}, {-2.5f, 1.2f, 3.0f},
        {0.7f, kPi / 2.0f, 0.0f},  {0.7f, -kPi / 2.0f, 0.0f}, {0.3f, kPi / 2.0f, 0.9f},  // poles
    };
    for (const auto& a : angles) {
        const qmQuaternion q = qmQuaternion::FromEuler(a[0], a[1], a[2]);
        float x, y, z;
        qmQuaternion::ToEuler(q, x, y, z);
        EXPECT_FALSE(std::isnan(x) || std::isnan(y) || std::isnan(z));
        // The angles may differ at the poles; the rotation may not.
        ExpectSameRotation(qmQuaternion::FromEuler(x, y, z), q, 1e-4f);
    }
}

TEST(qmQuaternion, NormalizeHandlesTinyHugeAndZero)
{
    struct Case {
        qmQuaternion in;
        qmQuaternion expected;
    } cases[] = {
        {qmQuaternion(2.0f, 0.0f, 0.0f, 0.0f), qmQuaternion(1.0f, 0.0f, 0.0f, 0.0f)},
        {qmQuaternion(0.0f, 3e-25f, 0.0f, 4e-25f), qmQuaternion(0.0f, 0.6f, 0.0f, 0.8f)},  // squares underflow
        {qmQuaternion(0.0f, 0.0f, 3e30f, 4e30f), qmQuaternion(0.0f, 0.0f, 0.6f, 0.8f)},    // squares overflow
        {qmQuaternion(0.0f, 0.0f, 0.0f, 0.0f), qmQuaternion()},                            // no rotation
        {qmQuaternion(NAN, 0.0f, 0.0f, 0.0f), qmQuaternion()},
    };
    for (const Case& c : cases) {
        qmQuaternion out(9.0f, 9.0f, 9.0f, 9.0f);
        qmQuaternion::Normalize(c.in, out);
        ExpectQuatNear(out, c.expected, 1e-6f);
    }
}

TEST(qmQuaternion, FromToTakesAOntoB)
{
    struct Case {
        qmVec a, b;
    } cases[] = {
        {qmVec(1.0f, 0.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f)},
        {qmVec(0.0f, 0.0f, 1.0f), qmVec(0.6f, 0.0f, -0.8f)},
        {qmVec(1.0f, 0.0f, 0.0f), qmVec(-1.0f, 0.0f, 0.0f)},    // opposite in the xy plane
        {qmVec(0.0f, 0.0f, 1.0f), qmVec(0.0f, 0.0f, -1.0f)},    // opposite along z
        {qmVec(0.0f, 0.0f, -1.0f), qmVec(0.0f, 0.0f, 1.0f)},
        {qmVec(0.57735026f, 0.57735026f, 0.57735026f), qmVec(-0.57735026f, -0.57735026f, -0.57735026f)},
        {qmVec(1.0f, 0.0f, 0.0f), qmVec(-0.99999994f, 0.0f, 0.0f)},  // a rounding step short of opposite
    };
    for (const Case& c : cases) {
        const qmQuaternion q = qmQuaternion::FromTo(c.a, c.b);
        ExpectVecNear(Rotate(q, c.a), c.b, 1e-5f);
        EXPECT_NEAR(qmQuaternion::Dot(q, q), 1.0f, 1e-5f);
    }

    // Opposite vectors in the xy plane: a half turn about +z.
    const qmQuaternion half = qmQuaternion::FromTo(qmVec(0.0f, 1.0f, 0.0f), qmVec(0.0f, -1.0f, 0.0f));
    EXPECT_NEAR(half.w, 0.0f, 1e-6f);
    EXPECT_EQ(half.x, 0.0f);
    EXPECT_EQ(half.y, 0.0f);
    EXPECT_EQ(half.z, 1.0f);
    // Equal vectors: exactly the identity.
    EXPECT_EQ(qmQuaternion::FromTo(qmVec(0.0f, 1.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f)), qmQuaternion());
    EXPECT_EQ(qmQuaternion::FromTwoVectors(qmVec(0.0f, 1.0f, 0.0f), qmVec(0.0f, -1.0f, 0.0f)), half);
}

TEST(qmQuaternion, Slerp)
{
    const qmQuaternion a = qmQuaternion::FromAxisAngle(0.2f, qmVec(0.0f, 0.0f, 1.0f));
    const qmQuaternion b = qmQuaternion::FromAxisAngle(1.8f, qmVec(0.0f, 0.0f, 1.0f));
    qmQuaternion out;

    // Ends and middle of a wide arc.
    qmQuaternion::Slerp(a, b, 0.0f, out);
    ExpectSameRotation(out, a, 1e-6f);
    qmQuaternion::Slerp(a, b, 1.0f, out);
    ExpectSameRotation(out, b, 1e-6f);
    qmQuaternion::Slerp(a, b, 0.5f, out);
    ExpectSameRotation(out, qmQuaternion::FromAxisAngle(1.0f, qmVec(0.0f, 0.0f, 1.0f)), 1e-6f);
    // The blend follows the arc, not the chord: a quarter of the way is a
    // quarter of the angle.
    qmQuaternion::Slerp(a, b, 0.25f, out);
    ExpectSameRotation(out, qmQuaternion::FromAxisAngle(0.6f, qmVec(0.0f, 0.0f, 1.0f)), 1e-6f);

    // Shorter arc: against -b the result is the same rotation.
    const qmQuaternion negB(-b.w, -b.x, -b.y, -b.z);
    qmQuaternion viaNeg;
    qmQuaternion::Slerp(a, negB, 0.25f, viaNeg);
    ExpectSameRotation(viaNeg, out, 1e-6f);

    // q against -q: -q for every t.
    const qmQuaternion negA(-a.w, -a.x, -a.y, -a.z);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        qmQuaternion::Slerp(a, negA, t, out);
        EXPECT_NEAR(out.w, negA.w, 1e-6f);
        EXPECT_NEAR(out.z, negA.z, 1e-6f);
    }

    // Nearly equal: the normalised linear blend.
    const qmQuaternion c = qmQuaternion::FromAxisAngle(0.3f, qmVec(0.0f, 0.0f, 1.0f));
    qmQuaternion::Slerp(a, c, 0.5f, out);
    qmQuaternion lerp(0.5f * a.w + 0.5f * c.w, 0.5f * a.x + 0.5f * c.x, 0.5f * a.y + 0.5f * c.y,
                      0.5f * a.z + 0.5f * c.z);
    qmQuaternion::Normalize(lerp, lerp);
    EXPECT_EQ(out, lerp);
}
