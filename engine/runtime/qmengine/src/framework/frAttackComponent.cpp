/*
 * Turns the owner's animation into attack queries. Update checks for a scene, then runs the 2D
 * attack and the 3D attack, and both first pass CanQuery. The 2D attack uses only an explicit
 * frame shape. It maps the shape through the owner's world transform and the animation's offset
 * and scale into a ray, an oriented box or a sphere. The 3D attack collects numbered attack parts
 * of the mesh, falling back to the alternative name. Each active part either casts a ray, which
 * ends the update, or issues an oriented box built from its bone matrix.
 */
#include "framework/frAttackComponent.h"

#include <cmath>
#include <cstdio>

#include "base/qmAssert.h"
#include "framework/qmEntity.h"
#include "math/qmBox.h"
#include "math/qmMatrix44.h"
#include "math/qmOrientedBox.h"
#include "math/qmSphere.h"
#include "physics/qmEntityQuerier.h"
#include "physics/qmPhysicsShapes.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"

namespace {

const char kAttackPartName[] = "attack_collision";
const char kAttackDepthName[] = "attack_collision_z";
// Degrees per radian (180/π), used to convert the frame angle, which is in degrees.
constexpr f32 kDegreesPerRadian = 57.295776f;

// The property track's value at the current animation time (0 without the
// track).
bool PartValueSet(const qmAnimMeshPart* part, const char* name)
{
    const qmMeshPropertyTrack* track = part->FindPropertyTrack(name);
    // A missing track also reads as unset.
    return track && part->GetValueAtAnimTime(track) != 0;
}

bool PartHasValidPose(const qmAnimMeshPart* part)
{
    // A part needs an animation instance that reports a valid pose.
    return part->m_instance && part->m_instance->m_validPose != 0;
}

qmVec MatrixColumn(const qmMatrix44& m, u32 column)
{
    return qmVec(m(0, column), m(1, column), m(2, column));
}

}  // namespace

frAttackComponent::frAttackComponent(qmEntity* owner)
    : qmComponent(owner),
      m_pOwnerEntity(owner),
      m_depth(0.0f),
      m_partName(kAttackPartName),
      m_alternativePartName(nullptr),
      m_paused(0),
      m_pAnimation(nullptr),
      m_pMesh(nullptr),
      m_pExplicitShape(nullptr),
      m_pScene(nullptr),
      m_pShapeQuerier(nullptr),
      m_pRayQuerier(nullptr),
      m_rayLength(kDefaultRayLength)
{
}

void frAttackComponent::Init(const Settings& settings)
{
    QM_ASSERT_TEXT(m_pOwnerEntity, "m_pOwner", "frAttackComponent::Init(ERROR) The attack has no owner\n");
    // Besides the assertion, returns early, so nothing is wired up without an owner.
    if (!m_pOwnerEntity)
        return;
    m_pScene = settings.scene;
    m_pShapeQuerier = settings.shapeQuerier;
    m_pRayQuerier = settings.rayQuerier;
    m_pAnimation = settings.animation;
    m_pMesh = settings.mesh;
    m_paused = 0;
    m_partName = kAttackPartName;
    m_alternativePartName = nullptr;
    m_pExplicitShape = nullptr;
    // Init restores every override to its default, so setters called before Init are lost.
    m_offset = qmVec();
    m_shapeRotation = qmQuaternion();
    m_rayLength = kDefaultRayLength;
}

void frAttackComponent::Update(f32)
{
    // The scene is used only as an on/off switch here.
    if (!m_pScene)
        return;
    Update2D();
    Update3D();
}

bool frAttackComponent::CanQuery() const
{
    // With both masks empty, no query could hit anything.
    if (m_mask.GetCollideAs() == 0 && m_mask.GetCollideWith() == 0)
        return false;
    return !m_paused && m_pOwnerEntity && !m_pOwnerEntity->IsDead();
}

u32 frAttackComponent::CollectParts(const char* name, const qmAnimMesh* mesh, qmAnimMeshPart** out, u32 max)
{
    if (!name || !mesh || !out)
        return 0;
    u32 count = 0;
    char buffer[qmAnimMesh::kMaxNameBuffer];
    while (count < max) {
        const char* partName = name;
        if (count > 0) {
            // Index 0 uses the bare name and later indices add the count: "attack_collision",
            // "attack_collision1", and so on. A name that would be truncated ends the search
            // instead of matching the wrong part.
            const int written = std::snprintf(buffer, sizeof(buffer), "%s%d", name, static_cast<int>(count));
            if (written < 0 || static_cast<size_t>(written) >= sizeof(buffer))
                break;
            partName = buffer;
        }
        qmAnimMeshPart* part = mesh->FindPartForAnimation(partName);
        if (!part)
            break;
        out[count++] = part;
    }
    return count;
}

void frAttackComponent::Update2D()
{
    if (!CanQuery())
        return;
    const frAttackShape* shape = m_pExplicitShape;
    // Frames carry no attack shapes of their own yet: only an explicit shape
    // attacks in 2D.
    if (!shape)
        return;

    qmFrameShapeOwner owner;
    m_pOwnerEntity->GetWorldTransformFull(owner.position, owner.rotation, owner.scale, true);
    qmFrameShapeInstance instance;
    if (m_pAnimation) {
        instance.offset = m_pAnimation->m_position;
        instance.scaleX = m_pAnimation->m_scale.x;
        instance.scaleY = m_pAnimation->m_scale.y;
    }
    const qmVec& P = owner.position;
    const qmVec& S = owner.scale;

    switch (shape->kind) {
    case frAttackShape::kRay: {
        if (!m_pRayQuerier)
            return;
        // Frame pixels are scaled by kFrameShapeScale and the owner's scale, then offset by the
        // owner's position. z stays on the owner's plane.
        const qmVec origin(shape->x * kFrameShapeScale * S.x + P.x, shape->y * kFrameShapeScale * S.y + P.y, P.z);
        // 2·asin(z) recovers the angle of a rotation that is purely about z, since z = sin(θ/2).
        // The shape's angle is then subtracted in radians. With z = 0 and a = 90, angle = -π/2,
        // which gives direction (-S.x, 0, 0).
        const f32 angle = 2.0f * std::asin(owner.rotation.z) - shape->a / kDegreesPerRadian;
        const qmVec direction(std::sin(angle) * S.x, std::cos(angle) * S.y, 0.0f);
        m_pRayQuerier->QuerySweep(origin, direction, m_rayLength, m_mask, 1, 0, 0);
        break;
    }
    case frAttackShape::kBox: {
        if (!m_pShapeQuerier)
            return;
        qmFrameBox box;
        box.x = shape->x;
        box.y = shape->y;
        box.width = shape->a;
        box.height = shape->b;
        box.rotation = shape->c;
        qmOrientedBox oriented;
        MakeOrientedBoxFromFrameShape(box, owner, instance, m_offset, m_shapeRotation, 1.0f, 1.0f, oriented);
        f32 depth = m_depth;
        // Depth is chosen in order: the explicit depth, then the animation's "attack_collision_z"
        // property, then 1.
        if (depth == 0.0f && m_pAnimation) {
            const qmAnbProperty z = m_pAnimation->FindPropertyByName(kAttackDepthName);
            if (!z.IsNull())
                depth = z.GetFloat();
        }
        // A property holding 0 also falls back to 1.
        oriented.m_halfExtents.z = depth != 0.0f ? depth : 1.0f;
        m_pShapeQuerier->QueryShape(oriented, m_mask);
        break;
    }
    case frAttackShape::kCircle: {
        if (!m_pShapeQuerier)
            return;
        qmFrameCircle circle;
        circle.x = shape->x;
        circle.y = shape->y;
        circle.radius = shape->a;
        qmSphere sphere;
        MakeSphereFromFrameShape(circle, owner, instance, m_offset, sphere);
        m_pShapeQuerier->QuerySphere(sphere, m_mask, 0);
        break;
    }
    default:
        break;
    }
}

void frAttackComponent::Update3D()
{
    if (!CanQuery() || !m_pMesh)
        return;
    qmAnimMeshPart* parts[kMaxParts];
    const char* name = m_partName;
    u32 count = CollectParts(name, m_pMesh, parts, kMaxParts);
    // The fallback name is tried when the primary name finds no parts or its first part has no
    // valid pose.
    if (count == 0 || !PartHasValidPose(parts[0])) {
        name = m_alternativePartName;
        if (!name)
            return;
        count = CollectParts(name, m_pMesh, parts, kMaxParts);
        if (count == 0 || !PartHasValidPose(parts[0]))
            return;
    }

    for (u32 i = 0; i < count; ++i) {
        const qmAnimMeshPart* part = parts[i];
        // A part is used only if it has a valid pose and a non-zero "active" value at the current
        // animation time.
        if (!PartHasValidPose(part) || !PartValueSet(part, "active"))
            continue;
        const bool realDepth = PartValueSet(part, "realDepth");
        if (PartValueSet(part, "rayCast")) {
            if (m_pRayQuerier) {
                qmMatrix44 bone;
                part->GetBoneMatrixByName(bone, m_partName, true, true);
                m_pRayQuerier->QuerySweep(bone.GetTranslation(), MatrixColumn(bone, 0), m_rayLength, m_mask, 1, 0,
                                          0);
            }
            // A ray part ends the whole 3D pass, even with no ray querier, so later parts are not
            // queried this update.
            return;
        }
        if (!m_pShapeQuerier)
            continue;
        qmMatrix44 world;
        part->GetBoneMatrix(world, 0, true, true);
        qmVec axes[3];
        f32 half[3];
        for (u32 a = 0; a < 3; ++a) {
            const qmVec column = MatrixColumn(world, a);
            const f32 length = column.Length();
            axes[a] = length > 0.0f ? column / length : qmVec();
            // Each column's length is the bone's scale on that axis. The axis is normalised, and
            // the half extent is |size × 0.5 × length|: size 2 with a column length of 3 gives 3.
            // A zero-length column gives a zero axis and a zero extent.
            half[a] = std::fabs(part->m_size[a] * 0.5f * length);
        }
        qmVec halfExtents(half[0], half[1], half[2]);
        qmVec centre;
        qmMatrix44::TransformPoint(world, qmVec(part->m_centre[0], part->m_centre[1], part->m_centre[2]), centre);
        // Without "realDepth", the box is moved onto the owner's z plane and given a half depth of
        // 1.
        if (!realDepth) {
            qmVec ownerPosition;
            m_pOwnerEntity->GetWorldPositionOnly(ownerPosition);
            centre.z = ownerPosition.z;
            halfExtents.z = 1.0f;
        }
        // The axes are the columns of the box-to-world rotation.
        qmMatrix44 rotation;
        qmMatrix44::Transpose(qmMatrix44::FromAxes(axes[0], axes[1], axes[2]), rotation);
        qmOrientedBox box;
        box.Set(centre, halfExtents, rotation);
        m_pShapeQuerier->QueryShape(box, m_mask);
    }
}
