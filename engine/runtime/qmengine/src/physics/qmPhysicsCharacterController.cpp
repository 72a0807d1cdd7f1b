// The controller's sweeps (Move, Sweep and the hit filter), the push probe,
// the push propagation and the pool of link records.
#include "physics/qmPhysicsCharacterController.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "physics/private/qmMotionState.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsFilter.h"
#include "physics/qmPhysicsScene.h"

namespace {

btVector3 CtlToBt(const qmVec& v) { return btVector3(v.x, v.y, v.z); }
qmVec CtlFromBt(const btVector3& v) { return qmVec(v.x(), v.y(), v.z()); }

// Collide-as bits of bodies that a sweep counts only when the hit normal points mostly up. A
// controller carrying these bits also ignores probe contacts unless their normal points down.
u64 s_sweepSkipMask = 0;
// Collide-as bits of bodies that, once hit, still get their reports, while the sweep carries on to
// its target.
u64 s_sweepSpecialMask = 0;

// The link pool: records threaded on a free list, built on first use.
qmPhysicsPushContactList::Bucket s_buckets[qmPhysicsPushContactList::kPoolSize];
qmPhysicsPushContactList::Bucket* s_freeBuckets = nullptr;
u32 s_freeCount = 0;
// Set by PreparePool; every pool entry point calls PreparePool, so no separate init is needed.
bool s_poolReady = false;

// Threads the buckets in index order into a singly linked free list. Later calls return at once.
void PreparePool()
{
    if (s_poolReady)
        return;
    for (u32 i = 0; i < qmPhysicsPushContactList::kPoolSize; ++i) {
        s_buckets[i].controller = nullptr;
        s_buckets[i].flags = 0;
        s_buckets[i].next = i + 1 < qmPhysicsPushContactList::kPoolSize ? &s_buckets[i + 1] : nullptr;
    }
    s_freeBuckets = &s_buckets[0];
    s_freeCount = qmPhysicsPushContactList::kPoolSize;
    s_poolReady = true;
}

// The controller of a box character's body, or null for any other body.
qmPhysicsCharacterController* CtlControllerOf(const btCollisionObject* object)
{
    // The user pointer is read as a qmPhysicsComponent, as the controller constructor stores it.
    qmPhysicsComponent* component = object ? static_cast<qmPhysicsComponent*>(object->getUserPointer()) : nullptr;
    // Only box character components carry a controller; any other body yields null.
    if (!component || !component->IsType(qmBoxCharacterComponent::GetStaticTypeId()))
        return nullptr;
    return static_cast<qmBoxCharacterComponent*>(component)->GetController();
}

qmPhysicsComponent* CtlComponentOf(const btCollisionObject* object)
{
    return object ? static_cast<qmPhysicsComponent*>(object->getUserPointer()) : nullptr;
}

bool SharesSkipMask(const btCollisionObject* object)
{
    return (qmGetCollisionMask(object).GetCollideAs() & s_sweepSkipMask) != 0;
}

// The closest hit of a controller's own sweep that the controller's filter
// lets through (see the class comment of qmPhysicsCharacterController).
struct qmControllerConvexTest : public btCollisionWorld::ClosestConvexResultCallback {
    qmControllerConvexTest(const btVector3& from, const btVector3& to, const btCollisionObject* self,
                           const qmCollisionMask& mask, const btVector3& reference, f32 slopeLimit)
        : ClosestConvexResultCallback(from, to),
          m_self(self),
          m_collideAs(mask.GetCollideAs()),
          m_collideWith(mask.GetCollideWith()),
          m_reference(reference),
          m_slopeLimit(slopeLimit)
    {
    }

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        // The sweep never collides with the controller's own body; other proxies must pass the
        // collision mask.
        if (!proxy || proxy->m_clientObject == m_self)
            return false;
        return qmMaskMeetsProxy(qmCollisionMask(m_collideAs, m_collideWith), proxy);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // The own body is ignored again in case it passed the broadphase test.
        if (result.m_hitCollisionObject == m_self)
            return m_closestHitFraction;
        // Normals given in the hit body's local space are rotated into world space before the
        // tests below.
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        // With a nonzero limit, hits whose normal has a dot product with the reference below the
        // limit don't count. For Move's down sweep (reference (0,1,0)) and a limit of 0.7, a
        // surface with normal y = 0.5 is ignored and does not stop the landing.
        if (m_slopeLimit != 0.0f && normal.dot(m_reference) < m_slopeLimit)
            return m_closestHitFraction;
        // A skip-mask body blocks only when its normal has y >= 0.5, so the box can land on it but
        // goes through its sides and underside.
        if (SharesSkipMask(result.m_hitCollisionObject) && normal.y() < 0.5f)
            return m_closestHitFraction;
        // The base callback keeps the hit with the smallest fraction.
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    const btCollisionObject* m_self;
    u64 m_collideAs;
    u64 m_collideWith;
    btVector3 m_reference;
    f32 m_slopeLimit;
};

// Every hit of a push probe on another box character's body.
struct ProbeHits : public btCollisionWorld::ConvexResultCallback {
    // Collects up to 16 distinct bodies. Every hit returns 1.0, so the sweep fraction never
    // narrows and hits along the whole path are gathered, not only the closest.
    static constexpr s32 kMaxHits = 16;
    ProbeHits(const btCollisionObject* self, const qmCollisionMask& mask) : m_self(self), m_mask(mask) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        if (!proxy || proxy->m_clientObject == m_self)
            return false;
        if (!CtlControllerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
            return false;
        return qmMaskMeetsProxy(m_mask, proxy);
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        // Hits past the cap, and those at fraction 1 or beyond, are dropped.
        if (m_count >= kMaxHits || !(result.m_hitFraction < 1.0f))
            return 1.0f;
        const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                    : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                          result.m_hitNormalLocal;
        // A body already recorded, for example found again by the reverse sweep, keeps its first
        // normal, point and fraction.
        for (s32 i = 0; i < m_count; ++i)
            if (m_objects[i] == result.m_hitCollisionObject)
                return 1.0f;
        m_objects[m_count] = result.m_hitCollisionObject;
        m_normals[m_count] = normal;
        m_points[m_count] = result.m_hitPointLocal;
        m_fractions[m_count] = result.m_hitFraction;
        ++m_count;
        return 1.0f;
    }

    const btCollisionObject* m_self;
    qmCollisionMask m_mask;
    s32 m_count = 0;
    const btCollisionObject* m_objects[kMaxHits] = {};
    btVector3 m_normals[kMaxHits];
    btVector3 m_points[kMaxHits];
    f32 m_fractions[kMaxHits] = {};
};

// The box's margin for one sweep. Grown: the margin is raised without
// changing the box's dimensions, so the box is larger by the difference
// (the skin). Not grown: the margin changes inside the same outer extents.
class MarginScope {
public:
    // Saves the current margin and restores it in the destructor, so the shape is back to normal
    // when the scope ends.
    MarginScope(btBoxShape* shape, f32 margin, bool grow) : m_shape(shape), m_saved(shape->getMargin()), m_grow(grow)
    {
        if (m_grow)
            m_shape->btConvexInternalShape::setMargin(margin);
        else
            m_shape->setMargin(margin);
    }
    ~MarginScope()
    {
        if (m_grow)
            m_shape->btConvexInternalShape::setMargin(m_saved);
        else
            m_shape->setMargin(m_saved);
    }

private:
    btBoxShape* m_shape;
    f32 m_saved;
    bool m_grow;
};

// Returns 0 for zero, so a zero x push counts as a sign of its own in PushPropagate.
f32 CtlSign(f32 v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace

// ----------------------------------------------------------------- link pool

qmPhysicsPushContactList::Bucket* qmPhysicsPushContactList::Alloc(size_t nBytes, u32 nCount)
{
    QM_ASSERT_TEXT(nBytes == sizeof(qmPhysicsPushContactList::Bucket),
                   "nBytes == sizeof(qmPhysicsPushContactList::Bucket)");
    QM_ASSERT_TEXT(nCount == 1, "nCount == 1");
    // A wrong size or count also returns null when asserts are compiled out.
    if (nBytes != sizeof(Bucket) || nCount != 1)
        return nullptr;
    PreparePool();
    // Pops the head of the free list. An empty pool gives null, and AddLink then reports failure.
    Bucket* pBucket = s_freeBuckets;
    QM_ASSERT_TEXT(pBucket, "pBucket", "%s", "qmPhysicsPushContactList::Alloc(ERROR) the link pool is empty\n");
    if (!pBucket)
        return nullptr;
    s_freeBuckets = pBucket->next;
    --s_freeCount;
    pBucket->controller = nullptr;
    pBucket->flags = 0;
    pBucket->next = nullptr;
    return pBucket;
}

void qmPhysicsPushContactList::Free(Bucket* bucket)
{
    // A null bucket is ignored; any other goes back on the head of the free list.
    if (!bucket)
        return;
    PreparePool();
    bucket->controller = nullptr;
    bucket->flags = 0;
    bucket->next = s_freeBuckets;
    s_freeBuckets = bucket;
    ++s_freeCount;
}

u32 qmPhysicsPushContactList::GetFreeCount()
{
    PreparePool();
    return s_freeCount;
}

// ------------------------------------------------------------- construction

void qmPhysicsCharacterController::SetSweepSkipMask(u64 mask) { s_sweepSkipMask = mask; }
u64 qmPhysicsCharacterController::GetSweepSkipMask() { return s_sweepSkipMask; }
void qmPhysicsCharacterController::SetSweepSpecialMask(u64 mask) { s_sweepSpecialMask = mask; }
u64 qmPhysicsCharacterController::GetSweepSpecialMask() { return s_sweepSpecialMask; }

qmPhysicsCharacterController::qmPhysicsCharacterController(qmPhysicsScene* scene, qmBoxCharacterComponent* component,
                                                           const qmCharacterControllerDesc& desc)
    : m_contactFlags(0),
      m_previousContactFlags(0),
      m_pushMode(0),
      m_pushable(0),
      m_pushLinked(0),
      m_slopeLimit(desc.slopeLimit),
      m_body(nullptr),
      m_motionState(nullptr),
      m_pushFlags(0),
      m_links(nullptr),
      m_slopeFilter(1),
      m_shape(nullptr),
      m_stepHeight(desc.stepHeight),
      m_skin(kSkin),
      m_component(component),
      m_halfExtents(desc.halfExtents),
      m_priority(desc.priority),
      m_axisLocks(0),
      m_scene(scene),
      m_contactListener(desc.contactListener)
{
    // The box is built from the half extents. Inertia is computed for mass 1 and discarded when
    // the mass is zeroed below.
    m_shape = new btBoxShape(CtlToBt(m_halfExtents));
    m_motionState = new qmMotionState;
    btVector3 inertia(0, 0, 0);
    m_shape->calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, m_motionState, m_shape, inertia);
    m_body = new btRigidBody(info);
    // Moved only through its motion state: the solver must see it as
    // immovable (no inverse mass), yet it is not a static body.
    m_body->setMassProps(0.0f, btVector3(0, 0, 0));
    m_body->setCollisionFlags((m_body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                              btCollisionObject::CF_KINEMATIC_OBJECT);
    // A kinematic body that sleeps is no longer moved by its motion state.
    m_body->setActivationState(DISABLE_DEACTIVATION);
    // The user pointer lets CtlControllerOf and CtlComponentOf get back to the component from a
    // hit body.
    m_body->setUserPointer(static_cast<qmPhysicsComponent*>(component));
    // Group and mask -1 let the body meet every filter. Without a world the body stays out of the
    // simulation.
    if (m_scene && m_scene->GetWorld())
        m_scene->GetWorld()->addRigidBody(m_body, -1, -1);
}

qmPhysicsCharacterController::~qmPhysicsCharacterController()
{
    // Removal is attempted only while the body still has a broadphase handle, which means it is in
    // the world.
    if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle())
        m_scene->GetWorld()->removeRigidBody(m_body);
    // Returns this controller's link buckets to the shared pool before the Bullet objects are
    // deleted.
    ReleaseLinks();
    delete m_shape;
    delete m_motionState;
    delete m_body;
}

// Writes both the body transform and the motion state, so the kinematic body reads the same origin
// at the next step.
void qmPhysicsCharacterController::SetPosition(const qmVec& position)
{
    m_position = position;
    btTransform transform = m_body->getWorldTransform();
    transform.setOrigin(CtlToBt(position));
    m_body->setWorldTransform(transform);
    m_body->activate(true);
    m_motionState->m_transform.setOrigin(CtlToBt(position));
    // Sweeps made before the next world step (other controllers' moves in
    // the same pass) find the box where it is now.
    if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle())
        m_scene->GetWorld()->updateSingleAabb(m_body);
}

void qmPhysicsCharacterController::SetSize(f32 x, f32 y, f32 z)
{
    // The negated test also rejects NaN extents.
    if (!(x > 0.0f) || !(y > 0.0f) || !(z > 0.0f)) {
        qmSystem::DebugPrint("qmPhysicsCharacterController::SetSize(ERROR) half extents %f %f %f are not positive\n",
                             x, y, z);
        return;
    }
    m_halfExtents = qmVec(x, y, z);
    const btVector3 margin(m_shape->getMargin(), m_shape->getMargin(), m_shape->getMargin());
    // The stored dimensions exclude the margin, so margin plus dimensions equals the requested
    // half extents. Half 0.5, scaling 1 and margin 0.04 store 0.46.
    m_shape->setImplicitShapeDimensions(CtlToBt(m_halfExtents) * m_shape->getLocalScaling() - margin);
    if (m_scene && m_scene->GetWorld() && m_body->getBroadphaseHandle())
        m_scene->GetWorld()->updateSingleAabb(m_body);
}

// Read-and-clear. The flags read here become the previous flags that decide Move's step-up and
// down snap, so call it once per step.
void qmPhysicsCharacterController::GetContactFlags(u32& out)
{
    out = m_contactFlags;
    m_previousContactFlags = m_contactFlags;
    m_contactFlags = 0;
}

void qmPhysicsCharacterController::RefreshFilter()
{
    if (m_scene)
        qmRefreshFilter(m_scene->GetWorld(), m_body);
}

// --------------------------------------------------------------------- links

qmPhysicsPushContactList::Bucket* qmPhysicsCharacterController::FindLink(
    const qmPhysicsCharacterController* other) const
{
    // A linear search over this controller's links; there is at most one bucket per other
    // controller.
    for (qmPhysicsPushContactList::Bucket* b = m_links; b; b = b->next)
        if (b->controller == other)
            return b;
    return nullptr;
}

bool qmPhysicsCharacterController::AddLink(qmPhysicsCharacterController* other, u32 flags)
{
    // A second link to the same controller only ORs in the new flags.
    if (qmPhysicsPushContactList::Bucket* existing = FindLink(other)) {
        existing->flags |= flags;
        return true;
    }
    qmPhysicsPushContactList::Bucket* pBucket =
        qmPhysicsPushContactList::Alloc(sizeof(qmPhysicsPushContactList::Bucket), 1);
    if (!pBucket)
        return false;
    pBucket->controller = other;
    pBucket->flags = flags;
    pBucket->next = m_links;
    m_links = pBucket;
    return true;
}

void qmPhysicsCharacterController::ReleaseLinks()
{
    while (m_links) {
        qmPhysicsPushContactList::Bucket* next = m_links->next;
        qmPhysicsPushContactList::Free(m_links);
        m_links = next;
    }
}

// Starts a step: records the start position, frees every link and clears the push displacement and
// side flags.
void qmPhysicsCharacterController::ResetStep()
{
    m_startPosition = m_position;
    ReleaseLinks();
    m_pushDisplacement = qmVec();
    m_pushFlags = 0;
}

// ---------------------------------------------------------------------- move

void qmPhysicsCharacterController::Report(const qmPhysicsContact& contact) const
{
    if (m_contactListener)
        m_contactListener->OnControllerContact(contact);
}

// Runs only for pushable or linked controllers. Pass 1 applies the horizontal part of the
// accumulated push; any other pass applies the vertical part. Displacement (1,2,0) moves (1,0,0)
// and then (0,2,0).
void qmPhysicsCharacterController::MovePush(u32 pass)
{
    if (!m_pushable && !m_pushLinked)
        return;
    qmVec m = m_pushDisplacement;
    if (pass == 1)
        m.y = 0.0f;
    else
        m = qmVec(0.0f, m.y, 0.0f);
    if (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f)
        return;
    Move(m, true);
}

void qmPhysicsCharacterController::Move(const qmVec& m, bool pushMode)
{
    // Moving up clears ground before the sweeps run.
    if (m.y > 0.0f)
        m_contactFlags &= ~static_cast<u32>(kContact_Ground);
    m_pushMode = pushMode ? 1 : 0;
    const qmVec remembered = m_position;
    const bool wasOnGround = (m_previousContactFlags & kContact_Ground) != 0;

    // The step height applies only to a walk that started on ground, isn't moving up and isn't a
    // push.
    f32 h = m_stepHeight;
    if (m.y > 0.0f || !wasOnGround || pushMode)
        h = 0.0f;

    // Up: rise by the step height (and any upward move).
    const f32 before = m_position.y;
    // Budget 1: the up sweep never slides. It rises by max(m.y, 0) plus the step height.
    if (Sweep(qmVec(0.0f, (m.y > 0.0f ? m.y : 0.0f) + h, 0.0f), 1, qmVec(0.0f, -1.0f, 0.0f), true, false)) {
        m_contactFlags |= kContact_Ceiling;
        const f32 risen = m_position.y - before;
        // After a ceiling hit the step height shrinks to what was actually risen, so the down
        // sweep drops no lower than where it began. With h 0.3 and a rise of 0.1, h becomes 0.1.
        h = risen < h ? (risen > 0.0f ? risen : 0.0f) : h;
    }
    // Side: slide along what is hit.
    if (Sweep(qmVec(m.x, 0.0f, m.z), 2, qmVec(), false, true))
        m_contactFlags |= kContact_Wall;
    // Down: land again, reaching further to stay on slopes and stairs.
    qmVec down(0.0f, (m.y < 0.0f ? m.y : 0.0f) - h, 0.0f);
    // The downward reach is stretched only when walking down from the ground with a slope limit
    // other than 1.
    if (wasOnGround && m_slopeLimit != 1.0f && m.y < 0.0f && !pushMode)
        down.y *= kDownSnapFactor;
    if (Sweep(down, 1, qmVec(0.0f, 1.0f, 0.0f), true, false))
        m_contactFlags |= kContact_Ground;
    qmVec result = m_position;
    // Locked axes return to their value from before the move.
    if (m_axisLocks & kLock_X)
        result.x = remembered.x;
    if (m_axisLocks & kLock_Y)
        result.y = remembered.y;
    if (m_axisLocks & kLock_Z)
        result.z = remembered.z;
    // Sweep moved only m_position; this commits it to the body and the motion state.
    SetPosition(result);
    m_pushMode = 0;
}

// Sweeps in up to budget segments from m_position toward position + d, leaving the end point in
// m_position. Returns true if any segment stopped on a hit.
bool qmPhysicsCharacterController::Sweep(const qmVec& d, s32 budget, const qmVec& reference, bool slopeLimit,
                                         bool side)
{
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return false;
    qmVec target = m_position + d;
    qmVec current = m_position;
    // With no component, no collide-with bits or no world, the box jumps straight to the target
    // and reports no hit.
    if (!m_component || m_component->GetCollideWith() == 0 || !m_scene || !m_scene->GetWorld()) {
        m_position = target;
        return false;
    }
    btCollisionWorld* world = m_scene->GetWorld();
    const qmCollisionMask mask = *m_component->GetCollisionMask();
    // The slope filter applies only when the caller asks for it and the controller's filter flag
    // is on.
    const f32 limit = (slopeLimit && m_slopeFilter) ? m_slopeLimit : 0.0f;
    s32 hits = 0;
    for (s32 left = budget; left > 0; --left) {
        const qmVec remaining = target - current;
        const f32 length = remaining.Length();
        // Stops when little is left or when a slide has turned the path back against d.
        if (length < kMinRemaining || qmVec::Dot(remaining, d) <= 0.0f)
            break;
        const btTransform from(btQuaternion::getIdentity(), CtlToBt(current));
        const btTransform to(btQuaternion::getIdentity(), CtlToBt(target));
        qmControllerConvexTest test(from.getOrigin(), to.getOrigin(), m_body, mask, CtlToBt(reference), limit);
        QM_ASSERT_TEXT(test.m_collideAs == mask.GetCollideAs(), "m_collideAs == m_collisionMask.GetCollideAs()");
        QM_ASSERT_TEXT(test.m_collideWith == mask.GetCollideWith(), "m_collideWith == m_collisionMask.GetCollideWith()");
        {
            // The sweep uses a box grown by the skin, so the box stops about the skin's width
            // short of what it hits.
            MarginScope grown(m_shape, m_shape->getMargin() + m_skin, true);
            world->convexSweepTest(m_shape, from, to, test, kAllowedPenetration);
        }
        if (!test.hasHit() || !(test.m_closestHitFraction < 1.0f)) {
            current = target;
            break;
        }
        const btCollisionObject* hitObject = test.m_hitCollisionObject;
        qmPhysicsComponent* hitComponent = CtlComponentOf(hitObject);
        const qmVec normal = CtlFromBt(test.m_hitNormalWorld);
        // Distance covered before the hit: a length of 2 at fraction 0.25 gives 0.5.
        const f32 travel = length * test.m_closestHitFraction;
        const qmVec point = CtlFromBt(test.m_hitPointWorld);
        const bool special = (qmGetCollisionMask(hitObject).GetCollideAs() & s_sweepSpecialMask) != 0;

        // Reports.
        if (qmPhysicsCharacterController* other = CtlControllerOf(hitObject)) {
            // In a push, a side sweep into a pushable controller already linked to this one goes
            // to the target with no reports.
            if (m_pushMode && side && other->m_pushable && FindLink(other)) {
                current = target;
                break;
            }
            qmPhysicsContact contact;
            // The hit side gets the normal flipped, pointing at its own body, with itself as
            // thisComponent.
            contact.normal = normal * -1.0f;
            contact.distance = travel;
            contact.pointOnThis = point;
            contact.lifetime = -1.0f;
            contact.thisComponent = hitComponent;
            contact.otherComponent = m_component;
            if (other->m_contactListener)
                other->m_contactListener->OnControllerContact(contact);
        } else if (hitComponent && hitComponent->GetOwner()) {
            qmPhysicsContact contact;
            contact.normal = normal * -1.0f;
            contact.distance = travel;
            contact.lifetime = -1.0f;
            contact.thisComponent = hitComponent;
            contact.otherComponent = m_component;
            hitComponent->OnContact(contact);
        }
        qmPhysicsContact own;
        own.normal = normal;
        own.distance = travel;
        own.pointOnThis = point;
        own.pointOnOther = point;
        own.lifetime = -1.0f;
        own.thisComponent = m_component;
        own.otherComponent = hitComponent;
        Report(own);

        // Special bodies get their reports, but the box continues to the target without counting a
        // hit.
        if (special) {
            current = target;
            break;
        }
        ++hits;
        current = current + remaining * test.m_closestHitFraction;
        // In a push, linked controllers are moved back by the distance this box failed to cover.
        if (m_pushMode)
            MoveLinkedBack(target - current, hitObject);
        if (left <= 1)
            break;
        // Slide: the rest of the way along the surface.
        const qmVec direction = remaining * (1.0f / length);
        qmVec reflected = direction - normal * (2.0f * qmVec::Dot(direction, normal));
        const f32 reflectedLength = reflected.Length();
        if (reflectedLength > 0.0f)
            reflected = reflected * (1.0f / reflectedLength);
        const qmVec along = reflected - normal * qmVec::Dot(reflected, normal);
        target = current + along * (target - current).Length();
    }
    m_position = current;
    return hits > 0;
}

// Moves every controller reachable through the links, except the one hit, by -delta. Depth-first,
// each controller once, starting from this one, capped at kMaxWalk.
void qmPhysicsCharacterController::MoveLinkedBack(const qmVec& delta, const btCollisionObject* hitBody)
{
    if (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f)
        return;
    qmPhysicsCharacterController* visited[kMaxWalk];
    u32 controllerCount = 0;
    visited[controllerCount++] = this;
    // Depth-first over the links, each controller once.
    const qmPhysicsPushContactList::Bucket* stack[kMaxWalk];
    u32 depth = 0;
    if (m_links)
        stack[depth++] = m_links;
    while (depth > 0) {
        const qmPhysicsPushContactList::Bucket* link = stack[--depth];
        // The sibling goes on the stack first, so a newly pushed child link is walked before it.
        if (link->next)
            stack[depth++] = link->next;
        qmPhysicsCharacterController* other = link->controller;
        if (!other)
            continue;
        bool seen = false;
        for (u32 i = 0; i < controllerCount; ++i)
            seen = seen || visited[i] == other;
        if (seen)
            continue;
        QM_ASSERT_TEXT(controllerCount < kMaxWalk, "controllerCount < 64", "%s",
                       "qmPhysicsCharacterController::Sweep(ERROR) a push walk reaches more than 64 controllers\n");
        if (controllerCount >= kMaxWalk)
            return;
        visited[controllerCount++] = other;
        if (!other->m_pushable && !other->m_pushLinked)
            continue;
        // A vertical delta only follows links flagged above or below in the matching direction.
        if (delta.y > 0.0f && !(link->flags & kLink_Above))
            continue;
        if (delta.y < 0.0f && !(link->flags & kLink_Below))
            continue;
        // A linked controller is not moved back when its own body is the one hit.
        if (other->m_pushLinked && CtlComponentOf(hitBody) == other->m_component)
            continue;
        other->SetPosition(other->m_position - delta);
        if (other->m_links && depth < kMaxWalk)
            stack[depth++] = other->m_links;
    }
}

// ---------------------------------------------------------------- push probe

void qmPhysicsCharacterController::PushProbe()
{
    const qmVec m = m_desiredMove;
    if (!m_component || m_component->GetCollideAs() == 0 || (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f))
        return;
    if (!m_scene || !m_scene->GetWorld())
        return;
    qmVec start = m_position;
    qmVec end = m_position + m;
    // Widens the probe: y by 0.05 at each end, and x by 0.06 and z by 0.04 only along axes the
    // move leaves at zero.
    start.y -= 0.05f;
    end.y += 0.05f;
    if (m.x == 0.0f) {
        start.x -= 0.06f;
        end.x += 0.06f;
    }
    if (m.z == 0.0f) {
        start.z -= 0.04f;
        end.z += 0.04f;
    }
    const bool proberSkips = (m_component->GetCollideAs() & s_sweepSkipMask) != 0;
    const f32 moveLength = m.Length();
    ProbeHits hits(m_body, *m_component->GetCollisionMask());
    {
        // The probe uses zero margin inside the box's normal outer extents, without the skin used
        // by Sweep.
        MarginScope none(m_shape, 0.0f, false);
        const btTransform a(btQuaternion::getIdentity(), CtlToBt(start));
        const btTransform b(btQuaternion::getIdentity(), CtlToBt(end));
        m_scene->GetWorld()->convexSweepTest(m_shape, a, b, hits, kAllowedPenetration);
        // Swept both ways over the same path; ProbeHits keeps each body once.
        m_scene->GetWorld()->convexSweepTest(m_shape, b, a, hits, kAllowedPenetration);
    }
    for (s32 i = 0; i < hits.m_count; ++i) {
        qmPhysicsCharacterController* other = CtlControllerOf(hits.m_objects[i]);
        if (!other || other == this || (!other->m_pushable && !other->m_pushLinked))
            continue;
        const qmVec n = CtlFromBt(hits.m_normals[i]);
        // A controller with skip-mask bits ignores every contact whose normal has y above -0.5.
        if (proberSkips && n.y > -0.5f)
            continue;
        qmPhysicsContact contact;
        contact.normal = n;
        contact.distance = moveLength * hits.m_fractions[i];
        contact.pointOnThis = CtlFromBt(hits.m_points[i]);
        contact.lifetime = -1.0f;
        contact.thisComponent = other->m_component;
        contact.otherComponent = m_component;
        qmPhysicsContact mine = contact;
        mine.normal = n * -1.0f;
        mine.thisComponent = m_component;
        mine.otherComponent = other->m_component;
        // Either side's listener can veto the contact before any flag or link is set.
        if (other->m_contactListener && !other->m_contactListener->FilterContact(contact))
            continue;
        if (m_contactListener && !m_contactListener->FilterContact(mine))
            continue;
        const qmVec otherMove = other->m_desiredMove;
        const bool eitherSidePushed = ((m_pushFlags | other->m_pushFlags) & kLink_Side) != 0;
        u32 flags = 0;
        // The normal decides the link. y > 0.5 gives the other a ceiling and a below link; y <
        // -0.5 gives ground and an above link; dominant x or z gives a wall and a side link.
        if (n.y > 0.5f) {
            other->m_contactFlags |= kContact_Ceiling;
            flags = kLink_Below;
        } else if (n.y < -0.5f) {
            other->m_contactFlags |= kContact_Ground;
            flags = kLink_Above;
        } else if (n.x > 0.5f) {
            other->m_contactFlags |= kContact_Wall;
            flags = kLink_NegX;
            // Unless either side already carries side flags, the link is dropped when this mover
            // goes +x, or when the other moves -x faster than |m.x|. With m.x -0.2 and other -0.5
            // it is dropped; with other -0.1 it stays.
            if (!eitherSidePushed && (m.x > 0.0f || (otherMove.x < 0.0f && -otherMove.x > std::fabs(m.x))))
                flags = 0;
        } else if (n.x < -0.5f) {
            other->m_contactFlags |= kContact_Wall;
            flags = kLink_PosX;
            if (!eitherSidePushed && (m.x < 0.0f || (otherMove.x > 0.0f && otherMove.x > std::fabs(m.x))))
                flags = 0;
        } else if (n.z > 0.5f) {
            other->m_contactFlags |= kContact_Wall;
            flags = kLink_NegZ;
            if (!eitherSidePushed && (m.z > 0.0f || otherMove.z < 0.0f))
                flags = 0;
        } else if (n.z < -0.5f) {
            other->m_contactFlags |= kContact_Wall;
            flags = kLink_PosZ;
            if (!eitherSidePushed && (m.z < 0.0f || otherMove.z > 0.0f))
                flags = 0;
        }
        if (flags != 0) {
            AddLink(other, flags);
            if (flags & kLink_Side)
                other->m_pushFlags |= (m_pushable || m_pushLinked) ? m_pushFlags : (flags | m_pushFlags);
            if (m_pushable) {
                // A pushable prober also gets a reverse link: side bits as they are, above and
                // below swapped.
                u32 mirrored = flags & kLink_Side;
                if (flags & kLink_Above)
                    mirrored |= kLink_Below;
                if (flags & kLink_Below)
                    mirrored |= kLink_Above;
                other->AddLink(this, mirrored);
            }
        }
        // Reports go out even when no link was made.
        if (other->m_contactListener)
            other->m_contactListener->OnControllerContact(contact);
        Report(mine);
    }
}

// ---------------------------------------------------------- push propagation

namespace {

// Visited list of one propagation; stopped ends the walk once it would exceed kMaxWalk
// controllers.
struct PushWalk {
    qmPhysicsCharacterController* start;
    qmPhysicsCharacterController* visited[qmPhysicsCharacterController::kMaxWalk];
    u32 controllerCount = 0;
    bool stopped = false;
};

}  // namespace

// Walks the link graph from this controller and adds its desired move, filtered per link, to each
// pushable target's push displacement, which MovePush later applies.
void qmPhysicsCharacterController::PushPropagate()
{
    PushWalk walk;
    walk.start = this;
    walk.visited[walk.controllerCount++] = this;
    // Explicit stack of (controller, move) so a long chain cannot run deep.
    struct Frame {
        const qmPhysicsPushContactList::Bucket* link;
        qmVec move;
    };
    Frame stack[kMaxWalk];
    u32 depth = 0;
    if (m_links)
        stack[depth++] = Frame{m_links, m_desiredMove};
    const bool startPushes = m_pushable || m_pushLinked;
    while (depth > 0 && !walk.stopped) {
        Frame frame = stack[--depth];
        if (frame.link->next)
            stack[depth++] = Frame{frame.link->next, frame.move};
        qmPhysicsCharacterController* target = frame.link->controller;
        const u32 flags = frame.link->flags;
        if (!target)
            continue;
        bool seen = false;
        for (u32 i = 0; i < walk.controllerCount; ++i)
            seen = seen || walk.visited[i] == target;
        if (seen)
            continue;
        QM_ASSERT_TEXT(walk.controllerCount < kMaxWalk, "controllerCount < 64", "%s",
                       "qmPhysicsCharacterController::PushPropagate(ERROR) a push walk reaches more than 64 "
                       "controllers\n");
        if (walk.controllerCount >= kMaxWalk) {
            walk.stopped = true;
            break;
        }
        walk.visited[walk.controllerCount++] = target;
        // A non-pushable target is marked visited but neither moved nor walked through.
        if (!target->m_pushable)
            continue;
        qmVec v = frame.move;
        // Side links carry no vertical move. A z link with no z component also drops x, so a move
        // of (0.3,0.5,0) over a z link becomes zero.
        if (flags & kLink_Side) {
            v.y = 0.0f;
            if ((flags & (kLink_NegZ | kLink_PosZ)) && v.z == 0.0f)
                v.x = 0.0f;
            if ((flags & (kLink_NegX | kLink_PosX)) && v.x == 0.0f)
                v.z = 0.0f;
        }
        // A below link carries no x and no upward move.
        if (flags & kLink_Below) {
            v.x = 0.0f;
            if (v.y > 0.0f)
                v.y = 0.0f;
        }
        // With a side-pushing pushable starter, an x push against the target's existing x push is
        // cancelled instead of summed.
        if (m_pushable && (m_pushFlags & kLink_Side) && target->m_pushDisplacement.x != 0.0f &&
            CtlSign(v.x) != CtlSign(target->m_pushDisplacement.x))
            v.x = 0.0f;
        // Displacements from several paths add up in the target.
        target->m_pushDisplacement += v;
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
            continue;
        // Side flags reach the target only when the starter is neither pushable nor linked.
        if ((flags & kLink_Side) && !startPushes)
            target->m_pushFlags |= flags & kLink_Side;
        // The filtered move, not the original, is what the target's own links receive.
        if (target->m_links && depth < kMaxWalk)
            stack[depth++] = Frame{target->m_links, v};
    }
}
