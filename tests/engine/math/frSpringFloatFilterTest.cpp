/*
 * Checks frSpringFloatFilter, which moves a value toward a target by spring integration, against
 * hand-worked steps, against overshoot or falling back over several constant sets, for when a
 * target passed to Update takes effect, and for how non-positive constants are refused while the
 * filter keeps working.
 */
#include <gtest/gtest.h>

#include "math/frSpringFloatFilter.h"
#include "support/AssertRecorder.h"

TEST(frSpringFloatFilter, FirstStepsMatchTheHandWorkedIntegration)
{
    // k = 1, viscosity 2: mass 1. From 0 toward 1 in steps of 0.1 s:
    // a = 1, x = 0.005, v = 0.1; then a = 0.995 - 0.2 = 0.795,
    // x = 0.005 + 0.01 + 0.795 x 0.005 = 0.018975, v = 0.1795.
    frSpringFloatFilter filter(1.0f, 2.0f, 1.0f, 0.0f);
    // A null target pointer keeps the current target, here 1.
    filter.Update(nullptr, 0.1f);
    EXPECT_FLOAT_EQ(filter.GetValue(), 0.005f);
    EXPECT_FLOAT_EQ(filter.GetVelocity(), 0.1f);
    filter.Update(nullptr, 0.1f);
    EXPECT_FLOAT_EQ(filter.GetValue(), 0.018975f);
    EXPECT_FLOAT_EQ(filter.GetVelocity(), 0.1795f);
}

TEST(frSpringFloatFilter, RisesToItsTargetWithoutOvershoot)
{
    const struct {
        float springConstant, viscosity, step;
    } cases[] = {
        {1.0f, 2.0f, 0.1f},
        {2.5f, 0.5f, 1.0f / 60.0f},  // the follow camera's x, y and z springs
        {2.5f, 1.0f, 1.0f / 30.0f},  // and its zoom spring at 30 frames a second
        {4.0f, 4.0f, 0.05f},
    };
    for (const auto& c : cases) {
        // Spring constant, viscosity, target 1, then starting value 0.
        frSpringFloatFilter filter(c.springConstant, c.viscosity, 1.0f, 0.0f);
        float previous = 0.0f;
        for (int i = 0; i < 600; ++i) {
            filter.Update(nullptr, c.step);
            ASSERT_LE(filter.GetValue(), 1.0f) << "k " << c.springConstant << " step " << i;
            // Never above the target and never falling back: no overshoot and no ringing.
            ASSERT_GE(filter.GetValue(), previous) << "k " << c.springConstant << " step " << i;
            previous = filter.GetValue();
        }
        // 600 steps span from 10 s at 1/60 s to 60 s at 0.1 s; by then the value must be within
        // 0.001 of the target.
        EXPECT_NEAR(filter.GetValue(), 1.0f, 1e-3f) << "k " << c.springConstant;
    }
}

TEST(frSpringFloatFilter, ANewTargetTakesEffectFromTheNextUpdate)
{
    // Target and starting value are both 3, so the filter starts at rest.
    frSpringFloatFilter filter(1.0f, 2.0f, 3.0f, 3.0f);
    filter.Update(nullptr, 0.1f);
    EXPECT_EQ(filter.GetValue(), 3.0f);  // at rest on its target

    const float jump = 5.0f;
    qmFloatFilter& base = filter;
    // Through the base reference: this Update only stores the new target, so the value stays at 3
    // for this step.
    base.Update(&jump, 0.1f);
    EXPECT_EQ(base.GetValue(), 3.0f);
    EXPECT_EQ(filter.GetTarget(), 5.0f);
    base.Update(&jump, 0.1f);
    EXPECT_FLOAT_EQ(base.GetValue(), 3.01f);  // a = 2, x = a t^2 / 2

    base.Reset();
    EXPECT_EQ(filter.GetValue(), 5.0f);
    EXPECT_EQ(filter.GetVelocity(), 0.0f);
}

TEST(frSpringFloatFilter, NonPositiveConstantsAreReportedAndNotTaken)
{
    AssertRecorder recorder;
    frSpringFloatFilter filter(0.0f, 2.0f, 1.0f, 0.0f);
    EXPECT_TRUE(recorder.Saw("fSpringConstant > 0.f"));
    filter.Init(2.0f, -1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(recorder.Saw("fViscosity > 0.f"));
    EXPECT_EQ(filter.GetSpringConstant(), 2.0f);
    // Init's spring constant of 2 was taken, but its viscosity of -1 was refused, so the
    // constructor's 2 stays.
    EXPECT_EQ(filter.GetViscosity(), 2.0f);

    recorder.Clear();
    filter.SetSpringConstant(0.0f);
    filter.SetViscosity(-3.0f);
    EXPECT_EQ(recorder.Count(), 2u);
    EXPECT_TRUE(recorder.Saw("f > 0.f"));
    // Still a working spring: mass 4 / 8.
    EXPECT_EQ(filter.GetMass(), 0.5f);
    filter.Update(nullptr, 0.1f);
    EXPECT_FLOAT_EQ(filter.GetValue(), 0.02f);  // a = 2 / 0.5
}
