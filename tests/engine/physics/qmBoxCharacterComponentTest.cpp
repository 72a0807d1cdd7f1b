// qmBoxCharacterComponent: the velocity-Verlet integration against
// hand-worked a t^2 / 2 and a t, AddVelocity lasting one frame, pause and
// resume, the ground stop on and off, and a character without a controller.
#include <gtest/gtest.h>

#include "physics/qmBoxCharacterComponent.h"
#include "support/CharacterTestScene.h"
#include "support/DebugOutputCapture.h"
#include "support/MathExpect.h"

namespace {

// A character that meets nothing: it moves by exactly its integrated move.
qmBoxCharacterComponent* FreeCharacter(CharacterTestScene& s)
{
    // The last argument is the collide-with mask; with 0 the character meets nothing, so each
    // frame it moves by exactly its integrated move.
    qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f, qmVec(0.5f, 1.0f, 0.5f), 1.0f, 0);
    // Placing it at the origin makes its position equal to the total move so far, which the rows
    // compare directly.
    c->SetPosition(qmVec());
    return c;
}

}  // namespace

TEST(qmBoxCharacterComponent, OneFrameFromRestMovesAtSquaredOverTwoAndReachesAt)
{
    struct Row {
        qmVec a;
        qmVec external;
        f32 t;
        qmVec move;      // (a + external) t^2 / 2, by hand
        qmVec velocity;  // (a + external) t
    };
    const Row rows[] = {
        {qmVec(0, -30, 0), qmVec(), 0.1f, qmVec(0, -0.15f, 0), qmVec(0, -3, 0)},
        {qmVec(2, 0, -4), qmVec(), 0.5f, qmVec(0.25f, 0, -0.5f), qmVec(1, 0, -2)},
        {qmVec(0, -10, 0), qmVec(6, 0, 0), 0.2f, qmVec(0.12f, -0.2f, 0), qmVec(1.2f, -2, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.t);
        // Each row gets a fresh scene and character, so no velocity or position carries over from
        // the row before.
        CharacterTestScene s;
        qmBoxCharacterComponent* c = FreeCharacter(s);
        c->SetAcceleration(row.a);
        c->SetExternalAcceleration(row.external);
        // Row 3 traced: a + external is (6, -10, 0) and t is 0.2, so t^2 / 2 is 0.02, giving a
        // move of (0.12, -0.2, 0) and a velocity of (1.2, -2, 0).
        s.Frame(row.t);
        ExpectVecNear(CharacterTestScene::PositionOf(c), row.move, 1e-5f);
        ExpectVecNear(c->GetVelocity(), row.velocity, 1e-5f);
        // The previous velocity is the one the frame started from, here zero from rest.
        EXPECT_EQ(c->GetPreviousVelocity(), qmVec());
        // A second frame from v = a t: v t + a t^2 / 2 more, 4 x the first in all.
        s.Frame(row.t);
        // The first frame moves a t^2 / 2. The second starts at v = a t, so it moves a t^2 + a t^2
        // / 2. Together that is 2 a t^2, which is four times the first move.
        ExpectVecNear(CharacterTestScene::PositionOf(c), row.move * 4.0f, 1e-5f);
        // After the second frame the previous velocity is the velocity the first frame ended with.
        ExpectVecNear(c->GetPreviousVelocity(), row.velocity, 1e-5f);
    }
}

TEST(qmBoxCharacterComponent, AddVelocityTwiceMovesByTheSumOnce)
{
    CharacterTestScene s;
    qmBoxCharacterComponent* c = FreeCharacter(s);
    // The two added velocities sum to (3, 0, -4). Over 0.5 s that moves (1.5, 0, -2).
    c->AddVelocity(qmVec(1, 0, 0));
    c->AddVelocity(qmVec(2, 0, -4));
    s.Frame(0.5f);
    ExpectVecNear(CharacterTestScene::PositionOf(c), qmVec(1.5f, 0, -2), 1e-6f);
    // The added velocity shows neither in the reported velocity afterwards nor in any later frame,
    // so the second frame adds nothing.
    EXPECT_EQ(c->GetVelocity(), qmVec());
    s.Frame(0.5f);
    ExpectVecNear(CharacterTestScene::PositionOf(c), qmVec(1.5f, 0, -2), 1e-6f);
}

TEST(qmBoxCharacterComponent, PauseHoldsStillAndResumeRestoresTheFirstPause)
{
    CharacterTestScene s;
    qmBoxCharacterComponent* c = FreeCharacter(s);
    c->SetVelocity(qmVec(3, 0, 0));
    c->SetAcceleration(qmVec(0, -10, 0));
    // Pause stores the current velocity and acceleration and zeroes both, so the three frames
    // below move nothing.
    c->Pause();
    EXPECT_TRUE(c->IsPaused());
    for (int i = 0; i < 3; ++i)
        s.Frame(0.1f);
    EXPECT_EQ(CharacterTestScene::PositionOf(c), qmVec());
    EXPECT_EQ(c->GetVelocity(), qmVec());
    EXPECT_EQ(c->GetAcceleration(), qmVec());
    // A second Pause stores nothing new.
    c->Pause();
    c->Resume();
    EXPECT_FALSE(c->IsPaused());
    EXPECT_EQ(c->GetVelocity(), qmVec(3, 0, 0));
    EXPECT_EQ(c->GetAcceleration(), qmVec(0, -10, 0));
    // A second Resume with nothing paused leaves the restored velocity unchanged.
    c->Resume();
    EXPECT_EQ(c->GetVelocity(), qmVec(3, 0, 0));
    // Moving again: 0.1 x 3 along x, -10 x 0.01 / 2 along y.
    s.Frame(0.1f);
    ExpectVecNear(CharacterTestScene::PositionOf(c), qmVec(0.3f, -0.05f, 0), 1e-5f);
}

TEST(qmBoxCharacterComponent, TheGroundStopZeroesTheFallOnlyWhenSwitchedOn)
{
    struct Row {
        bool groundStop;
        f32 vyAfter10;  // -30 x 10 / 60 when the fall keeps growing
    };
    // With the stop off, the y velocity keeps growing: -30 x 10 frames of 1/60 s gives -5.
    const Row rows[] = {{true, 0.0f}, {false, -5.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.groundStop);
        CharacterTestScene s;
        s.AddBox(-20.0f, 20.0f, 0.0f);
        // A character made with the defaults starts with the ground stop switched on, as checked
        // next.
        qmBoxCharacterComponent* c = s.AddCharacter(0.0f, 0.0f);
        EXPECT_TRUE(c->GetGroundStop());
        c->SetGroundStop(row.groundStop);
        c->SetAcceleration(qmVec(0, -30, 0));
        for (int i = 0; i < 10; ++i) {
            s.Frame();
            EXPECT_TRUE(c->IsOnGround());
        }
        EXPECT_NEAR(c->GetVelocity().y, row.vyAfter10, 1e-4f);
        // Resting on the floor either way.
        EXPECT_NEAR(CharacterTestScene::PositionOf(c).y, 1.02f, 0.01f);
    }
}

TEST(qmBoxCharacterComponent, AlwaysGroundedForcesTheGroundBit)
{
    CharacterTestScene s;
    qmBoxCharacterComponent* c = FreeCharacter(s);
    s.Frame();
    // A character that meets nothing gets no contact bits of its own.
    EXPECT_EQ(c->GetContactFlags(), 0u);
    c->SetAlwaysGrounded(true);
    c->SetVelocity(qmVec(0, -3, 0));
    s.Frame();
    EXPECT_TRUE(c->IsOnGround());
    EXPECT_FALSE(c->IsTouchingWall());
    EXPECT_FALSE(c->IsTouchingCeiling());
    // The ground stop is on by default, so the forced ground bit also zeroes the downward
    // velocity.
    EXPECT_EQ(c->GetVelocity().y, 0.0f);
}

TEST(qmBoxCharacterComponent, WithoutAControllerItIsInertAndCreationErrorsAreReported)
{
    DebugOutputCapture output;
    // There is no owner and no physics scene, so creating a controller must fail and report.
    qmBoxCharacterComponent loose(nullptr);
    EXPECT_FALSE(loose.HasBody());
    EXPECT_FALSE(loose.CreateDefaultController(0.5f, 1.0f, 0.5f, 0));
    EXPECT_NE(output.Text().find("qmBoxCharacterComponent::CreateController(ERROR) no physics scene"),
              std::string::npos);
    loose.SetPosition(qmVec(1, 2, 3));
    qmVec p(9, 9, 9);
    loose.GetPosition(p);
    // The 9s prove that GetPosition overwrote p with zero even though there is no body.
    EXPECT_EQ(p, qmVec());
    EXPECT_FALSE(loose.GetControllerFlag());
    EXPECT_EQ(loose.GetSize(), qmVec());
    EXPECT_EQ(loose.GetBody(), nullptr);

    CharacterTestScene s;
    // With a scene, a half extent of 0 is refused before anything is registered with the manager,
    // so its count stays 0.
    qmBoxCharacterComponent c(nullptr, &s.scene);
    EXPECT_FALSE(c.CreateDefaultController(0.5f, 0.0f, 0.5f, 0));
    EXPECT_NE(output.Text().find("a half extent is not positive"), std::string::npos);
    EXPECT_FALSE(c.HasBody());
    EXPECT_EQ(s.scene.GetControllerManager().GetCount(), 0u);
    ASSERT_TRUE(c.CreateDefaultController(0.5f, 1.0f, 0.5f, 2));
    EXPECT_EQ(s.scene.GetControllerManager().GetList(2).count, 1u);
    EXPECT_FLOAT_EQ(c.GetController()->GetStepHeight(), 2.0f);
    // 0.2588 is the cosine of 75 degrees, the slope limit beyond which the controller test lets a
    // character fall.
    EXPECT_FLOAT_EQ(c.GetController()->GetSlopeLimit(), 0.2588f);
}
