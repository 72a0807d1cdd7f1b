#include "physics/qmBoxCharacterComponent.h"

#include <btBulletDynamicsCommon.h>

#include "base/qmSystem.h"
#include "physics/private/qmMotionState.h"
#include "physics/qmPhysicsFilter.h"
#include "physics/qmPhysicsScene.h"

namespace {

btVector3 BoxToBt(const qmVec& v) { return btVector3(v.x, v.y, v.z); }
qmVec BoxFromBt(const btVector3& v) { return qmVec(v.x(), v.y(), v.z()); }

// The nearest static or kinematic body the sweep's mask meets, the box
// itself left out.
struct BoxSweepCallback : public btCollisionWorld::ClosestConvexResultCallback {
    BoxSweepCallback(const btVector3& from, const btVector3& to, const btCollisionObject* self,
                     const qmCollisionMask& mask)
        : ClosestConvexResultCallback(from, to), m_self(self), m_mask(mask)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        if (!proxy || proxy->m_clientObject == m_self)
            return false;
        // Moving bodies are pushed by the box, not swept against.
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (!object->isStaticOrKinematicObject())
            return false;
        return qmMaskMeetsProxy(m_mask, proxy);
    }
    const btCollisionObject* m_self;
    qmCollisionMask m_mask;
};

}  // namespace

bool qmBoxCharacterComponent::CreateController(const qmBoxCharacterDesc& desc)
{
    const qmVec& h = desc.halfExtents;
    if (!m_pScene || !(h.x > 0.0f) || !(h.y > 0.0f) || !(h.z > 0.0f)) {
        qmSystem::DebugPrint("qmBoxCharacterComponent::CreateController(ERROR) %s (half extents %f %f %f)\n",
                             m_pScene ? "a half extent is not positive" : "no physics scene", h.x, h.y, h.z);
        return false;
    }
    if (!m_pScene->AttachBoxBody(this, h.x, h.y, h.z, false))
        return false;
    m_desc = desc;
    // A kinematic body that sleeps is no longer moved by its motion state.
    if (btRigidBody* body = GetBody())
        body->setActivationState(DISABLE_DEACTIVATION);
    return true;
}

bool qmBoxCharacterComponent::CreateDefaultController(f32 halfX, f32 halfY, f32 halfZ, s32 priority)
{
    qmBoxCharacterDesc desc;
    desc.stepHeight = kDefaultStepHeight;
    desc.stepDown = kDefaultStepDown;
    desc.slopeLimit = kDefaultSlopeLimit;
    desc.priority = priority;
    desc.halfExtents = qmVec(halfX, halfY, halfZ);
    return CreateController(desc);
}

void qmBoxCharacterComponent::DestroyController()
{
    DestroyBody();
    m_extraVelocity = qmVec();
    m_blocked = 0;
}

void qmBoxCharacterComponent::AddVelocity(const qmVec& velocity)
{
    if (!HasBody() || m_boxPaused)
        return;
    m_extraVelocity += velocity;
}

void qmBoxCharacterComponent::Pause()
{
    if (m_boxPaused)
        return;
    m_boxPaused = 1;
    m_savedVelocity = m_velocity;
    m_savedAcceleration = m_acceleration;
    m_velocity = qmVec();
    m_acceleration = qmVec();
    m_extraVelocity = qmVec();
}

void qmBoxCharacterComponent::Resume()
{
    if (!m_boxPaused)
        return;
    m_boxPaused = 0;
    m_velocity = m_savedVelocity;
    m_acceleration = m_savedAcceleration;
}

void qmBoxCharacterComponent::SetFriction(f32 friction)
{
    if (btRigidBody* body = GetBody())
        body->setFriction(friction);
}

void qmBoxCharacterComponent::StoreVelocity() { m_savedVelocity = m_velocity; }

void qmBoxCharacterComponent::Update(f32 seconds)
{
    btRigidBody* body = GetBody();
    m_blocked = 0;
    if (!body || m_boxPaused || !(seconds > 0.0f)) {
        m_extraVelocity = qmVec();
        return;
    }
    m_velocity += m_acceleration * seconds;
    const qmVec move = (m_velocity + m_extraVelocity) * seconds;
    m_extraVelocity = qmVec();
    const f32 length = move.Length();
    if (!(length > 0.0f))
        return;

    qmVec from;
    GetPosition(from);
    qmVec to = from + move;
    btConvexShape* shape = static_cast<btConvexShape*>(GetShape());
    if (shape && GetScene() && GetScene()->GetWorld() && GetCollideWith() != 0) {
        qmQuaternion rotation;
        GetOrientation(rotation);
        const btQuaternion q(rotation.x, rotation.y, rotation.z, rotation.w);
        const btTransform start(q, BoxToBt(from));
        const btTransform end(q, BoxToBt(to));
        BoxSweepCallback callback(start.getOrigin(), end.getOrigin(), body, *GetCollisionMask());
        GetScene()->GetWorld()->convexSweepTest(shape, start, end, callback);
        if (callback.hasHit()) {
            f32 fraction = callback.m_closestHitFraction - kSkinDistance / length;
            fraction = fraction < 0.0f ? 0.0f : fraction;
            to = from + move * fraction;
            // The velocity keeps only its part along the surface.
            const qmVec normal = BoxFromBt(callback.m_hitNormalWorld);
            const f32 into = qmVec::Dot(m_velocity, normal);
            if (into < 0.0f)
                m_velocity -= normal * into;
            m_blocked = 1;
        }
    }
    MoveTo(to);
    WakeTouching();
}

void qmBoxCharacterComponent::MoveTo(const qmVec& position)
{
    btRigidBody* body = GetBody();
    if (!body)
        return;
    if (qmMotionState* state = static_cast<qmMotionState*>(body->getMotionState()))
        state->m_transform.setOrigin(BoxToBt(position));
    else
        qmRigidBodyComponent::SetPosition(position);
}

void qmBoxCharacterComponent::WakeTouching()
{
    btRigidBody* body = GetBody();
    if (!body || !GetScene() || !GetScene()->GetWorld())
        return;
    btDispatcher* dispatcher = GetScene()->GetWorld()->getDispatcher();
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const btCollisionObject* other = nullptr;
        if (manifold->getBody0() == body)
            other = manifold->getBody1();
        else if (manifold->getBody1() == body)
            other = manifold->getBody0();
        if (other && !other->isStaticOrKinematicObject())
            const_cast<btCollisionObject*>(other)->activate(true);
    }
}
