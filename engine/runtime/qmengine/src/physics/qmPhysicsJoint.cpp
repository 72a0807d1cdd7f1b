// Joint construction over Bullet's constraints. Each constraint is allocated
// through Bullet's aligned allocator (routed to the "Physics" heap) and
// constructed in place, so that a failed allocation is reported instead of
// being constructed into.
#include "physics/qmPhysicsJoint.h"

#include <new>

#include <btBulletDynamicsCommon.h>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"

namespace {

// Copies the first three floats of a descriptor array into a Bullet vector; each array the
// builders pass here must hold at least three elements.
btVector3 JointVector(const f32 v[3]) { return btVector3(v[0], v[1], v[2]); }

// Rotation rows and the fourth-column translation of an engine matrix.
btTransform JointTransform(const qmMatrix44& m)
{
    // Reads the rotation row by row, in the order btMatrix3x3's constructor takes its elements,
    // and the translation from column 3; row 3 of the engine matrix is never read.
    const btMatrix3x3 basis(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2));
    return btTransform(basis, btVector3(m(0, 3), m(1, 3), m(2, 3)));
}

// Wraps each angle into the range -pi to pi with btNormalizeAngle; for example, 4.0 rad becomes
// 4.0 - 2pi, about -2.283, so limits given in any winding reach the constraint in one range.
btVector3 NormalisedAngles(const f32 v[3])
{
    return btVector3(btNormalizeAngle(v[0]), btNormalizeAngle(v[1]), btNormalizeAngle(v[2]));
}

// Space for one constraint of type T, or null (reported) when the heap is
// full.
template <class T>
void* JointStorage()
{
    // The 16-byte alignment is the one Bullet's vector types need; the builders later release the
    // constraint with delete, not with btAlignedFree.
    void* storage = btAlignedAlloc(sizeof(T), 16);
    QM_ASSERT_TEXT(storage != nullptr, "typedConstraint", "qmPhysicsScene::CreateJoint(ERROR) no memory for a %u-byte constraint\n",
                   static_cast<u32>(sizeof(T)));
    // The assert only reports, so a null result still comes back here, and every builder checks it
    // before constructing.
    return storage;
}

// With body B, the pivots are points in each body's local frame that the joint holds together;
// without B, body A is pinned at its pivot to the world. Tau, damping and impulse clamp are then
// set from the descriptor.
btTypedConstraint* BuildPointToPoint(const qmJointDesc& desc, btRigidBody& a, btRigidBody* b)
{
    void* storage = JointStorage<btPoint2PointConstraint>();
    if (!storage)
        return nullptr;
    const qmJointDesc::PointToPoint& p = desc.pointToPoint;
    btPoint2PointConstraint* joint =
        b ? new (storage) btPoint2PointConstraint(a, *b, JointVector(p.pivotInA), JointVector(p.pivotInB))
          : new (storage) btPoint2PointConstraint(a, JointVector(p.pivotInA));
    joint->m_setting.m_tau = p.tau;
    joint->m_setting.m_damping = p.damping;
    joint->m_setting.m_impulseClamp = p.impulseClamp;
    return joint;
}

// Without body B only frame A is used and the joint ties A to the world. The descriptor flag picks
// which body's frame the linear limits are measured in; linear limits pass through unchanged,
// while angular limits are wrapped first.
btTypedConstraint* BuildSixDof(const qmJointDesc& desc, btRigidBody& a, btRigidBody* b)
{
    void* storage = JointStorage<btGeneric6DofConstraint>();
    if (!storage)
        return nullptr;
    const qmJointDesc::SixDof& s = desc.framed.sixDof;
    const bool frameA = s.useLinearReferenceFrameA != 0;
    btGeneric6DofConstraint* joint =
        b ? new (storage) btGeneric6DofConstraint(a, *b, JointTransform(desc.framed.frameA),
                                                  JointTransform(desc.framed.frameB), frameA)
          : new (storage) btGeneric6DofConstraint(a, JointTransform(desc.framed.frameA), frameA);
    joint->setLinearLowerLimit(JointVector(s.linearLowerLimit));
    joint->setLinearUpperLimit(JointVector(s.linearUpperLimit));
    joint->setAngularLowerLimit(NormalisedAngles(s.angularLowerLimit));
    joint->setAngularUpperLimit(NormalisedAngles(s.angularUpperLimit));
    return joint;
}

// Here the pivot and axis are given in world space and are moved into each body's local frame
// through the inverse of its centre-of-mass transform. For example, body A at (0,5,0) without
// rotation and pivot (1,5,0) give a pivot in A of (1,0,0).
btTypedConstraint* BuildHinge(const qmJointDesc& desc, btRigidBody& a, btRigidBody* b)
{
    void* storage = JointStorage<btHingeConstraint>();
    if (!storage)
        return nullptr;
    const qmJointDesc::Hinge& h = desc.hinge;
    const btVector3 pivot = JointVector(h.pivot);
    const btVector3 axis = JointVector(h.axis);
    const btTransform toA = a.getCenterOfMassTransform().inverse();
    const btVector3 pivotInA = toA * pivot;
    // The axis is a direction, so only the basis turns it; a translation would shift it.
    const btVector3 axisInA = toA.getBasis() * axis;
    const bool frameA = h.useReferenceFrameA != 0;
    btHingeConstraint* joint = nullptr;
    if (b) {
        const btTransform toB = b->getCenterOfMassTransform().inverse();
        joint = new (storage) btHingeConstraint(a, *b, pivotInA, toB * pivot, axisInA, toB.getBasis() * axis, frameA);
    } else {
        joint = new (storage) btHingeConstraint(a, pivotInA, axisInA, frameA);
    }
    // The two angle limits are wrapped, and the softness, bias and relaxation factors pass through
    // as given.
    joint->setLimit(btNormalizeAngle(h.lowerLimit), btNormalizeAngle(h.upperLimit), h.limitSoftness, h.biasFactor,
                    h.relaxationFactor);
    // The motor is switched on only when the descriptor asks for it, with the target velocity and
    // the largest impulse per step.
    if (h.enableAngularMotor)
        joint->enableAngularMotor(true, h.motorTargetVelocity, h.motorMaxImpulse);
    return joint;
}

// The slider follows the six-degree-of-freedom pattern: the linear limits are kept as given and
// the angular limits are wrapped.
btTypedConstraint* BuildSlider(const qmJointDesc& desc, btRigidBody& a, btRigidBody* b)
{
    void* storage = JointStorage<btSliderConstraint>();
    if (!storage)
        return nullptr;
    const qmJointDesc::Slider& s = desc.framed.slider;
    const bool frameA = s.useLinearReferenceFrameA != 0;
    btSliderConstraint* joint =
        b ? new (storage) btSliderConstraint(a, *b, JointTransform(desc.framed.frameA),
                                             JointTransform(desc.framed.frameB), frameA)
          : new (storage) btSliderConstraint(a, JointTransform(desc.framed.frameA), frameA);
    joint->setLowerLinLimit(s.lowerLinearLimit);
    joint->setUpperLinLimit(s.upperLinearLimit);
    joint->setLowerAngLimit(btNormalizeAngle(s.lowerAngularLimit));
    joint->setUpperAngLimit(btNormalizeAngle(s.upperAngularLimit));
    return joint;
}

btTypedConstraint* BuildConeTwist(const qmJointDesc& desc, btRigidBody& a, btRigidBody* b)
{
    void* storage = JointStorage<btConeTwistConstraint>();
    if (!storage)
        return nullptr;
    const qmJointDesc::ConeTwist& c = desc.framed.coneTwist;
    btConeTwistConstraint* joint =
        b ? new (storage) btConeTwistConstraint(a, *b, JointTransform(desc.framed.frameA),
                                                JointTransform(desc.framed.frameB))
          : new (storage) btConeTwistConstraint(a, JointTransform(desc.framed.frameA));
    // Swing and twist spans pass through without wrapping, unlike the other joint types.
    joint->setLimit(c.swingSpan1, c.swingSpan2, c.twistSpan, c.limitSoftness, c.biasFactor, c.relaxationFactor);
    return joint;
}

// The neutral value the body operations of a joint hand out.
const qmCollisionMask kJointEmptyMask;

}  // namespace

// A null body B joins A to the world, but a B component without its body is refused. Every failure
// returns null after a report, and no component exists without a constraint.
qmPhysicsJoint* qmPhysicsJoint::Create(qmPhysicsScene* scene, qmComponentContainer* owner, const qmJointDesc& desc)
{
    if (!scene || !scene->GetWorld() || !desc.bodyA || !desc.bodyA->GetBody() ||
        (desc.bodyB && !desc.bodyB->GetBody())) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateJoint(ERROR) no scene, no body A or a component without its body\n");
        return nullptr;
    }
    btRigidBody& a = *desc.bodyA->GetBody();
    btRigidBody* b = desc.bodyB ? desc.bodyB->GetBody() : nullptr;
    btTypedConstraint* constraint = nullptr;
    switch (desc.type) {
    case qmJointType_PointToPoint:
        constraint = BuildPointToPoint(desc, a, b);
        break;
    case qmJointType_SixDof:
        constraint = BuildSixDof(desc, a, b);
        break;
    case qmJointType_Hinge:
        constraint = BuildHinge(desc, a, b);
        break;
    case qmJointType_Slider:
        constraint = BuildSlider(desc, a, b);
        break;
    case qmJointType_ConeTwist:
        constraint = BuildConeTwist(desc, a, b);
        break;
    default:
        QM_ASSERT_MSG(false, "qmPhysicsScene::CreateJoint(ERROR) unknown joint type %u\n", desc.type);
        return nullptr;
    }
    // The builder has already reported the failed allocation, so nothing more is printed here.
    if (!constraint)
        return nullptr;
    // The constraint is built before the component, so an unknown type or a full heap leaves no
    // half-made joint behind.
    qmPhysicsJoint* joint = QM_NEW(g_physicsHeap) qmPhysicsJoint(owner, scene);
    if (!joint) {
        qmSystem::DebugPrint("qmPhysicsScene::CreateJoint(ERROR) no memory for the joint component\n");
        // The constraint is not in the world yet, so deleting it is all the cleanup needed.
        delete constraint;
        return nullptr;
    }
    btDiscreteDynamicsWorld* world = scene->GetWorld();
    // When the second argument is true, Bullet skips collisions between the two bodies of the
    // joint.
    world->addConstraint(constraint, desc.disableCollisions != 0);
    // The contact points the two bodies already have would otherwise stay in
    // their manifold (and be dispatched) while the pair is no longer
    // processed. The pair itself stays, so that they collide again once the
    // joint goes.
    if (desc.disableCollisions && b && a.getBroadphaseHandle() && b->getBroadphaseHandle()) {
        // findPair returns null when the two bodies do not overlap at present; then there are no
        // cached points to clean.
        btOverlappingPairCache* pairs = world->getPairCache();
        if (btBroadphasePair* pair = pairs->findPair(a.getBroadphaseHandle(), b->getBroadphaseHandle()))
            pairs->cleanOverlappingPair(*pair, world->getDispatcher());
    }
    // The joint keeps the body components without owning them; the constraint is deleted in the
    // destructor.
    joint->m_bodyA = desc.bodyA;
    joint->m_bodyB = desc.bodyB;
    joint->m_constraint = constraint;
    return joint;
}

// A null scene, world or constraint means there is nothing to remove from, so the call does
// nothing.
void qmPhysicsJoint::RemoveFromScene(qmPhysicsScene* scene, btTypedConstraint* constraint)
{
    if (scene && scene->GetWorld() && constraint)
        scene->GetWorld()->removeConstraint(constraint);
}

qmPhysicsJoint::qmPhysicsJoint(qmComponentContainer* owner, qmPhysicsScene* scene)
    : qmPhysicsComponent(owner), m_scene(scene)
{
}

qmPhysicsJoint::~qmPhysicsJoint()
{
    // The constraint leaves the world before it is deleted, so the world never holds a freed
    // constraint.
    if (m_constraint) {
        RemoveFromScene(m_scene, m_constraint);
        delete m_constraint;
        m_constraint = nullptr;
    }
}

// A joint has no body of its own: each body operation asserts and then hands back a neutral value,
// here a default quaternion.
void qmPhysicsJoint::GetOrientation(qmQuaternion& out) const
{
    QM_ASSERT(false);
    out = qmQuaternion();
}

void qmPhysicsJoint::GetPosition(qmVec& out) const
{
    QM_ASSERT(false);
    out = qmVec(0.0f, 0.0f, 0.0f);
}

void qmPhysicsJoint::SetPosition(const qmVec&) { QM_ASSERT(false); }

void qmPhysicsJoint::SetOrientation(const qmQuaternion&) { QM_ASSERT(false); }

void qmPhysicsJoint::AddVelocity(const qmVec&) { QM_ASSERT(false); }

void qmPhysicsJoint::Pause() { QM_ASSERT(false); }

void qmPhysicsJoint::Resume() { QM_ASSERT(false); }

void qmPhysicsJoint::StoreVelocity() { QM_ASSERT(false); }

void qmPhysicsJoint::SetCollisionMask(const qmCollisionMask&) { QM_ASSERT(false); }

const qmCollisionMask* qmPhysicsJoint::GetCollisionMask() const
{
    QM_ASSERT(false);
    // The pointer is to the file-scope empty mask, so a caller always gets a valid pointer that
    // lives as long as the program.
    return &kJointEmptyMask;
}

// Zero shares no bit with any mask, so the filter helpers treat the joint as meeting nothing.
u64 qmPhysicsJoint::GetCollideAs() const
{
    QM_ASSERT(false);
    return 0;
}

u64 qmPhysicsJoint::GetCollideWith() const
{
    QM_ASSERT(false);
    return 0;
}
