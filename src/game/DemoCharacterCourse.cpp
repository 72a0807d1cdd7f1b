// DemoCharacterCourse: the course's bodies and models, the pushable crate,
// and the entity that reads controller 0 into its box character's velocity.
#include "game/DemoCharacterCourse.h"

#include <cmath>

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/frEntity.h"
#include "framework/frEnvironment.h"
#include "game/DemoMeshes.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "memory/qmMemory.h"
#include "physics/qmBoxCharacterComponent.h"
#include "physics/qmPhysicsCharacterController.h"
#include "physics/qmPhysicsScene.h"
#include "physics/qmRigidBodyComponent.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"
#include "win32/Keys.h"

namespace {

using namespace DemoCharacterCourse;

// The course's models are built from the package's meshes only when this package is loaded;
// otherwise NewProp gets false.
const char* const kCoursePackage = "groovedemo.pak";
// A unit crate standing on its origin.
const f32 kStickDeadZone = 0.25f;

// A static course box spans x0 to x1 and reaches down from its top face by height. For the ledge
// (x0 12.0, x1 13.0, top 0.92, height 0.3), the body's centre is at (12.5, 0.77) and the model's
// base is at y 0.62.
struct CourseBox {
    f32 x0, x1, top, height;
    u64 collideAs;
};
// The ledge (0.3 high), the one-way platform (its top 1.2 above the
// ground, 0.1 thick: the character walks under it and its jump, 1.35 high,
// clears it) and the wall (2.2 high).
const CourseBox kCourseBoxes[] = {
    {kStartX + 1.5f, kStartX + 2.5f, kGroundTop + 0.3f, 0.3f, kLevelGeometry},
    {kStartX + 3.3f, kStartX + 4.8f, kGroundTop + 1.2f, 0.1f, kOneWay},
    {kStartX + 6.0f, kStartX + 6.4f, kGroundTop + 2.2f, 2.2f, kLevelGeometry},
};
const u32 kCourseBoxCount = sizeof(kCourseBoxes) / sizeof(kCourseBoxes[0]);
// The boxes are 1.0 deep, centred on the lane.
const f32 kCourseHalfDepth = 0.5f;

// One entity carries the whole course. It builds the static boxes, docks the character body as its
// main component, adds the crate, and then each frame turns the pad into the character's velocity
// before stepping and moving the models.
class DemoCourseRunner : public frEntity {
public:
    DemoCourseRunner(qmEntity* parent, frEnvironment* environment, qmPhysicsScene* scene)
        : frEntity(nullptr, parent, environment), m_body(this, scene), m_crate(this, scene)
    {
        WriteName("course runner");
        SetDespawnWhenOffscreen(false);
        const bool haveModels = qmFileSystemJob::PeekSingleton() && qmFileSystemJob::IsPackageLoaded(kCoursePackage);
        for (u32 i = 0; i < kCourseBoxCount; ++i) {
            const CourseBox& b = kCourseBoxes[i];
            const f32 halfX = (b.x1 - b.x0) * 0.5f;
            m_boxes[i] = scene->CreateBoxBody(nullptr, halfX, b.height * 0.5f, kCourseHalfDepth, false);
            m_boxModels[i] = DemoMeshes::NewProp(haveModels, qmVec(b.x1 - b.x0, b.height, 2.0f * kCourseHalfDepth));
            if (!m_boxes[i])
                continue;
            // Each course box collides as its own category (level geometry or one-way) against
            // every category.
            m_boxes[i]->SetCollisionMask(qmCollisionMask(b.collideAs, ~0ull));
            // The body is placed by its centre, and the model by its base, one full height below
            // the top.
            m_boxes[i]->SetPosition(qmVec(b.x0 + halfX, b.top - b.height * 0.5f, kLaneZ));
            if (m_boxModels[i]) {
                m_boxModels[i]->m_position = qmVec(b.x0 + halfX, b.top - b.height, kLaneZ);
                m_boxModels[i]->Update(0.0f);
            }
        }
        m_body.SetCollisionMask(qmCollisionMask(kRunnerCollideAs, kRunnerCollideWith));
        qmCharacterControllerDesc desc;
        desc.stepHeight = kStepHeight;
        desc.halfExtents = qmVec(kHalfWidth, kHalfHeight, kHalfWidth);
        if (m_body.CreateController(desc)) {
            m_body.SetAcceleration(qmVec(0.0f, kGravity, 0.0f));
            m_body.SetPushSwitch(true);
            // The character starts resting on the ground: 0.62 + 0.45 puts its bottom on the
            // ground's top, and the skin lifts it just clear.
            SetPosition(qmVec(kStartX, kGroundTop + kHalfHeight + qmPhysicsCharacterController::kSkin, kLaneZ));
            // The body is docked only when its controller was made, which is why the destructor
            // checks the main component before undocking.
            Dock(&m_body, false);
        }
        m_model = DemoMeshes::NewProp(haveModels, qmVec(2.0f * kHalfWidth, 2.0f * kHalfHeight, 2.0f * kHalfWidth));
        AddCrate(haveModels);
    }

    ~DemoCourseRunner() override
    {
        // Undocking comes before the controllers are destroyed, so the entity no longer holds a
        // component whose controller is gone.
        if (GetMainComponent() == &m_body)
            Undock(&m_body);
        m_body.DestroyController();
        m_crate.DestroyController();
        QM_DELETE(m_crateModel);
        QM_DELETE(m_model);
        for (u32 i = 0; i < kCourseBoxCount; ++i) {
            QM_DELETE(m_boxModels[i]);
            QM_DELETE(m_boxes[i]);
        }
    }

    void Update(f32 seconds) override
    {
        // The velocity is set before frEntity::Update so that this frame's step of the docked body
        // uses it. The crate is not docked, so it is stepped explicitly after the character.
        ReadController();
        frEntity::Update(seconds);
        m_crate.Update(seconds);
        if (m_model) {
            qmVec centre;
            m_body.GetPosition(centre);
            // The models are moved after the bodies have stepped, placed at each body's base: its
            // centre less its half height.
            m_model->m_position = centre - qmVec(0.0f, kHalfHeight, 0.0f);
            m_model->Update(seconds);
        }
        if (m_crateModel) {
            qmVec centre;
            m_crate.GetPosition(centre);
            m_crateModel->m_position = centre - qmVec(0.0f, kCrateHalfExtent, 0.0f);
            m_crateModel->Update(seconds);
        }
    }

    // Both getters return null when that controller was not made, so the Course fields are null
    // too.
    qmBoxCharacterComponent* GetBody() { return m_body.HasBody() ? &m_body : nullptr; }
    qmBoxCharacterComponent* GetCrate() { return m_crate.HasBody() ? &m_crate : nullptr; }

private:
    // A box character that falls under gravity, stops on the ground and is
    // moved only by the runner's push links: it meets the runner both ways
    // and the level geometry, nothing else.
    void AddCrate(bool haveModels)
    {
        m_crate.SetCollisionMask(qmCollisionMask(kRunnerCollideAs, kCrateCollideWith));
        qmCharacterControllerDesc desc;
        desc.stepHeight = 0.1f;
        desc.halfExtents = qmVec(kCrateHalfExtent, kCrateHalfExtent, kCrateHalfExtent);
        // Without a controller the crate keeps no model, and Update skips it.
        if (!m_crate.CreateController(desc))
            return;
        m_crate.SetControllerFlag(true);
        m_crate.SetAcceleration(qmVec(0.0f, kGravity, 0.0f));
        // The crate stands at x 8.95 with its bottom on the ground, lifted by the skin like the
        // character.
        m_crate.SetPosition(
            qmVec(kCrateX, kGroundTop + kCrateHalfExtent + qmPhysicsCharacterController::kSkin, kLaneZ));
        const f32 side = 2.0f * kCrateHalfExtent;
        m_crateModel = DemoMeshes::NewProp(haveModels, qmVec(side, side, side));
    }

    void ReadController()
    {
        if (!m_body.HasBody())
            return;
        qmInput* input = qmInput::GetInstance();
        const qmController* pad = input ? input->GetController(0) : nullptr;
        f32 walk = 0.0f;
        bool jump = false;
        if (pad) {
            // Stick values within the dead zone count as no walk. For example, 0.2 gives 0 and 0.6
            // gives 0.6 × 3 = 1.8 units a second. The d-pad or arrow keys override the stick at
            // full speed, and right is checked last, so it wins when both are held.
            const f32 stick = pad->GetLeftStick().x;
            if (std::fabs(stick) > kStickDeadZone)
                walk = stick;
            if (pad->GetButtonValue(QMBUTTON_DPAD_LEFT) > 0.0f || pad->IsKeyDown(VK_LEFT))
                walk = -1.0f;
            if (pad->GetButtonValue(QMBUTTON_DPAD_RIGHT) > 0.0f || pad->IsKeyDown(VK_RIGHT))
                walk = 1.0f;
            // Jumping uses the Pressed queries, while walking uses the held state and values.
            jump = pad->GetButtonPressed(QMBUTTON_CROSS) > 0.0f || pad->IsKeyPressed(VK_SPACE);
        }
        // Only x is replaced; y keeps the velocity gravity has built up. A jump sets y to 9 only
        // while the body is on the ground.
        qmVec velocity = m_body.GetVelocity();
        velocity.x = walk * kWalkSpeed;
        if (jump && m_body.IsOnGround())
            velocity.y = kJumpSpeed;
        m_body.SetVelocity(velocity);
    }

    qmBoxCharacterComponent m_body;
    qmBoxCharacterComponent m_crate;
    qmStaticMesh* m_crateModel = nullptr;
    qmRigidBodyComponent* m_boxes[kCourseBoxCount] = {};
    qmStaticMesh* m_boxModels[kCourseBoxCount] = {};
    qmStaticMesh* m_model = nullptr;
};

}  // namespace

// Returns a course with all fields null when the environment has no root or physics scene, or when
// the runner cannot be allocated.
DemoCharacterCourse::Course DemoCharacterCourse::AddToLevel(frEnvironment* environment)
{
    Course course;
    qmEntity* root = environment ? environment->GetRootEntity() : nullptr;
    qmPhysicsScene* scene = environment ? environment->GetPhysicsScene() : nullptr;
    if (!root || !scene)
        return course;
    // The sweep masks are set for the whole program before any of the course's bodies are made.
    qmPhysicsCharacterController::SetSweepSkipMask(kSweepSkipMask);
    qmPhysicsCharacterController::SetSweepSpecialMask(kSweepSpecialMask);
    DemoCourseRunner* runner = QM_NEW(g_engineHeap) DemoCourseRunner(root, environment, scene);
    if (!runner)
        return course;
    // The runner joins the root only after its constructor has built every body and model.
    root->AddChild(runner);
    qmSystem::DebugPrint(
        "DemoCharacterCourse: a box character at x %.1f with a ledge, a one-way platform, a wall and a crate at x %.2f\n",
        kStartX, kCrateX);
    course.runner = runner;
    course.body = runner->GetBody();
    course.crate = runner->GetCrate();
    return course;
}
