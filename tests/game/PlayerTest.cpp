// The player base on a ground slab: controller reading (the stick threshold,
// a direction held for one frame, the keyboard standing in for actions),
// the ability handlers moving it through walk, jump, fall and attack,
// free flight on action 9, breadcrumbs, and an act command forcing state 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/frCamera.h"
#include "game/DemoCameraDriver.h"
#include "game/DemoCombatTarget.h"
#include "game/Player.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "support/AssertRecorder.h"
#include "support/CombatTestScene.h"
#include "support/PlayerTestWorld.h"
#include "win32/Keys.h"

namespace {

const f32 kStep = PlayerTestWorld::kStep;

qmVec At(const Player* player)
{
    qmVec position;
    player->GetPosition(position);
    return position;
}

qmVec Velocity(const Player* player)
{
    qmVec velocity;
    player->GetVelocity(velocity);
    return velocity;
}

Player::Controls Stick(f32 x, f32 y)
{
    Player::Controls controls;
    controls.leftStick = qmVec(x, y, 0.0f);
    return controls;
}

// The stick counts as a held direction from the threshold on, inclusively;
// below it only the direction's action holds it.
TEST(PlayerControls, StickDeflectionAtTheThresholdHoldsADirection)
{
    PlayerTestWorld world;
    Player* player = world.MakePlayer();
    struct Case {
        f32 x, y;
        u32 heldAction;  // 0: none
        Player::Direction direction;
        bool held;
    };
    const Case cases[] = {
        {-0.5f, 0.0f, 0, Player::kDir_Left, true},
        {-0.49f, 0.0f, 0, Player::kDir_Left, false},
        {-0.49f, 0.0f, Player::LEFT_ACTION, Player::kDir_Left, true},
        {0.5f, 0.0f, 0, Player::kDir_Right, true},
        {0.49f, 0.0f, 0, Player::kDir_Right, false},
        {0.0f, 0.5f, 0, Player::kDir_Up, true},
        {0.0f, -0.5f, 0, Player::kDir_Down, true},
        {0.0f, -0.49f, 0, Player::kDir_Down, false},
        {0.0f, 0.0f, Player::DOWN_ACTION, Player::kDir_Down, true},
    };
    for (const Case& c : cases) {
        player->ApplyControls(Player::Controls(), kStep);  // everything released
        Player::Controls controls = Stick(c.x, c.y);
        if (c.heldAction)
            controls.held[c.heldAction] = 0.5f;
        player->ApplyControls(controls, kStep);
        EXPECT_EQ(player->GetHeldTime(c.direction) > 0.0f, c.held)
            << "stick (" << c.x << ", " << c.y << ") action " << c.heldAction;
    }
}

// Held for one frame: the held time is that frame's time and the
// just-pressed flag is set on that frame only; right never sets one.
TEST(PlayerControls, ADirectionHeldOneFrameCountsThatFrameOnly)
{
    PlayerTestWorld world;
    Player* player = world.MakePlayer();
    const f32 frame = 0.02f;
    player->ApplyControls(Stick(-1.0f, 0.0f), frame);
    EXPECT_FLOAT_EQ(player->GetHeldTime(Player::kDir_Left), frame);
    EXPECT_TRUE(player->IsJustPressed(Player::kDir_Left));
    EXPECT_FLOAT_EQ(player->GetPressTime(Player::kDir_Left), player->GetScaledTime());

    player->ApplyControls(Stick(-1.0f, 0.0f), frame);  // still held
    EXPECT_FLOAT_EQ(player->GetHeldTime(Player::kDir_Left), 2.0f * frame);
    EXPECT_FALSE(player->IsJustPressed(Player::kDir_Left));

    player->ApplyControls(Player::Controls(), frame);  // released
    EXPECT_EQ(player->GetHeldTime(Player::kDir_Left), 0.0f);
    EXPECT_FALSE(player->IsJustPressed(Player::kDir_Left));

    player->ApplyControls(Stick(1.0f, 0.0f), frame);
    EXPECT_FLOAT_EQ(player->GetHeldTime(Player::kDir_Right), frame);
    EXPECT_FALSE(player->IsJustPressed(Player::kDir_Right));
}

// Controller 0's arrows, Space, X, C and F stand in for the player's
// actions (the keyboard has no logical buttons); other pads read no keys.
TEST(PlayerControls, TheKeyboardOfControllerZeroStandsInForTheActions)
{
    std::unique_ptr<qmInput> input;
    {
        AssertRecorder quiet;
        input = std::make_unique<qmInput>();
    }
    input->OnKeyDown(VK_SPACE);
    input->OnKeyDown(VK_LEFT);
    input->OnKeyDown('F');
    input->Update(kStep, 0);
    Player::Controls controls;
    controls.Read(input->GetController(0));
    EXPECT_TRUE(controls.IsPressed(Player::kAction_Jump));
    EXPECT_TRUE(controls.IsPressed(Player::kAction_FreeFlight));
    EXPECT_TRUE(controls.IsHeld(Player::LEFT_ACTION));
    EXPECT_FALSE(controls.IsPressed(Player::kAction_CaneA));
    EXPECT_FALSE(controls.IsHeld(Player::RIGHT_ACTION));

    input->Update(kStep, 0);  // a frame later the keys are held, not pressed
    Player::Controls later;
    later.Read(input->GetController(0));
    EXPECT_FALSE(later.IsPressed(Player::kAction_Jump));
    EXPECT_TRUE(later.IsHeld(Player::LEFT_ACTION));

    Player::Controls other;
    other.Read(input->GetController(1));
    EXPECT_FALSE(other.IsHeld(Player::LEFT_ACTION));
    Player::Controls none;
    none.Read(nullptr);
    EXPECT_FALSE(none.IsHeld(Player::LEFT_ACTION));
}

// Standing, a held direction starts a walk at the walk velocity facing that
// way; letting go stands; the jump action jumps at 11.5 up, the jump falls
// at its top and lands standing; the cane action attacks on the ground
// (state 11) and in the air (state 12).
TEST(PlayerAbilities, TheBasicStatesWalkJumpFallLandAndAttack)
{
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    EXPECT_EQ(player->GetCurrentAbilities() & Player::kAbility_GroundMove, Player::kAbility_GroundMove);

    player->controls.leftStick = qmVec(1.0f, 0.0f, 0.0f);
    const f32 startX = At(player).x;
    world.Step(10);
    EXPECT_EQ(player->GetState(), Player::kState_Walk);
    EXPECT_FLOAT_EQ(Velocity(player).x, Player::kDefaultWalkVelocity);
    EXPECT_TRUE(player->IsFacingRight());
    EXPECT_GT(At(player).x, startX + 0.5f);

    player->controls.leftStick = qmVec(-1.0f, 0.0f, 0.0f);
    world.Step(1);
    EXPECT_FLOAT_EQ(Velocity(player).x, -Player::kDefaultWalkVelocity);
    EXPECT_TRUE(player->IsFacingLeft());

    player->controls.leftStick = qmVec(0.0f, 0.0f, 0.0f);
    world.Step(2);
    EXPECT_EQ(player->GetState(), Player::kState_Stand);

    player->entered.clear();
    player->controls.pressed[Player::kAction_Jump] = 1.0f;
    world.Step(2);
    EXPECT_EQ(player->GetState(), Player::kState_Jump);
    EXPECT_GT(Velocity(player).y, 10.0f);
    // Mid-air the cane attacks in the air; the attack ends in a fall.
    world.Step(5);
    player->controls.pressed[Player::kAction_CaneA] = 1.0f;
    world.Step(2);
    EXPECT_EQ(player->GetState(), Player::kState_AirAttack);
    for (int frame = 0; frame < 200 && player->GetState() != Player::kState_Stand; ++frame)
        world.Step();
    EXPECT_EQ(player->GetState(), Player::kState_Stand);
    EXPECT_TRUE(player->IsOnGround());
    const std::vector<s32> path = {Player::kState_Jump, Player::kState_AirAttack, Player::kState_Fall,
                                   Player::kState_Stand};
    EXPECT_EQ(player->entered, path);

    player->controls.pressed[Player::kAction_CaneB] = 1.0f;
    world.Step(2);
    EXPECT_EQ(player->GetState(), Player::kState_GroundAttack);
    world.Step(static_cast<u32>(Player::kAttackSeconds / kStep) + 2);
    EXPECT_EQ(player->GetState(), Player::kState_Stand);
}

// The cane action on the ground attacks with a box in front of the player:
// the demo's combat target standing there is knocked out, and only while
// the attack lasts.
TEST(PlayerAbilities, TheGroundAttackKnocksOutTheDemoCombatTargetInFront)
{
    CombatTestScene test;
    PhysicsTestSlab slab(0.0f, -10.0f, 10.0f, -1.0f, 1.0f);
    PhysicsBodyPtr level(test.scene->CreateStaticMesh(nullptr, slab.Mesh(), qmCollisionMask(0x1, ~0ull), 0.0f, false));
    ScriptedPlayer player(test.scene, nullptr, test.sceneQuery);
    player.SetPosition(qmVec(0.0f, Player::kHalfHeight + 0.05f, 0.0f));
    const f32 targetY = DemoCombatTarget::kHalfHeight;
    DemoCombatTarget behind(nullptr, test.scene, test.sceneQuery, nullptr, qmVec(-0.7f, targetY, 0.0f));
    DemoCombatTarget ahead(nullptr, test.scene, test.sceneQuery, nullptr, qmVec(0.7f, targetY, 0.0f));
    auto frame = [&] {
        player.Update(kStep);
        behind.Update(kStep);
        ahead.Update(kStep);
        test.Step();
    };
    for (int i = 0; i < 30; ++i)
        frame();
    ASSERT_EQ(player.GetState(), Player::kState_Stand);
    ASSERT_TRUE(player.IsFacingRight());
    EXPECT_FALSE(ahead.IsKnockedOut());  // standing next to it does nothing

    player.controls.pressed[Player::kAction_CaneA] = 1.0f;
    for (int i = 0; i < 10 && !ahead.IsKnockedOut(); ++i)
        frame();
    EXPECT_EQ(player.GetState(), Player::kState_GroundAttack);
    EXPECT_TRUE(ahead.IsKnockedOut());
    EXPECT_FALSE(behind.IsKnockedOut());
}

// Bound to the follow camera, the player is what the camera follows; the
// demo level's sweep stands aside while the level has a player and takes
// the camera back when it has none.
TEST(PlayerCamera, TheCameraFollowsThePlayerAndTheDemoSweepStandsAside)
{
    frCamera camera;  // outlives the player bound to it
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    const DemoCameraDriver::Framing* framing = DemoCameraDriver::FindFraming("groovedemo");
    ASSERT_NE(framing, nullptr);
    camera.Reset();
    camera.SetPitch(0.0f);
    bool levelHasPlayer = false;
    static bool* s_levelHasPlayer = nullptr;
    s_levelHasPlayer = &levelHasPlayer;
    DemoCameraDriver::SetPlayerCheck([] { return *s_levelHasPlayer; });
    {
        DemoCameraDriver driver(*framing, camera);
        player->Init(nullptr);  // sets the camera-follow flag (no world: binds nothing)
        EXPECT_TRUE(player->GetCombatTarget().GetCameraFollow());
        EXPECT_EQ(world.environment->GetPlayerEntity(0), player);
        player->BindCamera(camera);
        EXPECT_EQ(camera.GetTargetCount(), 2u);
        EXPECT_NEAR(camera.GetZoom(), Player::kCameraZoom, 1e-6f);

        levelHasPlayer = true;
        player->SetPosition(qmVec(6.0f, 2.0f, 0.0f));
        for (int i = 0; i < 240; ++i)
            driver.Update(camera, kStep);
        EXPECT_TRUE(driver.IsStandingAside());
        EXPECT_EQ(camera.GetTargetCount(), 1u);
        EXPECT_NEAR(camera.GetFollowPoint().x, 6.0f, 0.05f);
        const f32 sweepTime = driver.GetTime();

        levelHasPlayer = false;
        driver.Update(camera, kStep);
        EXPECT_FALSE(driver.IsStandingAside());
        EXPECT_EQ(camera.GetTargetCount(), 2u);
        EXPECT_GT(driver.GetTime(), sweepTime);
    }
    DemoCameraDriver::SetPlayerCheck(nullptr);
    // The player leaves the camera it was bound to when it goes.
    QM_DELETE(world.player);
    world.player = nullptr;
    EXPECT_EQ(camera.GetTargetCount(), 0u);
}

// Action 9 toggles free flight from any state: state 2 (intangible,
// untouchable, no gravity, moved by the held directions) and out to 6.
TEST(PlayerAbilities, Action9EntersFreeFlightFromAnyStateAndLeavesTo6)
{
    const s32 from[] = {Player::kState_Stand, Player::kState_Jump, Player::kState_GroundAttack};
    for (s32 state : from) {
        PlayerTestWorld world;
        ScriptedPlayer* player = world.MakePlayer();
        player->SetNextState(state, false);
        world.Step();
        ASSERT_EQ(player->GetState(), state);

        player->controls.pressed[Player::kAction_FreeFlight] = 1.0f;
        world.Step(2);
        EXPECT_EQ(player->GetState(), Player::kState_FreeFlight) << "from " << state;
        EXPECT_EQ(player->GetCurrentAbilities(), static_cast<u32>(Player::kAbility_Intangible));
        EXPECT_FALSE(player->CanBeHit(frHitRecord()));
        EXPECT_TRUE(player->IsUntouchable());

        // Up held for a second: 0.2 x min(5 x held, 3) = 0.6 a frame, no
        // fall.
        player->controls.held[Player::UP_ACTION] = 1.0f;
        world.Step(60);
        const f32 y = At(player).y;
        world.Step(1);
        EXPECT_NEAR(At(player).y - y, 0.6f, 1e-3f) << "from " << state;
        player->controls.held[Player::UP_ACTION] = 0.0f;

        player->controls.pressed[Player::kAction_FreeFlight] = 1.0f;
        world.Step(2);
        EXPECT_EQ(player->GetState(), Player::kState_Fall) << "from " << state;
        EXPECT_FALSE(player->IsUntouchable());
        EXPECT_TRUE(player->CanBeHit(frHitRecord()));
    }
}

// Breadcrumbs move only after 5 units from the newest, while the player
// does not fall and outside state 3; the oldest of three is dropped.
TEST(PlayerBreadcrumbs, RecordedEveryFiveUnitsWithThreeKept)
{
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    auto moveTo = [&](f32 x) {
        player->SetPosition(qmVec(x, 0.0f, 0.0f));
        player->SetVelocity(qmVec(0.0f, 0.0f, 0.0f));
        player->RecordSafePosition();
    };
    moveTo(4.9f);  // 4.9 from the zero breadcrumb
    EXPECT_EQ(player->GetBreadcrumb(0).x, 0.0f);
    moveTo(5.0f);
    EXPECT_EQ(player->GetBreadcrumb(0).x, 5.0f);
    moveTo(9.0f);
    moveTo(10.0f);
    moveTo(15.0f);
    moveTo(20.0f);
    EXPECT_EQ(player->GetBreadcrumb(0).x, 20.0f);
    EXPECT_EQ(player->GetBreadcrumb(1).x, 15.0f);
    EXPECT_EQ(player->GetBreadcrumb(2).x, 10.0f);

    // Falling, nothing is recorded; nor in state 3.
    player->SetPosition(qmVec(30.0f, 0.0f, 0.0f));
    player->SetVelocity(qmVec(0.0f, -1.0f, 0.0f));
    player->RecordSafePosition();
    EXPECT_EQ(player->GetBreadcrumb(0).x, 20.0f);
    player->GetStateLogic().SetNextState(Player::kState_NoSafePositions);
    player->GetStateLogic().ApplyNextState();
    moveTo(40.0f);
    EXPECT_EQ(player->GetBreadcrumb(0).x, 20.0f);
}

TEST(PlayerBreadcrumbs, RestoringAZeroBreadcrumbFailsAndLeavesThePlayer)
{
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    player->SetPosition(qmVec(3.0f, 2.0f, 0.0f));
    EXPECT_FALSE(player->RestoreSafePosition(0));
    EXPECT_EQ(At(player).x, 3.0f);
    EXPECT_EQ(At(player).y, 2.0f);

    player->SetPosition(qmVec(8.0f, 1.0f, 0.0f));
    player->SetVelocity(qmVec(0.0f, 0.0f, 0.0f));
    player->RecordSafePosition();
    player->SetPosition(qmVec(1.0f, 3.0f, 0.0f));
    EXPECT_FALSE(player->RestoreSafePosition(1));  // still zero
    EXPECT_TRUE(player->RestoreSafePosition(0));
    EXPECT_EQ(At(player).x, 8.0f);

    AssertRecorder rec;
    EXPECT_FALSE(player->RestoreSafePosition(Player::kMaxBreadcrumbs));
    EXPECT_TRUE(rec.Saw("nBreadcrumbIndex < kMaxBreadcrumbs"));
}

// An act command that starts puts the player into state 1 at once, without
// state 1's enter step; it is untouchable and its controls are not read.
TEST(PlayerActing, AnActCommandForcesState1WithoutTheEnterStep)
{
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    player->controls.leftStick = qmVec(1.0f, 0.0f, 0.0f);
    world.Step(10);
    ASSERT_EQ(player->GetState(), Player::kState_Walk);
    player->SetNextState(Player::kState_Jump, false);  // pending, dropped by the switch

    player->entered.clear();
    player->hasActComponent = true;
    player->acting = true;
    world.Step();
    EXPECT_EQ(player->GetState(), Player::kState_Acting);
    EXPECT_EQ(player->GetStateLogic().GetPreviousState(), Player::kState_Walk);
    EXPECT_FALSE(player->GetStateLogic().IsNextStateValid());
    EXPECT_TRUE(player->entered.empty());
    EXPECT_TRUE(player->IsUntouchable());

    player->controls.leftStick = qmVec(-1.0f, 0.0f, 0.0f);
    player->controls.pressed[Player::kAction_Jump] = 1.0f;
    world.Step(5);
    EXPECT_EQ(player->GetState(), Player::kState_Acting);
    EXPECT_FALSE(player->IsJustPressed(Player::kDir_Left));
    EXPECT_TRUE(player->entered.empty());
}

// A forced request of the current state leaves and enters it again; an
// unforced one is ignored.
TEST(PlayerActing, SetNextStateReentersOnlyWhenForced)
{
    PlayerTestWorld world;
    ScriptedPlayer* player = world.MakePlayer();
    player->entered.clear();
    player->SetNextState(Player::kState_Stand, false);
    EXPECT_FALSE(player->GetStateLogic().IsNextStateValid());
    player->SetNextState(Player::kState_Stand, true);
    world.Step();
    EXPECT_EQ(player->entered, std::vector<s32>{Player::kState_Stand});
}

}  // namespace
