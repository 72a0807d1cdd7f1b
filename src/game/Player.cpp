// Player: construction and camera binding, the per-frame update, controller
// reading and the ability handlers, the state steps, safe positions.
#include "game/Player.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "files/qmManagedFile.h"
#include "framework/frCamera.h"
#include "framework/frEnvironment.h"
#include "framework/qmShadowComponent.h"
#include "game/RoomBound.h"
#include "game/geWorld.h"
#include "input/qmController.h"
#include "input/qmPlatform.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsSystem.h"
#include "render/qmRenderPasses.h"
#include "render/qmTextComponent.h"
#include "win32/Keys.h"

// The console start position is process-wide; a zero vector means none is pending.
// ApplyStartPosition uses it and then sets it back to zero, so one call to SetStartPosition moves
// only the next player placed.
qmVec Player::s_startPosition(0.0f, 0.0f, 0.0f);
// This value is copied into m_coordinateTextEnabled by the constructor. Changing it therefore
// affects only players constructed afterwards, not ones that already exist.
bool Player::s_coordinateText = false;
// While this is null, ApplyStartPosition still moves the player but sets no level flag.
Player::LevelFlagFn Player::s_levelFlagFn = nullptr;

namespace {

// Init looks this image up through the file system job. If the image is not found, the shadow
// component is still added but is never given an image.
const char* const kShadowImage = "global:blob_shadow.anb";
const f32 kShadowHalfWidth = 0.7f;
const f32 kShadowHeight = 0.6f;
// These values are passed unchanged to qmShadowComponent::Init, together with the ray mask and
// sweep count below.
const u32 kShadowColumns = 20;
const u32 kShadowRows = 4;
const u64 kShadowRayMask = 0x1B0421Bull;
const u32 kShadowSweeps = 15;
// Init passes the complement of this value as the excluded mask, so only these bits are left out
// of the exclusion.
const u64 kShadowReceivers = 0x4000;
const char* const kCoordinateFont = "_fonts:inconsolata.otf";
const u32 kCoordinateFontSize = 20;

// The attack box of a Player used as it is, in front of its centre.
// (animation pixels: centre x, y, width, height, angle).
const frAttackShape kAttackShape = {frAttackShape::kBox, 45.0f, 0.0f, 70.0f, 80.0f, 0.0f};
// Init places this damage in the hit record that StartAttack builds, next to kAttackSeconds as the
// hit's duration.
const f32 kAttackDamage = 1.0f;
// What the attack looks for: the defense boxes of the things a player
// hits (bit 20).
const u64 kAttackCollideWith = 1ull << 20;
// The player's body: it meets the level, the demo's boxes and one-way
// platforms; it is of the characters' category.
const u64 kPlayerCollideAs = 0x8;
// EnsureBody applies this mask only when it creates the body itself. A character that already has
// a body keeps its own mask.
const u64 kPlayerCollideWith = 0x1 | 0x2 | 0x2000;

// Record 0 of a state: its base mask.
constexpr StateAbility Base(u32 flags) { return StateAbility{kAblDom_StateTime, kAblOp_Set, 0.0f, nullptr, flags}; }
// This is a filler record with domain none and value -1. BV_PLAYER_STATE pads each state with four
// of them, giving five records per state as the table's size expects.
constexpr StateAbility None() { return StateAbility{kAblDom_None, kAblOp_Add, -1.0f, nullptr, 0}; }
#define BV_PLAYER_STATE(flags) Base(flags), None(), None(), None(), None()

// The ground states allow steering that turns the facing, starting a walk, jumping, attacking and
// dropping into a fall once the ground is gone.
constexpr u32 kOnGround = Player::kAbility_GroundMove | Player::kAbility_StartWalk | Player::kAbility_Jump |
                          Player::kAbility_Attack | Player::kAbility_FallOffLedge;
// AirMove also makes ApplyAbilities cap the fall speed. Neither air state can start a walk or a
// jump.
constexpr u32 kInAir = Player::kAbility_AirMove | Player::kAbility_Attack;

// The states of a Player used as it is (Player::State order).
const StateAbility kBasicStateAbilities[static_cast<u32>(Player::kStateCount) * geStateAbilities::kAbilitiesPerState] = {
    BV_PLAYER_STATE(kOnGround),                                   // 0 stand
    BV_PLAYER_STATE(0),                                           // 1 acting
    BV_PLAYER_STATE(Player::kAbility_Intangible),                 // 2 free flight
    BV_PLAYER_STATE(0),                                           // 3
    BV_PLAYER_STATE(kOnGround),                                   // 4 walk
    BV_PLAYER_STATE(kInAir),                                      // 5 jump
    BV_PLAYER_STATE(kInAir),                                      // 6 fall
    BV_PLAYER_STATE(0),                                           // 7
    BV_PLAYER_STATE(0),                                           // 8
    BV_PLAYER_STATE(0),                                           // 9
    BV_PLAYER_STATE(0),                                           // 10
    BV_PLAYER_STATE(0),                                           // 11 ground attack
    BV_PLAYER_STATE(Player::kAbility_AirMove),                    // 12 air attack
    BV_PLAYER_STATE(0),                                           // 13
};
#undef BV_PLAYER_STATE

// The comparison is exact. A zero vector marks "unset" for both the start position and the
// breadcrumbs, so a breadcrumb at exactly the origin counts as empty.
bool IsZero(const qmVec& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A null environment gives null. Otherwise the result is whatever AsFrEnvironment returns, with
// const removed so that setters can be called on it.
frEnvironment* AsGameplayEnvironment(qmEnvironment* environment)
{
    return environment ? const_cast<frEnvironment*>(environment->AsFrEnvironment()) : nullptr;
}

// The world singleton's physics scene is preferred. The environment's gameplay scene is used only
// when there is no world or the world has no scene, and the result is null when neither exists.
qmPhysicsScene* WorldScene(qmEnvironment* environment)
{
    if (geWorld* world = geWorld::GetSingleton())
        if (world->GetPhysicsScene())
            return world->GetPhysicsScene();
    frEnvironment* gameplay = AsGameplayEnvironment(environment);
    return gameplay ? gameplay->GetPhysicsScene() : nullptr;
}

// Unlike WorldScene, this has no fallback to the environment. Without a world physics scene it
// returns null.
qmSceneQuery* WorldSceneQuery()
{
    geWorld* world = geWorld::GetSingleton();
    return world && world->GetPhysicsScene() ? world->GetPhysicsSystem().GetSceneQuery(0) : nullptr;
}

}  // namespace

// ================================================================ controls sample

Player::Controls::Controls() : leftStick(0.0f, 0.0f, 0.0f), pressed(), held(), depthNearer(false), depthFarther(false)
{
}

// With a null pad the sample keeps the constructor's zero stick, zero action values and cleared
// depth flags.
void Player::Controls::Read(const qmController* pad)
{
    if (!pad)
        return;
    leftStick = pad->GetLeftStick();
    // The count is clamped so that a configuration with more actions never writes past the
    // 27-entry arrays. Actions past the controller's own count stay at 0.
    const u32 count = std::min<u32>(pad->GetActionCount(), kActionCount);
    for (u32 action = 0; action < count; ++action) {
        pressed[action] = pad->GetActionPressed(action);
        held[action] = pad->GetActionHeldTime(action);
    }
    // The depth buttons are raw button values, not configured actions, so they work whatever the
    // action layout is.
    depthNearer = pad->GetButtonValue(kDepthNearerButton) > 0.0f;
    depthFarther = pad->GetButtonValue(kDepthFartherButton) > 0.0f;
    // Only controller 0 gets the keyboard mapping. On other pads the sample holds only the pad's
    // own values.
    if (pad->GetPadIndex() != 0)
        return;
    // The keyboard carries no logical buttons: controller 0's keys stand in
    // for the player's actions.
    struct KeyAction {
        u32 key;
        u32 action;
    };
    static const KeyAction kKeys[] = {
        {VK_LEFT, LEFT_ACTION}, {VK_RIGHT, RIGHT_ACTION}, {VK_UP, UP_ACTION}, {VK_DOWN, DOWN_ACTION},
        {VK_SPACE, kAction_Jump}, {'X', kAction_CaneA}, {'C', kAction_CaneB}, {'F', kAction_FreeFlight},
    };
    for (const KeyAction& k : kKeys) {
        // A key press overwrites the pad's pressed value with 1. The held value is set to 1 only
        // when the pad reports no positive held time, so a real held time from the pad is kept.
        // IsHeld only tests for a value above 0.
        if (pad->IsKeyPressed(k.key))
            pressed[k.action] = 1.0f;
        if (pad->IsKeyDown(k.key) && held[k.action] <= 0.0f)
            held[k.action] = 1.0f;
    }
}

// ================================================================ combat target box

Player::CombatTargetBox::CombatTargetBox(const Player* owner)
    : qmBoxVolume(false, 0.0f), m_pOwner(owner), m_flags(kFlag_Targetable)
{
    // With the header's half sizes, the box is 0.5 wide, 0.9 tall and 0.5 deep, centred on the
    // player.
    SetExtents(qmVec(-kHalfWidth, -kHalfHeight, -kHalfWidth), qmVec(kHalfWidth, kHalfHeight, kHalfWidth));
}

// z is forced to 0 so the camera frames the player on the level's plane whatever its depth.
void Player::CombatTargetBox::GetPosition(qmVec& out) const
{
    m_pOwner->GetPosition(out);
    out.z = 0.0f;
}

// ================================================================ construction

Player::Player(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : Player(desc, parent, WorldScene(environment), WorldSceneQuery(), environment)
{
}

// m_roomSnapped starts at 1, so Update does not look for a room box until ApplyStartPosition
// clears it.
Player::Player(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
               qmEnvironment* environment)
    : geCombatEntity(desc, parent, scene, sceneQuery, nullptr, environment),
      m_playerDescValue(0),
      m_owner(nullptr),
      m_heldTime(),
      m_pressTime(),
      m_justPressed(),
      m_walkVelocity(kDefaultWalkVelocity),
      m_stickThreshold(kDefaultStickThreshold),
      m_combatTarget(this),
      m_entityQuerier(this, sceneQuery),
      m_shadow(nullptr),
      m_sceneQuery(sceneQuery),
      m_coordinateText(nullptr),
      m_roomSnapped(1),
      m_coordinateTextEnabled(s_coordinateText ? 1 : 0),
      m_untouchable(0),
      m_missingActionsReported(0),
      m_frameTime(0.0f),
      m_abilityTable(kBasicStateAbilities),
      m_abilityStateCount(kStateCount),
      m_boundCamera(nullptr)
{
    // All three breadcrumbs start as zero vectors, which RestoreSafePosition treats as empty.
    for (qmVec& crumb : m_breadcrumbs)
        crumb.Set(0.0f, 0.0f, 0.0f);
    InitPlayer(desc);
}

// memcpy reads the u32 found right after the descriptor part at kDescPartOffset, with no alignment
// requirement. A null desc leaves the value at 0.
void Player::InitPlayer(const void* desc)
{
    if (desc) {
        const u8* part = static_cast<const u8*>(desc) + kDescPartOffset + kDescPartSize;
        std::memcpy(&m_playerDescValue, part, sizeof(m_playerDescValue));
    }
    SetDespawnWhenOffscreen(false);
    // EnsureBody must run before the first state is requested, so that the state's velocity and
    // gravity settings have a body to act on.
    EnsureBody();
    // The state machine starts in state 0.
    GetStateLogic().SetNextState(kState_Stand);
}

// A character without a collision of its own yet gets a box the size of
// the camera's box.
void Player::EnsureBody()
{
    // A character that already has a body, or that has no scene to create a controller in, is left
    // unchanged.
    qmAnimatedBoxCharacterComponent& body = GetMainBoxCharacter();
    if (body.HasBody() || !body.GetSceneForController())
        return;
    body.SetCollisionMask(qmCollisionMask(kPlayerCollideAs, kPlayerCollideWith));
    qmCharacterControllerDesc desc;
    // The step height equals the half height, 0.45, so the body can step onto ledges up to half
    // its height.
    desc.stepHeight = kHalfHeight;
    desc.halfExtents = qmVec(kHalfWidth, kHalfHeight, kHalfWidth);
    // If controller creation fails, no gravity is set and nothing is docked.
    if (!body.CreateController(desc))
        return;
    body.SetAcceleration(qmVec(0.0f, kGravity, 0.0f));
    // The new body is docked only when it is not already the main component.
    if (GetMainComponent() != &body)
        Dock(&body, false);
}

// Each component is removed from the entity before it is deleted. The environment's player slot 0
// is cleared only if this player holds it, so another player that took the slot keeps it.
Player::~Player()
{
    if (m_coordinateText) {
        RemoveComponent(m_coordinateText);
        QM_DELETE(m_coordinateText);
    }
    if (m_boundCamera)
        m_boundCamera->RemoveTarget(&m_combatTarget);
    if (frEnvironment* environment = AsGameplayEnvironment(GetEnvironment()))
        if (environment->GetPlayerEntity(0) == this) {
            environment->SetPlayerEntity(0, nullptr);
            environment->SetPlayerFlag(0, false);
        }
    if (m_shadow) {
        RemoveComponent(m_shadow);
        QM_DELETE(m_shadow);
    }
}

void Player::Init(qmEntity* owner)
{
    m_owner = owner;
    if (geWorld* world = geWorld::GetSingleton()) {
        // The world's follow camera becomes the one the level is seen
        // through, following this player.
        world->SetActiveCamera(world->GetCamera());
        BindCamera(*world->GetCamera());
    }
    // The stick threshold is reset here, so a SetStickThreshold call made before Init is
    // overwritten.
    m_stickThreshold = kDefaultStickThreshold;
    m_combatTarget.SetCameraFollow(true);
    for (u32 d = 0; d < kDir_Count; ++d)
        m_heldTime[d] = m_pressTime[d] = 0.0f;
    for (u8& flag : m_justPressed)
        flag = 0;
    // The coordinate text is created once, and only when coordinate text was enabled at
    // construction.
    if (m_coordinateTextEnabled && !m_coordinateText) {
        m_coordinateText = QM_NEW(g_engineHeap) qmTextComponent();
        if (m_coordinateText) {
            m_coordinateText->Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), kCoordinateFont,
                                   kCoordinateFontSize, 0xFFFFFFFFu, "default coordinate text", false, 0.0f, 0.0f);
            AddComponent(m_coordinateText, false);
        }
    }
    if (!m_shadow) {
        m_shadow = QM_NEW(g_engineHeap) qmShadowComponent(this, m_sceneQuery);
        // If AddComponent fails, the shadow is deleted and the pointer cleared, so a later Init
        // tries again.
        if (m_shadow && AddComponent(m_shadow, false)) {
            // The blob image comes with the global package; without it the
            // player has no shadow.
            qmManagedFile* image =
                qmFileSystemJob::PeekSingleton() ? qmFileSystemJob::FindFile(kShadowImage) : nullptr;
            if (image) {
                qmFileSystemJob::ReleaseReference(image);
                m_shadow->Init(kShadowImage, kShadowHalfWidth, kShadowHeight, kShadowColumns, kShadowRows,
                               kShadowRayMask, 0, qmShadowComponent::kMode_Row, kShadowSweeps);
            }
            // The excluded mask is set even when the image was missing and Init was not called.
            m_shadow->SetExcludedMask(~kShadowReceivers);
        } else if (m_shadow) {
            QM_DELETE(m_shadow);
            m_shadow = nullptr;
        }
    }
    // The first player to reach Init takes slot 0. Later players leave it alone.
    if (frEnvironment* environment = AsGameplayEnvironment(GetEnvironment()))
        if (!environment->GetPlayerEntity(0)) {
            environment->SetPlayerEntity(0, this);
            environment->SetPlayerFlag(0, true);
        }
}

void Player::BindCamera(frCamera& camera)
{
    // Rebinding to a different camera first removes the target from the old camera, so one player
    // is never followed by two cameras through this method.
    if (m_boundCamera && m_boundCamera != &camera)
        m_boundCamera->RemoveTarget(&m_combatTarget);
    m_boundCamera = &camera;
    camera.AddTarget(&m_combatTarget);
    camera.SetTrack(true);
    camera.SetAim(false);
    camera.SetPitch(kCameraPitch);
    camera.SetZoom(kCameraZoom);
    camera.SetTargetZoom(kCameraZoom);
    // A snap is requested and then carried out at once, so the camera jumps to the player instead
    // of moving there over time.
    camera.RequestSnap();
    camera.Snap();
}

// ================================================================ per frame

void Player::Update(f32 seconds)
{
    // Scaling by the time scale makes held times advance with game time. The base update still
    // receives the unscaled seconds.
    m_frameTime = seconds * GetTimeScale();
    // The room lookup is retried every frame until FindRoomBox succeeds.
    if (!m_roomSnapped)
        SnapCameraToRoom();
    bool acting = false;
    // While scripts report acting, the player is forced into state 1 and marked untouchable. This
    // method never clears the untouchable flag.
    if (GetActingStatus(acting) && acting && GetState() != kState_Acting) {
        ForceActingState();
        m_untouchable = 1;
    }
    // Controls run before the combat update, so this frame's state requests are already made when
    // geCombatEntity::Update runs. Breadcrumbs are recorded afterwards, from the position after
    // the move.
    UpdateControl();
    geCombatEntity::Update(seconds);
    RecordSafePosition();
    UpdateCoordinateText();
}

// The bounds are set through qmCameraBase's static setters, not on the bound camera. The bound
// camera only gets a snap request.
void Player::SnapCameraToRoom()
{
    qmVec position;
    GetPosition(position);
    f32 box[RoomBound::kBoundCount];
    if (!RoomBound::FindRoomBox(position, box))
        return;
    m_roomSnapped = 1;
    qmCameraBase::SetBounds(qmVec(box[RoomBound::kMinX], box[RoomBound::kMinY], box[RoomBound::kMinZ]),
                            qmVec(box[RoomBound::kMaxX], box[RoomBound::kMaxY], box[RoomBound::kMaxZ]));
    qmCameraBase::SetBoundsEnabled(true);
    if (m_boundCamera)
        m_boundCamera->RequestSnap();
}

// The next state is applied immediately instead of waiting for the state logic's next step, so the
// acting state takes effect in the same frame it is detected.
void Player::ForceActingState()
{
    frStateLogic& logic = GetStateLogic();
    logic.SetNextState(kState_Acting, false);
    logic.ApplyNextState();
}

void Player::UpdateCoordinateText()
{
    if (!m_coordinateText)
        return;
    qmVec position;
    GetPosition(position);
    char text[64];
    // snprintf truncates anything past 63 characters and always writes the terminator.
    std::snprintf(text, sizeof(text), "Player Pos: (%.1f, %.1f, %.2f)", position.x, position.y, position.z);
    m_coordinateText->SetTextIfChanged(text);
}

// ================================================================ controls

void Player::ReadControls(Controls& controls)
{
    // The report is printed once per player, and only when the configuration defines some actions
    // but fewer than 27. With 20 actions, for example, actions 24 (right) and 26 (up) are never
    // pressed from the pad.
    const qmController* pad = qmPlatform::GetPrimaryController();
    if (pad && pad->GetActionCount() > 0 && pad->GetActionCount() < kActionCount && !m_missingActionsReported) {
        m_missingActionsReported = 1;
        qmSystem::DebugPrint("Player::UpdateControl(ERROR) The button configuration has %u actions, the player "
                             "reads %u; the missing ones are never pressed\n",
                             pad->GetActionCount(), static_cast<u32>(kActionCount));
    }
    controls.Read(pad);
}

void Player::UpdateControl()
{
    // During acting no sample is read. Held and press times keep their last values.
    if (GetState() == kState_Acting)
        return;
    Controls controls;
    ReadControls(controls);
    ApplyControls(controls, m_frameTime);
}

void Player::ApplyControls(const Controls& controls, f32 frameTime)
{
    // Just-pressed flags are cleared every frame, so each flag is true only in the frame its
    // direction starts.
    for (u8& flag : m_justPressed)
        flag = 0;
    MoveCameraDepth(controls);
    // With the default threshold of 0.5, a stick x of -0.6 holds left and 0.4 holds neither
    // direction.
    const f32 t = m_stickThreshold;
    const qmVec& stick = controls.leftStick;
    SetDirectionHeld(kDir_Left,
                     stick.x <= -t || controls.IsHeld(LEFT_ACTION) || controls.IsPressed(LEFT_ACTION), frameTime,
                     true);
    // Right must pass false: m_justPressed has three entries and kDir_Right is index 3.
    SetDirectionHeld(kDir_Right,
                     stick.x >= t || controls.IsHeld(RIGHT_ACTION) || controls.IsPressed(RIGHT_ACTION), frameTime,
                     false);
    SetDirectionHeld(kDir_Up, stick.y >= t || controls.IsHeld(UP_ACTION) || controls.IsPressed(UP_ACTION),
                     frameTime, true);
    SetDirectionHeld(kDir_Down, stick.y <= -t || controls.IsHeld(DOWN_ACTION) || controls.IsPressed(DOWN_ACTION),
                     frameTime, true);
    ApplyAbilities(controls);
}

// The press time is taken from the scaled clock on the first active frame, when the held time is
// still 0. Each later frame adds frameTime. At 1/60 s per frame, the held time reaches
// kStartWalkSeconds after about three frames. With a frame time of 0, the held time stays 0 and
// the first-frame step repeats.
void Player::SetDirectionHeld(Direction d, bool active, f32 frameTime, bool setsJustPressed)
{
    if (!active) {
        m_heldTime[d] = 0.0f;
        return;
    }
    if (m_heldTime[d] == 0.0f) {
        m_pressTime[d] = GetScaledTime();
        if (setsJustPressed)
            m_justPressed[d] = 1;
    }
    m_heldTime[d] += frameTime;
}

// Nearer wins when both depth buttons are down. The step is a fixed 0.01 per frame and is not
// scaled by frame time.
void Player::MoveCameraDepth(const Controls& controls)
{
    geWorld* world = geWorld::GetSingleton();
    qmCameraBase* camera = world ? world->GetActiveCamera() : nullptr;
    if (!camera)
        return;
    if (controls.depthNearer)
        camera->SetTargetZoom(camera->GetTargetZoom() - kDepthStep);
    else if (controls.depthFarther)
        camera->SetTargetZoom(camera->GetTargetZoom() + kDepthStep);
}

// Left takes priority when both directions are held. Only the x velocity changes; y and z keep
// their values.
void Player::Steer(bool changeFacing)
{
    qmVec velocity;
    GetVelocity(velocity);
    if (m_heldTime[kDir_Left] > 0.0f) {
        velocity.x = -m_walkVelocity;
        if (changeFacing)
            FaceLeft();
    } else if (m_heldTime[kDir_Right] > 0.0f) {
        velocity.x = m_walkVelocity;
        if (changeFacing)
            FaceRight();
    } else {
        velocity.x = 0.0f;
    }
    SetVelocity(velocity);
}

// Each request is gated by an ability flag of the current state, except the free-flight toggle.
// Several requests can be issued in one frame, in this order.
void Player::ApplyAbilities(const Controls& controls)
{
    if (HasAbility(kAbility_GroundMove))
        Steer(true);
    if (HasAbility(kAbility_AirMove)) {
        Steer(!HasAbility(kAbility_KeepFacing));
        qmVec velocity;
        GetVelocity(velocity);
        // Falling faster than 200 units per second is clamped to -200. Slower falls are not
        // touched.
        if (velocity.y <= -kMaxFallSpeed) {
            velocity.y = -kMaxFallSpeed;
            SetVelocity(velocity);
        }
    }
    if (HasAbility(kAbility_StartWalk) &&
        (m_heldTime[kDir_Left] >= kStartWalkSeconds || m_heldTime[kDir_Right] >= kStartWalkSeconds))
        SetNextState(kState_Walk, false);
    if (HasAbility(kAbility_Jump) && controls.IsPressed(kAction_Jump))
        SetNextState(kState_Jump, false);
    if (HasAbility(kAbility_Attack) && (controls.IsPressed(kAction_CaneA) || controls.IsPressed(kAction_CaneB)))
        SetNextState(IsOnGround() ? kState_GroundAttack : kState_AirAttack, false);
    if (HasAbility(kAbility_Action17A) && controls.IsPressed(kAction_CaneB))
        SetNextState(kState_CaneA, false);
    if (HasAbility(kAbility_Action17B) && controls.IsPressed(kAction_CaneB))
        SetNextState(kState_CaneB, false);
    if (HasAbility(kAbility_FallOffLedge) && !IsOnGround())
        SetNextState(kState_Fall, false);
    geWorld* world = geWorld::GetSingleton();
    // The free-flight toggle needs no ability and is blocked only while the world is debug-paused.
    // Pressing it in free flight leaves through the fall state.
    if (controls.IsPressed(kAction_FreeFlight) && !(world && world->IsDebugPaused()))
        SetNextState(GetState() == kState_FreeFlight ? kState_Fall : kState_FreeFlight, false);
    if (HasAbility(kAbility_Action18) && controls.IsPressed(kAction_Extra))
        SetNextState(kState_Extra, false);
}

// With force false, a request for the current state is dropped, so holding jump does not restart a
// jump in progress.
void Player::SetNextState(s32 state, bool force)
{
    if (state == GetState() && !force)
        return;
    GetStateLogic().SetNextState(state, force);
}

// ================================================================ hits

bool Player::CanBeHit(const frHitRecord&) { return !HasAbility(kAbility_Intangible); }

// Intangibility blocks a grab before the base class is asked.
bool Player::CanBeGrabbed(const frHitRecord& hit)
{
    return !HasAbility(kAbility_Intangible) && geCombatEntity::CanBeGrabbed(hit);
}

// The jump state is requested before the hit reaction. Entering it gives an upward velocity of
// 11.5, unless the player is already jumping.
void Player::OnDamagedByHit(const frHitRecord& hit)
{
    SetNextState(kState_Jump, false);
    ReactToHit(hit);
}

void Player::OnKilledByHit(const frHitRecord& hit)
{
    // Once the kill clears the targetable flag, the flag word no longer reports the player as a
    // target.
    m_combatTarget.SetFlags(m_combatTarget.GetFlags() & ~static_cast<u32>(CombatTargetBox::kFlag_Targetable));
    // Seam: the combat entity's kill handling joins here once it exists.
    m_uCurrentAbilities = 0;
    ReactToHit(hit);
}

// ================================================================ states

void Player::SetGravity(f32 gravity)
{
    // Only the y acceleration changes, so any horizontal acceleration is kept.
    qmVec acceleration;
    GetAcceleration(acceleration);
    acceleration.y = gravity;
    SetAcceleration(acceleration);
}

void Player::SetVelocityXY(f32 x, f32 y)
{
    qmVec velocity;
    GetVelocity(velocity);
    velocity.x = x;
    velocity.y = y;
    SetVelocity(velocity);
}

void Player::OnEnterState()
{
    const s32 state = GetState();
    // The new state's abilities are installed first, so everything after this, and later frames,
    // sees them. A negative state installs none.
    if (m_abilityTable && state >= 0)
        InitStateAbilities(state, m_abilityTable, m_abilityStateCount);
    qmVec velocity;
    // Velocity is read before the switch, so a jump keeps its horizontal speed and a ground attack
    // keeps its vertical speed.
    GetVelocity(velocity);
    switch (state) {
    case kState_Stand:
        SetVelocity(qmVec(0.0f, 0.0f, 0.0f));
        SetGravity(kGravity);
        break;
    // Free flight removes all motion and acceleration, shows the player at half alpha and marks it
    // untouchable. OnExitState undoes the alpha and the untouchable flag.
    case kState_FreeFlight:
        SetVelocity(qmVec(0.0f, 0.0f, 0.0f));
        SetAcceleration(qmVec(0.0f, 0.0f, 0.0f));
        GetMainBoxCharacter().GetAnimation().SetAlpha(0.5f);
        m_untouchable = 1;
        break;
    case kState_Walk:
        // On entering a walk, the player turns to face whichever held direction is opposite to its
        // current facing.
        if ((m_heldTime[kDir_Left] > 0.0f && IsFacingRight()) || (m_heldTime[kDir_Right] > 0.0f && IsFacingLeft()))
            Flip();
        SetGravity(kGravity);
        break;
    case kState_Jump:
        SetVelocityXY(velocity.x, kJumpVelocity);
        SetGravity(kGravity);
        break;
    case kState_Fall:
        SetGravity(kGravity);
        break;
    case kState_Hold:
        SetVelocityXY(0.0f, 0.0f);
        break;
    case kState_HoldNoGravity:
        SetVelocityXY(0.0f, 0.0f);
        SetGravity(0.0f);
        break;
    case kState_GroundAttack:
        SetVelocityXY(0.0f, velocity.y);
        SetGravity(kGravity);
        break;
    default:
        break;
    }
    // Only the Player's own table starts the built-in attack. A derived table must supply its own
    // attack.
    if (m_abilityTable == kBasicStateAbilities && (state == kState_GroundAttack || state == kState_AirAttack))
        StartAttack();
}

void Player::UpdateState()
{
    // Abilities update before free flight moves the player and before the basic state flow decides
    // on a transition.
    UpdateStateAbilities();
    if (GetState() == kState_FreeFlight)
        UpdateFreeFlight();
    UpdateBasicStates();
}

void Player::OnExitState()
{
    // The state being left is read as the state logic's previous state.
    const s32 left = GetStateLogic().GetPreviousState();
    if (left == kState_FreeFlight) {
        GetMainBoxCharacter().GetAnimation().SetAlpha(1.0f);
        m_untouchable = 0;
    }
    if (left == kState_GroundAttack || left == kState_AirAttack)
        StopAttack();
}

// Each axis moves by 0.2 × (min(5 × plus-held, 3) − min(5 × minus-held, 3)) units per frame, not
// per second. With right held for 0.4 s that is 0.2 × 2 = 0.4 units. From 0.6 s on it stays at the
// cap of 0.6 units. Gravity is zeroed again every frame.
void Player::UpdateFreeFlight()
{
    SetGravity(0.0f);
    auto axis = [this](Direction plus, Direction minus) {
        return kFlightStep * (std::min(5.0f * m_heldTime[plus], 3.0f) - std::min(5.0f * m_heldTime[minus], 3.0f));
    };
    qmVec position;
    GetPosition(position);
    position.x += axis(kDir_Right, kDir_Left);
    position.y += axis(kDir_Up, kDir_Down);
    SetPosition(position);
}

void Player::UpdateBasicStates()
{
    // A derived state table switches off this whole flow.
    if (m_abilityTable != kBasicStateAbilities)
        return;
    const f32 inState = GetStateLogic().GetTimeInState();
    qmVec velocity;
    GetVelocity(velocity);
    switch (GetState()) {
    case kState_Walk:
        if (m_heldTime[kDir_Left] == 0.0f && m_heldTime[kDir_Right] == 0.0f)
            SetNextState(kState_Stand, false);
        break;
    case kState_Jump:
        // A jump turns into a fall at its top, once the upward velocity reaches 0.
        if (velocity.y <= 0.0f)
            SetNextState(kState_Fall, false);
        break;
    case kState_Fall:
        if (IsOnGround())
            SetNextState(kState_Stand, false);
        break;
    case kState_GroundAttack:
        if (inState >= kAttackSeconds)
            SetNextState(kState_Stand, false);
        break;
    case kState_AirAttack:
        if (inState >= kAttackSeconds)
            SetNextState(IsOnGround() ? kState_Stand : kState_Fall, false);
        break;
    default:
        break;
    }
}

// The hit record carries kAttackDamage and kAttackSeconds. The collide-with mask limits hits to
// the bit-20 defense boxes.
void Player::StartAttack()
{
    GetAttackComponent().SetExplicitShape(&kAttackShape);
    frHitRecord hit(0, kAttackDamage, kAttackSeconds, 0.0f, qmVec(0.0f, 0.0f, 0.0f), qmVec(1.0f, 0.0f, 0.0f));
    SetAttackHit(hit);
    SetAttackCollideWith(kAttackCollideWith);
}

// OnExitState calls this when leaving either attack state, so the explicit shape never outlives
// the attack.
void Player::StopAttack()
{
    GetAttackComponent().SetExplicitShape(nullptr);
    ClearAttackFilter();
}

// ================================================================ safe positions

bool Player::CanRecordSafePosition()
{
    // No breadcrumb is recorded while the player moves downward, for example during a fall.
    qmVec velocity;
    GetVelocity(velocity);
    return velocity.y >= 0.0f;
}

// A new breadcrumb is recorded only outside state 3, when the player is at least 5 units from the
// newest one and not moving down. The oldest of the three is dropped. Because the first breadcrumb
// starts at zero, the first one is recorded once the player is 5 units from the origin.
void Player::RecordSafePosition()
{
    if (GetState() == kState_NoSafePositions)
        return;
    qmVec position;
    GetPosition(position);
    if ((position - m_breadcrumbs[0]).Length() < kBreadcrumbSpacing || !CanRecordSafePosition())
        return;
    for (u32 i = kMaxBreadcrumbs - 1; i > 0; --i)
        m_breadcrumbs[i] = m_breadcrumbs[i - 1];
    m_breadcrumbs[0] = position;
}

// The assert reports an index that is out of range. Without asserts, the index check still returns
// false.
bool Player::RestoreSafePosition(u32 index)
{
    QM_ASSERT_TEXT(index < kMaxBreadcrumbs, "nBreadcrumbIndex < kMaxBreadcrumbs", "%s",
                   "Player::RestoreSafePosition() breadcrumb index out of range");
    if (index >= kMaxBreadcrumbs || IsZero(m_breadcrumbs[index]))
        return false;
    SetPosition(m_breadcrumbs[index]);
    return true;
}

void Player::ApplyStartPosition()
{
    if (IsZero(s_startPosition))
        return;
    geWorld* world = geWorld::GetSingleton();
    // With no world the level name is empty. It matches no name, so no flag is set.
    const char* level = world ? world->GetLevelName() : "";
    if (s_levelFlagFn) {
        // The names are compared without regard to case.
        if (strcasecmp(level, "Verdwood") == 0 || strcasecmp(level, "Frostpeaks") == 0 ||
            strcasecmp(level, "Vaultholm") == 0)
            s_levelFlagFn(1, false);
        else if (strcasecmp(level, "The Moon") == 0)
            s_levelFlagFn(1, true);
    }
    SetPosition(s_startPosition);
    s_startPosition.Set(0.0f, 0.0f, 0.0f);
    // The camera snap is requested only when the active camera is the world's follow camera.
    if (world && world->GetActiveCamera() == world->GetCamera())
        world->GetCamera()->RequestSnap();
    // Clearing this makes the next Update look up the room box at the new position.
    m_roomSnapped = 0;
}

// A derived character can fetch the basic table to reuse it, or to restore it through
// SetStateAbilityTable.
const StateAbility* Player::GetBasicStateAbilityTable() { return kBasicStateAbilities; }
