#include "physics/qmRigidBodyComponent.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include "physics/private/qmMotionState.h"
#include "physics/qmPhysicsFilter.h"
#include "physics/qmPhysicsScene.h"

namespace {

btVector3 ToBt(const qmVec& v) { return btVector3(v.x, v.y, v.z); }
qmVec FromBt(const btVector3& v) { return qmVec(v.x(), v.y(), v.z()); }

}  // namespace

qmRigidBodyComponent::~qmRigidBodyComponent() { DestroyBody(); }

void qmRigidBodyComponent::SetBody(qmPhysicsScene* scene, btRigidBody* body, btCollisionShape* shape,
                                   qmMotionState* motionState, btTriangleIndexVertexArray* meshArray,
                                   btTriangleInfoMap* triangleInfoMap)
{
    DestroyBody();
    m_scene = scene;
    m_body = body;
    m_shape = shape;
    m_motionState = motionState;
    m_meshArray = meshArray;
    m_triangleInfoMap = triangleInfoMap;
    if (m_body)
        m_body->setUserPointer(this);
}

void qmRigidBodyComponent::DestroyBody()
{
    if (m_body) {
        if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle())
            m_scene->GetWorld()->removeRigidBody(m_body);
        delete m_body;
        m_body = nullptr;
    }
    delete m_triangleInfoMap;
    m_triangleInfoMap = nullptr;
    delete m_meshArray;
    m_meshArray = nullptr;
    delete m_motionState;
    m_motionState = nullptr;
    delete m_shape;
    m_shape = nullptr;
}

void qmRigidBodyComponent::Update(f32 seconds)
{
    if (!m_body)
        return;
    if (m_paused) {
        m_body->setLinearVelocity(btVector3(0, 0, 0));
        m_body->setAngularVelocity(btVector3(0, 0, 0));
        return;
    }
    if (m_pendingVelocity != qmVec()) {
        qmVec position;
        GetPosition(position);
        SetPosition(position + m_pendingVelocity * seconds);
        m_pendingVelocity = qmVec();
    }
}

void qmRigidBodyComponent::GetOrientation(qmQuaternion& out) const
{
    if (!m_body) {
        out.SetIdentity();
        return;
    }
    const btQuaternion q = m_body->getWorldTransform().getRotation();
    out = qmQuaternion(q.w(), q.x(), q.y(), q.z());
}

void qmRigidBodyComponent::GetPosition(qmVec& out) const
{
    if (m_motionState)
        out = FromBt(m_motionState->m_transform.getOrigin());
    else if (m_body)
        out = FromBt(m_body->getWorldTransform().getOrigin());
    else
        out = qmVec();
}

void qmRigidBodyComponent::SetPosition(const qmVec& position)
{
    if (!m_body)
        return;
    m_body->activate(true);
    if (m_motionState) {
        m_motionState->m_transform.setOrigin(ToBt(position));
        m_body->setWorldTransform(m_motionState->m_transform);
    } else {
        m_body->getWorldTransform().setOrigin(ToBt(position));
    }
    m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
}

void qmRigidBodyComponent::SetOrientation(const qmQuaternion& orientation)
{
    if (!m_body)
        return;
    m_body->activate(true);
    const btVector3 origin =
        m_motionState ? m_motionState->m_transform.getOrigin() : m_body->getWorldTransform().getOrigin();
    const btTransform transform(btQuaternion(orientation.x, orientation.y, orientation.z, orientation.w), origin);
    if (m_motionState)
        m_motionState->m_transform = transform;
    m_body->setWorldTransform(transform);
    m_body->setInterpolationWorldTransform(transform);
}

void qmRigidBodyComponent::AddVelocity(const qmVec& velocity)
{
    if (!m_body || m_paused)
        return;
    m_pendingVelocity += velocity;
}

void qmRigidBodyComponent::Pause()
{
    if (m_paused)
        return;
    m_paused = 1;
    if (m_body) {
        m_savedLinearVelocity = FromBt(m_body->getLinearVelocity());
        m_savedAngularVelocity = FromBt(m_body->getAngularVelocity());
    } else {
        m_savedLinearVelocity = qmVec();
        m_savedAngularVelocity = qmVec();
    }
}

void qmRigidBodyComponent::Resume()
{
    if (!m_paused)
        return;
    m_paused = 0;
    if (m_body) {
        m_body->setLinearVelocity(ToBt(m_savedLinearVelocity));
        m_body->setAngularVelocity(ToBt(m_savedAngularVelocity));
    }
}

void qmRigidBodyComponent::StoreVelocity()
{
    if (m_body)
        m_savedLinearVelocity = FromBt(m_body->getLinearVelocity());
}

void qmRigidBodyComponent::SetCollisionMask(const qmCollisionMask& mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    if (m_body && m_scene)
        qmRefreshFilter(m_scene->GetWorld(), m_body);
}

void qmRigidBodyComponent::GetAabb(qmBox& out) const
{
    if (!m_shape || !m_body) {
        out = qmBox();
        return;
    }
    btVector3 min, max;
    m_shape->getAabb(m_body->getWorldTransform(), min, max);
    out.FromMinMax(FromBt(min), FromBt(max));
}

void qmRigidBodyComponent::OnContact(const qmPhysicsContact& contact)
{
    if (m_contactCallback)
        m_contactCallback(m_contactUserData, contact);
}

void qmRigidBodyComponent::SetLinearVelocity(const qmVec& velocity)
{
    if (m_body)
        m_body->setLinearVelocity(ToBt(velocity));
}

qmVec qmRigidBodyComponent::GetLinearVelocity() const
{
    return m_body ? FromBt(m_body->getLinearVelocity()) : qmVec();
}

void qmRigidBodyComponent::SetAngularVelocity(const qmVec& velocity)
{
    if (m_body)
        m_body->setAngularVelocity(ToBt(velocity));
}

void qmRigidBodyComponent::SetStatic(bool isStatic)
{
    if (!m_body)
        return;
    const btScalar mass = isStatic ? 0.0f : 1.0f;
    btVector3 inertia(0, 0, 0);
    if (mass != 0.0f && m_shape)
        m_shape->calculateLocalInertia(mass, inertia);
    m_body->setMassProps(mass, inertia);
    // The world inertia tensor is derived: a body made static keeps turning
    // under contacts until it is recomputed.
    m_body->updateInertiaTensor();
    const int flags = m_body->getCollisionFlags();
    m_body->setCollisionFlags(isStatic ? flags | btCollisionObject::CF_STATIC_OBJECT
                                       : flags & ~btCollisionObject::CF_STATIC_OBJECT);
}

void qmRigidBodyComponent::SetKinematic(bool kinematic)
{
    if (!m_body)
        return;
    const int flags = m_body->getCollisionFlags();
    m_body->setCollisionFlags(kinematic ? flags | btCollisionObject::CF_KINEMATIC_OBJECT
                                        : flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
}

bool qmRigidBodyComponent::IsKinematic() const
{
    return m_body && (m_body->getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) != 0;
}

void qmRigidBodyComponent::Activate()
{
    if (m_body)
        m_body->activate(true);
}
