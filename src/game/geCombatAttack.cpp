// geCombatEntity in the physical world: its part in resolving its attack
// against what the attack shape touched (the victims it spares, when the
// scan stops), sizing its collision from the rectangle drawn into its
// sprite, stopping at the edges of the camera view, and the knockback, jump,
// snapping and part-position helpers.
#include <algorithm>
#include <cmath>

#include "base/qmAssert.h"
#include "framework/qmEntity.h"
#include "game/geCombatEntity.h"
#include "game/geWorld.h"
#include "math/qmBox.h"
#include "math/qmFrustum.h"
#include "math/qmPlane.h"
#include "physics/qmPhysicsActorCharacterComponent.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmCamera.h"

namespace {

// The hit type whose damage a damage-once attack keeps.
constexpr s32 kKeepDamageHitType = 7;
// Knockback speeds are kept within +-kMaxKnockbackSpeed.
constexpr f32 kMaxKnockbackSpeed = 1000.0f;
// How far from the entity the view's edges are looked for.
constexpr f32 kClampReach = 1000.0f;

}  // namespace

// ================================================================ attack resolution

// frCombatEntity::UpdateAttack resolves the shape attack; these decide the
// entity's own part of it.

bool geCombatEntity::IsShapeVictimSpared(frCombatEntity* victim)
{
    return IsAttackerDefeated(victim) || IsAttackSuppressed(GetAttackHit());
}

bool geCombatEntity::StopAfterLandedHit()
{
    if (IsSingleTarget())
        return true;
    if (!GetDamageOnce())
        return false;
    // Later victims of this swing (and later frames) take no damage.
    frHitRecord& record = GetAttackHit();
    if (record.GetType() != kKeepDamageHitType)
        record.SetDamage(0.0f);
    return true;
}

// ================================================================ collision from the sprite

bool geCombatEntity::Init2DWorldCollision(f32 zOffset, bool forActor, bool lit)
{
    if (forActor && !m_pPhysicsActorCharacterComponent) {
        QM_ASSERT_TEXT(false, "m_pPhysicsActorCharacterComponent != NULL", "%s",
                       "ERROR: geCombatEntity::m_pPhysicsActorCharacterComponent must be "
                       "initialized before "
                       "geCombatEntity::Init2DWorldCollision() is called for actors.");
        return false;
    }
    qmAnimInstance& animation =
        forActor ? m_pPhysicsActorCharacterComponent->GetAnimation() : m_boxCharacter.GetAnimation();
    const qmAnbProperty rect = animation.FindPropertyByName("world_collision");
    const qmAnbProperty depth = animation.FindPropertyByName("world_collision_z");
    const f32 halfDepth =
        (!depth.IsNull() && depth.GetType() == qmAnbFormat::ANB_PROPERTY_FLOAT) ? depth.GetFloat() * 0.5f : 1.0f;
    m_boxCharacter.GetAnimation().Enable3DLighting(lit);
    if (rect.IsNull() || rect.GetType() != qmAnbFormat::ANB_PROPERTY_RECT)
        return false;

    const qmVec offset(rect.GetX() * kPixelToWorld, rect.GetY() * kPixelToWorld, 0.0f);
    const f32 halfWidth = rect.GetWidth() * kPixelToWorld * 0.5f;
    const f32 halfHeight = rect.GetHeight() * kPixelToWorld * 0.5f;
    if (!(halfWidth > 0.0f && halfHeight > 0.0f && halfDepth > 0.0f)) {
        QM_ASSERT_MSG(false,
                      "geCombatEntity::Init2DWorldCollision(ERROR) \"%s\" has an "
                      "empty world_collision box",
                      GetName());
        return false;
    }
    qmVec position;
    GetLocalPosition(position);
    SetLocalPosition(position + offset);

    if (!forActor) {
        // Seam: the world's character description (its priority and contact
        // listener) replaces these defaults once the world offers one.
        qmCharacterControllerDesc desc;
        desc.halfExtents = qmVec(halfWidth, halfHeight, halfDepth);
        if (!m_boxCharacter.CreateController(desc))
            return false;
        if (GetMainComponent() != &m_boxCharacter)
            Dock(&m_boxCharacter, false);
    } else {
        qmPhysicsScene* scene = GetPhysicsScene();
        qmRigidBodyComponent* body =
            scene ? scene->CreateBoxBody(this, halfWidth, halfHeight, halfDepth, true) : nullptr;
        if (!body)
            return false;
        m_pPhysicsActorCharacterComponent->SetPhysicsComponent(body);
        AddComponent(m_pPhysicsActorCharacterComponent, true);
    }
    animation.m_position = qmVec(-offset.x, -offset.y, zOffset);
    return true;
}

// ================================================================ camera clamp

void geCombatEntity::ClampToCamera(bool clampX, bool clampY)
{
    geWorld* world = geWorld::GetSingleton();
    ClampToCameraView(world ? world->GetActiveCamera() : nullptr, clampX, clampY);
}

void geCombatEntity::ClampToCameraView(const qmCamera* camera, bool clampX, bool clampY)
{
    m_touchingCameraBound = 0;
    if (!camera)
        return;
    qmVec p;
    GetWorldPositionOnly(p);
    const qmFrustum& frustum = camera->GetFrustum();
    qmPlane plane;
    qmVec left, right, bottom, top;
    frustum.GetPlane(plane, qmFrustum::kPlane_Left);
    plane.ClipSegment(p, p - qmVec(kClampReach, 0.0f, 0.0f), left);
    frustum.GetPlane(plane, qmFrustum::kPlane_Right);
    plane.ClipSegment(p, p + qmVec(kClampReach, 0.0f, 0.0f), right);
    frustum.GetPlane(plane, qmFrustum::kPlane_Bottom);
    plane.ClipSegment(p, p - qmVec(0.0f, kClampReach, 0.0f), bottom);
    frustum.GetPlane(plane, qmFrustum::kPlane_Top);
    plane.ClipSegment(p, p + qmVec(0.0f, kClampReach, 0.0f), top);

    qmVec v;
    GetVelocity(v);
    const qmVec h = m_boxCharacter.GetSize();
    if (clampX && ((v.x > 0.0f && right.x <= p.x + h.x) || (v.x < 0.0f && p.x - h.x <= left.x))) {
        v.x = 0.0f;
        m_touchingCameraBound = 1;
    }
    if (clampY && ((v.y > 0.0f && top.y <= p.y + h.y) || (v.y < 0.0f && p.y - h.y <= bottom.y)))
        v.y = 0.0f;
    SetVelocity(v);
}

// ================================================================ helpers

bool geCombatEntity::CalculateJumpVelInitY(qmVec& out, const qmVec& start, const qmVec& target, f32 extraSpeed)
{
    qmVec acceleration;
    GetAcceleration(acceleration);
    const f32 g = acceleration.y;
    // The rise takes the speed that just reaches the target's height under
    // the acceleration's magnitude (gravity is negative).
    f32 vy = extraSpeed;
    if (target.y > start.y)
        vy = std::sqrt(2.0f * std::fabs(g) * (target.y - start.y)) + extraSpeed * 0.5f;
    // Flight time: the smaller positive root of g t^2 / 2 + vy t + (a - b) = 0
    // written as (-vy +- sqrt|vy^2 - 2 g (a - b)|) / g.
    const f32 root = std::sqrt(std::fabs(vy * vy - 2.0f * g * (start.y - target.y)));
    f32 t = -1.0f;
    if (g != 0.0f) {
        const f32 t0 = (-vy + root) / g;
        const f32 t1 = (-vy - root) / g;
        if (t0 > 0.0f && std::isfinite(t0))
            t = t0;
        if (t1 > 0.0f && std::isfinite(t1) && (t < 0.0f || t1 < t))
            t = t1;
    }
    if (!(t > 0.0f) || !std::isfinite(vy)) {
        QM_ASSERT_TEXT(false, "NULL", "%s",
                       "geCombatEntity::CalculateJumpVelInitY() a problem occured "
                       "calculating the jump velocity");
        out = qmVec();
        return false;
    }
    out = qmVec((target.x - start.x) / t, vy, (target.z - start.z) / t);
    return true;
}

void geCombatEntity::SnapPositionToCellCenter(bool snapX, bool snapY)
{
    qmVec p;
    GetPosition(p);
    const auto snap = [](f32 v) { return std::copysign(std::floor(std::fabs(v)) + 0.5f, v); };
    if (snapX)
        p.x = snap(p.x);
    if (snapY)
        p.y = snap(p.y);
    SetPosition(p);
}

bool geCombatEntity::GetPropertyMeshPosition(qmVec& out, const char* name)
{
    // Seam: the animated mesh's part of that name adds its bone position
    // once entities carry meshes; the 2D animation's point property is
    // used meanwhile.
    qmAnimInstance& animation = GetBoxCharacter();
    const qmAnbProperty point = name ? animation.FindPropertyByName(name) : qmAnbProperty();
    if (point.IsNull()) {
        QM_ASSERT_TEXT(false, "pPointPropertyMesh != NULL", "Could not find property mesh \"%s\" in entity \"%s\".",
                       name ? name : "", GetName());
        GetPosition(out);
        return false;
    }
    qmVec position, scale;
    GetPosition(position);
    GetScale(scale);
    const qmVec part(point.GetX() * kPixelToWorld, point.GetY() * kPixelToWorld, 0.0f);
    const qmVec local = animation.m_position + part;
    out = qmVec(position.x + local.x * scale.x, position.y + local.y * scale.y, position.z + local.z * scale.z);
    return true;
}

void geCombatEntity::ApplyHitKnockback(const frHitRecord& hit)
{
    m_knockbackVelocity = qmVec();
    qmVec direction = hit.GetDirection();
    const f32 speed = std::clamp(hit.GetKnockback(), -kMaxKnockbackSpeed, kMaxKnockbackSpeed);
    const f32 length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (hit.GetKnockback() == 0.0f || std::isnan(hit.GetKnockback()) || length == 0.0f || !std::isfinite(length))
        return;
    direction = direction * (1.0f / length);
    qmVec own;
    GetPosition(own);
    const frCombatEntity* attacker = hit.GetAttacker();
    qmVec from = hit.GetSourcePosition();
    if (attacker)
        attacker->GetPosition(from);
    if (hit.HasFlag(frHitRecord::kFlag_NoMirror) && own.x < from.x)
        direction.x = -direction.x;
    if (hit.HasFlag(frHitRecord::kFlag_FixedY) && own.y < from.y)
        direction.y = -direction.y;
    m_knockbackVelocity = direction * speed;
    SetVelocity(m_knockbackVelocity);
}
