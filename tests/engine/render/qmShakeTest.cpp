/*
 * Checks the two shake kinds, qmShakeRandom and qmShakeWave, through their qmShake base: a
 * positive duration counts down with each Update, and a negative one marks the shake endless and
 * stays as given. The random offsets and the wave's phase both come from the global qmRandom
 * generator, so the tests seed it to make runs repeatable. The last test builds both kinds on a
 * qmHeap, links them into a qmList by their list nodes and lets the list delete them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "containers/qmList.h"
#include "math/qmRandom.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmShakeRandom.h"
#include "render/qmShakeWave.h"
#include "support/MathExpect.h"

namespace {

// True when v is a whole number of tenths.
bool IsTenthStep(f32 v)
{
    const f32 tenths = v * 10.0f;
    return std::fabs(tenths - std::round(tenths)) < 1e-4f;
}

}  // namespace

TEST(qmShake, TimedShakesCountDownAndEndlessOnesDoNot)
{
    qmShakeRandom byDefault;
    EXPECT_FALSE(byDefault.IsEndless());
    EXPECT_EQ(byDefault.GetMagnitude(), 1.0f);
    EXPECT_EQ(byDefault.GetRemainingTime(), 1.0f);

    qmShakeRandom timed(2.0f, 0.5f);
    qmShakeWave wave(1.0f, 2.0f, 3.0f, 4.0f);
    wave.Start(2.0f, 0.5f);
    // The braced list needs one element type, so both shakes are cast to qmShake* and checked
    // through the base. Two steps of 0.125 taken from 0.5 leave 0.25.
    for (qmShake* shake : {static_cast<qmShake*>(&timed), static_cast<qmShake*>(&wave)}) {
        EXPECT_FALSE(shake->IsEndless());
        shake->Update(0.125f);
        shake->Update(0.125f);
        EXPECT_FLOAT_EQ(shake->GetRemainingTime(), 0.25f);
    }

    qmShakeRandom endless(2.0f, -1.0f);
    qmShakeWave endlessWave(1.0f, 2.0f, 3.0f, 4.0f);
    endlessWave.Start(2.0f, -1.0f);
    for (qmShake* shake : {static_cast<qmShake*>(&endless), static_cast<qmShake*>(&endlessWave)}) {
        EXPECT_TRUE(shake->IsEndless());
        shake->Update(0.5f);
        EXPECT_EQ(shake->GetRemainingTime(), -1.0f);
    }
}

TEST(qmShake, RandomShakeOfMagnitudeOneOrLessStaysStill)
{
    qmRandom::Seed(77u);
    for (f32 magnitude : {0.0f, 0.5f, 1.0f}) {
        qmShakeRandom shake(magnitude, -1.0f);
        // Fifty frames at each of the magnitudes 0, 0.5 and 1 must all give a zero offset;
        // streaming the magnitude names the failing case.
        for (int i = 0; i < 50; ++i) {
            shake.Update(0.016f);
            EXPECT_EQ(shake.GetOffset(), qmVec(0, 0, 0)) << magnitude;
        }
    }
}

TEST(qmShake, RandomShakeStepsInTenthsWithinHalfTheMagnitude)
{
    qmRandom::Seed(1234u);
    qmShakeRandom shake(5.0f, -1.0f);
    // floor of -2.5..2.5 is -3..2.
    bool moved = false;
    bool sawLowest = false;
    for (int i = 0; i < 400; ++i) {
        shake.Update(0.016f);
        const qmVec& o = shake.GetOffset();
        EXPECT_EQ(o.z, 0.0f);
        for (f32 v : {o.x, o.y}) {
            EXPECT_TRUE(IsTenthStep(v)) << v;
            // Tenths such as -0.3 are not exact in floats, so both bounds get a small tolerance.
            EXPECT_GE(v, -0.3f - 1e-6f);
            EXPECT_LE(v, 0.2f + 1e-6f);
            // Offsets move in tenths, so a value under -0.25 can only be the lowest step, -0.3;
            // seeing it shows the lower end is reached.
            sawLowest = sawLowest || v < -0.25f;
        }
        moved = moved || o.x != 0.0f || o.y != 0.0f;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(sawLowest);

    // The same seed gives the same shake.
    qmRandom::Seed(99u);
    qmShakeRandom a(5.0f, 1.0f);
    a.Update(0.1f);
    // Seeding again before the second shake replays the same draws, so one update each must give
    // equal offsets.
    qmRandom::Seed(99u);
    qmShakeRandom b(5.0f, 1.0f);
    b.Update(0.1f);
    EXPECT_EQ(a.GetOffset(), b.GetOffset());
}

TEST(qmShake, WaveShakeFollowsItsWavesAtATenthOfTheMagnitude)
{
    qmRandom::Seed(5u);
    qmShakeWave still(0.0f, 0.0f, 0.0f, 3.0f);
    EXPECT_GE(still.GetPhase(), 0.0f);
    EXPECT_LE(still.GetPhase(), 30.0f);
    still.Start(3.0f, 2.0f);
    still.Update(0.1f);
    // Zero frequencies: cos 0 = 1 and sin 0 = 0 whatever the phase.
    ExpectVecNear(still.GetOffset(), qmVec(0.3f, 0.0f, 0.3f), 1e-6f);

    // Rate 0: the argument is the phase alone, so the offset stays put.
    qmShakeWave fixed(1.0f, 2.0f, 3.0f, 0.0f);
    fixed.Start(4.0f, 2.0f);
    fixed.Update(0.1f);
    const qmVec first = fixed.GetOffset();
    fixed.Update(0.3f);
    EXPECT_EQ(fixed.GetOffset(), first);
    const f32 p = fixed.GetPhase();
    // With magnitude 4 the scale is 0.4; x, y and z take cos p, sin 2p and cos 3p from the
    // frequencies 1, 2 and 3.
    ExpectVecNear(first, qmVec(0.4f * std::cos(p), 0.4f * std::sin(2.0f * p), 0.4f * std::cos(3.0f * p)), 1e-5f);

    // A seeded generator gives the same phase.
    qmRandom::Seed(5u);
    qmShakeWave again(0.0f, 0.0f, 0.0f, 3.0f);
    EXPECT_EQ(again.GetPhase(), still.GetPhase());
}

TEST(qmShake, AnOwnerListDeletesEitherKindThroughTheBase)
{
    qmHeap heap(16 * 1024, "Shake test heap", 1024);
    ASSERT_TRUE(heap.IsInitialised());
    qmList<qmShake> shakes;
    qmShake* random = QM_NEW(&heap) qmShakeRandom(2.0f, 1.0f);
    qmShake* wave = QM_NEW(&heap) qmShakeWave(1.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(random, nullptr);
    ASSERT_NE(wave, nullptr);
    shakes.PushBack(random->GetListNode());
    shakes.PushBack(wave->GetListNode());
    EXPECT_EQ(shakes.GetHead()->GetData(), random);
    shakes.DeleteAll();
    EXPECT_EQ(shakes.GetSize(), 0u);
    // Zero allocated bytes after DeleteAll shows that each object was freed in full through a
    // qmShake pointer.
    EXPECT_EQ(heap.GetAllocatedBytes(), 0u);
}
