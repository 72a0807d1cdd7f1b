/*
 * A combat entity deals hits and receives them. Its shape and ray queriers feed UpdateAttack and
 * UpdateRayAttack, which turn contacts into hit records sent to each victim's TryReceiveHit. That
 * call filters, classifies, remembers and applies the hit, then returns the kind to the attacker.
 * Victims are found from physics bodies through their frCombatGrabSync component (FromContainer),
 * so a body whose owner has none is never treated as a combat entity. Update runs in a fixed order
 * each frame: effects, attacks, hit-pause countdown, base update, following a holder, the attack
 * component, aging remembered hits, then any leftover hold stun. A grab reparents the victim under
 * the attacker, and the grab sync keeps the victim aligned to a bone.
 */
#include "framework/frCombatEntity.h"

#include <algorithm>

#include "base/qmAssert.h"
#include "framework/frHitListener.h"
#include "framework/qmEnvironment.h"
#include "framework/qmWorld.h"
#include "math/qmBox.h"
#include "math/qmOrientedBox.h"
#include "memory/qmMemory.h"
#include "physics/frDefenseComponent.h"
#include "physics/qmPhysicsComponent.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"

namespace {

// Hits one ray may examine.
constexpr u32 kMaxRayHits = 32;

// Name of the mesh part whose "active" track gates the hold stun.
const char kHoldStunPart[] = "hold_stun";

// A part counts as active only if it has an "active" property track whose value at the current
// animation time is nonzero; a part without that track is inactive.
bool CombatPartActive(const qmAnimMeshPart* part)
{
    const qmMeshPropertyTrack* track = part->FindPropertyTrack("active");
    return track && part->GetValueAtAnimTime(track) != 0;
}

bool CombatPartPosed(const qmAnimMeshPart* part)
{
    return part->m_instance && part->m_instance->m_validPose != 0;
}

// The world box of an overlap query's shape; false for kinds without one.
bool AttackVolumeOf(const qmQueryRecord& query, qmBox& out)
{
    // Shape layouts: a sphere is a centre and a radius in s[0..3]; a box is min and max in
    // s[0..5]; an oriented box is two vectors in s[0..5] and a row-major 3x3 rotation in s[6..14].
    // The oriented box is turned into an axis-aligned box.
    const f32* s = query.shape;
    switch (query.type) {
    case qmQueryRecord::kType_Sphere:
        out.InitCentreExtents(qmVec(s[0], s[1], s[2]), s[3], s[3], s[3]);
        return true;
    case qmQueryRecord::kType_Box:
        out.FromMinMax(qmVec(s[0], s[1], s[2]), qmVec(s[3], s[4], s[5]));
        return true;
    case qmQueryRecord::kType_OrientedBox: {
        qmMatrix44 rotation;
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                rotation(r, c) = s[6 + r * 3 + c];
        qmOrientedBox box;
        box.Set(qmVec(s[0], s[1], s[2]), qmVec(s[3], s[4], s[5]), rotation);
        out.SetFromOriented(box);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- frCombatGrabSync

frCombatGrabSync::frCombatGrabSync(frCombatEntity* combat) : qmComponent(combat), m_pCombat(combat), m_run(0) {}

void frCombatGrabSync::Update(f32)
{
    // Alignment runs every frame while m_run is set; the first false result stops it until m_run
    // is set again.
    if (m_run)
        m_run = m_pCombat->UpdateGrabAlignment() ? 1 : 0;
}

// ---------------------------------------------------------------- frCombatEntity

frCombatEntity::frCombatEntity(const void* desc, qmEntity* parent, qmPhysicsScene* scene, qmSceneQuery* sceneQuery,
                               void* creator, qmEnvironment* environment)
    : frEntity(desc, parent, creator, environment),
      m_grabBoneName(nullptr),
      m_health(0.0f),
      m_maxHealth(0.0f),
      m_specialHitImmune(0),
      m_immuneTime(0.0f),
      m_attack(this),
      m_defenseCollision(nullptr),
      m_invulnerableLock(0),
      m_noDamageLock(0),
      m_grabLimitAsVictim(1),
      m_grabLimitAsAttacker(1),
      m_nCurrentGrabCount(0),
      m_holder(0),
      m_grabbable(0),
      m_pPhysicsScene(scene),
      m_shapeQuerier(this, sceneQuery),
      m_rayQuerier(this, sceneQuery),
      m_rayPierceCount(1),
      m_rayBlockingMask(0),
      m_rememberedHits(),
      m_holdStun(0.0f),
      m_holdStunRemainder(0.0f),
      m_hitPause(0.0f),
      m_hitPauseActive(0),
      m_hitPauseFresh(0),
      m_attackerPauseMultiplier(1.0f),
      m_victimPauseMultiplier(1.0f),
      m_holdStunApplied(0),
      m_grabSync(this),
      m_heldAnimationLag(0),
      m_rememberedHitCount(0),
      m_rememberedHitsAgeInGameTime(1),
      m_transformReference(this),
      m_effectMonitor(this),
      m_pHitListener(nullptr)
{
    // The components are registered and the attack is initialised only after every member is
    // built, since the settings point at the queriers.
    InitCombat();
}

frCombatEntity::frCombatEntity(const void* desc, qmEntity* parent, qmEnvironment* environment)
    : frCombatEntity(desc, parent, nullptr, nullptr, nullptr, environment)
{
    // This constructor delegates with a null scene, query and creator, and asserts on every use.
    QM_ASSERT_TEXT(false, "false", "frCombatEntity( void*, qmEntity*, qmEnvironment* const ) should not be used");
}

void frCombatEntity::InitCombat()
{
    AddComponent(&m_shapeQuerier, false);
    AddComponent(&m_rayQuerier, false);
    AddComponent(&m_transformReference, false);
    AddComponent(&m_grabSync, false);
    frAttackComponent::Settings settings;
    settings.scene = m_pPhysicsScene;
    settings.shapeQuerier = &m_shapeQuerier;
    settings.rayQuerier = &m_rayQuerier;
    // The attack component receives pointers to the embedded queriers, so they must be registered
    // first.
    m_attack.Init(settings);
}

frCombatEntity::~frCombatEntity()
{
    m_effectMonitor.ReleaseAll();
    // The embedded components leave the list before they go.
    RemoveComponent(&m_shapeQuerier);
    RemoveComponent(&m_rayQuerier);
    RemoveComponent(&m_transformReference);
    RemoveComponent(&m_grabSync);
    m_stGrabEntity.Clear();
}

frCombatEntity* frCombatEntity::FromContainer(qmComponentContainer* container)
{
    if (!container)
        return nullptr;
    // Any container without a grab sync gives null, so the attack loops skip non-combat bodies.
    qmComponent* sync = container->FindComponent(frCombatGrabSync::GetStaticTypeId());
    return sync ? static_cast<frCombatGrabSync*>(sync)->GetCombatEntity() : nullptr;
}

// ---------------------------------------------------------------- update

void frCombatEntity::Update(f32 seconds)
{
    m_effectMonitor.Update();
    // Dead entities neither attack nor run the attack component, but they still count down the hit
    // pause and age remembered hits.
    if (!IsDead()) {
        UpdateAttack();
        UpdateRayAttack();
    }
    UpdateHitPause();
    if (IsSpecialHitImmune())
        m_immuneTime += seconds;
    frEntity::Update(seconds);
    FollowHolder();
    // The attack component is paused for as long as a hit pause runs.
    m_attack.SetPaused(m_hitPauseActive != 0);
    if (!IsDead()) {
        PostUpdate();
        PostUpdate(0, 0);
        m_attack.Update(GetScaledFrameTime());
    }
    AgeRememberedHits();
    // A hold-stun remainder found by CheckHoldStun during this frame's hit-pause step is applied
    // after everything else, then cleared.
    if (m_holdStunRemainder > 0.0f) {
        HoldAnimations(m_holdStunRemainder);
        m_holdStunRemainder = 0.0f;
    }
}

// The pause counts down by world frame time. On its first frame, while it is fresh, the combat
// update stays on. On the next frame it is still running, the animations are held back for all
// that is left, physics is paused and the switch turned off, so this happens once. When what is
// left is no longer above the frame time, the pause ends and physics resumes. For example, a 0.1 s
// pause at 1/60 s frames leaves 0.083 s after the fresh frame, which is held on the second.
void frCombatEntity::UpdateHitPause()
{
    const f32 t = qmWorld::GetFrameTime();
    if (t < m_hitPause) {
        if (m_hitPauseFresh) {
            SetCombatUpdateSwitch(true);
        } else if (GetCombatUpdateSwitch()) {
            HoldAnimations(m_hitPause);
            if (qmPhysicsComponent* main = GetMainComponent())
                main->Pause();
            SetCombatUpdateSwitch(false);
        }
        m_hitPause -= t;
    } else {
        if (m_hitPauseActive) {
            m_hitPause = 0.0f;
            m_hitPauseActive = 0;
            m_hitPauseFresh = 0;
            SetCombatUpdateSwitch(true);
            if (qmPhysicsComponent* main = GetMainComponent())
                main->Resume();
            OnHitPauseEnded();
        }
        // Hold stun is only checked on frames without a running pause.
        CheckHoldStun();
    }
    // Freshness lasts one frame: it is cleared while time remains.
    if (m_hitPause > 0.0f)
        m_hitPauseFresh = 0;
}

void frCombatEntity::HoldAnimations(f32 seconds)
{
    // The animation is rewound by the given time and the mesh frozen for the same span.
    if (qmAnimInstance* animation = m_attack.GetAnimation())
        animation->SubtractTime(seconds);
    if (qmAnimMesh* mesh = m_attack.GetMesh())
        mesh->FreezeFor(seconds);
}

void frCombatEntity::CheckHoldStun()
{
    // Checked once per hit; ReactToHit re-arms it.
    if (!(m_holdStun > 0.0f) || m_holdStunApplied)
        return;
    qmAnimMesh* mesh = m_attack.GetMesh();
    if (!mesh)
        return;
    const qmAnimMeshPart* part = mesh->FindPartForAnimation(kHoldStunPart);
    if (!part || !CombatPartActive(part))
        return;
    m_holdStunApplied = 1;
    const f32 x = mesh->GetLocalClock();
    // The remainder is the stun beyond the mesh's local clock. For example, a stun of 0.5 at clock
    // 0.2 holds the animations for 0.3 at the end of Update. A stun below the clock holds nothing,
    // and the applied flag stops further checks.
    if (m_holdStun >= x) {
        m_holdStunRemainder = m_holdStun - x;
        m_holdStun = 0.0f;
    }
}

void frCombatEntity::AgeRememberedHits()
{
    // Remembered hits age in world time or in the entity's scaled time, depending on the flag.
    const f32 dt = m_rememberedHitsAgeInGameTime ? qmWorld::GetFrameTime() : GetScaledFrameTime();
    u32 i = 0;
    while (i < m_rememberedHitCount) {
        m_rememberedHits[i].remaining -= dt;
        if (m_rememberedHits[i].remaining > 0.0f) {
            ++i;
            continue;
        }
        // The last entry takes its place and is aged in its turn.
        m_rememberedHits[i] = m_rememberedHits[--m_rememberedHitCount];
    }
}

bool frCombatEntity::ShouldDespawn()
{
    // A grabbed entity never despawns.
    if (IsGrabbed())
        return false;
    return frEntity::ShouldDespawn();
}

// ---------------------------------------------------------------- health

void frCombatEntity::InitHealth(f32 health)
{
    m_health = health;
    m_maxHealth = health;
}

void frCombatEntity::SetHealth(f32 health, bool clamp)
{
    // Clamped to [0, max(maxHealth, 0)]. For example, with a maximum of 100, 120 becomes 100; with
    // a negative maximum, the result is always 0.
    m_health = clamp ? std::clamp(health, 0.0f, std::max(m_maxHealth, 0.0f)) : health;
}

void frCombatEntity::SetMaxHealth(f32 maxHealth, bool keepFraction)
{
    // keepFraction rescales the health. For example, 50 of 100 with a new maximum of 200 becomes
    // 100. The health is then capped at the new maximum.
    if (keepFraction && m_maxHealth != 0.0f)
        m_health *= maxHealth / m_maxHealth;
    m_maxHealth = maxHealth;
    if (m_health > m_maxHealth)
        m_health = m_maxHealth;
}

void frCombatEntity::SetHealthFraction(f32 fraction)
{
    m_health = m_maxHealth * fraction;
}

void frCombatEntity::TakeDamage(f32 amount, bool clamp)
{
    SetHealth(m_health - amount, clamp);
}

f32 frCombatEntity::GetHealthFraction() const
{
    // Returns 0 when either value is zero, so there is no division by zero.
    if (m_health == 0.0f || m_maxHealth == 0.0f)
        return 0.0f;
    return m_health / m_maxHealth;
}

// ---------------------------------------------------------------- receiving hits

s32 frCombatEntity::TryReceiveHit(frHitRecord hit, const f32* contact)
{
    // The gates run in order: may be hit, grab accepted, swing not remembered, then OnBeforeHit
    // and classification. Only a hit that passes all of them is remembered and processed, so one
    // swing lands once per victim while its memory lasts.
    if (!CanBeHit(hit))
        return kHit_Refused;
    if (hit.IsGrab() && !CanBeGrabbed(hit))
        return kHit_Refused;
    if (IsHitRemembered(hit.GetMemoryEntry().id))
        return kHit_Refused;
    OnBeforeHit(hit);
    const s32 kind = ClassifyHit(hit);
    if (kind == kHit_Refused)
        return kHit_Refused;
    RememberHit(hit.GetAttacker(), hit);
    return ProcessHit(kind, hit, contact);
}

s32 frCombatEntity::ClassifyHit(const frHitRecord& hit)
{
    // Priority: invulnerable, then no-damage, then already grabbed, then special, then normal.
    if (m_invulnerableLock)
        return kHit_Ignored;
    if (m_noDamageLock)
        return kHit_NoDamage;
    if (m_stGrabEntity.GetTarget())
        return kHit_Grabbed;
    if (hit.HasFlag(frHitRecord::kFlag_Special))
        return IsSpecialHitImmune() ? kHit_Refused : kHit_Special;
    return kHit_Normal;
}

frHitListener* frCombatEntity::GetHitListener()
{
    // The listener is looked up lazily and cached; a null result is searched again on the next
    // call.
    if (!m_pHitListener)
        m_pHitListener = static_cast<frHitListener*>(FindComponent(frHitListener::GetStaticTypeId()));
    return m_pHitListener;
}

s32 frCombatEntity::ProcessHit(s32 kind, const frHitRecord& hit, const f32* contact)
{
    // The subclass hook runs first, then the built-in effect, then the listener.
    OnProcessHit(kind, hit, contact);
    ApplyHit(kind, hit, contact);
    if (frHitListener* listener = GetHitListener())
        listener->OnHit(kind, hit, contact);
    return kind;
}

bool frCombatEntity::ApplyDamage(const frHitRecord& hit)
{
    const f32 damage = hit.GetDamage();
    // Returns true only when the hit kills. Damage below the health just subtracts. A non-lethal
    // hit leaves 1 health: 30 health and 50 damage ends at 1. Anything else sets the health to 0.
    if (damage < m_health) {
        TakeDamage(damage, true);
        return false;
    }
    if (hit.HasFlag(frHitRecord::kFlag_NonLethal)) {
        TakeDamage(m_health - 1.0f, true);
        return false;
    }
    TakeDamage(m_health, true);
    return true;
}

void frCombatEntity::ApplyHit(s32 kind, const frHitRecord& hit, const f32* contact)
{
    switch (kind) {
    case kHit_Normal:
    case kHit_Normal8:
        if (hit.IsGrab()) {
            OnGrabbedBy(hit);
        } else if (ApplyDamage(hit)) {
            OnKilledByHit(hit);
        } else {
            OnDamagedByHit(hit);
        }
        break;
    case kHit_ReactAndNotify:
        ReactAndNotify(hit);
        break;
    case kHit_Hook3:
        OnHitKind3(hit);
        break;
    case kHit_Ignored:
        break;
    case kHit_NoDamage:
        // No damage is applied here; an entity already at 0 health still counts as killed.
        if (hit.IsGrab())
            OnGrabbedBy(hit);
        else if (m_health == 0.0f)
            OnKilledByHit(hit);
        else
            OnDamagedByHit(hit);
        break;
    case kHit_Grabbed:
        // A victim that is already grabbed only loses health, with no reaction or callbacks.
        ApplyDamage(hit);
        break;
    case kHit_Special:
        if (ApplyDamage(hit))
            OnKilledByHit(hit);
        break;
    default:
        OnHitHook(kind, hit, contact);
        break;
    }
}

void frCombatEntity::ReactAndNotify(const frHitRecord& hit)
{
    // The victim pauses and takes the hold stun, then the attacker is told its hit landed.
    ReactToHit(hit);
    if (frCombatEntity* attacker = hit.GetAttacker())
        attacker->OnAttackHitSomething(hit);
}

void frCombatEntity::StartHitPause(f32 seconds)
{
    // Fresh keeps the combat update on for the first frame; see UpdateHitPause.
    m_hitPause = seconds;
    m_hitPauseActive = 1;
    m_hitPauseFresh = 1;
    qmPhysicsComponent* main = GetMainComponent();
    if (main && main->IsPaused())
        main->StoreVelocity();
    OnHitPauseStarted();
}

void frCombatEntity::ReactToHit(const frHitRecord& hit)
{
    // The victim's pause is scaled by its own multiplier. The hold stun is replaced and re-armed.
    if (hit.GetHitPause() > 0.0f)
        StartHitPause(hit.GetHitPause() * m_victimPauseMultiplier);
    m_holdStun = hit.GetHoldStun();
    m_holdStunApplied = 0;
}

void frCombatEntity::OnAttackLanded(frCombatEntity* victim, s32 kind)
{
    // The attacker's pause is the hit's pause times the attacker multiplier times the victim's
    // multiplier. For example, 0.1 × 1 × 0.5 gives 0.05. It is skipped for the no-attacker-pause
    // flag and for Hook3 hits.
    if (m_attackHit.HasFlag(frHitRecord::kFlag_NoAttackerPause) || kind == kHit_Hook3)
        return;
    const f32 victimMultiplier = victim ? victim->m_victimPauseMultiplier : 1.0f;
    StartHitPause(m_attackHit.GetHitPause() * m_attackerPauseMultiplier * victimMultiplier);
}

void frCombatEntity::RememberHit(frCombatEntity*, const frHitRecord& hit)
{
    const frHitRecord::MemoryEntry entry = hit.GetMemoryEntry();
    const u32 n = m_rememberedHitCount;
    // The hit is appended while there is room; otherwise it replaces the entry with the least time
    // left.
    if (n + 1 < kMaxRememberedHits) {
        m_rememberedHits[n] = RememberedHit{entry.remaining, entry.id};
        m_rememberedHitCount = n + 1;
        return;
    }
    u32 oldest = 0;
    for (u32 i = 1; i < n; ++i)
        if (m_rememberedHits[i].remaining < m_rememberedHits[oldest].remaining)
            oldest = i;
    m_rememberedHits[oldest] = RememberedHit{entry.remaining, entry.id};
}

bool frCombatEntity::IsHitRemembered(u32 id) const
{
    for (u32 i = 0; i < m_rememberedHitCount; ++i)
        if (m_rememberedHits[i].id == id)
            return true;
    return false;
}

// ---------------------------------------------------------------- attacks

void frCombatEntity::SetAttackHit(const frHitRecord& hit)
{
    m_attackHit = hit;
    // A left-facing attacker mirrors the hit unless the hit has the NoMirror flag.
    if (IsFacingLeft() && !hit.HasFlag(frHitRecord::kFlag_NoMirror))
        m_attackHit.Mirror();
    m_attackHit.SetAttacker(this);
}

void frCombatEntity::SetAttackCollideWith(u64 mask)
{
    m_attack.SetCollideWith(mask);
}

void frCombatEntity::UpdateAttack()
{
    // Each frame the landed mask is reset and the attacker re-stamped before the contact results
    // are walked.
    m_landedMask.Clear();
    m_attackHit.SetAttacker(this);
    const u32 count = m_shapeQuerier.GetResultCount();
    if (count == 0)
        return;
    const qmQueryRecord* results[qmEntityQuerier::kQueryPoolSize];
    const u32 n = m_shapeQuerier.GetResultEntities(results, qmEntityQuerier::kQueryPoolSize);
    // The smallest victim grab limit among victims grabbed this pass, starting at 255.
    u32 smallestVictimLimit = 0xFFu;
    qmVec ownPosition;
    GetPosition(ownPosition);

    for (u32 r = 0; r < n && r < qmEntityQuerier::kQueryPoolSize; ++r) {
        const qmQueryRecord& query = *results[r];
        if (query.GetResultKind() != qmQueryRecord::kResult_Contact)
            continue;
        for (const HitResultList::Bucket* bucket = query.GetResults().GetHead(); bucket; bucket = bucket->pNext) {
            qmPhysicsComponent* body = bucket->hit.component;
            frCombatEntity* victim = body ? FromContainer(body->GetOwner()) : nullptr;
            if (!victim || victim == this)
                continue;
            qmBox volume;
            const bool hasVolume = AttackVolumeOf(query, volume);

            if (m_attackHit.IsGrab()) {
                // A grab skips victims once the attacker's grab count reaches that victim's limit
                // as a victim.
                if (m_nCurrentGrabCount >= victim->m_grabLimitAsVictim)
                    continue;
            } else if ((body->GetCollideAs() & kBlockingCollideAs) != 0 && victim->CanBlockHit(this, m_attackHit)) {
                // A body answers once per contact point: remember the swing once.
                if (!victim->IsHitRemembered(m_attackHit.GetMemoryEntry().id))
                    victim->RememberHit(this, m_attackHit);
                continue;
            }
            if (IsShapeVictimSpared(victim))
                continue;

            f32 offsets[6] = {};
            if (hasVolume) {
                qmBox bodyBox, contactBox;
                body->GetAabb(bodyBox);
                // The contact is the centre of the overlap between the attack box and the body's
                // box. For example, x spans 0..2 and 1..4 overlap in 1..2, so the contact x is
                // 1.5.
                volume.Intersection(bodyBox, contactBox);
                qmVec victimPosition;
                victim->GetPosition(victimPosition);
                const qmVec contact = contactBox.GetCentre();
                const qmVec toContact = contact - victimPosition;
                const qmVec toVolume = volume.GetCentre() - contact;
                const f32 values[6] = {toContact.x, toContact.y, toContact.z, toVolume.x, toVolume.y, toVolume.z};
                std::copy(values, values + 6, offsets);
                m_attackHit.SetPosition(contact);
                m_attackHit.SetSourcePosition(ownPosition);
            }
            // Without a volume the offsets stay zero, the hit position is unchanged and the victim
            // gets a null contact.
            m_attackHit.SetContactOffsets(offsets);
            const s32 kind = victim->TryReceiveHit(m_attackHit, hasVolume ? offsets : nullptr);
            if (kind == kHit_Refused || kind == kHit_Ignored)
                continue;

            m_landedMask.SetCollideAs(m_landedMask.GetCollideAs() | body->GetCollideAs());
            OnAttackLanded(victim, kind);
            if (m_attackHit.IsGrab()) {
                Grab(victim);
                smallestVictimLimit = std::min<u32>(smallestVictimLimit, victim->m_grabLimitAsVictim);
                // Returning ends the whole attack pass for this frame, including the queries not
                // yet walked.
                if (m_nCurrentGrabCount >= m_grabLimitAsAttacker || m_nCurrentGrabCount >= smallestVictimLimit)
                    return;
            }
            if (StopAfterLandedHit())
                return;
        }
    }
}

void frCombatEntity::UpdateRayAttack()
{
    // The ray pass has the same flow as the shape pass, but hits are sorted nearest first and
    // limited by the pierce count.
    m_rayLandedMask.Clear();
    m_attackHit.SetAttacker(this);
    const u32 count = m_rayQuerier.GetResultCount();
    if (count == 0)
        return;
    const qmQueryRecord* results[qmEntityQuerier::kQueryPoolSize];
    const u32 n = m_rayQuerier.GetResultEntities(results, qmEntityQuerier::kQueryPoolSize);

    for (u32 r = 0; r < n && r < qmEntityQuerier::kQueryPoolSize; ++r) {
        const qmQueryRecord& query = *results[r];
        if (query.type != qmQueryRecord::kType_Ray)
            continue;
        // The hits on entity bodies, nearest first (stable).
        const qmHitResult* hits[kMaxRayHits];
        u32 hitCount = 0;
        for (const HitResultList::Bucket* bucket = query.GetResults().GetHead(); bucket && hitCount < kMaxRayHits;
             bucket = bucket->pNext) {
            const qmHitResult& hit = bucket->hit;
            if (!hit.component || !hit.component->GetOwner())
                continue;
            u32 at = hitCount++;
            // Insertion sort; equal distances keep their list order. At most 32 hits are kept per
            // ray.
            while (at > 0 && hits[at - 1]->distance > hit.distance) {
                hits[at] = hits[at - 1];
                --at;
            }
            hits[at] = &hit;
        }

        const f32* s = query.shape;
        // The ray ends at origin plus direction times s[6].
        const qmVec rayEnd = qmVec(s[0], s[1], s[2]) + qmVec(s[3], s[4], s[5]) * s[6];
        u32 processed = 0;
        for (u32 h = 0; h < hitCount && processed < m_rayPierceCount; ++h) {
            qmPhysicsComponent* body = hits[h]->component;
            if (body->GetOwner() == static_cast<qmComponentContainer*>(this))
                continue;
            // Every body other than the entity's own counts toward the pierce count. With a count
            // of 1, only the nearest other body is examined.
            ++processed;
            // A blocking body ends the ray and marks the blocking bits as landed, without
            // delivering a hit.
            if ((body->GetCollideAs() & m_rayBlockingMask) != 0) {
                m_rayLandedMask.SetCollideAs(m_rayLandedMask.GetCollideAs() | m_rayBlockingMask);
                break;
            }
            frCombatEntity* victim = FromContainer(body->GetOwner());
            if (!victim)
                continue;
            qmVec victimPosition;
            victim->GetPosition(victimPosition);
            const qmVec& point = hits[h]->b;
            const qmVec toPoint = point - victimPosition;
            const qmVec toEnd = rayEnd - point;
            const f32 offsets[6] = {toPoint.x, toPoint.y, toPoint.z, toEnd.x, toEnd.y, toEnd.z};
            m_attackHit.SetContactOffsets(offsets);
            const s32 kind = victim->TryReceiveHit(m_attackHit, offsets);
            if (kind == kHit_Refused || kind == kHit_Ignored)
                continue;
            m_rayLandedMask.SetCollideAs(m_rayLandedMask.GetCollideAs() | body->GetCollideAs());
            OnAttackLanded(victim, kind);
        }
    }
}

// ---------------------------------------------------------------- grab

void frCombatEntity::OnGrabbedBy(const frHitRecord& hit)
{
    // On the victim's side the partner is recorded but the victim is not the holder.
    m_stGrabEntity.SetTarget(hit.GetAttacker());
    m_holder = 0;
}

void frCombatEntity::Grab(frCombatEntity* entity)
{
    if (!entity)
        return;
    m_stGrabEntity.SetTarget(entity);
    ++m_nCurrentGrabCount;
    m_holder = 1;
    // The victim is detached from its parent and becomes a child of the attacker.
    if (qmEntity* parent = entity->GetParent())
        parent->RemoveChild(entity, false);
    AddChild(entity);
}

void frCombatEntity::DropGrabbed(const frHitRecord* hit)
{
    frEntity* partner = m_stGrabEntity.GetTarget();
    // Only a holder that still parents its partner moves it back under the environment root and
    // lowers the count. Any hit is delivered after the grab is cleared, so it no longer classifies
    // as Grabbed.
    if (m_holder && partner && partner->GetParent() == this) {
        RemoveChild(partner, false);
        if (GetEnvironment() && GetEnvironment()->GetRootEntity())
            GetEnvironment()->GetRootEntity()->AddChild(partner);
        if (m_nCurrentGrabCount > 0)
            --m_nCurrentGrabCount;
    }
    m_stGrabEntity.Clear();
    m_holder = 0;
    if (hit)
        TryReceiveHit(*hit, nullptr);
}

void frCombatEntity::ReleaseGrab()
{
    // Clears the partner without reparenting it.
    QM_ASSERT_TEXT(m_stGrabEntity.GetTarget(), "m_stGrabEntity.GetTarget()");
    m_stGrabEntity.Clear();
    QM_ASSERT_TEXT(m_nCurrentGrabCount > 0, "m_nCurrentGrabCount > 0");
    if (m_nCurrentGrabCount > 0)
        --m_nCurrentGrabCount;
}

void frCombatEntity::ThrowGrabbed(const frHitRecord& hit, bool faceEachOther)
{
    frCombatEntity* partner = FromContainer(m_stGrabEntity.GetTarget());
    if (!partner)
        return;
    if (faceEachOther) {
        if (IsFacingLeft())
            partner->FaceRight();
        else
            partner->FaceLeft();
    }
    // The partner drops first and receives the throw hit; then this entity moves the partner back
    // to the root.
    partner->DropGrabbed(&hit);
    DropGrabbed(nullptr);
}

void frCombatEntity::SetHitParam(s32 kind, const qmVec& value)
{
    // A grab position is stored for FollowHolder; an animation clock value sets the mesh clock
    // from its x.
    if (kind == kHitParam_GrabPosition)
        m_grabPosition = value;
    else if (kind == kHitParam_AnimClock && m_attack.GetMesh())
        m_attack.GetMesh()->SetAnimationClock(value.x);
}

bool frCombatEntity::FindGrabBone(qmVec& out) const
{
    const qmAnimMesh* mesh = m_attack.GetMesh();
    if (!mesh || !m_grabBoneName)
        return false;
    const qmAnimMeshPart* part = mesh->FindPart(m_grabBoneName);
    if (!part || !CombatPartPosed(part) || !CombatPartActive(part))
        return false;
    qmMatrix44 bone;
    part->GetBoneMatrixByName(bone, m_grabBoneName, true, true);
    // The out value is the bone matrix's translation.
    out = bone.GetTranslation();
    return true;
}

void frCombatEntity::FollowHolder()
{
    qmPhysicsComponent* main = GetMainComponent();
    if (!IsGrabbed() || !main)
        return;
    qmVec position;
    GetPosition(position);
    // Without a grab bone, the offset is measured from the entity's position. With one, it is
    // measured from the bone, and a bone that is not found gives a zero offset.
    qmVec offset = m_grabPosition - position;
    if (m_grabBoneName && m_attack.GetMesh()) {
        qmVec bone;
        offset = FindGrabBone(bone) ? m_grabPosition - bone : qmVec();
    }
    const f32 t = GetScaledFrameTime();
    // The added velocity covers the offset in one frame. For example, 0.5 at 1/60 s adds 30 per
    // second.
    if (t > 0.0f)
        main->AddVelocity(offset / t);
}

bool frCombatEntity::UpdateGrabAlignment()
{
    qmAnimMesh* mesh = m_attack.GetMesh();
    const qmAnimMeshPart* part = mesh && m_grabBoneName ? mesh->FindPart(m_grabBoneName) : nullptr;
    // Returns false, which stops the grab sync, when there is no part or the part is inactive. An
    // unposed part keeps the sync running without aligning.
    if (!part)
        return false;
    if (!CombatPartPosed(part))
        return true;
    if (!CombatPartActive(part))
        return false;
    if (frCombatEntity* partner = FromContainer(m_stGrabEntity.GetTarget())) {
        qmMatrix44 bone;
        part->GetBoneMatrixByName(bone, m_grabBoneName, true, true);
        partner->SetHitParam(kHitParam_GrabPosition, bone.GetTranslation());
        // The partner's clock lags by m_heldAnimationLag frames. For example, clock 1.0, lag 2 and
        // 1/60 s give 0.967.
        const f32 clock = mesh->GetLocalClock() - static_cast<f32>(m_heldAnimationLag) * GetScaledFrameTime();
        partner->SetHitParam(kHitParam_AnimClock, qmVec(clock, 0.0f, 0.0f));
    }
    return true;
}

// ---------------------------------------------------------------- defense

bool frCombatEntity::CanInitDefense() const
{
    QM_ASSERT_TEXT(m_defenseCollision == nullptr, "m_defenseCollision == NULL",
                   "Resetting the defense collision is not supported at this time");
    // The defense collision can only be set once; a second init asserts and does nothing.
    return m_defenseCollision == nullptr;
}

void frCombatEntity::FinishDefense(frDefenseComponent* defense, u64 collideAs)
{
    if (!defense)
        return;
    m_defenseCollision = defense;
    SetDefenseCollideAs(collideAs);
    // The component is added only after its collide-as bits are set.
    AddComponent(defense, true);
}

void frCombatEntity::InitDefenseCollision(qmAnimMesh* mesh, u64 collideAs)
{
    if (CanInitDefense())
        FinishDefense(QM_NEW_TOP frDefenseComponent(this, m_pPhysicsScene, mesh), collideAs);
}

void frCombatEntity::InitDefenseCollision(const qmBox* boxRecord, u64 collideAs)
{
    if (!CanInitDefense())
        return;
    qmAnimMesh* noMesh = nullptr;
    // The box-record variant builds the component without a mesh, then gives it the box.
    frDefenseComponent* defense = QM_NEW_TOP frDefenseComponent(this, m_pPhysicsScene, noMesh);
    if (defense)
        defense->SetShapeRecord(boxRecord);
    FinishDefense(defense, collideAs);
}

void frCombatEntity::InitDefenseCollision(qmAnimInstance* animation, u64 collideAs)
{
    if (CanInitDefense())
        FinishDefense(QM_NEW_TOP frDefenseComponent(this, m_pPhysicsScene, animation), collideAs);
}

void frCombatEntity::SetDefenseCollideAs(u64 mask)
{
    if (!m_defenseCollision)
        return;
    // The same bits while the volume is active (explicit extents).
    const qmCollisionMask filter(mask, 0);
    // The same mask is used for the active collide-as and the collision mask.
    m_defenseCollision->SetActiveCollideAs(filter);
    m_defenseCollision->SetCollisionMask(filter);
}

void frCombatEntity::ClearDefenseCollideAs()
{
    // Mask 0 clears both.
    SetDefenseCollideAs(0);
}
