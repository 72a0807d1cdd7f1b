/*
 * Pins down `qmMatrix44`'s row-major storage, with translation in m[3], m[7] and m[11].
 * `Multiply(a, out, b)` writes a*b into its middle argument, so b acts on a point first, and the
 * output may alias either operand. Determinant and inversion are tested next, including a singular
 * matrix that must leave the output untouched. Last come `ToEuler` at and away from the gimbal
 * poles, and the `FromAxes`, `Orthographic` and `LookAt` builders. `Make` and `Translation` build
 * the inputs from a default matrix, which the tests treat as the identity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/qmMatrix44.h"
#include "math/qmQuaternion.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

// Values go into m[0], m[1], and so on, so each group of four in the list is one row.
qmMatrix44 Make(std::initializer_list<float> values)
{
    qmMatrix44 m;
    int i = 0;
    for (float v : values) {
        m.m[i++] = v;
    }
    return m;
}

qmMatrix44 Translation(float x, float y, float z)
{
    qmMatrix44 m;
    m.SetTranslation(qmVec(x, y, z));
    return m;
}

}  // namespace

TEST(qmMatrix44, RowMajorLayoutWithTranslationInColumnThree)
{
    const qmMatrix44 t = Translation(1.0f, 2.0f, 3.0f);
    // Row r, column 3 is m[r * 4 + 3].
    EXPECT_EQ(t.m[3], 1.0f);
    EXPECT_EQ(t.m[7], 2.0f);
    EXPECT_EQ(t.m[11], 3.0f);
    EXPECT_EQ(t(1, 3), 2.0f);
    qmVec p;
    qmMatrix44::TransformPoint(t, qmVec(1.0f, 1.0f, 1.0f), p);
    EXPECT_EQ(p, qmVec(2.0f, 3.0f, 4.0f));
    // `RotateVector` uses only the upper 3x3, so the translation is ignored.
    qmMatrix44::RotateVector(t, qmVec(1.0f, 1.0f, 1.0f), p);  // no translation
    EXPECT_EQ(p, qmVec(1.0f, 1.0f, 1.0f));
}

TEST(qmMatrix44, ProductAppliesTheRightOperandFirst)
{
    qmMatrix44 r;
    qmQuaternion::ToMatrix(qmQuaternion::FromAxisAngle(kPi / 2.0f, qmVec(0.0f, 0.0f, 1.0f)), r);
    const qmMatrix44 t = Translation(10.0f, 0.0f, 0.0f);

    qmMatrix44 tr;
    // tr = t * r: (1, 0, 0) turns a quarter about z to (0, 1, 0), then moves +10 in x.
    qmMatrix44::Multiply(t, tr, r);
    qmVec p;
    qmMatrix44::TransformPoint(tr, qmVec(1.0f, 0.0f, 0.0f), p);
    ExpectVecNear(p, qmVec(10.0f, 1.0f, 0.0f));  // rotated, then translated

    qmMatrix44 rt;
    // rt = r * t: (1, 0, 0) first moves to (11, 0, 0), then turns to (0, 11, 0).
    qmMatrix44::Multiply(r, rt, t);
    qmMatrix44::TransformPoint(rt, qmVec(1.0f, 0.0f, 0.0f), p);
    ExpectVecNear(p, qmVec(0.0f, 11.0f, 0.0f));  // translated, then rotated

    // The output may be either operand.
    qmMatrix44 alias = t;
    // A zero tolerance requires the aliased result to match the separate product bit for bit.
    qmMatrix44::Multiply(alias, alias, r);
    ExpectMatrixNear(alias, tr, 0.0f);
    alias = r;
    qmMatrix44::Multiply(t, alias, alias);
    ExpectMatrixNear(alias, tr, 0.0f);

    // Element formula on a non-symmetric pair.
    const qmMatrix44 a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const qmMatrix44 b = Make({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 2});
    qmMatrix44 ab;
    qmMatrix44::Multiply(a, ab, b);
    // ab[i][j] is the sum over k of a[i][k] * b[k][j]. Row 0 of a, (1, 2, 3, 4), against b's
    // column 0, (0, 0, 1, 0), gives 3; against column 3, (0, 0, 0, 2), it gives 8.
    ExpectMatrixNear(ab, Make({3, 1, 2, 8, 7, 5, 6, 16, 11, 9, 10, 24, 15, 13, 14, 32}), 0.0f);
}

TEST(qmMatrix44, TransposeAndDeterminant)
{
    qmMatrix44 a = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    qmMatrix44::Transpose(a, a);
    ExpectMatrixNear(a, Make({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0.0f);
    // Each row differs from the one before by the same step, so the rows are dependent and the
    // determinant must come out exactly 0.
    EXPECT_EQ(a.Determinant(), 0.0f);

    struct Case {
        qmMatrix44 m;
        float det;
    } cases[] = {
        {qmMatrix44(), 1.0f},
        {Make({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 5}), 120.0f},
        {Make({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), -1.0f},  // a row swap
        {Make({3, 2, 0, 1, 4, 0, 1, 2, 3, 0, 2, 1, 9, 2, 3, 1}), 24.0f},
    };
    for (const Case& c : cases) {
        // `EXPECT_FLOAT_EQ` allows a few ULPs, so these results need not be exact.
        EXPECT_FLOAT_EQ(c.m.Determinant(), c.det);
    }
}

TEST(qmMatrix44, InvertUndoesAnAffineTransformAndRefusesASingularOne)
{
    qmMatrix44 r;
    qmQuaternion::ToMatrix(qmQuaternion::FromEuler(0.3f, -1.2f, 2.0f), r);
    const qmMatrix44 s = Make({2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
    qmMatrix44 m;
    // m = T * R * S, so a point is scaled, then rotated, then translated.
    qmMatrix44::Multiply(Translation(4.0f, -5.0f, 6.0f), m, r);
    qmMatrix44::Multiply(m, m, s);

    qmMatrix44 inv;
    ASSERT_TRUE(qmMatrix44::Invert(m, inv));
    qmMatrix44 product;
    qmMatrix44::Multiply(m, product, inv);
    // The inverse must undo m from both sides within 1e-5.
    ExpectMatrixNear(product, qmMatrix44(), 1e-5f);
    qmMatrix44::Multiply(inv, product, m);
    ExpectMatrixNear(product, qmMatrix44(), 1e-5f);

    // In place.
    qmMatrix44 same = m;
    ASSERT_TRUE(qmMatrix44::Invert(same, same));
    ExpectMatrixNear(same, inv, 0.0f);

    // A projective matrix (last row not 0 0 0 1) inverts too.
    const qmMatrix44 p = Make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, -1, 0, 0, 1, 0});
    // The last row (0, 0, 1, 0) makes this a general 4x4, not an affine one.
    ASSERT_TRUE(qmMatrix44::Invert(p, inv));
    qmMatrix44::Multiply(p, product, inv);
    ExpectMatrixNear(product, qmMatrix44(), 1e-6f);

    // Singular: the output stays as it was.
    const qmMatrix44 singular = Make({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    qmMatrix44 out = Translation(7.0f, 8.0f, 9.0f);
    const qmMatrix44 before = out;
    EXPECT_FALSE(qmMatrix44::Invert(singular, out));
    // A byte comparison catches any write, even one that stores an equal value with a different
    // sign of zero.
    EXPECT_EQ(std::memcmp(out.m, before.m, sizeof(out.m)), 0);
}

TEST(qmMatrix44, ToEulerAtThePolesAndBetween)
{
    // m02 = +1: Y is the pole, Z is 0 and X carries the combined turn.
    const qmMatrix44 north = Make({0, 0, 1, 0, 0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 0, 1});
    float x, y, z;
    qmMatrix44::ToEuler(north, x, y, z);
    // 1.5707964f is the float nearest pi/2, and an exact match is required. X is expected to be
    // atan2(0.6, 0.8), built from the 0.6 and 0.8 in row 1, about 0.6435.
    EXPECT_EQ(y, 1.5707964f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_FLOAT_EQ(x, std::atan2(0.6f, 0.8f));

    const qmMatrix44 south = Make({0, 0, -1, 0, 0.6f, 0.8f, 0, 0, 0.8f, -0.6f, 0, 0, 0, 0, 0, 1});
    qmMatrix44::ToEuler(south, x, y, z);
    EXPECT_EQ(y, -1.5707964f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_FLOAT_EQ(x, -std::atan2(0.6f, 0.8f));

    // Away from the poles the angles come back as given.
    qmMatrix44 m;
    qmQuaternion::ToMatrix(qmQuaternion::FromEuler(0.5f, -0.4f, 2.2f), m);
    // The tolerance of 1e-5 shows that `ToEuler` reads back the same convention `FromEuler`
    // builds.
    qmMatrix44::ToEuler(m, x, y, z);
    EXPECT_NEAR(x, 0.5f, 1e-5f);
    EXPECT_NEAR(y, -0.4f, 1e-5f);
    EXPECT_NEAR(z, 2.2f, 1e-5f);
}

TEST(qmMatrix44, FromAxesAndTheDefault2DCamera)
{
    const qmMatrix44 axes = qmMatrix44::FromAxes(qmVec(1, 2, 3), qmVec(4, 5, 6), qmVec(7, 8, 9));
    // The three vectors become rows 0 to 2, with a zero fourth column and a bottom row of 0, 0, 0,
    // 1.
    ExpectMatrixNear(axes, Make({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}), 0.0f);

    // Orthographic 192 x 108 with depth 1..200, looking down +z from -100.
    const qmMatrix44 proj = qmMatrix44::Orthographic(192.0f, 108.0f, 1.0f, 200.0f);
    const qmMatrix44 view = qmMatrix44::LookAt(qmVec(0, 0, -100), qmVec(0, 0, 0), qmVec(0, 1, 0));
    ExpectMatrixNear(view, Translation(0.0f, 0.0f, 100.0f), 0.0f);
    qmMatrix44 viewProj;
    qmMatrix44::Multiply(proj, viewProj, view);
    qmVec p;
    qmMatrix44::TransformPoint(viewProj, qmVec(96, 54, 0), p);
    // The view maps (96, 54, 0) to (96, 54, 100). The projection divides x by the half-width 96
    // and y by 54, and maps depth as (100 - 1) / (200 - 1).
    ExpectVecNear(p, qmVec(1.0f, 1.0f, 99.0f / 199.0f), 1e-6f);
    qmMatrix44::TransformPoint(viewProj, qmVec(0, 0, 0), p);
    ExpectVecNear(p, qmVec(0.0f, 0.0f, 99.0f / 199.0f), 1e-6f);
    EXPECT_EQ(proj.m[15], 1.0f);

    // A view from the side: the target lies straight ahead on +z.
    const qmMatrix44 side = qmMatrix44::LookAt(qmVec(5, 0, 0), qmVec(0, 0, 0), qmVec(0, 1, 0));
    // Looking from x = 5 toward the origin, world -x is forward, so the origin lands at depth 5.
    qmMatrix44::TransformPoint(side, qmVec(0, 0, 0), p);
    ExpectVecNear(p, qmVec(0.0f, 0.0f, 5.0f));
    // World +z comes out as view +x, the right-hand side for this left-handed view.
    qmMatrix44::TransformPoint(side, qmVec(5, 0, 1), p);  // beside the eye, on the right
    ExpectVecNear(p, qmVec(1.0f, 0.0f, 0.0f));

    AssertRecorder recorder;
    // With near equal to far, the depth range is zero. The error is reported, yet the depth term
    // must stay finite.
    const qmMatrix44 flat = qmMatrix44::Orthographic(192.0f, 108.0f, 5.0f, 5.0f);
    EXPECT_TRUE(recorder.Saw("qmMatrix44::Orthographic(ERROR)"));
    EXPECT_TRUE(std::isfinite(flat.m[10]));
}
