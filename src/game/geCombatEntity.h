// geCombatEntity: the game's base for everything that walks, talks, fights
// or can be hit (the player, NPCs, enemies, bosses and combat props). An
// frCombatEntity with
// - m_boxCharacter, a box character carrying the entity's 2D animation, or
//   an optional physics actor character that then supplies velocity,
//   acceleration, contacts and the animation;
// - the talk, idle and walk animation tables split from its description;
// - the state abilities (geStateAbilities) of its current state;
// - its own attack resolution, collision sized from the sprite, clamping to
//   the camera view and the knockback and jump helpers
//   (geCombatAttack.cpp);
// - deferred death and despawn: the request hides the entity and takes its
//   collision away at once, the real death or despawn runs in the fifth
//   Update after it (a despawn wins over a death);
// - activation (shown and collidable, or hidden with both masks saved and
//   zeroed), shadow visibility, eye blinking from a shuffle bag, debug text
//   and offset tweaks.
//
// Work of later parts keeps its place behind marked seams: the act
// component (acting status: GetActingStatus), the global blink likelihood
// and the scripts' clamp-to-camera switch (statics below).
//
// Sections of geCombatEntity.cpp: construction and tables, update and
// deferred death, activation, blinking and overlays, debug text and tweaks.
// Game thread only.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"
#include "containers/qmString.h"
#include "framework/frCombatEntity.h"
#include "framework/frSfxComponent.h"
#include "framework/qmAnimatedBoxCharacterComponent.h"
#include "framework/qmBoxVolume.h"
#include "game/ShuffleBag.h"
#include "game/StateAbility.h"
#include "math/qmVec.h"

class EntityActComponent;
class frDebugTextComponent;
class qmAnimInstance;
class qmCamera;
class qmEnvironment;
class qmPhysicsActorCharacterComponent;
class qmPhysicsScene;
class qmRenderPass;
class qmSceneQuery;

// The description part of geCombatEntity (bytes 80-2579), read in place
// with ReadDescPart.
struct geCombatEntityDescPart {
    u32 value;  // bytes 80-83
    char speakerName[64];
    char cinematicsAnim[64];
    char turnAnim[64];
    // Talk types, intros, loops, outros; idle types, intros, loops; walk
    // types, loops.
    char lists[9][256];
};

class geCombatEntity : public frCombatEntity, public geStateAbilities {
public:
    // Frames between a death or despawn request and the real one.
    enum { kDeferredFrames = 5 };
    // Entries per animation table.
    enum { kMaxTableEntries = 32 };
    enum { kTextSize = 64, kListSize = 256 };
    // The description part's place and size.
    enum { kDescPartOffset = 80, kDescPartSize = 2500 };
    // World units per sprite pixel.
    static constexpr f32 kPixelToWorld = 0.01038961f;

    // The nine animation tables.
    enum AnimTable {
        kTable_TalkTypes = 0,
        kTable_TalkIntros,
        kTable_TalkLoops,
        kTable_TalkOutros,
        kTable_IdleTypes,
        kTable_IdleIntros,
        kTable_IdleLoops,
        kTable_WalkTypes,
        kTable_WalkLoops,
        kTable_Count
    };

    // Lines of the debug text, by flag bit.
    enum DebugText {
        kDebug_StateName = 0,
        kDebug_StateTime,
        kDebug_This,
        kDebug_SequenceTime,
        kDebug_Position,
        kDebug_Velocity,
        kDebug_OldVelocity,
        kDebug_Acceleration,
        kDebug_Scale,
        kDebug_Health,
        kDebug_Abilities,
        kDebug_Count
    };

    // The factory's constructor; the second box character gets no scene.
    geCombatEntity(const void* desc, qmEntity* parent, qmEnvironment* environment);
    // Derived classes: scene, query and pass go to frCombatEntity, the scene
    // also to the second box character; m_boxCharacter is made on scene and
    // its animation on pass (when given).
    geCombatEntity(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                   qmRenderPass* pass, qmEnvironment* environment);
    ~geCombatEntity() override;
    geCombatEntity(const geCombatEntity&) = delete;
    geCombatEntity& operator=(const geCombatEntity&) = delete;

    // ------------------------------------------------------------ frEntity / frCombatEntity
    // Deferred despawn or death countdown, acting, the combat (or plain)
    // update, the camera clamp.
    void Update(f32 seconds) override;
    // The frEntity behaviour; child effect players are left to finish.
    void OnKill() override;
    // Deferred by kDeferredFrames: hidden and uncollidable at once.
    void Die() override;
    void Despawn() override;
    // From the physics actor character when there is one, else the box
    // character.
    void GetVelocity(qmVec& out) const override;
    void SetVelocity(const qmVec& velocity) override;
    void GetAcceleration(qmVec& out) const override;
    void SetAcceleration(const qmVec& acceleration) override;
    void OnContact(const qmPhysicsContact& contact) override;
    // The shape attack (geCombatAttack.cpp): victims spared by
    // IsAttackerDefeated or IsAttackSuppressed; the scan stops after a
    // landed hit for a single-target or damage-once attack (the latter's
    // record then deals no more damage unless its type is 7).
    bool IsShapeVictimSpared(frCombatEntity* victim) override;
    bool StopAfterLandedHit() override;

    // ------------------------------------------------------------ geCombatEntity operations
    // StartActing refuses while false.
    virtual bool CanAct() const { return true; }
    // Sizes the collision from the sprite's "world_collision" rectangle;
    // false without one (geCombatAttack.cpp).
    virtual bool Init2DWorldCollision(f32 zOffset, bool forActor, bool lit);
    // Translucent (true) or Opaque pass for the 2D animation.
    virtual void SetTranslucentPass(bool translucent);
    virtual f32 GetSequenceTime() const { return 0.0f; }
    virtual void InitDebugText();
    virtual void UpdateDebugText();
    virtual const char* GetStateName(s32 state) const;
    // Makes the act component once.
    virtual void CreateActComponent();
    virtual bool IsActive() const { return m_active != 0; }
    // true shows, false hides the entity and takes its collision away.
    virtual void SetActive(bool active);
    virtual bool IsShadowVisible() const { return m_shadowVisible != 0; }
    virtual void SetShadowVisible(bool visible) { m_shadowVisible = visible ? 1 : 0; }
    // The entity's own veto of a landing attack hit record.
    virtual bool IsAttackSuppressed(const frHitRecord&) const { return false; }
    // The entity's own veto of hitting a victim.
    virtual bool IsAttackerDefeated(frCombatEntity*) const { return false; }
    // Shows the overlay's "<sequence>_number" sequence in front of the
    // character, or hides the overlay.
    virtual void UpdateNumberAnim(qmAnimInstance* overlay);

    // ------------------------------------------------------------ animation tables
    // The entry at the id's index ("" when the id is not listed: reported).
    const char* GetIntroAnimForTalkType(const char* id) const;
    const char* GetLoopAnimForTalkType(const char* id) const;
    const char* GetOutroAnimForTalkType(const char* id) const;
    const char* GetIntroAnimForIdleType(const char* id) const;
    const char* GetLoopAnimForIdleType(const char* id) const;
    const char* GetLoopAnimForWalkType(const char* id) const;
    // The first entry of the table, or "".
    const char* GetDefaultTalkTypeIntroAnim() const { return FirstEntry(kTable_TalkIntros); }
    const char* GetDefaultTalkTypeLoopAnim() const { return FirstEntry(kTable_TalkLoops); }
    const char* GetDefaultTalkTypeOutroAnim() const { return FirstEntry(kTable_TalkOutros); }
    const char* GetDefaultIdleTypeIntroAnim() const { return FirstEntry(kTable_IdleIntros); }
    const char* GetDefaultIdleTypeLoopAnim() const { return FirstEntry(kTable_IdleLoops); }
    const char* GetDefaultWalkTypeLoopAnim() const { return FirstEntry(kTable_WalkLoops); }
    const qmString::SplitArray& GetAnimTable(AnimTable table) const { return m_animTables[table]; }
    const char* GetSpeakerNameId() const { return m_speakerNameId; }
    const char* GetCinematicsAnimFileName() const { return m_cinematicsAnimFile; }
    const char* GetTurnAnimName() const { return m_turnAnimName; }

    // ------------------------------------------------------------ helpers
    // The animation to act on: the actor character's, else m_boxCharacter's
    // (reported when neither is set up; the box's animation is returned).
    qmAnimInstance& GetBoxCharacter();
    bool IsOnGround() const;
    bool IsTouchingWall() const;
    void SetDisableDepthTest(bool disable);
    // Registers m_positionOffset, m_rotationOffset and m_scaleOffset under
    // the folder (an earlier folder is removed first).
    void AddOffsetTweaks(const char* folderName);
    void RemoveOffsetTweaks();
    const char* GetOffsetTweakFolder() const { return m_offsetTweakFolder; }
    // Plays the blink or the plain variant of the current sequence as the
    // blink bag draws.
    void ToggleBlink();

    // ------------------------------------------------------------ attack and collision (geCombatAttack.cpp)
    // Stops the motion towards the active camera's view edges.
    void ClampToCamera(bool clampX, bool clampY);
    // The same against the given camera (none: only the flag is cleared).
    void ClampToCameraView(const qmCamera* camera, bool clampX, bool clampY);
    // The initial velocity of a jump from a to b; false (reported, out
    // zero) when no flight time reaches b.
    bool CalculateJumpVelInitY(qmVec& out, const qmVec& start, const qmVec& target, f32 extraSpeed);
    void SnapPositionToCellCenter(bool snapX, bool snapY);
    // The world position of the named part of the 2D animation (its point
    // property); false (reported) without one.
    bool GetPropertyMeshPosition(qmVec& out, const char* name);
    void ApplyHitKnockback(const frHitRecord& hit);

    // ------------------------------------------------------------ members
    qmAnimatedBoxCharacterComponent& GetMainBoxCharacter() { return m_boxCharacter; }
    const qmAnimatedBoxCharacterComponent& GetMainBoxCharacter() const { return m_boxCharacter; }
    qmBoxCharacterComponent& GetSecondBoxCharacter() { return m_secondBoxCharacter; }
    qmPhysicsActorCharacterComponent* GetPhysicsActorCharacter() const { return m_pPhysicsActorCharacterComponent; }
    void SetPhysicsActorCharacter(qmPhysicsActorCharacterComponent* actor)
    {
        m_pPhysicsActorCharacterComponent = actor;
    }
    frSfxComponent& GetSfxComponent() { return m_sfx; }
    qmBoxVolume& GetBoxVolume() { return m_boxVolume; }
    u32 GetDescValue() const { return m_descValue; }
    const qmVec& GetKnockbackVelocity() const { return m_knockbackVelocity; }
    bool IsTouchingCameraBound() const { return m_touchingCameraBound != 0; }
    bool GetDamageOnce() const { return m_damageOnce != 0; }
    void SetDamageOnce(bool on) { m_damageOnce = on ? 1 : 0; }
    bool IsSingleTarget() const { return m_singleTarget != 0; }
    void SetSingleTarget(bool on) { m_singleTarget = on ? 1 : 0; }
    u64 GetAttackHitMask() const { return GetLandedMask().GetCollideAs(); }
    void SetClampAxes(bool x, bool y)
    {
        m_clampX = x ? 1 : 0;
        m_clampY = y ? 1 : 0;
    }
    bool GetClampX() const { return m_clampX != 0; }
    bool GetClampY() const { return m_clampY != 0; }
    bool IsClampEnabled() const { return m_clampEnabled != 0; }
    void SetClampEnabled(bool on) { m_clampEnabled = on ? 1 : 0; }
    u32 GetDebugTextFlags() const { return m_debugTextFlags; }
    void SetDebugTextFlags(u32 flags) { m_debugTextFlags = flags & ((1u << kDebug_Count) - 1); }
    frDebugTextComponent* GetDebugTextComponent() const { return m_pDebugText; }
    void SetDebugTextComponent(frDebugTextComponent* text) { m_pDebugText = text; }
    EntityActComponent* GetActComponent() const { return m_pActComponent; }
    bool IsCollisionSaved() const { return m_collisionSaved != 0; }
    u64 GetSavedCollideAs() const { return m_savedCollideAs; }
    u64 GetSavedCollideWith() const { return m_savedCollideWith; }
    s32 GetDespawnCountdown() const { return m_despawnCountdown; }
    s32 GetDieCountdown() const { return m_dieCountdown; }
    bool IsCaneProof() const { return m_caneProof != 0; }
    void SetCaneProof(bool on) { m_caneProof = on ? 1 : 0; }
    bool IsPogoProof() const { return m_pogoProof != 0; }
    void SetPogoProof(bool on) { m_pogoProof = on ? 1 : 0; }
    bool IsPogoStruck() const { return m_pogoStruck != 0; }
    void SetPogoStruck(bool on) { m_pogoStruck = on ? 1 : 0; }
    ShuffleBag<u8>& GetBlinkBag() { return m_blinkBag; }
    const u8* GetBlinkChoices() const { return m_pBlinkChoices; }
    u32 GetBlinkChoiceCount() const { return m_blinkChoiceCount; }
    void* GetDerivedData() const { return m_pDerived; }
    // Taken over (a QM_ALLOC block): freed by the destructor.
    void SetDerivedData(void* data) { m_pDerived = data; }

    // ------------------------------------------------------------ process-wide settings
    // The share of idle loops that blink (from the entity globals once they
    // exist; 0.25 until set). Read by each entity's construction.
    static void SetBlinkLikelyhood(f32 likelihood) { s_blinkLikelyhood = likelihood; }
    static f32 GetBlinkLikelyhood() { return s_blinkLikelyhood; }
    // The scripts' clamp-to-camera switch.
    static void SetClampToCameraSwitch(bool on) { s_clampToCamera = on; }
    static bool GetClampToCameraSwitch() { return s_clampToCamera; }

protected:
    // ------------------------------------------------------------ geStateAbilities
    f32 GetAbilityStateTime() const override { return GetStateLogic().GetTimeInState(); }
    u64 GetAbilityAttackHitMask() const override { return GetAttackHitMask(); }

    // Seam for the act component: false when the entity has none, else
    // true with acting set. The act commands' component answers it once it
    // exists; derived classes and tests may answer it themselves.
    virtual bool GetActingStatus(bool& acting) const;
    // The acting rule of Update: forced into state 1 while acting, back to
    // state 0 when done (outside cinematics).
    void UpdateActing();

    // Reports text (red on the console, console opened, keyboard of
    // controller 0 cleared) and raises it as an assertion.
    static void ReportError(const char* text);

private:
    // Keeps the entity's box volume at the entity's position.
    class BoxVolume : public qmBoxVolume {
    public:
        explicit BoxVolume(const geCombatEntity* owner) : qmBoxVolume(false, 1.0f), m_pOwner(owner) {}
        void GetPosition(qmVec& out) const override;

    private:
        const geCombatEntity* m_pOwner;
    };

    void Init();
    void InitBlinkBag();
    void PopulateDescMembers(const void* desc);
    void SplitAnimLists();
    // The entry of valueTable at id's index in typeTable; "" (reported with
    // operation and kind) when id is not listed.
    const char* LookUp(AnimTable typeTable, AnimTable valueTable, const char* id, const char* operation,
                       const char* kind) const;
    const char* FirstEntry(AnimTable table) const;
    // The deferred part of Die and Despawn.
    void Deactivate();
    // The offset tweaks edit copies of the entity's own transform.
    struct OffsetTweaks {
        f32 position[3];
        f32 rotation[4];  // w, x, y, z
        f32 scale[3];
    };
    void ReadOffsetTweaks();
    void ApplyOffsetTweaks();

    BoxVolume m_boxVolume;
    u32 m_descValue;
    qmVec m_knockbackVelocity;
    u8 m_touchingCameraBound;
    qmAnimatedBoxCharacterComponent m_boxCharacter;
    qmBoxCharacterComponent m_secondBoxCharacter;
    qmPhysicsActorCharacterComponent* m_pPhysicsActorCharacterComponent;
    frSfxComponent m_sfx;
    u8 m_clampX;
    u8 m_clampY;
    u32 m_debugTextFlags;
    frDebugTextComponent* m_pDebugText;
    EntityActComponent* m_pActComponent;
    u8 m_damageOnce;
    u8 m_singleTarget;
    u8 m_clampEnabled;
    u8 m_active;
    u8 m_collisionSaved;
    u64 m_savedCollideAs;
    u64 m_savedCollideWith;
    char* m_offsetTweakFolder;
    s32 m_despawnCountdown;
    s32 m_dieCountdown;
    u8 m_shadowVisible;
    char m_speakerNameId[kTextSize];
    char m_cinematicsAnimFile[kTextSize];
    char m_turnAnimName[kTextSize];
    char m_animLists[kTable_Count][kListSize];
    qmString::SplitArray m_animTables[kTable_Count];
    u8 m_caneProof;
    u8 m_pogoProof;
    u8 m_pogoStruck;
    ShuffleBag<u8> m_blinkBag;
    u8* m_pBlinkChoices;
    u32 m_blinkChoiceCount;
    void* m_pDerived;
    OffsetTweaks m_tweakOffsets;
    OffsetTweaks m_appliedTweakOffsets;

    static f32 s_blinkLikelyhood;
    static bool s_clampToCamera;
};
