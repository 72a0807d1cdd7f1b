/*
 * Checks qmFoundationStack, a stack of frames made of a position, rotation and scale, where each
 * push is composed with the frame beneath it according to flags. The fixture resets the stack
 * before and after every test, and PushParent places a fixed parent frame so the effect of each
 * flag on a child push can be read against worked numbers. Further tests cover the top matrix,
 * ComposeMatrix, Transform and TransformToMatrix, which compose a frame without pushing it, and
 * the reports on pushing past 32 frames or popping an empty stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/qmFoundationStack.h"
#include "support/AssertRecorder.h"
#include "support/MathExpect.h"

namespace {

struct Top {
    qmVec position;
    qmQuaternion rotation;
    qmVec scale;
};

Top GetTop()
{
    Top top;
    qmFoundationStack::GetTop(top.position, top.rotation, top.scale);
    return top;
}

// The stack is process-wide: every test starts and ends with it empty.
class qmFoundationStackTest : public testing::Test {
protected:
    void SetUp() override { qmFoundationStack::Reset(); }
    // Reset after each test as well, so a test that fails part way leaves nothing for the next.
    void TearDown() override { qmFoundationStack::Reset(); }

    // Parent frame: at (10, 20, 30), a quarter turn about z, scale (2, 3, 4).
    void PushParent()
    {
        qmFoundationStack::Push(kParentPosition, kParentRotation, kParentScale, 0);
    }

    const qmVec kParentPosition = qmVec(10, 20, 30);
    const qmQuaternion kParentRotation = qmQuaternion::FromAxisAngle(kPi / 2.0f, qmVec(0, 0, 1));
    const qmVec kParentScale = qmVec(2, 3, 4);
};

}  // namespace

TEST_F(qmFoundationStackTest, EmptyStackReadsAsTheIdentityFrame)
{
    const Top top = GetTop();
    EXPECT_EQ(top.position, qmVec(0, 0, 0));
    EXPECT_EQ(top.rotation, qmQuaternion(1, 0, 0, 0));
    EXPECT_EQ(top.scale, qmVec(1, 1, 1));

    qmMatrix44 m;
    // Filled with 7 first, so the identity match holds only if every entry is written.
    for (float& e : m.m) {
        e = 7.0f;
    }
    qmFoundationStack::GetTopMatrix(m);
    EXPECT_EQ(std::memcmp(m.m, qmMatrix44().m, sizeof(m.m)), 0);
}

TEST_F(qmFoundationStackTest, FirstPushIgnoresFlagsAndIsStoredUnchanged)
{
    const qmQuaternion unnormalised(2, 0, 0, 0);
    // The quaternion (2, 0, 0, 0) is kept unnormalised and kFlag_All changes nothing, because
    // there is no frame beneath to compose with.
    qmFoundationStack::Push(qmVec(1, 2, 3), unnormalised, qmVec(5, 6, 7), qmFoundationStack::kFlag_All);
    const Top top = GetTop();
    EXPECT_EQ(top.position, qmVec(1, 2, 3));
    EXPECT_EQ(top.rotation, unnormalised);
    EXPECT_EQ(top.scale, qmVec(5, 6, 7));
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
}

TEST_F(qmFoundationStackTest, PushComposesUnderEachFlag)
{
    typedef qmFoundationStack S;
    const qmQuaternion childTurn = qmQuaternion::FromAxisAngle(kPi / 2.0f, qmVec(1, 0, 0));
    qmQuaternion composedTurn;
    // The expected composed rotation: parent turn times child turn.
    qmQuaternion::Multiply(kParentRotation, childTurn, composedTurn);

    struct Case {
        u32 flags;
        qmVec position;
        bool composedRotation;
        qmVec scale;
    } cases[] = {
        {0, qmVec(1, 0, 0), false, qmVec(1, 1, 1)},
        {S::kFlag_Position, qmVec(11, 20, 30), false, qmVec(1, 1, 1)},
        {S::kFlag_Rotation, qmVec(0, 1, 0), true, qmVec(1, 1, 1)},
        {S::kFlag_Scale, qmVec(2, 0, 0), false, qmVec(2, 3, 4)},
        // Scaled by (2, 3, 4), then turned, then moved.
        {S::kFlag_All, qmVec(10, 22, 30), true, qmVec(2, 3, 4)},
        {S::kFlag_All | S::kFlag_NoScalePosition, qmVec(10, 21, 30), true, qmVec(2, 3, 4)},
        {S::kFlag_All | S::kFlag_NoRotatePosition, qmVec(12, 20, 30), true, qmVec(2, 3, 4)},
        {S::kFlag_All | S::kFlag_NoComposeScale, qmVec(10, 22, 30), true, qmVec(1, 1, 1)},
        {S::kFlag_All | S::kFlag_NoComposeRotation, qmVec(10, 22, 30), false, qmVec(2, 3, 4)},
        // The "no" flags mean nothing without the flag they qualify.
        {S::kFlag_Position | S::kFlag_NoScalePosition | S::kFlag_NoRotatePosition, qmVec(11, 20, 30), false,
         qmVec(1, 1, 1)},
    };
    // Worked kFlag_All case: the child's (1, 0, 0) is scaled to (2, 0, 0), turned by (x, y) ->
    // (-y, x) to (0, 2, 0), then moved to (10, 22, 30); dropping the scale gives (10, 21, 30),
    // dropping the turn gives (12, 20, 30).
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        qmFoundationStack::Reset();
        PushParent();
        qmFoundationStack::Push(qmVec(1, 0, 0), childTurn, qmVec(1, 1, 1), c.flags);
        EXPECT_EQ(qmFoundationStack::GetDepth(), 2);
        const Top top = GetTop();
        ExpectVecNear(top.position, c.position);
        ExpectQuatNear(top.rotation, c.composedRotation ? composedTurn : childTurn);
        ExpectVecNear(top.scale, c.scale);
    }
}

TEST_F(qmFoundationStackTest, PopReturnsToTheParentFrame)
{
    PushParent();
    qmFoundationStack::Push(qmVec(1, 0, 0), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_All);
    qmFoundationStack::Push(qmVec(0, 1, 0), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_All);
    // The popped frame sat at (7, 22, 30): (0, 1, 0) scaled to (0, 3, 0), turned to (-3, 0, 0),
    // then moved from (10, 22, 30).
    qmFoundationStack::Pop();
    ExpectVecNear(GetTop().position, qmVec(10, 22, 30));
    qmFoundationStack::Pop();
    EXPECT_EQ(GetTop().position, kParentPosition);
}

TEST_F(qmFoundationStackTest, TopMatrixIsTranslationRotationScale)
{
    PushParent();
    qmMatrix44 m;
    qmFoundationStack::GetTopMatrix(m);
    qmVec p;
    qmMatrix44::TransformPoint(m, qmVec(1, 1, 1), p);
    // Scale (2, 3, 4), then the quarter turn (x, y) -> (-y, x), then the move.
    ExpectVecNear(p, qmVec(10 - 3, 20 + 2, 30 + 4));
    // m[12] is 0 although the translation's x is 10, so the translation is not stored in that
    // entry.
    EXPECT_EQ(m.m[12], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
}

TEST_F(qmFoundationStackTest, ComposeMatrixAddsThePositionWithoutTurningIt)
{
    PushParent();
    qmMatrix44 m;
    qmFoundationStack::ComposeMatrix(qmVec(1, 0, 0), qmQuaternion(2, 0, 0, 0), qmVec(1, 1, 1), m);
    EXPECT_EQ(m.GetTranslation(), qmVec(11, 20, 30));
    // Rotation composed and normalised, scale composed.
    qmVec axis;
    qmMatrix44::RotateVector(m, qmVec(1, 0, 0), axis);
    // (1, 0, 0) is scaled by the parent's x of 2 and turned onto +y, giving (0, 2, 0).
    ExpectVecNear(axis, qmVec(0, 2, 0));

    qmFoundationStack::Reset();
    qmFoundationStack::ComposeMatrix(qmVec(1, 0, 0), qmQuaternion(2, 0, 0, 0), qmVec(1, 1, 1), m);
    ExpectVecNear(m.GetTranslation(), qmVec(1, 0, 0));
    EXPECT_EQ(m.m[0], 1.0f);  // normalised even without a parent
}

TEST_F(qmFoundationStackTest, TransformNeverScalesThePosition)
{
    PushParent();
    qmVec position, scale;
    qmQuaternion rotation;
    qmMatrix44 m;
    // A push with kFlag_All would place this at (10, 22, 30); Transform turns (1, 0, 0) to (0, 1,
    // 0) and adds (10, 20, 30) without scaling it first.
    qmFoundationStack::Transform(qmVec(1, 0, 0), qmQuaternion(3, 0, 0, 0), qmVec(1, 1, 1), &position, &rotation, &scale,
                                 qmFoundationStack::kFlag_All, m);
    ExpectVecNear(position, qmVec(10, 21, 30));  // turned and moved, not scaled
    // (3, 0, 0, 0) normalises to the identity, so the composed rotation equals the parent's.
    ExpectQuatNear(rotation, kParentRotation);    // composed and normalised
    EXPECT_EQ(scale, qmVec(2, 3, 4));
    ExpectVecNear(m.GetTranslation(), position);

    // The frame outputs are optional and the stack is not touched.
    qmMatrix44 only;
    qmFoundationStack::TransformToMatrix(qmVec(1, 0, 0), qmQuaternion(3, 0, 0, 0), qmVec(1, 1, 1),
                                         qmFoundationStack::kFlag_All, only);
    // TransformToMatrix gives the same matrix as Transform with the same inputs.
    EXPECT_EQ(std::memcmp(only.m, m.m, sizeof(m.m)), 0);
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);

    // Empty stack: the values pass unchanged apart from normalising.
    qmFoundationStack::Reset();
    qmFoundationStack::Transform(qmVec(1, 2, 3), qmQuaternion(0, 0, 0, 5), qmVec(4, 5, 6), &position, &rotation,
                                 nullptr, qmFoundationStack::kFlag_All, m);
    EXPECT_EQ(position, qmVec(1, 2, 3));
    EXPECT_EQ(rotation, qmQuaternion(0, 0, 0, 1));
}

TEST_F(qmFoundationStackTest, OverflowAndUnderflowAreReportedAndHarmless)
{
    // Each push adds 1 along x to the frame beneath, so after 32 pushes the top sits at x = 32.
    for (int i = 0; i < 32; ++i) {
        qmFoundationStack::Push(qmVec(1, 0, 0), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_Position);
    }
    EXPECT_EQ(qmFoundationStack::GetDepth(), 32);
    EXPECT_EQ(GetTop().position, qmVec(32, 0, 0));

    {
        AssertRecorder recorder;
        qmFoundationStack::Push(qmVec(1, 0, 0), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_Position);
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Reports()[0].expression, "s_stackPos + 1 < QM_ARRAY_SIZE(s_stack)");
        EXPECT_EQ(recorder.Reports()[0].message, "No more space on the foundation stack!");
    }
    // The refused push changed neither the depth nor the top frame.
    EXPECT_EQ(qmFoundationStack::GetDepth(), 32);
    EXPECT_EQ(GetTop().position, qmVec(32, 0, 0));

    // Reset empties a stack of any depth; the next push is stored as given.
    qmFoundationStack::Reset();
    EXPECT_EQ(qmFoundationStack::GetDepth(), 0);
    qmFoundationStack::Push(qmVec(5, 5, 5), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_Position);
    EXPECT_EQ(GetTop().position, qmVec(5, 5, 5));

    qmFoundationStack::Pop();
    {
        AssertRecorder recorder;
        // The one pushed frame is gone, so this pop is on an empty stack.
        qmFoundationStack::Pop();
        ASSERT_EQ(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Reports()[0].expression, "s_stackPos >= 0");
    }
    // Depth stays at 0 after the refused pop, and the next push is stored as given.
    EXPECT_EQ(qmFoundationStack::GetDepth(), 0);
    qmFoundationStack::Push(qmVec(7, 0, 0), qmQuaternion(), qmVec(1, 1, 1), qmFoundationStack::kFlag_Position);
    EXPECT_EQ(GetTop().position, qmVec(7, 0, 0));
    EXPECT_EQ(qmFoundationStack::GetDepth(), 1);
}
