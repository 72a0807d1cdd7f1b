/*
 * Decides whether a level is the demo level, makes prop models on request, and shows a row of
 * crate models and an animated character for the demo camera. Update must be called each frame
 * with the camera position. It moves the character to the camera's x and switches between idle and
 * walk by the camera's speed. It also places key and rim point lights and an ambient box around
 * the camera.
 */
#include "game/DemoMeshes.h"

#include <cmath>
#include <strings.h>

#include "base/qmSystem.h"
#include "files/qmFileSystemJob.h"
#include "memory/qmMemory.h"
#include "render/qmAnimMesh.h"
#include "render/qmDirectionalLights.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmStaticMesh.h"

namespace {

const char* const kPackage = "groovedemo.pak";
const char* const kPropModel = "groovedemo:prop.gr2";
const char* const kCharacterModel = "groovedemo:character.gr2";

// The demo camera frames about 2 x 1.1 units around y = 1.1 in front of the
// grooves; the models stand on y = 0.62, one unit in front of them.
const f32 kGround = 0.62f;
const f32 kDepth = -1.0f;
const f32 kCrateScale = 0.35f;
const f32 kCharacterScale = 0.4f;
const f32 kCharacterOffset = -0.5f;  // from the camera's x
const f32 kFirstCrate = 0.45f;
const f32 kQuarterTurn = 1.5707963f;  // about y: facing along x
const f32 kKeyLightDistance = 1.6f;  // from the models, against the key direction

qmBox BoxAround(const qmVec& centre, const qmVec& halfExtents)
{
    qmBox box;
    box.m_centre = centre;
    box.m_halfExtents = halfExtents;
    return box;
}

}  // namespace

// The match ignores case; a null name is never the demo level.
bool DemoMeshes::IsForLevel(const char* levelName)
{
    return levelName && strcasecmp(levelName, "groovedemo") == 0;
}

qmStaticMesh* DemoMeshes::NewProp(bool haveModels, const qmVec& size)
{
    if (!haveModels)
        return nullptr;
    qmStaticMesh* model =
        QM_NEW(g_engineHeap) qmStaticMesh(kPropModel, qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque),
                                          qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent), false);
    // A model with no render objects did not load and is deleted, so callers get either null or a
    // drawable model scaled to the size asked for.
    if (model && model->GetRenderObjectCount() == 0) {
        QM_DELETE(model);
        return nullptr;
    }
    if (model)
        model->m_scale = size;
    return model;
}

DemoMeshes::DemoMeshes()
    : m_character(nullptr), m_hasLastCamera(false), m_walking(false)
{
    // The crates start null, so the destructor works when the constructor returns early.
    for (qmStaticMesh*& crate : m_crates)
        crate = nullptr;
    // Without the level's package (reported by the world) there is nothing
    // to show; a model that does not load is reported once.
    if (!qmFileSystemJob::IsPackageLoaded(kPackage))
        return;
    qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
    qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    for (u32 i = 0; i < kCrates; ++i) {
        m_crates[i] = QM_NEW(g_engineHeap) qmStaticMesh(kPropModel, opaque, translucent, false);
        if (!m_crates[i])
            continue;
        if (m_crates[i]->GetRenderObjectCount() == 0) {
            QM_DELETE(m_crates[i]);
            m_crates[i] = nullptr;
            // Every crate uses the same model, so after one fails to load the loop stops rather
            // than retrying; later slots stay null.
            break;
        }
        // Crate kCrates/2 (integer division) stands at kFirstCrate, and the others are spaced
        // kCrateSpacing apart on either side of it.
        const f32 x = kFirstCrate + kCrateSpacing * (static_cast<f32>(i) - static_cast<f32>(kCrates / 2));
        m_crates[i]->m_position = qmVec(x, kGround, kDepth);
        m_crates[i]->m_scale = qmVec(kCrateScale, kCrateScale, kCrateScale);
        // Every other crate is turned a little.
        m_crates[i]->m_rotation = qmQuaternion::FromAxisAngle((i % 2) ? 0.5f : -0.3f, qmVec(0.0f, 1.0f, 0.0f));
    }
    m_character = QM_NEW(g_engineHeap) qmAnimMesh(kCharacterModel, opaque, translucent, nullptr, 0, false);
    if (m_character && m_character->GetRenderObjectCount() == 0) {
        QM_DELETE(m_character);
        m_character = nullptr;
    }
    if (m_character) {
        m_character->m_scale = qmVec(kCharacterScale, kCharacterScale, kCharacterScale);
        m_character->PlayAnimationByName("idle", 0, 0.0f, 1.0f, 0.0f);
    }
    u32 crates = 0;
    for (qmStaticMesh* crate : m_crates)
        crates += crate ? 1 : 0;
    qmSystem::DebugPrint("DemoMeshes: %u crates along the pan, the character %s\n", crates,
                         m_character ? "beside the camera" : "missing");
    m_keyLight.SetName("demo key");
    m_rimLight.SetName("demo rim");
    m_keyLight.Enable();
    m_rimLight.Enable();
}

// The lights and the ambient volume leave the light manager with their
// destructors.
DemoMeshes::~DemoMeshes()
{
    QM_DELETE(m_character);
    for (qmStaticMesh* crate : m_crates)
        QM_DELETE(crate);
}

void DemoMeshes::Update(f32 seconds, const qmVec& camera)
{
    // Speed is the camera's x change per second: moving 0.1 in 0.05 s gives 2. It is 0 on the
    // first call, before a previous position exists, and when seconds is not positive.
    const f32 speed = m_hasLastCamera && seconds > 0.0f ? (camera.x - m_lastCamera.x) / seconds : 0.0f;
    m_lastCamera = camera;
    m_hasLastCamera = true;

    if (m_character) {
        const bool walking = std::fabs(speed) > kWalkSpeed;
        // The animation is only restarted when the state changes, blending over kBlendSeconds.
        if (walking != m_walking) {
            m_character->PlayAnimationByName(walking ? "walk" : "idle", 0, 0.0f, 1.0f, kBlendSeconds);
            m_walking = walking;
        }
        m_character->m_position = qmVec(camera.x + kCharacterOffset, kGround, kDepth);
        // Facing is only set while walking, so an idle character keeps its last direction.
        if (walking)
            m_character->m_rotation =
                qmQuaternion::FromAxisAngle(speed > 0.0f ? kQuarterTurn : -kQuarterTurn, qmVec(0.0f, 1.0f, 0.0f));
        m_character->Update(seconds);
    }
    for (qmStaticMesh* crate : m_crates)
        if (crate)
            crate->Update(seconds);

    // The key light shines along the level's key direction (its key light
    // entity writes the record), from a little left of the models.
    qmVec keyDirection(0.0f, -0.866f, -0.5f);
    f32 keyColour[3] = {1.0f, 0.85f, 0.65f};
    // Without the lights record, the default direction and colour stay.
    if (const qmDirectionalLights* lights = qmDirectionalLights::PeekSingleton()) {
        keyDirection = qmVec(lights->keyDirection[0], lights->keyDirection[1], lights->keyDirection[2]);
        for (u32 i = 0; i < 3; ++i)
            keyColour[i] = lights->keyColour[i];
    }
    const qmVec subject(camera.x - 0.9f, 1.0f, kDepth);
    // The key light sits kKeyLightDistance back along the key direction from the subject. With the
    // default direction (0, -0.866, -0.5) it is at y 1.0 + 1.39 = 2.39 and z -1.0 + 0.8 = -0.2.
    const qmVec keyPosition(subject.x - keyDirection.x * kKeyLightDistance,
                            subject.y - keyDirection.y * kKeyLightDistance,
                            subject.z - keyDirection.z * kKeyLightDistance);
    m_keyLight.SetPointLight(keyPosition, keyColour[0], keyColour[1], keyColour[2], 3.2f);
    m_rimLight.SetPointLight(qmVec(camera.x + 1.0f, 1.3f, kDepth + 0.6f), 0.35f, 0.45f, 0.95f, 2.2f);
    // The ambient box is re-centred on the camera's x every frame, with half extents 4, 2 and 2.
    m_ambient.SetBox(BoxAround(qmVec(camera.x, 1.1f, kDepth), qmVec(4.0f, 2.0f, 2.0f)));
    m_ambient.SetColour(0.22f, 0.22f, 0.28f);
}
