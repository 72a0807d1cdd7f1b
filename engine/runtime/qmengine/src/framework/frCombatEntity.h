// frCombatEntity: the fighting entity. An frEntity with
// - health and max health, damage and kills;
// - an attack: a hit record (the template of every hit it deals) and an
//   attack component whose shapes and rays are queried every frame; the
//   answers, read the frame after, deliver the hit to each victim;
// - a defense body (frDefenseComponent) through which it is hit;
// - the hit pipeline: TryReceiveHit refuses hits it cannot take or has
//   remembered, classifies the rest (ClassifyHit), remembers them for their
//   re-hit interval and applies them (ProcessHit, ApplyHit);
// - grabbing: a holder re-parents the entity it holds, which then follows
//   the holder's grab position;
// - hit-pause (attacker and victim freeze briefly when a hit lands) and
//   hold-stun;
// - an effect monitor returning finished pooled effects.
//
// Hit kinds: 0 refused, 1 normal, 2 react and notify the attacker, 3 the
// kind-3 hook, 4 accepted and ignored (invulnerable), 5 reaction without
// damage, 6 while held or holding, 7 special, 8 as 1; any other goes to the
// hit hook.
//
// Game code derives from it and overrides the hooks. Game thread only.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "framework/frAttackComponent.h"
#include "framework/frComponentFxMonitor.h"
#include "framework/frEntity.h"
#include "framework/frEntityHandle.h"
#include "framework/frHitRecord.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"
#include "physics/qmEntityQuerier.h"

class frCombatEntity;
class frDefenseComponent;
class frHitListener;
class qmAnimInstance;
class qmAnimMesh;
class qmPhysicsScene;
class qmSceneQuery;
struct qmBox;

// Runs the holder's grab alignment every frame while its flag is set; the
// flag becomes the answer. Also marks its owner as a combat entity
// (frCombatEntity::FromContainer).
class frCombatGrabSync : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit frCombatGrabSync(frCombatEntity* combat);
    void Update(f32 seconds) override;

    frCombatEntity* GetCombatEntity() const { return m_pCombat; }
    bool IsRunning() const { return m_run != 0; }
    void SetRunning(bool run) { m_run = run ? 1 : 0; }

private:
    frCombatEntity* m_pCombat;
    u8 m_run;
};

// Lets other components find the entity's transform by type.
class frTransformReference : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    explicit frTransformReference(qmEntity* entity) : qmComponent(entity), m_pEntity(entity) {}

    void GetPosition(qmVec& out) const { m_pEntity->GetPosition(out); }
    void GetOrientation(qmQuaternion& out) const { m_pEntity->GetOrientation(out); }
    void GetScale(qmVec& out) const { m_pEntity->GetScale(out); }

private:
    qmEntity* m_pEntity;
};

class frCombatEntity : public frEntity {
public:
    enum HitKind : s32 {
        kHit_Refused = 0,
        kHit_Normal = 1,
        kHit_ReactAndNotify = 2,
        kHit_Hook3 = 3,
        kHit_Ignored = 4,
        kHit_NoDamage = 5,
        kHit_Grabbed = 6,
        kHit_Special = 7,
        kHit_Normal8 = 8,
    };
    enum HitParam : s32 { kHitParam_GrabPosition = 0, kHitParam_AnimClock = 2 };
    // Remembered-hit slots; at most kMaxRememberedHits - 1 are in use.
    enum { kMaxRememberedHits = 32 };
    // A body with this collide-as bit may block attacks (CanBlockHit).
    static constexpr u64 kBlockingCollideAs = 1ull << 63;

    struct RememberedHit {
        f32 remaining;
        u32 id;
    };

    frCombatEntity(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery, void* creator,
                   qmEnvironment* environment);
    // The factory's signature: reported, as a combat entity needs its
    // physics scene and scene query.
    frCombatEntity(const void* desc, qmEntity* parent, qmEnvironment* environment);
    ~frCombatEntity() override;

    // The combat entity that owns the container (an entity), or null.
    static frCombatEntity* FromContainer(qmComponentContainer* container);

    // ------------------------------------------------------------ frEntity
    void Update(f32 seconds) override;
    // Never while held by another.
    bool ShouldDespawn() override;

    // ------------------------------------------------------------ hooks
    // Copies the template (mirrored for a left-facing attacker unless it has
    // kFlag_NoMirror); the attacker becomes this entity.
    virtual void SetAttackHit(const frHitRecord& hit);
    virtual void SetAttackCollideWith(u64 mask);
    // With clamp, health is kept in [0, max health].
    virtual void TakeDamage(f32 amount, bool clamp);
    virtual f32 GetHealthFraction() const;
    virtual bool IsSpecialHitImmune() const { return m_specialHitImmune != 0; }
    virtual void PostUpdate() {}
    virtual void PostUpdate(s32, s32) {}
    virtual bool CanBeHit(const frHitRecord&) { return true; }
    virtual bool CanBeGrabbed(const frHitRecord&) { return m_grabbable != 0; }
    virtual bool CanBlockHit(frCombatEntity*, const frHitRecord&) { return true; }
    // Lets go of the grab partner; with a hit, then receives it.
    virtual void DropGrabbed(const frHitRecord* hit);
    virtual void ReleaseGrab();
    // Grab position (vector) or the mesh's animation clock (value.x).
    virtual void SetHitParam(s32 kind, const qmVec& value);
    virtual bool UpdateGrabAlignment();
    virtual void UpdateAttack();
    // Shape-attack hooks: a victim this attacker spares before the hit is
    // tried (none here), and whether the scan stops once a hit has landed
    // (here: while the attack is paused).
    virtual bool IsShapeVictimSpared(frCombatEntity*) { return false; }
    virtual bool StopAfterLandedHit() { return m_attack.IsPaused(); }
    virtual void UpdateRayAttack();
    virtual void OnBeforeHit(const frHitRecord&) {}
    virtual s32 ClassifyHit(const frHitRecord& hit);
    virtual void OnProcessHit(s32, const frHitRecord&, const f32*) {}
    virtual void OnAttackLanded(frCombatEntity* victim, s32 kind);
    virtual void OnHitHook(s32, const frHitRecord&, const f32*) {}
    virtual void OnKilledByHit(const frHitRecord& hit) { ReactToHit(hit); }
    virtual void OnDamagedByHit(const frHitRecord& hit) { ReactToHit(hit); }
    virtual void ReactAndNotify(const frHitRecord& hit);
    virtual void OnAttackHitSomething(const frHitRecord&) {}
    virtual void OnHitKind3(const frHitRecord&) {}
    virtual void RememberHit(frCombatEntity* attacker, const frHitRecord& hit);
    virtual void OnHitPauseStarted() {}
    virtual void OnHitPauseEnded() {}
    virtual bool CombatHook() { return true; }
    virtual void OnGrabbedBy(const frHitRecord& hit);
    virtual void Grab(frCombatEntity* entity);

    // ------------------------------------------------------------ health
    void InitHealth(f32 health);
    void SetHealth(f32 health, bool clamp);
    // keepFraction: health scales by new / old max; then capped at the max.
    void SetMaxHealth(f32 maxHealth, bool keepFraction);
    void SetHealthFraction(f32 fraction);
    f32 GetHealth() const { return m_health; }
    f32 GetMaxHealth() const { return m_maxHealth; }

    // ------------------------------------------------------------ hits
    s32 TryReceiveHit(frHitRecord hit, const f32* contact);
    s32 ProcessHit(s32 kind, const frHitRecord& hit, const f32* contact);
    void ApplyHit(s32 kind, const frHitRecord& hit, const f32* contact);
    void ReactToHit(const frHitRecord& hit);
    bool IsHitRemembered(u32 id) const;
    u32 GetRememberedHitCount() const { return m_rememberedHitCount; }
    const RememberedHit& GetRememberedHit(u32 index) const { return m_rememberedHits[index]; }
    void SetRememberedHitsAgeInGameTime(bool gameTime) { m_rememberedHitsAgeInGameTime = gameTime ? 1 : 0; }
    void SetInvulnerable(bool on) { m_invulnerableLock = on ? 1 : 0; }
    void SetNoDamage(bool on) { m_noDamageLock = on ? 1 : 0; }
    void SetSpecialHitImmune(bool on) { m_specialHitImmune = on ? 1 : 0; }
    f32 GetImmuneTime() const { return m_immuneTime; }
    frHitListener* GetHitListener();

    // ------------------------------------------------------------ attack
    frHitRecord& GetAttackHit() { return m_attackHit; }
    frAttackComponent& GetAttackComponent() { return m_attack; }
    qmEntityQuerier& GetShapeQuerier() { return m_shapeQuerier; }
    qmEntityQuerier& GetRayQuerier() { return m_rayQuerier; }
    bool HasLandedAttack() const { return m_landedMask.GetCollideAs() != 0; }
    const qmCollisionMask& GetLandedMask() const { return m_landedMask; }
    const qmCollisionMask& GetRayLandedMask() const { return m_rayLandedMask; }
    void ClearAttackFilter() { m_attack.ClearMask(); }
    void SetRayPierceCount(u8 count) { m_rayPierceCount = count; }
    void SetRayBlockingMask(u64 mask) { m_rayBlockingMask = mask; }
    // The animated mesh (grab bone, hold stun, hit-pause) and the 2D
    // animation held by the attack component.
    void SetAnimatedMesh(qmAnimMesh* mesh) { m_attack.SetMesh(mesh); }
    qmAnimMesh* GetAnimatedMesh() const { return m_attack.GetMesh(); }
    void SetAnimation(qmAnimInstance* animation) { m_attack.SetAnimation(animation); }

    // ------------------------------------------------------------ hit-pause, hold stun
    f32 GetHitPause() const { return m_hitPause; }
    bool IsHitPauseActive() const { return m_hitPauseActive != 0; }
    bool IsHitPauseFresh() const { return m_hitPauseFresh != 0; }
    void SetAttackerPauseMultiplier(f32 m) { m_attackerPauseMultiplier = m; }
    void SetVictimPauseMultiplier(f32 m) { m_victimPauseMultiplier = m; }
    f32 GetVictimPauseMultiplier() const { return m_victimPauseMultiplier; }
    f32 GetHoldStun() const { return m_holdStun; }
    f32 GetHoldStunRemainder() const { return m_holdStunRemainder; }

    // ------------------------------------------------------------ grab
    bool IsGrabbed() const { return m_stGrabEntity.GetTarget() && !m_holder; }
    bool IsHolding() const { return m_stGrabEntity.GetTarget() && m_holder; }
    frEntity* GetGrabPartner() const { return m_stGrabEntity.GetTarget(); }
    u8 GetGrabCount() const { return m_nCurrentGrabCount; }
    void SetGrabLimits(u8 asVictim, u8 asAttacker)
    {
        m_grabLimitAsVictim = asVictim;
        m_grabLimitAsAttacker = asAttacker;
    }
    u8 GetGrabLimitAsVictim() const { return m_grabLimitAsVictim; }
    u8 GetGrabLimitAsAttacker() const { return m_grabLimitAsAttacker; }
    void SetGrabbable(bool on) { m_grabbable = on ? 1 : 0; }
    void SetGrabBoneName(const char* name) { m_grabBoneName = name; }
    const qmVec& GetGrabPosition() const { return m_grabPosition; }
    void SetHeldAnimationLag(u8 lag) { m_heldAnimationLag = lag; }
    frCombatGrabSync& GetGrabSync() { return m_grabSync; }
    // The partner faces away from this entity's facing when faceEachOther;
    // the partner drops and receives the hit, then this entity lets go.
    void ThrowGrabbed(const frHitRecord& hit, bool faceEachOther);

    // ------------------------------------------------------------ defense
    // Each builds the defense body (once: a second call is reported) with
    // collide-as = collideAs and collide-with = 0 and owns it.
    void InitDefenseCollision(qmAnimMesh* mesh, u64 collideAs);
    void InitDefenseCollision(const qmBox* boxRecord, u64 collideAs);
    void InitDefenseCollision(qmAnimInstance* animation, u64 collideAs);
    // Rewrite the defense filter (collide-with stays 0) and the collide-as
    // it keeps while active; nothing without a defense body.
    void SetDefenseCollideAs(u64 mask);
    void ClearDefenseCollideAs();
    frDefenseComponent* GetDefenseCollision() const { return m_defenseCollision; }

    qmPhysicsScene* GetPhysicsScene() const { return m_pPhysicsScene; }
    frComponentFxMonitor& GetEffectMonitor() { return m_effectMonitor; }

protected:
    // For derived classes: the collide-as bits landed this frame.
    void SetLandedCollideAs(u64 mask) { m_landedMask.SetCollideAs(mask); }

private:
    void InitCombat();
    bool CanInitDefense() const;
    void FinishDefense(frDefenseComponent* defense, u64 collideAs);
    // Damage as kind 1 applies it; returns whether the hit killed.
    bool ApplyDamage(const frHitRecord& hit);
    void StartHitPause(f32 seconds);
    void UpdateHitPause();
    // Holds the animations (2D clock back, mesh frozen) for the seconds.
    void HoldAnimations(f32 seconds);
    void CheckHoldStun();
    void FollowHolder();
    void AgeRememberedHits();
    // Where the named bone of the animated mesh is; false when the part is
    // missing, not posed or not active.
    bool FindGrabBone(qmVec& out) const;

    const char* m_grabBoneName;
    f32 m_health;
    f32 m_maxHealth;
    u8 m_specialHitImmune;
    f32 m_immuneTime;
    qmCollisionMask m_landedMask;
    qmCollisionMask m_rayLandedMask;
    frAttackComponent m_attack;
    frDefenseComponent* m_defenseCollision;
    frHitRecord m_attackHit;
    u8 m_invulnerableLock;
    u8 m_noDamageLock;
    u8 m_grabLimitAsVictim;
    u8 m_grabLimitAsAttacker;
    u8 m_nCurrentGrabCount;
    frEntityListHandle m_stGrabEntity;
    qmVec m_grabPosition;
    u8 m_holder;
    u8 m_grabbable;
    qmPhysicsScene* m_pPhysicsScene;
    qmEntityQuerier m_shapeQuerier;
    qmEntityQuerier m_rayQuerier;
    u8 m_rayPierceCount;
    u64 m_rayBlockingMask;
    RememberedHit m_rememberedHits[kMaxRememberedHits];
    f32 m_holdStun;
    f32 m_holdStunRemainder;
    f32 m_hitPause;
    u8 m_hitPauseActive;
    u8 m_hitPauseFresh;
    f32 m_attackerPauseMultiplier;
    f32 m_victimPauseMultiplier;
    u8 m_holdStunApplied;
    frCombatGrabSync m_grabSync;
    u8 m_heldAnimationLag;
    u32 m_rememberedHitCount;
    u8 m_rememberedHitsAgeInGameTime;
    frTransformReference m_transformReference;
    frComponentFxMonitor m_effectMonitor;
    frHitListener* m_pHitListener;
};
