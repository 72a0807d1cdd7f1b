/*
 * Keeps a kinematic rigid body in step with an entity's hit volume. Each Update first frees the
 * shape replaced in the previous update. It then reads a mesh part (HandleAnimMesh), or finds a
 * frame shape (FindFrameShape) and turns its pixels into world units. The Apply functions resize
 * the body's shape when its Bullet type matches, or swap in a new one through ReplaceShape.
 * FinishUpdate ends both paths by setting the collide-as from whether a shape was found, and the
 * single m_previousShape slot is shared by ReplaceShape, SetExtents, Update and the destructor.
 */
#include "physics/frDefenseComponent.h"

#include <cmath>
#include <cstring>

#include <btBulletDynamicsCommon.h>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "math/qmBox.h"
#include "math/qmFoundationStack.h"
#include "math/qmMatrix44.h"
#include "physics/qmPhysicsScene.h"
#include "render/qmAnim.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"

namespace {

const char kDefenseName[] = "defense_collision";
const char kDefenseDepthName[] = "defense_collision_z";
const char kBoxExpression[] = "dimensions.x() > 0.0f && dimensions.y() > 0.0f && dimensions.z() > 0.0f";
const char kUpdateMessage[] = "frDefenseComponent::Update(ERROR) : Extents must be greater than 0\n";
const char kMeshExpression[] = "extents.x > 0.0f && extents.y > 0.0f && extents.z > 0.0f";
const char kMeshMessage[] = "frDefenseComponent::HandleAnimMesh(ERROR) : Extents must be greater than 0\n";
const char kSetExtentsExpression[] = "d.x() > 0.0f && d.y() > 0.0f && d.z() > 0.0f";

// Rotation about the z axis; frame shapes give angles in degrees, converted here.
qmQuaternion TurnAboutZ(f32 degrees)
{
    return qmQuaternion::FromAxisAngle(degrees * frDefenseComponent::kRadiansPerDegree, qmVec(0.0f, 0.0f, 1.0f));
}

}  // namespace

frDefenseComponent::frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimMesh* mesh)
    : qmRigidBodyComponent(owner), m_pAnimMesh(mesh)
{
    CreateStartBox(scene);
}

frDefenseComponent::frDefenseComponent(qmComponentContainer* owner, qmPhysicsScene* scene, qmAnimInstance* animation)
    : qmRigidBodyComponent(owner), m_pAnimInstance(animation)
{
    CreateStartBox(scene);
}

frDefenseComponent::~frDefenseComponent() { DeletePreviousShape(); }

void frDefenseComponent::CreateStartBox(qmPhysicsScene* scene)
{
    // Copied with room for the terminator; the name is looked up as a frame property and as a mesh
    // part.
    std::strncpy(m_name, kDefenseName, sizeof(m_name) - 1);
    m_name[sizeof(m_name) - 1] = '\0';
    m_halfExtents = qmVec(kStartHalfExtent, kStartHalfExtent, kStartHalfExtent);
    // Without a scene, or when attaching fails, there is no body, and each Apply function returns
    // false until one exists.
    if (scene && scene->AttachBoxBody(this, kStartHalfExtent, kStartHalfExtent, kStartHalfExtent, false))
        SetKinematic(true);
}

void frDefenseComponent::DeletePreviousShape()
{
    delete m_previousShape;
    m_previousShape = nullptr;
}

void frDefenseComponent::ReplaceShape(btCollisionShape* shape, s32 kind)
{
    // SwapShape hands back the old shape, which is kept rather than deleted because contacts of
    // this step may still name it; the next Update or SetExtents frees it.
    btCollisionShape* old = SwapShape(shape);
    // Only one shape waits at a time: an older one no pair can reach any
    // more (its pairs were cleaned when it was swapped out).
    DeletePreviousShape();
    m_previousShape = old;
    m_shapeKind = kind;
}

bool frDefenseComponent::ApplyBox(const qmVec& halfExtents, const char* expression, const char* message)
{
    // Without a scene the default margin constant is used.
    const f32 margin = GetScene() ? GetScene()->GetCollisionMargin() : qmPhysicsScene::kCollisionMargin;
    // Bullet keeps a box as its half extents less the margin.
    const btVector3 dimensions(halfExtents.x - margin, halfExtents.y - margin, halfExtents.z - margin);
    // With half extents of 0.5 and a margin of 0.04 the stored dimensions are 0.46; a half extent
    // at or below the margin fails this check.
    const bool positive = dimensions.x() > 0.0f && dimensions.y() > 0.0f && dimensions.z() > 0.0f;
    QM_ASSERT_TEXT(positive, expression, "%s", message);
    if (!positive || !HasBody())
        return false;
    btCollisionShape* shape = GetShape();
    // A box is resized in place, and its cached pairs are cleaned after the size changes.
    if (shape && shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        static_cast<btBoxShape*>(shape)->setImplicitShapeDimensions(dimensions);
        CleanCachedPairs();
        m_shapeKind = frFrameShape::kKind_Box;
        return true;
    }
    // The new box gets the full half extents with the margin set on it, so its stored dimensions
    // match the in-place path above.
    btBoxShape* box = new btBoxShape(btVector3(halfExtents.x, halfExtents.y, halfExtents.z));
    box->setMargin(margin);
    ReplaceShape(box, frFrameShape::kKind_Box);
    return true;
}

bool frDefenseComponent::ApplyCircle(f32 radius)
{
    QM_ASSERT_TEXT(radius > 0.0f, "circle->m_radius > 0.0f", "%s", kUpdateMessage);
    if (!(radius > 0.0f) || !HasBody())
        return false;
    btCollisionShape* shape = GetShape();
    if (shape && shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
        // A sphere's radius can change in place, unlike a capsule's below.
        static_cast<btSphereShape*>(shape)->setUnscaledRadius(radius);
        CleanCachedPairs();
        m_shapeKind = frFrameShape::kKind_Circle;
        return true;
    }
    btSphereShape* sphere = new btSphereShape(radius);
    ReplaceShape(sphere, frFrameShape::kKind_Circle);
    return true;
}

bool frDefenseComponent::ApplyCapsule(f32 radius, f32 height)
{
    const bool positive = radius > 0.0f && height > 0.0f;
    QM_ASSERT_TEXT(positive, kBoxExpression, "%s", kUpdateMessage);
    if (!positive || !HasBody())
        return false;
    btCollisionShape* shape = GetShape();
    if (shape && shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(shape);
        // An equal capsule is kept as it is; Bullet's half height is half the cylinder height
        // given to the constructor, hence the doubling.
        if (capsule->getRadius() == radius && capsule->getHalfHeight() * 2.0f == height)
            return true;
    }
    // A capsule's margin is its radius and Bullet lets no one change it: a
    // capsule of another size is a new shape.
    btCapsuleShape* capsule = new btCapsuleShape(radius, height);
    ReplaceShape(capsule, frFrameShape::kKind_Capsule);
    return true;
}

bool frDefenseComponent::SetExtents(f32 halfX, f32 halfY, f32 halfZ)
{
    // Frees any shape waiting from an earlier replacement before this call may swap in another,
    // since only one can wait.
    DeletePreviousShape();
    // This checks the raw half extents; ApplyBox checks again after subtracting the margin, so
    // values at or below the margin are refused there.
    if (!(halfX > 0.0f && halfY > 0.0f && halfZ > 0.0f)) {
        qmSystem::DebugPrint("frDefenseComponent::SetExtents(ERROR) : Extents must be greater than 0 (%f %f %f)\n",
                             halfX, halfY, halfZ);
        return false;
    }
    // With a body, a refused ApplyBox leaves every field as it was; without one, only the fields
    // below change.
    if (HasBody() && !ApplyBox(qmVec(halfX, halfY, halfZ), kSetExtentsExpression, kUpdateMessage))
        return false;
    // Keeps FinishUpdate giving the active collide-as in updates that find no shape, until a found
    // shape clears the flag.
    m_explicitExtents = 1;
    m_halfExtents = qmVec(halfX, halfY, halfZ);
    m_shapeKind = frFrameShape::kKind_Box;
    SetKinematic(true);
    return true;
}

bool frDefenseComponent::FindFrameShape(frFrameShape& out, f32& halfDepth) const
{
    halfDepth = 0.0f;
    // Sources are tried in order: the 2D animation, the frame shape record, then the box record.
    // With an animation the records are never read, even when its frame lacks the property.
    if (m_pAnimInstance) {
        // Frames carry their shape as a rectangle property (centre, width
        // and height in pixels); the file has no rotation for it.
        const qmAnbProperty shape = m_pAnimInstance->FindPropertyByName(m_name);
        if (shape.IsNull() || shape.GetType() != qmAnbFormat::ANB_PROPERTY_RECT)
            return false;
        out.kind = frFrameShape::kKind_Box;
        out.x = shape.GetX();
        out.y = shape.GetY();
        out.a = shape.GetWidth();
        out.b = shape.GetHeight();
        out.c = 0.0f;
        // Optional half depth in world units; when it is absent or of another type, halfDepth
        // stays 0 and Update uses its default.
        const qmAnbProperty depth = m_pAnimInstance->FindPropertyByName(kDefenseDepthName);
        if (!depth.IsNull() && depth.GetType() == qmAnbFormat::ANB_PROPERTY_FLOAT)
            halfDepth = depth.GetFloat();
        return true;
    }
    // A record of kind none counts as no record, so the box record below is tried.
    if (m_pFrameShapeRecord && m_pFrameShapeRecord->kind != frFrameShape::kKind_None) {
        out = *m_pFrameShapeRecord;
        return true;
    }
    if (m_pShapeRecord) {
        const qmVec& centre = m_pShapeRecord->GetCentre();
        const qmVec& half = m_pShapeRecord->GetExtents();
        out.kind = frFrameShape::kKind_Box;
        // The box record is in world units and is turned back into pixels and full widths, since
        // Update multiplies by kPixelScale and halves: a record half width of 0.5 becomes a width
        // of 0.5 x 2 / kPixelScale, which Update maps back to 0.5 at owner scale 1.
        out.x = centre.x / kPixelScale;
        out.y = centre.y / kPixelScale;
        out.a = 2.0f * half.x / kPixelScale;
        out.b = 2.0f * half.y / kPixelScale;
        out.c = 0.0f;
        // The record's depth is already in world units and is used unscaled.
        halfDepth = half.z;
        return true;
    }
    return false;
}

void frDefenseComponent::FinishUpdate(bool shapeFound)
{
    SetKinematic(true);
    Activate();
    // Until the volume is shaped once or given explicit extents, the mask is left alone. After
    // that, collide-with is 0, and collide-as is the active one only while a shape is found or
    // extents are explicit.
    if (m_shapeKind != frFrameShape::kKind_None || m_explicitExtents) {
        const bool active = shapeFound || m_explicitExtents;
        SetCollisionMask(qmCollisionMask(active ? m_activeCollideAs : 0, 0));
    }
}

void frDefenseComponent::HandleAnimMesh()
{
    qmAnimMeshPart* part = m_pAnimMesh->FindPartForAnimation(m_name);
    // A part not posed yet has no world matrix to read this frame.
    if (!part || !part->m_instance || !part->m_instance->m_validPose) {
        FinishUpdate(false);
        return;
    }
    const qmMeshPropertyTrack* activeTrack = part->FindPropertyTrack("active");
    const qmMeshPropertyTrack* depthTrack = part->FindPropertyTrack("realDepth");
    // A missing track counts as unset: without "active" the volume is inactive, and without
    // "realDepth" the half depth is 1.
    const bool active = activeTrack && part->GetValueAtAnimTime(activeTrack) != 0;
    const bool realDepth = depthTrack && part->GetValueAtAnimTime(depthTrack) != 0;

    qmMatrix44 world;
    part->GetBoneMatrix(world, 0, true, true);
    const f32* m = world.m;
    f32 scale[3];
    // Each axis's scale is the length of column c of the world matrix's upper 3x3.
    for (u32 c = 0; c < 3; ++c)
        scale[c] = std::sqrt(m[c] * m[c] + m[4 + c] * m[4 + c] + m[8 + c] * m[8 + c]);
    // Half the part's size times that axis's scale: a size of 2 under a scale of 1.5 gives 1.5;
    // fabs keeps mirrored parts positive.
    const qmVec extents(std::fabs(part->m_size[0] * 0.5f * scale[0]), std::fabs(part->m_size[1] * 0.5f * scale[1]),
                        realDepth ? std::fabs(part->m_size[2] * 0.5f * scale[2]) : 1.0f);
    const bool positive = extents.x > 0.0f && extents.y > 0.0f && extents.z > 0.0f;
    QM_ASSERT_TEXT(positive, kMeshExpression, "%s", kMeshMessage);
    // ApplyBox still refuses a half extent at or below the margin, keeping the body's shape.
    if (positive)
        ApplyBox(extents, kMeshExpression, kMeshMessage);

    qmMatrix44 rotation;
    // Dividing each column by its scale leaves only the rotation; a zero scale gives a zero column
    // instead of dividing by zero.
    for (u32 c = 0; c < 3; ++c) {
        const f32 inverse = scale[c] > 0.0f ? 1.0f / scale[c] : 0.0f;
        for (u32 r = 0; r < 3; ++r)
            rotation.m[4 * r + c] = m[4 * r + c] * inverse;
    }
    qmVec centre;
    // The part's local centre goes through the full world matrix, scale included, to give the
    // body's position.
    qmMatrix44::TransformPoint(world, qmVec(part->m_centre[0], part->m_centre[1], part->m_centre[2]), centre);
    SetOrientation(qmQuaternion::FromMatrix(rotation));
    SetPosition(centre);
    // The active track, not whether the box was applied, decides the collide-as.
    FinishUpdate(active);
}

void frDefenseComponent::Update(f32 seconds)
{
    // Frees the shape swapped out in the last update, after the step that could still name it.
    DeletePreviousShape();
    if (m_pAnimMesh) {
        // Without a body the mesh path runs only the base update and leaves the collide-as
        // untouched.
        if (HasBody())
            HandleAnimMesh();
        qmRigidBodyComponent::Update(seconds);
        return;
    }

    // The owner's world frame is the top of the foundation stack while it
    // updates its components; with nothing on the stack the volume stays
    // where it is.
    const bool onOwner = qmFoundationStack::GetDepth() > 0;
    qmVec ownerPosition, ownerScale(1.0f, 1.0f, 1.0f);
    qmQuaternion ownerRotation;
    // Without the stack, the owner scale stays 1 and the position is not set below.
    if (onOwner)
        qmFoundationStack::GetTop(ownerPosition, ownerRotation, ownerScale);

    frFrameShape shape;
    f32 halfDepth = 0.0f;
    const bool found = FindFrameShape(shape, halfDepth);
    qmVec offset;
    if (found) {
        // A found shape ends explicit extents: from now on the volume is active only in frames
        // that carry a shape.
        m_explicitExtents = 0;
        const f32 s = kPixelScale;
        qmQuaternion turn;
        switch (shape.kind) {
        case frFrameShape::kKind_Box: {
            // Box offsets and sizes follow the owner's x and y scale; the circle and capsule ones
            // below do not.
            offset = qmVec(shape.x * s * ownerScale.x, shape.y * s * ownerScale.y, 0.0f);
            // The half depth is, in priority order, the override, the frame or record depth, then
            // kDefaultHalfDepth; it is never scaled.
            f32 depth = halfDepth != 0.0f ? halfDepth : kDefaultHalfDepth;
            if (m_depthOverride != 0.0f)
                depth = m_depthOverride;
            const qmVec half(std::fabs(shape.a * s * ownerScale.x) * 0.5f,
                             std::fabs(shape.b * s * ownerScale.y) * 0.5f, depth);
            // m_halfExtents only changes when the box is accepted, so GetExtents keeps the last
            // valid size.
            if (ApplyBox(half, kBoxExpression, kUpdateMessage))
                m_halfExtents = half;
            turn = TurnAboutZ(shape.c);
            break;
        }
        case frFrameShape::kKind_Circle:
            offset = qmVec(shape.x * s, shape.y * s, 0.0f);
            ApplyCircle(shape.a * s);
            break;
        case frFrameShape::kKind_Capsule:
            offset = qmVec(shape.x * s, shape.y * s, 0.0f);
            // For a capsule, a is the radius, c the cylinder height and b the rotation.
            ApplyCapsule(shape.a * s, shape.c * s);
            turn = TurnAboutZ(shape.b);
            break;
        default:
            // An unknown kind leaves the body's shape as it was, yet still counts as found for the
            // collide-as.
            qmSystem::DebugPrint("frDefenseComponent::Update(ERROR) : Unknown frame shape kind %d\n",
                                 static_cast<int>(shape.kind));
            break;
        }
        if (m_followOwnerRotation)
            qmQuaternion::Multiply(ownerRotation, turn, turn);
        SetOrientation(turn);
        // The offset is turned by the animation's rotation first and then, when following, by the
        // owner's; the orientation set above does not include the animation's rotation.
        if (m_pAnimInstance)
            qmQuaternion::RotateVector(m_pAnimInstance->m_rotation, offset, offset);
        if (m_followOwnerRotation)
            qmQuaternion::RotateVector(ownerRotation, offset, offset);
    }
    if (onOwner) {
        qmVec position = offset + ownerPosition;
        if (m_pAnimInstance) {
            // Only x and y of the animation's position are added; the SetOffset values come last,
            // in world units.
            position.x += m_pAnimInstance->m_position.x;
            position.y += m_pAnimInstance->m_position.y;
        }
        position.x += m_offsetX;
        position.y += m_offsetY;
        SetPosition(position);
    }
    // Runs whether or not a shape was found, so a frame without one drops the collide-as to 0 once
    // the volume has been shaped.
    FinishUpdate(found);
    qmRigidBodyComponent::Update(seconds);
}
