/*
 * Wraps one Bullet rigid body and the objects it is built from, all owned by the component:
 * SetBody takes them after DestroyBody frees any earlier set, and DestroyBody or the destructor
 * removes the body from its world and deletes them. Most setters forward to the body and do
 * nothing without one. AddVelocity only accumulates m_pendingVelocity, which Update turns into a
 * position change, while Pause and Resume save and restore velocities around a paused period. Axis
 * locks live in m_axisLocks and are reapplied as Bullet factors whenever the body or the bits
 * change; SetBoxSize rebuilds the body through the scene and reapplies its captured state.
 */
#include "physics/qmRigidBodyComponent.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include "base/qmSystem.h"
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
    // Frees whatever the component held before, so taking a new set never leaks the old one.
    DestroyBody();
    m_scene = scene;
    m_body = body;
    m_shape = shape;
    m_motionState = motionState;
    m_meshArray = meshArray;
    m_triangleInfoMap = triangleInfoMap;
    if (m_body) {
        // Scene queries and contact code map a Bullet collision object back to its component
        // through this pointer.
        m_body->setUserPointer(this);
        // Locks set before (or kept across a rebuild) hold for the new body.
        if (m_axisLocks)
            ApplyAxisLocks();
    }
}

void qmRigidBodyComponent::DestroyBody()
{
    if (m_body) {
        // A body with a broadphase handle is in the world; removing it first keeps the world from
        // holding a deleted body.
        if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle())
            m_scene->GetWorld()->removeRigidBody(m_body);
        // The body goes before the motion state and shape it refers to.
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
    // While paused the body is held still every update, not just once, so contacts and gravity
    // cannot build velocity.
    if (m_paused) {
        m_body->setLinearVelocity(btVector3(0, 0, 0));
        m_body->setAngularVelocity(btVector3(0, 0, 0));
        return;
    }
    // Pending velocity moves the body directly rather than through Bullet: AddVelocity (2,0,0)
    // twice then Update(0.5) shifts it by (4,0,0)*0.5 = (2,0,0) and clears the pending value.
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
    // qmQuaternion takes w first here, while SetOrientation builds btQuaternion with w last.
    out = qmQuaternion(q.w(), q.x(), q.y(), q.z());
}

void qmRigidBodyComponent::GetPosition(qmVec& out) const
{
    // The motion state's transform is preferred when there is one, since SetPosition and
    // SetOrientation keep it current.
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
    // Wakes the body so a sleeping one takes part in the next step from its new place.
    m_body->activate(true);
    if (m_motionState) {
        m_motionState->m_transform.setOrigin(ToBt(position));
        m_body->setWorldTransform(m_motionState->m_transform);
    } else {
        m_body->getWorldTransform().setOrigin(ToBt(position));
    }
    // The interpolation transform is set to match, so interpolation starts from the new place
    // instead of blending from the old one.
    m_body->setInterpolationWorldTransform(m_body->getWorldTransform());
}

void qmRigidBodyComponent::SetOrientation(const qmQuaternion& orientation)
{
    if (!m_body)
        return;
    m_body->activate(true);
    // Only the rotation changes; the origin is read from the same source GetPosition uses.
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
    // A second Pause returns early; otherwise it would save the zero velocities Update forces
    // while paused and lose the real ones.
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

void qmRigidBodyComponent::SaveVelocity()
{
    StoreVelocity();
    OnVelocityStored();
}

void qmRigidBodyComponent::SetCollisionMask(const qmCollisionMask& mask)
{
    // An unchanged mask skips the filter refresh.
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

qmVec qmRigidBodyComponent::GetAngularVelocity() const
{
    return m_body ? FromBt(m_body->getAngularVelocity()) : qmVec();
}

void qmRigidBodyComponent::SetLinearDamping(f32 damping)
{
    if (m_body)
        m_body->setDamping(damping, m_body->getAngularDamping());
}

void qmRigidBodyComponent::SetAngularDamping(f32 damping)
{
    if (m_body)
        m_body->setDamping(m_body->getLinearDamping(), damping);
}

void qmRigidBodyComponent::SetFriction(f32 friction)
{
    if (m_body)
        m_body->setFriction(friction);
}

void qmRigidBodyComponent::SetRestitution(f32 restitution)
{
    if (m_body)
        m_body->setRestitution(restitution);
}

void qmRigidBodyComponent::SetMass(f32 mass)
{
    if (!m_body)
        return;
    btVector3 inertia(0, 0, 0);
    // Mass 0 gives zero inertia; Bullet treats a zero-mass body as immovable.
    if (mass != 0.0f && m_shape)
        m_shape->calculateLocalInertia(mass, inertia);
    m_body->setMassProps(mass, inertia);
}

f32 qmRigidBodyComponent::GetMass() const
{
    // Written as a negated comparison so a zero or NaN inverse mass both give 0; an inverse mass
    // of 0.25 gives 4.
    if (!m_body || !(m_body->getInvMass() > 0.0f))
        return 0.0f;
    return 1.0f / m_body->getInvMass();
}

void qmRigidBodyComponent::UpdateInertiaTensor()
{
    if (m_body)
        m_body->updateInertiaTensor();
}

void qmRigidBodyComponent::SetStatic(bool isStatic)
{
    if (!m_body)
        return;
    // Clearing static always sets mass 1, whatever mass the body had before it was made static.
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

bool qmRigidBodyComponent::IsStatic() const
{
    return m_body && (m_body->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT) != 0;
}

void qmRigidBodyComponent::SetNoContactResponse(bool noResponse)
{
    if (!m_body)
        return;
    const int flags = m_body->getCollisionFlags();
    m_body->setCollisionFlags(noResponse ? flags | btCollisionObject::CF_NO_CONTACT_RESPONSE
                                         : flags & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
}

void qmRigidBodyComponent::Activate()
{
    if (m_body)
        m_body->activate(true);
}

void qmRigidBodyComponent::RequestDeactivation()
{
    if (!m_body)
        return;
    const int state = m_body->getActivationState();
    // These two states mean sleeping is turned off or the body is not simulated; both are left
    // unchanged.
    if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION)
        m_body->setActivationState(WANTS_DEACTIVATION);
}

void qmRigidBodyComponent::ClearGravity()
{
    if (!m_body)
        return;
    m_body->setGravity(btVector3(0, 0, 0));
    // With the world-gravity switch cleared, the world's gravity can be set on the body again
    // later.
    m_body->setFlags(m_body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
}

void qmRigidBodyComponent::UseSceneGravity()
{
    if (!m_body)
        return;
    // The switch keeps the world from overwriting this body's gravity; the scene's current gravity
    // is copied once.
    m_body->setFlags(m_body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    if (m_scene && m_scene->GetWorld())
        m_body->setGravity(m_scene->GetWorld()->getGravity());
}

void qmRigidBodyComponent::SetGravity(const qmVec& gravity)
{
    if (m_body)
        m_body->setGravity(ToBt(gravity));
}

qmVec qmRigidBodyComponent::GetGravity() const { return m_body ? FromBt(m_body->getGravity()) : qmVec(); }

void qmRigidBodyComponent::ApplyImpulse(const qmVec& impulse, const qmVec& point)
{
    if (!m_body)
        return;
    // Only an exactly zero point takes the central path; any other value is an offset from the
    // centre of mass.
    if (point.x == 0.0f && point.y == 0.0f && point.z == 0.0f)
        m_body->applyCentralImpulse(ToBt(impulse));
    else
        m_body->applyImpulse(ToBt(impulse), ToBt(point));
}

void qmRigidBodyComponent::ApplyVelocityChange(const qmVec& velocityChange, const qmVec& point)
{
    if (!m_body)
        return;
    const f32 inverseMass = m_body->getInvMass();
    if (!(inverseMass > 0.0f)) {
        qmSystem::DebugPrint("qmRigidBodyComponent::ApplyVelocityChange(ERROR) the body has no inverse mass (static "
                             "or kinematic); no velocity change\n");
        return;
    }
    // Impulse is velocity change times mass: inverse mass 0.25 means mass 4, so a change of
    // (1,0,0) applies an impulse of (4,0,0).
    ApplyImpulse(velocityChange * (1.0f / inverseMass), point);
}

void qmRigidBodyComponent::SetAxisLockFlags(u32 bits)
{
    // Bits are ORed in, so locks accumulate across calls until cleared.
    m_axisLocks |= bits;
    ApplyAxisLocks();
}

void qmRigidBodyComponent::ClearAxisLockFlags(u32 bits)
{
    m_axisLocks &= ~bits;
    ApplyAxisLocks();
}

void qmRigidBodyComponent::ApplyAxisLocks()
{
    if (!m_body)
        return;
    // Example: a pushable body (0x04 and 0x38 set) gets linear factor (1,1,0) and angular factor
    // (0,0,0).
    auto factor = [this](u32 bit) { return (m_axisLocks & bit) ? 0.0f : 1.0f; };
    m_body->setLinearFactor(btVector3(factor(kAxisLock_LinearX), factor(kAxisLock_LinearY), factor(kAxisLock_LinearZ)));
    m_body->setAngularFactor(
        btVector3(factor(kAxisLock_AngularX), factor(kAxisLock_AngularY), factor(kAxisLock_AngularZ)));
}

void qmRigidBodyComponent::SetPushable(bool pushable)
{
    m_pushable = pushable ? 1 : 0;
    // Clearing removes these bits even when they were set separately through SetAxisLockFlags.
    if (pushable)
        SetAxisLockFlags(kAxisLock_AllAngular | kAxisLock_LinearZ);
    else
        ClearAxisLockFlags(kAxisLock_AllAngular | kAxisLock_LinearZ);
}

bool qmRigidBodyComponent::SetBoxSize(f32 halfX, f32 halfY, f32 halfZ)
{
    if (!m_body || !m_scene)
        return false;
    if (!(halfX > 0.0f && halfY > 0.0f && halfZ > 0.0f)) {
        qmSystem::DebugPrint("qmRigidBodyComponent::SetBoxSize(ERROR) half extents %f %f %f are not positive; the "
                             "body keeps its size\n",
                             halfX, halfY, halfZ);
        return false;
    }
    // All state is read before DestroyBody deletes the body it comes from.
    qmQuaternion orientation;
    qmVec position;
    GetOrientation(orientation);
    GetPosition(position);
    const btVector3 angularVelocity = m_body->getAngularVelocity();
    const btScalar angularDamping = m_body->getAngularDamping();
    const btVector3 linearVelocity = m_body->getLinearVelocity();
    const btScalar friction = m_body->getFriction();
    const btScalar restitution = m_body->getRestitution();
    const f32 mass = GetMass();
    const bool wasStatic = IsStatic();
    const bool wasKinematic = IsKinematic();
    const bool noDeactivation = m_body->getActivationState() == DISABLE_DEACTIVATION;
    const int bodyFlags = m_body->getFlags();
    // The body's own gravity goes over as it was: a body that follows the
    // world's gravity keeps falling, one whose gravity was cleared stays
    // weightless.
    const btVector3 gravity = m_body->getGravity();

    // The scene pointer is kept locally so the rebuild goes through the same scene.
    qmPhysicsScene* scene = m_scene;
    DestroyBody();
    // On failure the old body is already gone, so the component is left without a body.
    if (!scene->AttachBoxBody(this, halfX, halfY, halfZ, true))
        return false;

    SetOrientation(orientation);
    SetPosition(position);
    m_body->setAngularVelocity(angularVelocity);
    m_body->setDamping(m_body->getLinearDamping(), angularDamping);
    m_body->setLinearVelocity(linearVelocity);
    m_body->setFriction(friction);
    m_body->setRestitution(restitution);
    // SetStatic runs after SetMass and sets the mass again, so a dynamic body ends with mass 1.
    SetMass(mass);
    SetStatic(wasStatic);
    SetKinematic(wasKinematic);
    if (noDeactivation)
        m_body->setActivationState(DISABLE_DEACTIVATION);
    else
        m_body->activate(true);
    // The saved flags bring back the world-gravity switch before the saved gravity vector is set.
    m_body->setFlags(bodyFlags);
    m_body->setGravity(gravity);
    qmRefreshFilter(scene->GetWorld(), m_body);
    ApplyAxisLocks();
    return true;
}

btCollisionShape* qmRigidBodyComponent::SwapShape(btCollisionShape* shape)
{
    if (!m_body)
        return shape;
    btCollisionShape* old = m_shape;
    m_shape = shape;
    m_body->setCollisionShape(shape);
    // Pair cleaning and bounds updating need the body in a world; a body outside one only swaps
    // the shape.
    if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle()) {
        CleanCachedPairs();
        m_scene->GetWorld()->updateSingleAabb(m_body);
    }
    return old;
}

void qmRigidBodyComponent::CleanCachedPairs()
{
    if (!m_body || !m_scene || !m_scene->GetWorld() || !m_body->getBroadphaseHandle())
        return;
    btCollisionWorld* world = m_scene->GetWorld();
    // Removes every cached pair holding this body, so the dispatcher builds fresh ones for its
    // current shape.
    world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(m_body->getBroadphaseHandle(),
                                                                            world->getDispatcher());
}
