// frAttackComponent: turns a fighting entity's current animation into the
// physics queries that find its victims. Each update it reads the attack
// shape of the 2D animation frame (or an explicit shape) and the attack
// parts of the animated mesh, and queues overlap shapes (sphere, oriented
// box) on the shape querier and rays on the ray querier; the combat entity
// reads the answers after the next physics step.
//
// It runs inside its combat entity's update, not through the component list,
// and answers no type identity of its own, so lookups never find it. Nothing
// is queried while both attack masks are empty, while paused (hit-pause) or
// once the owner is dead.
#pragma once

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "math/qmQuaternion.h"
#include "math/qmVec.h"
#include "physics/qmCollisionMask.h"

class qmAnimInstance;
class qmAnimMesh;
class qmEntity;
class qmEntityQuerier;
class qmPhysicsScene;
struct qmAnimMeshPart;

// An attack shape drawn on a 2D frame, in animation pixels. Kinds: kRay
// {x, y, angle in degrees}, kBox {x, y, width, height, angle}, kCircle {x, y,
// radius}; any other kind queries nothing.
struct frAttackShape {
    enum Kind : s32 { kRay = 1, kBox = 3, kCircle = 4 };
    s32 kind = 0;
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 a = 0.0f;
    f32 b = 0.0f;
    f32 c = 0.0f;
};

class frAttackComponent : public qmComponent {
public:
    enum { kMaxParts = 10 };
    static constexpr f32 kDefaultRayLength = 100.0f;

    struct Settings {
        qmPhysicsScene* scene = nullptr;
        qmEntityQuerier* shapeQuerier = nullptr;
        qmEntityQuerier* rayQuerier = nullptr;
        qmAnimInstance* animation = nullptr;
        qmAnimMesh* mesh = nullptr;
    };

    explicit frAttackComponent(qmEntity* owner);

    // Reported ("m_pOwner") and ignored without an owner.
    void Init(const Settings& settings);
    // The 2D attack, then the 3D attack, when a physics scene is set.
    void Update(f32 seconds) override;

    // The parts of the mesh's current animation named name, name1, name2,
    // ... ("%s%d"), stopping at the first missing index or after max; returns
    // how many were written.
    static u32 CollectParts(const char* name, const qmAnimMesh* mesh, qmAnimMeshPart** out, u32 max);

    const qmCollisionMask& GetMask() const { return m_mask; }
    void SetCollideWith(u64 mask) { m_mask.SetCollideWith(mask); }
    void SetMask(const qmCollisionMask& mask) { m_mask = mask; }
    void ClearMask() { m_mask.Clear(); }
    bool IsPaused() const { return m_paused != 0; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    // Half depth of 2D box attacks; 0 takes the frame's "attack_collision_z"
    // value, else 1.
    void SetDepth(f32 depth) { m_depth = depth; }
    void SetOffset(const qmVec& offset) { m_offset = offset; }
    void SetPartName(const char* name) { m_partName = name; }
    void SetAlternativePartName(const char* name) { m_alternativePartName = name; }
    // Used instead of the frame's shape; not owned.
    void SetExplicitShape(const frAttackShape* shape) { m_pExplicitShape = shape; }
    void SetAnimation(qmAnimInstance* animation) { m_pAnimation = animation; }
    qmAnimInstance* GetAnimation() const { return m_pAnimation; }
    void SetMesh(qmAnimMesh* mesh) { m_pMesh = mesh; }
    qmAnimMesh* GetMesh() const { return m_pMesh; }
    void SetRayLength(f32 length) { m_rayLength = length; }
    f32 GetRayLength() const { return m_rayLength; }
    qmEntityQuerier* GetShapeQuerier() const { return m_pShapeQuerier; }
    qmEntityQuerier* GetRayQuerier() const { return m_pRayQuerier; }

private:
    bool CanQuery() const;
    void Update2D();
    void Update3D();

    qmEntity* m_pOwnerEntity;
    qmCollisionMask m_mask;
    qmCollisionMask m_spareMasks[2];
    f32 m_depth;
    qmVec m_offset;
    // The 2D box builder's extra rotation, w first.
    qmQuaternion m_shapeRotation;
    const char* m_partName;
    const char* m_alternativePartName;
    u8 m_paused;
    qmAnimInstance* m_pAnimation;
    qmAnimMesh* m_pMesh;
    const frAttackShape* m_pExplicitShape;
    qmPhysicsScene* m_pScene;
    qmEntityQuerier* m_pShapeQuerier;
    qmEntityQuerier* m_pRayQuerier;
    f32 m_rayLength;
};
