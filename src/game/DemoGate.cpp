/*
 * Builds the demo's hinged gate and pushable crate as box bodies in the environment's physics
 * scene, with a hinge at the gate's top edge and optional prop models. AddTo creates the gate only
 * for the demo level and hands it to the environment. The constructor lays out the bodies from the
 * hinge position, and every later method checks for bodies that were not made. Each Update counts
 * down to the next crate shove, whose direction alternates by shove count, then moves both models
 * onto their bodies.
 */
#include "game/DemoGate.h"

#include <cmath>

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/frEnvironment.h"
#include "game/DemoMeshes.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsJoint.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

namespace {

const char* const kGatePackage = "groovedemo.pak";
// A unit crate standing on its origin (y from 0 to 1).
// How fast a shoved crate slows on the ground: the two bodies' frictions
// (0.5 each, multiplied) times the scene's 30 units/s² of gravity.
const f32 kSlideDeceleration = 0.25f * 30.0f;
const f32 kFirstShoveSeconds = 1.5f;

// The model stands on its origin: the origin is the bottom of the body's box.
void PlaceGateModel(qmStaticMesh* model, const qmRigidBodyComponent* body, f32 halfHeight, f32 seconds)
{
    if (!model || !body)
        return;
    qmVec centre;
    qmQuaternion rotation;
    body->GetPosition(centre);
    body->GetOrientation(rotation);
    qmVec down;
    // The half-height offset is turned by the body's orientation, so a tilted body still has its
    // model's origin at the box's bottom.
    qmQuaternion::RotateVector(rotation, qmVec(0.0f, -halfHeight, 0.0f), down);
    model->m_rotation = rotation;
    model->m_position = centre + down;
    model->Update(seconds);
}

}  // namespace

DemoGate* DemoGate::AddTo(const char* levelName, frEnvironment* environment)
{
    if (!DemoMeshes::IsForLevel(levelName) || !environment || !environment->GetPhysicsScene())
        return nullptr;
    DemoGate* gate = QM_NEW(g_engineHeap) DemoGate(environment->GetPhysicsScene(), kDemoHingeX);
    // If the environment refuses the component, the gate is deleted and null returned, so a
    // non-null result is always held by the environment.
    if (gate && !environment->AddComponent(gate, true)) {
        QM_DELETE(gate);
        return nullptr;
    }
    return gate;
}

DemoGate::DemoGate(qmPhysicsScene* scene, f32 hingeX)
    : m_scene(scene),
      m_gate(nullptr),
      m_crate(nullptr),
      m_hinge(nullptr),
      m_gateModel(nullptr),
      m_crateModel(nullptr),
      m_untilShove(kFirstShoveSeconds),
      m_shoves(0),
      m_shoving(1)
{
    // With the demo's hinge at x 4, the pivot is at y 0.62 + 0.06 + 1.0 = 1.68. The panel, centred
    // 0.5 below it, has its lower edge 0.06 above the ground. The crate starts at x 2.8, centred
    // 0.2 up so it rests on the ground.
    m_pivot = qmVec(hingeX, kGroundTop + kGateClearance + kGateHeight, kLaneZ);
    m_crateStart = qmVec(hingeX - kCrateDistance, kGroundTop + kCrateHalfExtent, kLaneZ);
    if (!scene)
        return;

    const qmCollisionMask mask(kCollideAs, ~0ull);
    m_gate = scene->CreateBoxBody(nullptr, kGateHalfThickness, kGateHeight * 0.5f, kGateHalfDepth, true);
    m_crate = scene->CreateBoxBody(nullptr, kCrateHalfExtent, kCrateHalfExtent, kCrateHalfExtent, true);
    // A null member makes the methods that use it do nothing.
    if (!m_gate || !m_crate) {
        qmSystem::DebugPrint("DemoGate::DemoGate(ERROR) the gate's or the crate's body could not be made\n");
        return;
    }
    m_gate->SetPosition(m_pivot - qmVec(0.0f, kGateHeight * 0.5f, 0.0f));
    m_gate->SetCollisionMask(mask);
    // It swings about z only and stays in its lane.
    m_gate->SetAxisLockFlags(qmRigidBodyComponent::kAxisLock_LinearZ | qmRigidBodyComponent::kAxisLock_AngularX |
                             qmRigidBodyComponent::kAxisLock_AngularY);
    // Swinging slows, so the gate comes to rest hanging again.
    m_gate->SetAngularDamping(0.3f);
    m_crate->SetPosition(m_crateStart);
    m_crate->SetCollisionMask(mask);
    m_crate->SetPushable(true);

    qmJointDesc desc;
    desc.bodyA = m_gate;
    desc.type = qmJointType_Hinge;
    desc.hinge.pivot[0] = m_pivot.x;
    desc.hinge.pivot[1] = m_pivot.y;
    desc.hinge.pivot[2] = m_pivot.z;
    desc.hinge.axis[0] = 0.0f;
    desc.hinge.axis[1] = 0.0f;
    desc.hinge.axis[2] = 1.0f;
    desc.hinge.lowerLimit = -kSwingLimit;
    desc.hinge.upperLimit = kSwingLimit;
    desc.hinge.limitSoftness = 0.9f;
    desc.hinge.biasFactor = 0.3f;
    desc.hinge.relaxationFactor = 1.0f;
    m_hinge = scene->CreateJoint(nullptr, desc);
    if (!m_hinge)
        qmSystem::DebugPrint("DemoGate::DemoGate(ERROR) the gate's hinge could not be made; it falls\n");

    // PeekSingleton is tested first, so the package is only asked about while the file system job
    // exists; without models both props stay null.
    const bool haveModels = qmFileSystemJob::PeekSingleton() && qmFileSystemJob::IsPackageLoaded(kGatePackage);
    m_gateModel = DemoMeshes::NewProp(haveModels, qmVec(2.0f * kGateHalfThickness, kGateHeight, 2.0f * kGateHalfDepth));
    const f32 crateSize = 2.0f * kCrateHalfExtent;
    m_crateModel = DemoMeshes::NewProp(haveModels, qmVec(crateSize, crateSize, crateSize));
    qmSystem::DebugPrint("DemoGate: a gate hinged at (%.2f, %.2f, %.2f) and a pushable crate before it\n", m_pivot.x,
                         m_pivot.y, m_pivot.z);
}

DemoGate::~DemoGate()
{
    // The joint goes before the bodies it holds.
    QM_DELETE(m_hinge);
    QM_DELETE(m_gate);
    QM_DELETE(m_crate);
    QM_DELETE(m_gateModel);
    QM_DELETE(m_crateModel);
}

f32 DemoGate::GetSwingAngle() const
{
    if (!m_gate)
        return 0.0f;
    qmQuaternion rotation;
    m_gate->GetOrientation(rotation);
    // With x and y rotation locked the quaternion is (0, 0, sin(a/2), cos(a/2)), so twice atan2(z,
    // w) gives a back; for 0.5 rad, z = sin 0.25 and w = cos 0.25.
    return 2.0f * std::atan2(rotation.z, rotation.w);
}

void DemoGate::Shove()
{
    if (!m_crate)
        return;
    // Only a crate at rest is shoved: towards the gate, then back to where
    // it started (as fast as sliding that far needs).
    if (m_crate->GetLinearVelocity().Length() > 0.05f)
        return;
    qmVec at;
    m_crate->GetPosition(at);
    f32 speed = kShoveSpeed;
    // Odd shoves send it back at the speed whose slide at kSlideDeceleration (7.5) ends at the
    // start. For 0.6 past the start, sqrt(2 × 7.5 × 0.6) = 3 towards -x, which slides 9 / 15 =
    // 0.6. At or behind the start the speed is 0, yet the count still advances, so the next shove
    // goes towards the gate.
    if (m_shoves % 2) {
        const f32 distance = at.x - m_crateStart.x;
        speed = distance > 0.0f ? -std::sqrt(2.0f * kSlideDeceleration * distance) : 0.0f;
    }
    ++m_shoves;
    m_crate->Activate();
    m_crate->ApplyVelocityChange(qmVec(speed, 0.0f, 0.0f), qmVec());
}

void DemoGate::Update(f32 seconds)
{
    if (m_shoving) {
        m_untilShove -= seconds;
        // The timer restarts at kShoveSeconds without carrying the overshoot, whether or not Shove
        // acted.
        if (m_untilShove <= 0.0f) {
            Shove();
            m_untilShove = kShoveSeconds;
        }
    }
    PlaceGateModel(m_gateModel, m_gate, kGateHeight * 0.5f, seconds);
    PlaceGateModel(m_crateModel, m_crate, kCrateHalfExtent, seconds);
}
