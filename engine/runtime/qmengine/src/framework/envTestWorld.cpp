/*
 * Implements the mesh viewer world. Init points both render passes at the world's camera, requests
 * and waits for the packages, creates the debug draw and the light, sets the ambient and loads
 * mesh 0. Update picks the next or previous mesh from input or a timer, updates the camera, root
 * entity and physics, draws the axes and moves the light along its orbit. The constructor saves
 * the global ambient and the destructor restores it. Only packages this world requested are
 * unloaded.
 */
#include "framework/envTestWorld.h"

#include <cmath>
#include <cstring>

#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileSystemJob.h"
#include "framework/private/qmEngineWorldInput.h"
#include "framework/qmEntity.h"
#include "math/qmMatrix44.h"
#include "memory/qmMemory.h"
#include "render/qmDebugDraw.h"
#include "render/qmEnvMeshManager.h"
#include "render/qmLightManager.h"
#include "render/qmRenderLight.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "win32/Keys.h"
#include "win32/Sync.h"

// Class-wide, not per world. Init resets it to 0.
s32 envTestWorld::s_meshIndex = 0;

namespace {

// Entry i is mesh index i, and the array is sized by kMeshCount, so a new name also needs the
// count raised.
const char* const s_envTestMeshes[envTestWorld::kMeshCount] = {
    "boss_level_3:gumball_machine",        "boss_level_3:candy_shop_bg_bgmachine",
    "boss_level_3:candy_shop_bg_bgmglass", "boss_level_3:candy_shop_bg_jar1glass",
    "boss_level_3:candy_shop_bg_jar1lid",  "boss_level_3:candy_shop_bg_jar2glass",
    "boss_level_3:candy_shop_bg_jar2lid",  "boss_level_3:candy_shop_bg_note1",
    "boss_level_3:candy_shop_bg_note2",    "boss_level_3:candy_shop_bg_note3",
    "boss_level_3:candy_shop_bg_pushpin1", "boss_level_3:candy_shop_bg_pushpin2",
    "boss_level_3:candy_shop_bg_pushpin3", "boss_level_3:candy_shop_bg_walls",
};

}  // namespace

envTestWorld::envTestWorld(const void* description, void* unused, qmGameFlow* gameFlow)
    : qmWorld(description, unused, gameFlow), m_pRoot(nullptr), m_pDebugDraw(nullptr), m_pLight(nullptr),
      m_a1(0.0f), m_a2(0.0f), m_orbitRadius(kOrbitRadius), m_lightRadius(kLightRadius), m_speedA1(kSpeedA1),
      m_speedA2(kSpeedA2), m_lightColour{1.0f, 1.0f, 1.0f, 1.0f}, m_cycleTime(0.0f), m_previousAmbient{},
      m_pInstances(nullptr), m_bPackageRequested{0, 0}
{
    if (s_miscHeap)
        m_pRoot = QM_NEW(s_miscHeap) qmEntity(nullptr, nullptr, -1);
    // Saved before Init overwrites the ambient, so the destructor can put it back.
    std::memcpy(m_previousAmbient, qmLightManager::GetGlobalAmbient(), sizeof(m_previousAmbient));
}

envTestWorld::~envTestWorld()
{
    if (m_pDebugDraw) {
        m_pDebugDraw->Shutdown();
        QM_DELETE(m_pDebugDraw);
        m_pDebugDraw = nullptr;
    }
    // The passes must stop pointing at m_camera, which dies with this world.
    for (u32 pass : {static_cast<u32>(qmRenderPasses::kPass_Opaque), static_cast<u32>(qmRenderPasses::kPass_Translucent)})
        if (qmRenderPass* renderPass = qmRenderPasses::GetPass(pass))
            renderPass->SetCamera(nullptr);
    if (m_pLight) {
        m_pLight->Disable();
        QM_DELETE(m_pLight);
        m_pLight = nullptr;
    }
    qmLightManager::SetGlobalAmbient(m_previousAmbient[0], m_previousAmbient[1], m_previousAmbient[2],
                                     m_previousAmbient[3]);
    qmEnvMeshManager::DestroyInstances(m_pInstances);
    m_pInstances = nullptr;
    // Unloaded by the current index's name, the same name SelectMesh loaded.
    qmEnvMeshManager::Unload(GetMeshName(s_meshIndex));
    for (u32 i = 0; i < 2; ++i)
        if (m_bPackageRequested[i] && qmFileSystemJob::IsPackageLoaded(kPackages[i]))
            qmFileSystemJob::RequestUnloadPak(kPackages[i]);
    QM_DELETE(m_pRoot);
    m_pRoot = nullptr;
}

const char* envTestWorld::GetMeshName(s32 index)
{
    // Any index outside 0..13, negative ones included, gets "" instead of reading past the table.
    return index >= 0 && index < kMeshCount ? s_envTestMeshes[index] : "";
}

s32 envTestWorld::StepIndex(s32 index, s32 step)
{
    // % keeps the sign of the left operand, so negative results are lifted by kMeshCount:
    // StepIndex(0, -1) gives -1 % 14 = -1, then 13, and StepIndex(13, 1) gives 14 % 14 = 0.
    const s32 next = (index + step) % kMeshCount;
    return next < 0 ? next + kMeshCount : next;
}

qmVec envTestWorld::OrbitPosition(f32 a1, f32 a2, f32 radius)
{
    // Spherical coordinates: a1 is measured from the z axis and a2 around it in the xy plane. For
    // example, a1 = 0 gives (0, 0, radius) whatever a2 is.
    return qmVec(radius * std::sin(a1) * std::cos(a2), radius * std::sin(a1) * std::sin(a2), radius * std::cos(a1));
}

void envTestWorld::WaitForPackage(const char* package)
{
    const u64 start = qmSystem::GetTicks();
    // The limit is in milliseconds and is converted to seconds: 5000 ms gives 5.0 s.
    const f32 limit = static_cast<f32>(qmWaitLimits::GetStartupMs()) / 1000.0f;
    for (;;) {
        switch (qmFileSystemJob::GetPackageState(package, true)) {
        case qmFileSystemJob::ePackageState_Loaded:
            return;
        case qmFileSystemJob::ePackageState_Failed:
            qmSystem::DebugPrint("envTestWorld::Init(ERROR) The package \"%s\" is missing or damaged.\n", package);
            return;
        default:
            break;
        }
        if (qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) > limit) {
            qmSystem::DebugPrint("envTestWorld::Init(ERROR) Waited %.0f s for the package \"%s\"; going on without it.\n",
                                 static_cast<double>(limit), package);
            return;
        }
        // Gives up the rest of the time slice between polls. The wait blocks the game thread until
        // a return.
        SwitchToThread();
    }
}

void envTestWorld::SetUpCamera()
{
    m_camera.m_projection = qmCamera::PerspectiveFov(0.9f, 16.0f / 9.0f, 0.1f, 500.0f);
    // The eye stands 14 units down the negative z axis at height 4, looking at (0, 1, 0) with y
    // up.
    const qmVec eye(0.0f, 4.0f, -14.0f);
    m_camera.m_view = qmMatrix44::LookAt(eye, qmVec(0.0f, 1.0f, 0.0f), qmVec(0.0f, 1.0f, 0.0f));
    m_camera.SetPosition(eye);
    m_camera.UpdateViewProjection();
}

void envTestWorld::Init()
{
    SetUpCamera();
    qmRenderPass* opaque = qmRenderPasses::GetPass(qmRenderPasses::kPass_Opaque);
    qmRenderPass* translucent = qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent);
    if (opaque) {
        opaque->SetCamera(&m_camera);
        opaque->SetClear(true, 0xFF000000u);
    }
    if (translucent)
        translucent->SetCamera(&m_camera);
    for (u32 i = 0; i < 2; ++i) {
        // A refused request leaves the flag 0, so that package is neither waited for nor unloaded
        // later.
        m_bPackageRequested[i] = qmFileSystemJob::RequestLoadPak(kPackages[i]) ? 1 : 0;
        if (m_bPackageRequested[i])
            WaitForPackage(kPackages[i]);
    }
    if (s_miscHeap) {
        // Without the misc heap there is no debug draw and no light, and Update and the destructor
        // check for both.
        m_pDebugDraw = QM_NEW(s_miscHeap) qmDebugDraw(translucent, 20000, 20000);
        m_pLight = QM_NEW(s_miscHeap) qmRenderLight();
    }
    qmLightManager::SetGlobalAmbient(0.1f, 0.1f, 0.1f, 1.0f);
    if (m_pLight) {
        m_pLight->SetPointLight(qmVec(0.0f, 0.0f, -30.0f), 1.0f, 1.0f, 0.2f, 800.0f);
        m_pLight->Enable();
    }
    m_a1 = 0.0f;
    m_a2 = 0.0f;
    m_cycleTime = 0.0f;
    // The viewer always opens on mesh 0, whatever index an earlier viewer left behind.
    s_meshIndex = 0;
    qmEnvMeshManager::Load(GetMeshName(s_meshIndex));
    m_pInstances = qmEnvMeshManager::CreateInstances(GetMeshName(s_meshIndex));
}

void envTestWorld::SelectMesh(s32 index)
{
    // Out-of-range indices are ignored and the shown mesh stays.
    if (index < 0 || index >= kMeshCount)
        return;
    // The old mesh is unloaded and its instances destroyed while s_meshIndex still names it. Only
    // then does the index change.
    qmEnvMeshManager::Unload(GetMeshName(s_meshIndex));
    qmEnvMeshManager::DestroyInstances(m_pInstances);
    m_pInstances = nullptr;
    s_meshIndex = index;
    qmEnvMeshManager::Load(GetMeshName(s_meshIndex));
    m_pInstances = qmEnvMeshManager::CreateInstances(GetMeshName(s_meshIndex));
    // Every switch, by hand or by timer, restarts the timer, so the next automatic step comes a
    // full kCycleSeconds later.
    m_cycleTime = 0.0f;
}

void envTestWorld::Update()
{
    const f32 seconds = GetFrameTime();
    m_physicsSystem.UpdateParticleSystems(seconds);

    s32 step = 0;
    if (const qmController* controller = qmEngineWorldInput::GetFirstPlayerController()) {
        // If both are pressed, Cross or the right arrow wins over Square or the left arrow.
        if (controller->GetButtonPressed(QMBUTTON_CROSS) > 0.0f || controller->IsKeyPressed(VK_RIGHT))
            step = 1;
        else if (controller->GetButtonPressed(QMBUTTON_SQUARE) > 0.0f || controller->IsKeyPressed(VK_LEFT))
            step = -1;
    }
    m_cycleTime += seconds;
    // Only when there was no input. At 60 frames a second with kCycleSeconds of 3, the step comes
    // after about 180 frames.
    if (step == 0 && m_cycleTime >= kCycleSeconds)
        step = 1;
    if (step != 0)
        SelectMesh(StepIndex(s_meshIndex, step));

    m_camera.Update(seconds);
    if (m_pRoot)
        m_pRoot->Update(seconds);
    m_physicsSystem.Update(seconds);

    if (m_pDebugDraw) {
        m_pDebugDraw->DrawLine(qmVec(-100.0f, 0.0f, 0.0f), qmVec(100.0f, 0.0f, 0.0f), 0xFFFF0000u);
        m_pDebugDraw->DrawLine(qmVec(0.0f, -100.0f, 0.0f), qmVec(0.0f, 100.0f, 0.0f), 0xFF00FF00u);
        m_pDebugDraw->DrawLine(qmVec(0.0f, 0.0f, -100.0f), qmVec(0.0f, 0.0f, 100.0f), 0xFF0000FFu);
        m_pDebugDraw->Update(seconds);
    }

    // The angles grow without bound, and sin and cos wrap them. At 0.314 rad/s, a2 turns 2π in
    // about 20 s, and at 0.1 rad/s a1 takes about 63 s.
    m_a1 += m_speedA1 * seconds;
    m_a2 += m_speedA2 * seconds;
    if (m_pLight)
        m_pLight->SetPointLight(OrbitPosition(m_a1, m_a2, m_orbitRadius), m_lightColour[0], m_lightColour[1],
                                m_lightColour[2], m_lightRadius);
}
