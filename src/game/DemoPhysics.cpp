/*
 * Keeps a fixed ring of box bodies that Update drops in turn, one every kDropSeconds; once all
 * have fallen, the box dropped longest ago is reused. The constructor makes the models up front
 * when the level package is loaded, while Drop makes each body from the scene at that box's first
 * drop. Either one can be missing, and a box with no model still falls. Each Update first measures
 * the camera's x speed for the drop lead, then places every model from its body's centre and
 * orientation. Models stay hidden until their box's first drop.
 */
#include "game/DemoPhysics.h"

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "math/qmQuaternion.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

namespace {

const char* const kBoxPackage = "groovedemo.pak";
// A unit crate standing on its origin (y from 0 to 1).
const char* const kBoxModel = "groovedemo:prop.gr2";
const f32 kBoxDepth = -1.4f;
// Where the boxes drop, from the camera's x, in turn: a box and a half apart.
const f32 kDropOffsets[] = {0.5f, -0.2f, 0.85f, -0.55f, 0.15f, -0.9f};
const f32 kLeadSeconds = 0.6f;
const f32 kMaxLead = 1.0f;

}  // namespace

DemoPhysics::DemoPhysics(qmPhysicsScene* scene)
    : m_scene(scene), m_untilDrop(0.0f), m_hasLastCamera(false), m_next(0), m_drops(0)
{
    for (u32 i = 0; i < kBoxes; ++i) {
        m_boxes[i] = nullptr;
        m_models[i] = nullptr;
        m_watchRest[i] = 0;
    }
    if (!scene)
        return;
    // Without the file system (or the level's package) the boxes fall undrawn.
    const bool haveModels = qmFileSystemJob::PeekSingleton() && qmFileSystemJob::IsPackageLoaded(kBoxPackage);
    qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
    qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    for (u32 i = 0; i < kBoxes && haveModels; ++i) {
        m_models[i] = QM_NEW(g_engineHeap) qmStaticMesh(kBoxModel, opaque, translucent, false);
        // A mesh with no render objects would draw nothing, so it is discarded and that box falls
        // undrawn.
        if (m_models[i] && m_models[i]->GetRenderObjectCount() == 0) {
            QM_DELETE(m_models[i]);
            m_models[i] = nullptr;
        }
        if (m_models[i]) {
            // The unit crate is scaled to the body's full edge: 2 × 0.125 = 0.25.
            const f32 size = 2.0f * kHalfExtent;
            m_models[i]->m_scale = qmVec(size, size, size);
            m_models[i]->SetVisible(false);
        }
    }
    qmSystem::DebugPrint("DemoPhysics: %u boxes drop onto the level's collision\n", kBoxes);
}

DemoPhysics::~DemoPhysics()
{
    for (u32 i = 0; i < kBoxes; ++i) {
        QM_DELETE(m_models[i]);
        QM_DELETE(m_boxes[i]);
    }
}

void DemoPhysics::Drop(u32 index, const qmVec& camera, f32 cameraSpeed)
{
    // A box's body is made at its first drop.
    if (!m_boxes[index] && m_scene) {
        m_boxes[index] = m_scene->CreateBoxBody(nullptr, kHalfExtent, kHalfExtent, kHalfExtent, true);
        // The mask gives the box category kCollideAs and makes it collide with bits 0x1, 0x2 and
        // 1<<34: level geometry, the other boxes and rideables.
        if (m_boxes[index])
            m_boxes[index]->SetCollisionMask(qmCollisionMask(kCollideAs, kLevelGeometry | kCollideAs | kRideable));
    }
    qmRigidBodyComponent* box = m_boxes[index];
    if (!box)
        return;
    // Ahead of a panning camera, so that the box lands and rests in view.
    f32 lead = cameraSpeed * kLeadSeconds;
    // The lead is clamped to ±kMaxLead. For a camera panning right at 3 units/s, 3 × 0.6 = 1.8 is
    // clamped to 1.0, and with the first offset of 0.5 the box drops 1.5 ahead of camera.x.
    lead = lead > kMaxLead ? kMaxLead : (lead < -kMaxLead ? -kMaxLead : lead);
    const f32 offset = lead + kDropOffsets[m_drops % (sizeof(kDropOffsets) / sizeof(kDropOffsets[0]))];
    box->SetLinearVelocity(qmVec());
    // The spin alternates direction and the tilt cycles through five angles about z (0 to 1.2
    // rad), so successive drops land differently.
    box->SetAngularVelocity(qmVec(0.0f, 0.0f, (m_drops % 2) ? 1.5f : -1.0f));
    box->SetOrientation(qmQuaternion::FromAxisAngle(0.3f * static_cast<f32>(m_drops % 5), qmVec(0.0f, 0.0f, 1.0f)));
    box->SetPosition(qmVec(camera.x + offset, kDropHeight, kBoxDepth));
    if (m_models[index])
        m_models[index]->SetVisible(true);
    // Rest is reported only for the first kBoxes drops, one per box; later reuses of a box are not
    // logged.
    m_watchRest[index] = m_drops < kBoxes ? 1 : 0;
    ++m_drops;
}

void DemoPhysics::Update(f32 seconds, const qmVec& camera)
{
    // The first update and a zero time step give a speed of 0, so the first drop has no lead.
    const f32 speed = m_hasLastCamera && seconds > 0.0f ? (camera.x - m_lastCamera.x) / seconds : 0.0f;
    m_lastCamera = camera;
    m_hasLastCamera = true;
    m_untilDrop -= seconds;
    // m_untilDrop starts at 0, so box 0 drops on the first update.
    if (m_untilDrop <= 0.0f) {
        Drop(m_next, camera, speed);
        m_next = (m_next + 1) % kBoxes;
        m_untilDrop = kDropSeconds;
    }
    for (u32 i = 0; i < kBoxes; ++i) {
        if (!m_boxes[i])
            continue;
        qmVec centre;
        m_boxes[i]->GetPosition(centre);
        // The height test keeps a box from counting as at rest at the moment it is released, when
        // Drop has just zeroed its velocity. It must sit at least 0.5 below the drop height and
        // move at under 0.01 units/s.
        if (m_watchRest[i] && centre.y < kDropHeight - 0.5f && m_boxes[i]->GetLinearVelocity().Length() < 0.01f) {
            qmSystem::DebugPrint("DemoPhysics: box %u at rest at (%.2f, %.2f, %.2f)\n", i, centre.x, centre.y,
                                 centre.z);
            m_watchRest[i] = 0;
        }
        qmStaticMesh* model = m_models[i];
        if (!model)
            continue;
        qmQuaternion rotation;
        m_boxes[i]->GetOrientation(rotation);
        // The model stands on its origin: its origin is the bottom of the box.
        qmVec down;
        // Rotating the (0, -0.125, 0) offset by the body's orientation finds the centre of the
        // bottom face even when the box is tilted.
        qmQuaternion::RotateVector(rotation, qmVec(0.0f, -kHalfExtent, 0.0f), down);
        model->m_rotation = rotation;
        model->m_position = centre + down;
        model->Update(seconds);
    }
}
