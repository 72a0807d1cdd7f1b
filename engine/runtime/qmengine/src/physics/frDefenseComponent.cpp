#include "physics/frDefenseComponent.h"

#include <cstring>

#include "base/qmSystem.h"
#include "math/qmFoundationStack.h"
#include "physics/qmPhysicsScene.h"

namespace {

const char kDefenseName[] = "defense_collision";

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

frDefenseComponent::~frDefenseComponent() {}

void frDefenseComponent::CreateStartBox(qmPhysicsScene* scene)
{
    std::strncpy(m_name, kDefenseName, sizeof(m_name) - 1);
    m_name[sizeof(m_name) - 1] = '\0';
    m_halfExtents = qmVec(kStartHalfExtent, kStartHalfExtent, kStartHalfExtent);
    if (scene && scene->AttachBoxBody(this, kStartHalfExtent, kStartHalfExtent, kStartHalfExtent, false))
        SetKinematic(true);
}

bool frDefenseComponent::SetExtents(f32 halfX, f32 halfY, f32 halfZ)
{
    if (!(halfX > 0.0f && halfY > 0.0f && halfZ > 0.0f)) {
        qmSystem::DebugPrint("frDefenseComponent::SetExtents(ERROR) : Extents must be greater than 0 (%f %f %f)\n",
                             halfX, halfY, halfZ);
        return false;
    }
    m_explicitExtents = 1;
    m_halfExtents = qmVec(halfX, halfY, halfZ);
    qmPhysicsScene* scene = GetScene();
    if (!scene || !HasBody())
        return true;
    qmVec position;
    qmQuaternion orientation;
    GetPosition(position);
    GetOrientation(orientation);
    if (!scene->AttachBoxBody(this, halfX, halfY, halfZ, false))
        return false;
    SetKinematic(true);
    SetPosition(position);
    SetOrientation(orientation);
    return true;
}

void frDefenseComponent::Update(f32 seconds)
{
    if (qmFoundationStack::GetDepth() > 0) {
        qmVec position, scale;
        qmQuaternion rotation;
        qmFoundationStack::GetTop(position, rotation, scale);
        SetPosition(qmVec(position.x + m_offsetX, position.y + m_offsetY, position.z));
    }
    if (m_explicitExtents)
        SetCollisionMask(qmCollisionMask(m_activeCollideAs, 0));
    qmRigidBodyComponent::Update(seconds);
}
