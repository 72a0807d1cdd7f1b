// Player: the base of every controllable character (entity type 144). A
// geCombatEntity that
// - reads the primary controller each frame (UpdateControl): the left stick
//   and the direction actions make four held directions with held and press
//   times, the pressed actions request states through the state abilities
//   of the current state;
// - keeps three safe positions (breadcrumbs, newest first) for respawning;
// - binds the world's follow camera to itself (Init) through its combat
//   target box, which reports the player's position with z at 0.
//
// Controller reading is split in two so that it can be driven without a
// pad: ReadControls fills a Controls sample (the primary controller's
// actions; on controller 0 also the arrow keys, Space, X, C and F, since the
// keyboard produces no logical buttons), ApplyControls turns a sample into
// held directions, velocity and state requests.
//
// States used here (a derived character adds its own): 0 stand, 1 acting
// (scripts drive the entity; entered at once without its enter step), 2 free
// flight, 3 no safe positions, 4 walk, 5 jump, 6 fall, 7 and 8 held still,
// 9 and 10 the two cane moves, 11 ground attack, 12 air attack, 13 extra
// move. A Player used as it is runs the small state table and flow of its
// own (UpdateBasicStates); a derived character replaces both.
//
// Work of later parts keeps its place: the act component answers acting
// through geCombatEntity::GetActingStatus; the progress flags of
// ApplyStartPosition go through SetStartLevelFlag; the combat target is the
// box below (its camera-follow flag and flag word).
//
// Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "framework/qmBoxVolume.h"
#include "game/geCombatEntity.h"
#include "math/qmVec.h"

class frCamera;
class qmCameraBase;
class qmController;
class qmShadowComponent;
class qmTextComponent;

class Player : public geCombatEntity {
public:
    enum { kMaxBreadcrumbs = 3 };

    // The actions of the button configuration the player reads; the
    // configuration must define at least kActionCount actions.
    enum Action : u32 {
        DOWN_ACTION = 6,
        kAction_FreeFlight = 9,
        kAction_Jump = 11,
        LEFT_ACTION = 12,
        kAction_CaneA = 15,
        kAction_CaneB = 17,
        kAction_Extra = 18,
        RIGHT_ACTION = 24,
        UP_ACTION = 26,
        kActionCount = 27,
    };
    // Raw logical buttons that move the camera's depth (L2, R2).
    enum { kDepthNearerButton = 9, kDepthFartherButton = 12 };

    enum State : s32 {
        kState_Stand = 0,
        kState_Acting = 1,
        kState_FreeFlight = 2,
        kState_NoSafePositions = 3,
        kState_Walk = 4,
        kState_Jump = 5,
        kState_Fall = 6,
        kState_Hold = 7,
        kState_HoldNoGravity = 8,
        kState_CaneA = 9,
        kState_CaneB = 10,
        kState_GroundAttack = 11,
        kState_AirAttack = 12,
        kState_Extra = 13,
        kStateCount = 14,
    };

    enum Ability : u32 {
        kAbility_StartWalk = 0x2,
        kAbility_Jump = 0x4,
        kAbility_Action18 = 0x10,
        kAbility_FallOffLedge = 0x40,
        kAbility_Attack = 0x80,
        kAbility_Action17A = 0x200,
        kAbility_Action17B = 0x400,
        kAbility_Intangible = 0x800,
        kAbility_GroundMove = 0x2000,
        kAbility_AirMove = 0x8000,
        kAbility_KeepFacing = 0x10000,
    };

    static constexpr f32 kDefaultWalkVelocity = 6.0f;
    static constexpr f32 kDefaultStickThreshold = 0.5f;
    // Held this long, left or right starts a walk.
    static constexpr f32 kStartWalkSeconds = 0.05f;
    static constexpr f32 kJumpVelocity = 11.5f;
    static constexpr f32 kGravity = -24.0f;
    static constexpr f32 kMaxFallSpeed = 200.0f;
    // Travel between two safe positions.
    static constexpr f32 kBreadcrumbSpacing = 5.0f;
    // Per frame the depth buttons are held.
    static constexpr f32 kDepthStep = 0.01f;
    // Free flight: units a frame per held second (5 x), at most 3 x this.
    static constexpr f32 kFlightStep = 0.2f;
    // The camera Init binds.
    static constexpr f32 kCameraPitch = 0.08f;
    static constexpr f32 kCameraZoom = 0.926f;
    // The box the camera frames and the body's half extents when the
    // character has no collision of its own yet.
    static constexpr f32 kHalfWidth = 0.25f;
    static constexpr f32 kHalfHeight = 0.45f;
    // A Player used as it is: its attacks last this long.
    static constexpr f32 kAttackSeconds = 0.3f;

    // One frame of controller input: the left stick and, per action, its
    // pressed value this frame and its held time (0 for actions the
    // configuration does not bind), and the raw depth buttons.
    struct Controls {
        Controls();
        qmVec leftStick;
        f32 pressed[kActionCount];
        f32 held[kActionCount];
        bool depthNearer;
        bool depthFarther;
        // The controller's actions (none past its configuration's count:
        // reported once per controller reading) and, for controller 0, the
        // keyboard: arrows as the four directions, Space the jump, X and C
        // the two cane actions, F free flight. Null reads nothing.
        void Read(const qmController* pad);
        bool IsPressed(u32 action) const { return action < kActionCount && pressed[action] > 0.0f; }
        bool IsHeld(u32 action) const { return action < kActionCount && held[action] > 0.0f; }
    };

    // The box the camera follows: the player's world position with z at 0.
    // The camera follows it while the camera-follow flag (its active flag)
    // is set; the flag word keeps the target's other flags.
    class CombatTargetBox : public qmBoxVolume {
    public:
        enum { kFlag_Targetable = 0x4 };
        explicit CombatTargetBox(const Player* owner);
        void GetPosition(qmVec& out) const override;
        bool GetCameraFollow() const { return IsActive(); }
        void SetCameraFollow(bool follow) { SetActive(follow); }
        u32 GetFlags() const { return m_flags; }
        void SetFlags(u32 flags) { m_flags = flags; }

    private:
        const Player* m_pOwner;
        u32 m_flags;
    };

    // The factory's constructor: on the current world's physics scene 0 and
    // scene query (the environment's scene without a world).
    Player(const void* desc, qmEntity* parent, qmEnvironment* environment);
    Player(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
           qmEnvironment* environment);
    ~Player() override;

    // ------------------------------------------------------------ Player operations
    // Stores the owner, binds the world's camera, resets the control times,
    // adds the shadow and takes the environment's player slot 0.
    virtual void Init(qmEntity* owner);
    // Reads the controller and applies it (nothing in state 1).
    virtual void UpdateControl();
    // Requests state unless it is the current one and force is false; force
    // on the current state leaves and enters it again.
    virtual void SetNextState(s32 state, bool force);
    using frEntity::SetNextState;
    virtual void RecordSafePosition();
    // The vertical velocity is not negative.
    virtual bool CanRecordSafePosition();

    // Moves the player to breadcrumb index; false (position unchanged) for a
    // zero breadcrumb. An index of kMaxBreadcrumbs or more is reported and
    // false.
    bool RestoreSafePosition(u32 index);
    // Once after the player is placed: a start position set by the console
    // moves it there (see SetStartPosition).
    void ApplyStartPosition();
    // Makes camera follow the player's combat target box.
    void BindCamera(frCamera& camera);

    // ------------------------------------------------------------ overrides
    // Room snap, acting, controls, the combat update, safe positions.
    void Update(f32 seconds) override;
    bool CanBeHit(const frHitRecord& hit) override;
    bool CanBeGrabbed(const frHitRecord& hit) override;
    void OnKilledByHit(const frHitRecord& hit) override;
    void OnDamagedByHit(const frHitRecord& hit) override;
    const char* GetStateName(s32 state) const override { return nullptr; }
    void OnEnterState() override;
    void UpdateState() override;
    void OnExitState() override;

    // ------------------------------------------------------------ controls
    // One frame of input over frameTime seconds (the scaled frame time).
    void ApplyControls(const Controls& controls, f32 frameTime);
    enum Direction { kDir_Up = 0, kDir_Down, kDir_Left, kDir_Right, kDir_Count };
    f32 GetHeldTime(Direction d) const { return m_heldTime[d]; }
    f32 GetPressTime(Direction d) const { return m_pressTime[d]; }
    // Left, up and down only.
    bool IsJustPressed(Direction d) const { return d < kDir_Right && m_justPressed[d] != 0; }
    f32 GetWalkVelocity() const { return m_walkVelocity; }
    void SetWalkVelocity(f32 velocity) { m_walkVelocity = velocity; }
    f32 GetStickThreshold() const { return m_stickThreshold; }
    void SetStickThreshold(f32 threshold) { m_stickThreshold = threshold; }

    // ------------------------------------------------------------ members
    qmEntity* GetOwner() const { return m_owner; }
    u32 GetPlayerDescValue() const { return m_playerDescValue; }
    const qmVec& GetBreadcrumb(u32 index) const { return m_breadcrumbs[index < kMaxBreadcrumbs ? index : 0]; }
    CombatTargetBox& GetCombatTarget() { return m_combatTarget; }
    qmShadowComponent* GetShadow() const { return m_shadow; }
    bool IsRoomSnapped() const { return m_roomSnapped != 0; }
    bool IsUntouchable() const { return m_untouchable != 0; }
    void SetUntouchable(bool on) { m_untouchable = on ? 1 : 0; }
    // Entering a state installs its abilities from this table (kStateCount
    // states of five records; the Player's own table by default).
    void SetStateAbilityTable(const StateAbility* table, s32 stateCount)
    {
        m_abilityTable = table;
        m_abilityStateCount = stateCount;
    }
    static const StateAbility* GetBasicStateAbilityTable();

    // ------------------------------------------------------------ process-wide
    // The start position of the next level (the console's reload command);
    // zero: none.
    static void SetStartPosition(const qmVec& position) { s_startPosition = position; }
    static const qmVec& GetStartPosition() { return s_startPosition; }
    // Shows the position as text over each player made after it is set.
    static void SetCoordinateTextEnabled(bool on) { s_coordinateText = on; }
    // The progress manager's level flag that a console start position
    // clears or sets (by level); null: nothing is set.
    typedef void (*LevelFlagFn)(u32 flag, bool value);
    static void SetStartLevelFlag(LevelFlagFn fn) { s_levelFlagFn = fn; }

protected:
    // Fills controls from the primary controller (a test may give its own).
    virtual void ReadControls(Controls& controls);
    // The small state flow of a Player used as it is: a walk ends when no
    // direction is held, a jump falls at its top, a fall lands, an attack
    // ends after kAttackSeconds. A derived character replaces it.
    virtual void UpdateBasicStates();
    // The attack of states 11 and 12: a box in front of the player.
    void StartAttack();
    void StopAttack();
    // Into state 1 at once, without its enter step.
    void ForceActingState();

private:
    void InitPlayer(const void* desc);
    void EnsureBody();
    void SnapCameraToRoom();
    void SetDirectionHeld(Direction d, bool active, f32 frameTime, bool setsJustPressed);
    void ApplyAbilities(const Controls& controls);
    void Steer(bool changeFacing);
    void MoveCameraDepth(const Controls& controls);
    void UpdateFreeFlight();
    void SetGravity(f32 gravity);
    void SetVelocityXY(f32 x, f32 y);
    void UpdateCoordinateText();

    u32 m_playerDescValue;
    qmEntity* m_owner;
    qmVec m_breadcrumbs[kMaxBreadcrumbs];
    f32 m_heldTime[kDir_Count];
    f32 m_pressTime[kDir_Count];
    u8 m_justPressed[3];
    f32 m_walkVelocity;
    f32 m_stickThreshold;
    CombatTargetBox m_combatTarget;
    qmEntityQuerier m_entityQuerier;
    qmShadowComponent* m_shadow;
    qmSceneQuery* m_sceneQuery;
    qmTextComponent* m_coordinateText;
    u8 m_roomSnapped;
    u8 m_coordinateTextEnabled;
    u8 m_untouchable;
    u8 m_missingActionsReported;
    f32 m_frameTime;
    const StateAbility* m_abilityTable;
    s32 m_abilityStateCount;
    frCamera* m_boundCamera;

    static qmVec s_startPosition;
    static bool s_coordinateText;
    static LevelFlagFn s_levelFlagFn;
};
