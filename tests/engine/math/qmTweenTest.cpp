#include <gtest/gtest.h>

#include "math/qmTween.h"
#include "support/DebugOutputCapture.h"
#include "support/MathExpect.h"

namespace {

// A tween from start to end, started on the curve, at the given progress.
qmTween TweenAt(s32 type, f32 start, f32 end, f32 progress)
{
    qmTween tween;
    tween.SetRange(start, end);
    tween.Start(type, 1.0f);
    tween.Update(progress);
    return tween;
}

}  // namespace

TEST(qmTween, EveryCurveRunsFromStartToEndButTheTwoShortExpoCurves)
{
    for (s32 type = -1; type <= 41; ++type) {
        qmTween tween;
        tween.SetRange(2.0f, 12.0f);
        tween.Start(type, 0.5f);
        EXPECT_NEAR(tween.Ease(0.0f), 2.0f, 1e-5f) << "type " << type;
        EXPECT_FALSE(tween.IsFinished());

        // Longer than the time left: the progress stops at exactly 1.
        tween.Update(0.75f);
        EXPECT_EQ(tween.GetProgress(), 1.0f) << "type " << type;
        EXPECT_TRUE(tween.IsFinished());
        float end = 12.0f;
        if (type == qmTween::Type_Expo_In)
            end = 2.0f + 0.999f * 10.0f;
        else if (type == qmTween::Type_Expo_OutIn)
            end = 2.0f + 0.9995f * 10.0f;
        EXPECT_NEAR(tween.GetValue(), end, 1e-5f) << "type " << type;
        EXPECT_NEAR(tween.GetPreviousValue(), 2.0f, 1e-5f) << "type " << type;
    }
}

TEST(qmTween, FamilyMidpointsMatchTheirClosedForms)
{
    // In at p = 0.5 from 0 to 1.
    const struct {
        s32 type;
        float expected;
    } cases[] = {
        {qmTween::Type_Quad_In, 0.25f},
        {qmTween::Type_Cubic_In, 0.125f},
        {qmTween::Type_Quart_In, 0.0625f},
        {qmTween::Type_Quint_In, 0.03125f},
        {qmTween::Type_Sine_In, 0.29289322f},        // 1 - cos(pi / 4)
        {qmTween::Type_Circ_In, 0.13397460f},        // 1 - sqrt(0.75)
        {qmTween::Type_Expo_In, 0.03025f},           // 2^-5 - 0.001
        {qmTween::Type_Elastic_In, -0.015625f},      // -2^-5 sin(-0.575 x 2 pi / 0.3) = -2^-5 sin(pi / 6)
        {qmTween::Type_Back_In, -0.0876975f},        // 0.25 (2.70158 x 0.5 - 1.70158)
        {qmTween::Type_Bounce_In, 0.234375f},        // 1 - (7.5625 (0.5 - 6/11)^2 + 0.75) = 1 - 0.765625
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TweenAt(c.type, 0.0f, 1.0f, 0.5f).GetValue(), c.expected, 2e-6f) << "type " << c.type;
}

TEST(qmTween, EveryCurveMatchesTheReferenceInsideItsRange)
{
    // Reference values from 0 to 1 at p = 0.3 and p = 0.8, worked in double:
    // Out(p) = 1 - In(1 - p) and InOut from In for the symmetric families;
    // OutIn(p) = Out(2p) / 2 below the middle, 1/2 + In(2p - 1) / 2 above it;
    // Expo, Elastic and Back InOut from their own forms (0.0005 offsets,
    // period 0.45, overshoot 2.5949094).
    const struct {
        s32 type;
        float at03, at08;
    } cases[] = {
        {qmTween::Type_Quad_In, 0.09f, 0.64f},
        {qmTween::Type_Quad_Out, 0.51f, 0.96f},
        {qmTween::Type_Quad_InOut, 0.18f, 0.92f},
        {qmTween::Type_Quad_OutIn, 0.42f, 0.68f},
        {qmTween::Type_Cubic_In, 0.027f, 0.512f},
        {qmTween::Type_Cubic_Out, 0.657f, 0.992f},
        {qmTween::Type_Cubic_InOut, 0.108f, 0.968f},
        {qmTween::Type_Cubic_OutIn, 0.468f, 0.608f},
        {qmTween::Type_Quart_In, 0.0081f, 0.4096f},
        {qmTween::Type_Quart_Out, 0.7599f, 0.9984f},
        {qmTween::Type_Quart_InOut, 0.0648f, 0.9872f},
        {qmTween::Type_Quart_OutIn, 0.4872f, 0.5648f},
        {qmTween::Type_Quint_In, 0.00243f, 0.32768f},
        {qmTween::Type_Quint_Out, 0.83193f, 0.99968f},
        {qmTween::Type_Quint_InOut, 0.03888f, 0.99488f},
        {qmTween::Type_Quint_OutIn, 0.49488f, 0.53888f},
        {qmTween::Type_Sine_In, 0.1089935f, 0.690983f},
        {qmTween::Type_Sine_Out, 0.4539905f, 0.9510565f},
        {qmTween::Type_Sine_InOut, 0.2061074f, 0.9045085f},
        {qmTween::Type_Sine_OutIn, 0.4045085f, 0.7061074f},
        {qmTween::Type_Circ_In, 0.0460608f, 0.4f},
        {qmTween::Type_Circ_Out, 0.7141428f, 0.9797959f},
        {qmTween::Type_Circ_InOut, 0.1f, 0.9582576f},
        {qmTween::Type_Circ_OutIn, 0.4582576f, 0.6f},
        {qmTween::Type_Expo_In, 0.0068125f, 0.249f},
        {qmTween::Type_Expo_Out, 0.875875f, 0.9970898f},
        {qmTween::Type_Expo_InOut, 0.03075f, 0.9926836f},
        {qmTween::Type_Expo_OutIn, 0.4926797f, 0.53075f},
        {qmTween::Type_Elastic_In, -0.00390625f, -0.125f},
        {qmTween::Type_Elastic_Out, 0.875f, 1.001953f},
        {qmTween::Type_Elastic_InOut, 0.02393889f, 1.003906f},
        {qmTween::Type_Elastic_OutIn, 0.4921875f, 0.484375f},
        {qmTween::Type_Back_In, -0.08019954f, 0.2941978f},
        {qmTween::Type_Back_Out, 0.9071323f, 1.046451f},
        {qmTween::Type_Back_InOut, -0.07883348f, 1.092556f},
        {qmTween::Type_Back_OutIn, 0.5496758f, 0.4854862f},
        {qmTween::Type_Bounce_In, 0.069375f, 0.6975f},
        {qmTween::Type_Bounce_Out, 0.680625f, 0.94f},
        {qmTween::Type_Bounce_InOut, 0.045f, 0.88625f},
        {qmTween::Type_Bounce_OutIn, 0.38625f, 0.545f},
        // Outside 0..39: the straight line.
        {qmTween::Type_None, 0.3f, 0.8f},
        {41, 0.3f, 0.8f},
        {-1, 0.3f, 0.8f},
    };
    // From -2 to 6: start and change both count.
    for (const auto& c : cases) {
        EXPECT_NEAR(TweenAt(c.type, -2.0f, 6.0f, 0.3f).GetValue(), -2.0f + 8.0f * c.at03, 2e-5f) << "type " << c.type;
        EXPECT_NEAR(TweenAt(c.type, -2.0f, 6.0f, 0.8f).GetValue(), -2.0f + 8.0f * c.at08, 2e-5f) << "type " << c.type;
    }
}

TEST(qmTween, ElasticInOutIsContinuousAtTheMiddle)
{
    const qmTween tween = TweenAt(qmTween::Type_Elastic_InOut, 0.0f, 1.0f, 0.0f);
    const float below = tween.Ease(0.5f - 1e-4f);
    const float above = tween.Ease(0.5f + 1e-4f);
    EXPECT_NEAR(tween.Ease(0.5f), 0.5f, 1e-5f);
    EXPECT_NEAR(below, above, 2e-3f);
    EXPECT_NEAR(tween.Ease(1.0f), 1.0f, 1e-6f);
}

TEST(qmTween, UpdateAdvancesByTheElapsedTimeAndStopsAtTheEnd)
{
    qmTween fresh;
    EXPECT_TRUE(fresh.IsFinished());
    fresh.Update(0.25f);
    EXPECT_EQ(fresh.GetValue(), 0.0f);  // never started: only the step moves
    EXPECT_EQ(fresh.GetStep(), 0.25f);

    qmTween tween;
    tween.SetRange(0.0f, 10.0f);
    tween.Start(qmTween::Type_Quad_In, 1.0f);
    tween.Update(0.5f);
    EXPECT_FLOAT_EQ(tween.GetValue(), 2.5f);
    EXPECT_EQ(tween.GetPreviousValue(), 0.0f);

    tween.Update(0.5f);
    EXPECT_TRUE(tween.IsFinished());
    EXPECT_FLOAT_EQ(tween.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(tween.GetPreviousValue(), 2.5f);
    tween.Update(0.5f);
    EXPECT_FLOAT_EQ(tween.GetPreviousValue(), 2.5f);  // left alone once finished

    tween.Restart();
    EXPECT_FALSE(tween.IsFinished());
    EXPECT_EQ(tween.GetValue(), 0.0f);
    tween.Update(0.25f);
    EXPECT_FLOAT_EQ(tween.GetValue(), 0.625f);
}

TEST(qmTween, UpdateVector3BlendsAndANegativeTimeTakesThePerFrameStep)
{
    const qmVec a(1.0f, 2.0f, 3.0f);
    const qmVec b(3.0f, -2.0f, 3.0f);
    qmTween tween;
    tween.SetRange(0.0f, 1.0f);
    tween.Start(qmTween::Type_None, 2.0f);
    qmVec out;

    // One 60th of a second over two seconds.
    EXPECT_FALSE(tween.UpdateVector3(out, a, b, -1.0f));
    EXPECT_NEAR(tween.GetProgress(), 1.0f / 120.0f, 1e-7f);
    ExpectVecNear(out, qmVec(1.0f + 2.0f / 120.0f, 2.0f - 4.0f / 120.0f, 3.0f));

    EXPECT_FALSE(tween.UpdateVector3(out, a, b, 0.5f));
    EXPECT_NEAR(tween.GetProgress(), 1.0f / 120.0f + 0.25f, 1e-6f);
    // The step is now the last elapsed time's, and the per-frame form uses it.
    EXPECT_FALSE(tween.UpdateVector3(out, a, b, -1.0f));
    EXPECT_NEAR(tween.GetProgress(), 1.0f / 120.0f + 0.5f, 1e-6f);

    EXPECT_TRUE(tween.UpdateVector3(out, a, b, 5.0f));
    EXPECT_EQ(out, b);
    EXPECT_TRUE(tween.UpdateVector3(out, a, b, -1.0f));
}

TEST(qmTween, ProgressForValueInterpolatesInsideTheFirstBracketingStep)
{
    const struct {
        s32 type;
        float start, end, duration, timeStep, target, expected;
    } cases[] = {
        // Quad In 0..10 in steps of 0.1: 1.6 at 0.4 and 2.5 at 0.5, so 2 lies
        // 4/9 of the way along that step (on the chord, not at sqrt(0.2)).
        {qmTween::Type_Quad_In, 0.0f, 10.0f, 1.0f, 0.1f, 2.0f, 0.4f + 0.1f * 4.0f / 9.0f},
        // Two seconds in steps of 0.2 s walk the same progress.
        {qmTween::Type_Quad_In, 0.0f, 10.0f, 2.0f, 0.2f, 2.0f, 0.4f + 0.1f * 4.0f / 9.0f},
        {qmTween::Type_Quad_In, 0.0f, 10.0f, 1.0f, 0.1f, 10.0f, 1.0f},
        // Falling: 8.4 at 0.4 and 7.5 at 0.5; interpolated from the low end.
        {qmTween::Type_Quad_In, 10.0f, 0.0f, 1.0f, 0.1f, 8.0f, 0.5f - 0.1f * 5.0f / 9.0f},
        // Back In dips below its start first: -0.4645056 at 0.2 and
        // -0.8019954 at 0.3 bracket -0.5 before the curve climbs through it.
        {qmTween::Type_Back_In, 0.0f, 10.0f, 1.0f, 0.1f, -0.5f, 0.3f - 0.1f * 3.019954f / 3.374898f},
        // Outside the curve's range.
        {qmTween::Type_Quad_In, 0.0f, 10.0f, 1.0f, 0.1f, 11.0f, 0.0f},
        {qmTween::Type_Quad_In, 0.0f, 10.0f, 1.0f, 0.1f, -1.0f, 0.0f},
        {qmTween::Type_Expo_In, 0.0f, 10.0f, 1.0f, 0.1f, 9.995f, 0.0f},
    };
    for (const auto& c : cases) {
        qmTween tween;
        tween.SetRange(c.start, c.end);
        tween.Start(c.type, c.duration);
        tween.Update(c.duration * 0.7f);
        EXPECT_NEAR(tween.ProgressForValue(c.target, c.timeStep), c.expected, 2e-5f)
            << "type " << c.type << " target " << c.target;
        // The tween itself is not moved.
        EXPECT_NEAR(tween.GetProgress(), 0.7f, 1e-6f);
    }
}

TEST(qmTween, ProgressForValueRefusesAStepThatDoesNotAdvance)
{
    qmTween tween;
    tween.SetRange(0.0f, 10.0f);
    tween.Start(qmTween::Type_Quad_In, 1.0f);
    DebugOutputCapture output;
    EXPECT_EQ(tween.ProgressForValue(5.0f, 0.0f), 0.0f);
    EXPECT_EQ(tween.ProgressForValue(5.0f, -0.1f), 0.0f);
    EXPECT_NE(output.Text().find("qmTween::ProgressForValue(ERROR)"), std::string::npos);
}

TEST(qmTween, SetValueMovesTheProgressAndSnapsOnRequest)
{
    qmTween tween;
    tween.SetRange(0.0f, 10.0f);
    tween.Start(qmTween::Type_None, 1.0f);
    tween.SetValue(4.0f, 0.1f, false);
    EXPECT_NEAR(tween.GetProgress(), 0.4f, 1e-6f);
    EXPECT_EQ(tween.GetValue(), 0.0f);
    tween.SetValue(7.0f, 0.1f, true);
    EXPECT_NEAR(tween.GetProgress(), 0.7f, 1e-6f);
    EXPECT_EQ(tween.GetValue(), 7.0f);
    EXPECT_EQ(tween.GetPreviousValue(), 7.0f);
    tween.Update(0.1f);
    EXPECT_NEAR(tween.GetValue(), 8.0f, 1e-5f);
}
