/*
 * Keeps an entity attached to a parent entity. AttachEntity finds or creates the child's mount
 * component and calls Mount, which reparents the child, sets its transform flags, stores the
 * attachment name and offset, and places the child at once. Each Update recomputes the attachment
 * point and moves the child, through a velocity on its physics component when it has one. Unmount
 * puts the child back under the environment root at its world transform. Nonzero transform flags
 * mark a mounted child, and Unmount sets them to 0.
 */
#include "framework/frMountComponent.h"

#include <cmath>
#include <cstring>

#include "base/qmAssert.h"
#include "base/qmHash.h"
#include "base/qmSystem.h"
#include "framework/frEntity.h"
#include "framework/qmEnvironment.h"
#include "memory/qmMemory.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmAnimInstance.h"
#include "render/qmAnimMesh.h"

namespace {

// One pixel of 2D art in world units.
const f32 kMountPixelToWorld = 0.01038961f;

}  // namespace

frMountComponent::frMountComponent(frEntity* child)
    : qmComponent(child), m_child(child), m_attachName(nullptr), m_savedDespawn(0)
{
}

frMountComponent::~frMountComponent() { FreeName(); }

void frMountComponent::FreeName()
{
    // The pointer is cleared so that a later call, such as the destructor after Unmount, does not
    // free the name a second time.
    if (m_attachName)
        QM_DELETE_ARRAY(m_attachName);
    m_attachName = nullptr;
}

void frMountComponent::AttachEntity(frEntity* child, qmEntity* parent, const char* attachName, const qmVec& offset,
                                    bool keepRotation, bool inheritScale, bool markAttached)
{
    if (!child || !parent) {
        qmSystem::DebugPrint("frMountComponent::AttachEntity(ERROR) Needs a child and a parent\n");
        return;
    }
    frMountComponent* mount = qmEntity::GetComponent<frMountComponent>(child);
    if (!mount) {
        mount = QM_NEW_TOP frMountComponent(child);
        // If the allocation or AddComponent fails, this is reported and the new component is
        // deleted, so the child stays unmounted.
        if (!mount || !child->AddComponent(mount, true)) {
            qmSystem::DebugPrint("frMountComponent::AttachEntity(ERROR) No mount component for \"%s\"\n",
                                 child->GetName());
            QM_DELETE(mount);
            return;
        }
    }
    // An existing component is reused, so mounting again replaces the parent, the flags and the
    // offset.
    mount->Mount(parent, attachName, offset, keepRotation, inheritScale, markAttached);
}

bool frMountComponent::DetachEntity(frEntity* child)
{
    if (!child)
        return false;
    frMountComponent* mount = qmEntity::GetComponent<frMountComponent>(child);
    if (!mount)
        return false;
    // This returns true whenever a mount component exists, even when its child was already
    // detached.
    mount->Unmount();
    return true;
}

void frMountComponent::Mount(qmEntity* parent, const char* attachName, const qmVec& offset, bool keepRotation,
                             bool inheritScale, bool markAttached)
{
    // The child's off-screen despawn setting is saved and switched off while it is mounted;
    // Unmount restores the saved value.
    m_savedDespawn = m_child->GetDespawnWhenOffscreen() ? 1 : 0;
    m_child->SetDespawnWhenOffscreen(false);
    if (qmEntity* oldParent = m_child->GetParent())
        oldParent->RemoveChild(m_child, false);

    // Every flag set built here is nonzero, which is how Update tells a mounted child from one
    // that Unmount cleared. keepRotation chooses 0x07; otherwise the value is 0x07 with bit 0x40
    // added.
    u32 flags = keepRotation ? 0x07u : 0x47u;
    if (!inheritScale)
        flags |= qmEntity::kTransform_NoComposeScale;
    if (markAttached)
        flags |= qmEntity::kTransform_Attached;
    m_child->SetTransformFlags(flags);
    parent->AddChild(m_child);

    // A null name keeps the name stored by an earlier mount. The old copy is freed only once the
    // new one exists, so a failed allocation also keeps the old name.
    if (attachName) {
        const size_t length = std::strlen(attachName);
        char* copy = QM_NEW_ARRAY(qmGetCurrentHeap(), char, length + 1);
        if (copy) {
            std::memcpy(copy, attachName, length + 1);
            FreeName();
            m_attachName = copy;
        }
    }
    m_offset = offset;

    qmVec position;
    qmQuaternion orientation;
    // The child is placed at once with zero velocity and acceleration. Storing the result as the
    // last values means the first Update sees no change.
    ComputeAttachment(position, orientation);
    m_child->SetPosition(position);
    m_child->SetOrientation(orientation);
    m_child->SetVelocity(qmVec());
    m_child->SetAcceleration(qmVec());
    m_lastPosition = position;
    m_lastOrientation = orientation;
}

void frMountComponent::ComputeAttachment(qmVec& position, qmQuaternion& orientation) const
{
    position = m_offset;
    orientation.SetIdentity();
    // The result starts from the offset, minus the child's own animation-instance position when it
    // has one.
    if (const qmAnimInstance* own = qmEntity::GetComponent<qmAnimInstance>(m_child))
        position -= own->m_position;

    qmEntity* parent = m_child->GetParent();
    if (!parent)
        return;
    qmAnimMesh* mesh = qmEntity::GetComponent<qmAnimMesh>(parent);
    // A parent mesh together with a name takes precedence: bone 0 of the named part supplies the
    // orientation and adds its position. A missing part leaves the offset with identity
    // orientation, and the 2D path is not tried.
    if (mesh && m_attachName) {
        if (const qmAnimMeshPart* part = mesh->FindPartForAnimation(m_attachName)) {
            qmVec bonePosition;
            part->GetBoneTransform(0, false, &orientation, &bonePosition, nullptr);
            position += bonePosition;
        }
        return;
    }
    // Without a mesh or a name, the parent's animation-instance position is added; a name then
    // also looks up a property by its hash.
    const qmAnimInstance* anim = qmEntity::GetComponent<qmAnimInstance>(parent);
    if (!anim)
        return;
    position += anim->m_position;
    if (!m_attachName)
        return;
    const qmAnbProperty property =
        anim->FindProperty(qmHash(m_attachName, std::strlen(m_attachName), QM_NAME_HASH_SEED));
    if (property.IsNull())
        return;
    // Point properties (kinds 0 and 1) place the child in pixels.
    const u32 kind = property.GetType();
    // Example: a point at (96, 0) pixels adds 96 × 0.01038961 ≈ 0.997 units along x. Other
    // property kinds add nothing.
    if (kind == 0 || kind == 1)
        position += qmVec(property.GetX() * kMountPixelToWorld, property.GetY() * kMountPixelToWorld, 0.0f);
}

void frMountComponent::Update(f32 seconds)
{
    // Zero flags mean the child was never mounted or Unmount cleared them, so the child is not
    // moved.
    if (m_child->GetTransformFlags() == 0)
        return;
    qmVec position;
    qmQuaternion orientation;
    ComputeAttachment(position, orientation);
    // A child with a physics component is not teleported; it gains the velocity that covers the
    // change in one step, e.g. 0.5 units in 0.02 s adds 25 units/s. With seconds at 0 it gains
    // nothing, but the last position still advances.
    if (position != m_lastPosition) {
        if (qmPhysicsComponent* body = m_child->GetMainComponent()) {
            if (seconds > 0.0f)
                body->AddVelocity((position - m_lastPosition) / seconds);
        } else {
            m_child->SetPosition(position);
        }
    }
    // Compared component by component; any difference rotates the child.
    if (orientation.w != m_lastOrientation.w || orientation.x != m_lastOrientation.x ||
        orientation.y != m_lastOrientation.y || orientation.z != m_lastOrientation.z)
        m_child->SetOrientation(orientation);
    m_lastPosition = position;
    m_lastOrientation = orientation;
}

void frMountComponent::Unmount()
{
    qmVec position, scale;
    qmQuaternion orientation;
    // Read while the child is still parented, so that it can be put back at the same place in the
    // world.
    m_child->GetWorldTransform(position, orientation, scale);
    QM_ASSERT_TEXT(!std::isnan(position.x), "!isnan(position.x)",
                   "frMountComponent::DetachEntity(ERROR) \"%s\" has no world position", m_child->GetName());
    if (qmEntity* parent = m_child->GetParent())
        parent->RemoveChild(m_child, false);
    // With zero flags, Update skips this component until the next Mount.
    m_child->SetTransformFlags(0);
    // Without an environment or a root entity, the child is left with no parent.
    if (qmEnvironment* environment = m_child->GetEnvironment())
        if (qmEntity* root = environment->GetRootEntity())
            root->AddChild(m_child);
    m_offset = qmVec();
    FreeName();
    // A NaN world position is not applied, leaving the child's stored position as it is.
    if (!std::isnan(position.x))
        m_child->SetPosition(position);
    // The orientation is passed on only when the main component is a physics body.
    if (qmPhysicsComponent* main = m_child->GetMainComponent())
        if (IsPhysicsBodyComponent(main))
            main->SetOrientation(orientation);
    m_child->SetDespawnWhenOffscreen(m_savedDespawn != 0);
}
