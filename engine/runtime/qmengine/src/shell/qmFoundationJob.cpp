#include "shell/qmFoundationJob.h"

#include <cstdio>

#include "base/qmAssert.h"
#include "base/qmConsole.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileSystem.h"
#include "files/qmFileSystemJob.h"
#include "framework/qmDebugCamera.h"
#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "framework/qmWorld.h"
#include "input/qmController.h"
#include "input/qmInput.h"
#include "input/qmInputHandler.h"
#include "input/qmPlatform.h"
#include "jobs/qmDecompressJob.h"
#include "jobs/qmEventMessage.h"
#include "jobs/qmMCP.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "particles/qmParticleSystem.h"
#include "physics/qmPhysicsSystem.h"
#include "profile/qmProfileManager.h"
#include "render/qmAnim.h"
#include "render/qmEnvMeshManager.h"
#include "render/qmFontManager.h"
#include "render/qmHeapHud.h"
#include "render/qmLightManager.h"
#include "render/qmMeshLoadJob.h"
#include "render/qmMeshManager.h"
#include "render/qmPerfHud.h"
#include "render/qmPostProcessUber.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderManagerHelper.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "render/qmScreenMetrics.h"
#include "render/qmShaders.h"
#include "render/qmTexCache.h"
#include "shell/private/qmEngineGlobals.h"
#include "shell/private/qmTweakShellHost.h"
#include "shell/qmConsoleCommands.h"
#include "shell/qmEngine.h"
#include "steam/SteamApi.h"
#include "text/qmEngineText.h"
#include "tweak/qmTweakManager.h"
#include "win32/Win32.h"

namespace {
// The developer overlays: the heap bars and the free-fly camera.
qmHeapHUD* s_heapHud = nullptr;
qmDebugCamera* s_debugCamera = nullptr;

// Clamps one frame time into [1/60, 1/30]; anything that is not a number
// counts as the shortest frame.
float ClampFrameTime(float seconds)
{
    if (!(seconds >= qmFoundationJob::kMinFrameTime))
        return qmFoundationJob::kMinFrameTime;
    if (seconds > qmFoundationJob::kMaxFrameTime)
        return qmFoundationJob::kMaxFrameTime;
    return seconds;
}

// The platform callback type of a quit request.
const u32 kQuitRequestCallback = 3;

// The file system's quit message comes after every request already queued.
const int kFileSystemQuitPriority = -1000;

// An error that opens the console leaves no key of controller 0 held (the
// input manager, once it exists, clears the keyboard state).
void ClearFirstControllerKeyboard()
{
    const qmInputHandler* input = qmInputHandler::GetInstalled();
    if (input && input->ClearKeyboard)
        input->ClearKeyboard();
}

// The console's place by the device's resolution mode: centre x, y, z,
// width and height; false for a mode without a console layout.
bool GetConsoleLayout(f32 layout[5])
{
    const qmRenderDevice* device = qmRenderDevice::PeekSingleton();
    const u32 mode = device ? device->GetDisplayMode() : static_cast<u32>(qmRenderDevice::kDisplay1080p);
    static const f32 kLayouts[][5] = {
        {0.0f, -2.8051949f, 0.0f, 19.948051f, 5.6103897f},
        {0.0f, -3.3246753f, 0.0f, 13.298701f, 3.7402596f},
        {0.0f, -1.2467532f, 0.0f, 6.6493506f, 2.4935064f},
    };
    int row;
    switch (mode) {
    case qmRenderDevice::kDisplay1080p: row = 0; break;
    case qmRenderDevice::kDisplay720p: row = 1; break;
    case qmRenderDevice::kDisplay480p: row = 2; break;
    default: return false;
    }
    for (int i = 0; i < 5; ++i)
        layout[i] = kLayouts[row][i];
    return true;
}

// Tilde, or logical button 15 held with 12 pressed, on controller 0 opens a
// closed console (clearing the keyboard) and closes an open one; false when
// neither was pressed.
bool ToggleConsole(qmController* controller)
{
    if (!controller || !qmConsole::IsInitialised())
        return false;
    const bool chord = controller->GetButtonHeldTime(15) > 0.0f && controller->GetButtonPressed(12) > 0.0f;
    if (!chord && !controller->IsKeyPressed(0xC0))
        return false;
    if (qmConsole::IsOpen())
        qmConsole::SetOpen(false);
    else
        qmConsole::Open();
    return true;
}

// The tweak menu: its heap inside the Engine heap, the manager and the host
// that draws it with text components and reads its keys.
const u32 kTweakHeapSize = 307200;
qmHeap* s_tweakHeap = nullptr;
qmTweakShellHost s_tweakShellHost;

void CreateTweakManager()
{
    s_tweakHeap = QM_NEW(g_engineHeap) qmHeap();
    if (!s_tweakHeap || !s_tweakHeap->InitSubHeap(g_engineHeap, kTweakHeapSize, "Tweak heap", false)) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) No room for the tweak heap; the tweak menu is not "
                             "available.\n");
        QM_DELETE(s_tweakHeap);
        s_tweakHeap = nullptr;
        return;
    }
    qmRenderPass* pass = qmRenderPasses::GetPass(qmRenderPasses::kPass_TweakManager);
    s_tweakShellHost.Attach(pass);
    qmTweakHost::Install(&s_tweakShellHost);
    qmTweakManager* tweaks = QM_NEW(s_tweakHeap) qmTweakManager(s_tweakHeap, pass);
    qmTweakManager::SetInstance(tweaks);
    if (tweaks)
        tweaks->AddFloat("$Graphics", "Dynamic Resolution", &qmRenderPasses::GetDynamicResolutionValue());
}

void DestroyTweakManager()
{
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance()) {
        qmTweakManager::SetInstance(nullptr);
        QM_DELETE(tweaks);
    }
    qmTweakHost::Install(nullptr);
    s_tweakShellHost.Detach();
    QM_DELETE(s_tweakHeap);
    s_tweakHeap = nullptr;
}

// Tilde on controller 0: a shown menu gives way to the console, a hidden one
// is shown unless the console is open (false: the console's toggle then
// closes it). Otherwise logical button 8 held with 11 pressed on a
// controller flips the menu (not while 9, 10, 12, 13 or 14 is active there)
// and makes that controller the one that drives it.
bool ToggleTweakMenu(qmInput* input)
{
    qmTweakManager* tweaks = qmTweakManager::GetInstance();
    if (!tweaks || !input)
        return false;
    qmController* first = input->GetController(0);
    if (first && first->IsKeyPressed(0xC0)) {
        if (tweaks->IsShown() && tweaks->IsEnabled()) {
            if (qmConsole::IsInitialised() && !qmConsole::IsOpen())
                qmConsole::Open();
            tweaks->Hide();
        } else if (!tweaks->IsShown()) {
            if (qmConsole::IsOpen())
                return false;
            tweaks->Show();
        }
        tweaks->SetController(0);
        return true;
    }
    for (u32 i = 0; i < 4; ++i) {
        qmController* controller = input->GetController(i);
        if (!controller || controller->GetButtonHeldTime(8) <= 0.0f || controller->GetButtonPressed(11) <= 0.0f)
            continue;
        for (u32 button : {9u, 10u, 12u, 13u, 14u}) {
            if (controller->GetButtonHeldTime(button) > 0.0f || controller->GetButtonPressed(button) > 0.0f)
                return false;
        }
        if (tweaks->IsShown())
            tweaks->Hide();
        else
            tweaks->Show();
        tweaks->SetController(static_cast<s32>(i));
        return true;
    }
    return false;
}
}  // namespace

std::atomic<qmFoundationJob*> qmFoundationJob::s_singleton{nullptr};
std::atomic<qmFoundationJob::FrameObserver> qmFoundationJob::s_frameObserver{nullptr};

qmFoundationJob* qmFoundationJob::GetSingleton()
{
    qmFoundationJob* job = PeekSingleton();
    QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
    return job;
}

qmFoundationJob::qmFoundationJob() : qmJob(-1, 0), m_frameSemaphore(2, 1, 100000)
{
    QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
    // A second instance is refused: the first stays registered.
    qmFoundationJob* none = nullptr;
    s_singleton.compare_exchange_strong(none, this, std::memory_order_acq_rel);
    SetName("qmFoundationJob");
    // The event stays set once a run finished; a new game loop starts unset.
    g_foundationDoneEvent.Reset();
    // The release-list job returns each frame the GPU has finished.
    qmRenderManagerHelper::SetFrameSemaphore(&m_frameSemaphore);
    // Worlds step by the smoothed frame time.
    if (PeekSingleton() == this)
        qmWorld::SetFrameTimeSource(&CurrentFrameTime);
    // The 2D animation cache starts with empty groups; FreeType starts with
    // the font manager (a failure is reported and leaves texts empty).
    qmAnim::ResetGroups();
    qmFontManager::Init();
}

qmFoundationJob::~qmFoundationJob()
{
    // The release-list job signals the frame semaphore until the render
    // manager has stopped. The engine lets go of the job only after the
    // pool's shut-down, which stops the render manager first.
    const u64 start = qmSystem::GetTicks();
    while (qmRenderManager::IsRunning()) {
        if (qmSystem::TicksToSeconds(start, qmSystem::GetTicks()) * 1000.0f >= qmWaitLimits::GetShutdownMs())
            qmWaitLimits::AbandonShutdown("qmFoundationJob::~qmFoundationJob", "the render manager to stop");
        SwitchToThread();
    }
    if (qmRenderManagerHelper::GetFrameSemaphore() == &m_frameSemaphore)
        qmRenderManagerHelper::SetFrameSemaphore(nullptr);
    QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
    if (PeekSingleton() == this) {
        qmWorld::SetFrameTimeSource(nullptr);
        s_singleton.store(nullptr, std::memory_order_release);
    }
}

f32 qmFoundationJob::CurrentFrameTime()
{
    qmFoundationJob* foundation = PeekSingleton();
    return foundation ? foundation->GetFrameTime() : kMinFrameTime;
}

void qmFoundationJob::Run()
{
    if (Init())
        RunLoop();
    Shutdown();
}

bool qmFoundationJob::Init()
{
    m_gameThreadId = qmSystem::GetCurrentThreadId();
    m_startupTicks = qmSystem::GetTicks();
    // Render hand-shake with the render manager, which creates the device.
    if (qmRenderManager::PeekSingleton()) {
        g_renderStartSemaphore.Release(1);
        if (!g_deviceReadySemaphore.Wait(qmWaitLimits::GetStartupMs())) {
            ReportStartupWait("the render thread to create the device");
            FailStartup();
            return false;
        }
        SetRenderSideReleasesFrames(true);
    }
    // The tweak manager comes first: the post-processing registers its
    // "$Graphics" tweaks when the passes are made.
    CreateTweakManager();
    // The passes with their post-processes (the post-processing chain after
    // "Translucent", the final blit at the end of "Post Processing").
    qmRenderPasses::CreateDefaultPasses();

    // The start-up packages and the engine text table.
    if (!WaitForPackage("autoload.pak")) {
        FailStartup();
        return false;
    }
    if (!qmEngineText::Load()) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) The engine text table \"%s\" could not be read, start-up "
                             "cannot continue.\n",
                             qmEngineText::kTableName);
        FailStartup();
        return false;
    }
    if (m_loadGlobalPak && !WaitForPackage("global.pak")) {
        FailStartup();
        return false;
    }
    // The translated texts of the menus live in global.pak; the check reports
    // what is wrong with them.
    if (m_loadGlobalPak && !qmEngineText::CheckLocalizationTable()) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) The string table \"%s\" could not be read, start-up cannot "
                             "continue.\n",
                             qmEngineText::kLocalizationTableName);
        FailStartup();
        return false;
    }
    // The engine's font ("_fonts:inconsolata.otf") comes with global.pak.
    if (m_loadGlobalPak && !WaitForPackage("_fonts.pak")) {
        FailStartup();
        return false;
    }

    // Wait for the render manager's loop and shader list; the game cannot
    // draw without its shader programs.
    while (HasRenderThread() && !qmRenderManager::IsReady()) {
        if (!KeepWaiting("the render thread to load its shader programs")) {
            FailStartup();
            return false;
        }
        IdleFrame();
    }
    if (HasRenderThread() && qmRenderManager::HaveServicesFailed()) {
        // (A quit while the programs loaded cut their loading short.)
        if (!IsStartupAbandoned())
            qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) The shader programs of \"%s\" could not be loaded, "
                                 "start-up cannot continue.\n",
                                 qmShaders::kPackagePath);
        FailStartup();
        return false;
    }
    // The script system and the engine's Lua functions.
    qmConsole::SetOpenHook(&ClearFirstControllerKeyboard);
    qmScript::Init();
    qmScriptFunctions::RegisterEngineFunctions();
    InitScreenMetrics();
    // The input manager and the first player's controller.
    if (!InitInput()) {
        FailStartup();
        return false;
    }
    // The tweak menu's texts in its pass and font.
    if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
        tweaks->SetFont();
    // The console, with its default commands, on the "Console" pass.
    f32 consoleLayout[5];
    qmConsoleCommands::InstallHooks();
    if (GetConsoleLayout(consoleLayout))
        qmConsole::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Console), consoleLayout[0], consoleLayout[1],
                        consoleLayout[2], consoleLayout[3], consoleLayout[4]);
    // Bullet allocates from the Physics heap from here on, and worlds get
    // particle systems with their physics scenes.
    qmInstallPhysicsAllocator();
    qmParticleSystem::InstallPhysicsHooks();
    m_shaderManager.Init();
    if (!qmGameFlow::GetInstance().Init(qmGameFlow::kStateFileName, qmGameFlow::GetWorldFactoryTable())) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) The game-state table \"%s\" could not be read, start-up "
                             "cannot continue.\n",
                             qmGameFlow::kStateFileName);
        FailStartup();
        return false;
    }
    if (HasRenderThread() && !s_heapHud) {
        s_heapHud = QM_NEW(g_engineHeap) qmHeapHUD(qmRenderPasses::GetPass(qmRenderPasses::kPass_HeapHUD));
        s_heapHud->Init();
    }

    // Lights (view space from the "Translucent" pass), then the model
    // runtime's allocator and the mesh manager with its load job.
    qmLightManager::Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_Translucent));
    qmGrannyInstallAllocator();
    qmMeshManager::Init();

    // The game's own start-up.
    if (m_initCallback) {
        const bool started = m_initCallback();
        m_initCallbackRan = 1;
        if (!started) {
            // (A quit while the game waited cut its start-up short.)
            if (!IsStartupAbandoned())
                qmSystem::DebugPrint(
                    "qmFoundationJob::Init(ERROR) The game's start-up failed, start-up cannot continue.\n");
            FailStartup();
            return false;
        }
    }
    // The performance display and the debug camera.
    if (HasRenderThread()) {
        qmPerfHud::GetInstance().Init(qmRenderPasses::GetPass(qmRenderPasses::kPass_EngineHUD));
        if (!s_debugCamera) {
            s_debugCamera = QM_NEW(g_engineHeap) qmDebugCamera();
            s_debugCamera->RegisterTweaks();
        }
    }

    m_heapStack.Pop();

    // Ready: the message pump stops waiting.
    qmSystem::DebugPrint("qmFoundationJob::Init() Start-up complete.\n");
    m_ready.store(true, std::memory_order_release);
    return true;
}

void qmFoundationJob::FailStartup()
{
    m_heapStack.Pop();
    m_failed.store(true, std::memory_order_release);
}

bool qmFoundationJob::IsStartupAbandoned() const
{
    if (IsQuitRequested())
        return true;
    const qmMCP* pool = qmMCP::PeekSingleton();
    return pool && pool->IsQuitting();
}

bool qmFoundationJob::KeepWaiting(const char* what)
{
    if (IsStartupAbandoned())
        return false;
    if (qmSystem::TicksToSeconds(m_startupTicks, qmSystem::GetTicks()) * 1000.0f < qmWaitLimits::GetStartupMs())
        return true;
    ReportStartupWait(what);
    return false;
}

void qmFoundationJob::ReportStartupWait(const char* what)
{
    qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) Start-up waited %u ms for %s, start-up cannot continue.\n",
                         qmWaitLimits::GetStartupMs(), what);
}

bool qmFoundationJob::WaitForPackage(const char* path)
{
    if (!qmFileSystemJob::PeekSingleton()) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) No file system to load \"%s\" from.\n", path);
        return false;
    }
    for (;;) {
        // Only tries the package-table lock: a busy table counts as not yet.
        qmFileSystemJob::PackageState state = qmFileSystemJob::GetPackageState(path, false);
        if (state == qmFileSystemJob::ePackageState_Loaded)
            return true;
        if (state == qmFileSystemJob::ePackageState_Failed) {
            qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) Package \"%s\" could not be loaded, start-up cannot continue.\n",
                                 path);
            return false;
        }
        char what[160];
        snprintf(what, sizeof(what), "the package \"%s\"", path);
        if (!KeepWaiting(what))
            return false;
        IdleFrame();
    }
}

bool qmFoundationJob::HasRenderThread() const { return m_renderSideReleases.load(std::memory_order_acquire); }

void qmFoundationJob::IdleFrame()
{
    // The render thread is kept fed with (empty) frames while the game waits.
    const bool running = HasRenderThread() && qmRenderManager::IsRunning();
    if (running) {
        qmRenderPasses::Cull();
        qmRenderPasses::Pack();
    }
    Sleep(30);
    // The callers' own limits decide how long to wait; an idle frame the
    // render side has not finished by then is simply not waited for again.
    if (running && m_frameSemaphore.Wait(kIdleFrameLimitMs)) {
        if (qmRenderDevice* device = qmRenderDevice::PeekSingleton())
            device->ToggleGameListIndex();
    }
}

void qmFoundationJob::RunLoop()
{
    m_lastFrameTicks = qmSystem::GetTicks();
    for (;;) {
        m_frameSemaphore.Wait();
        qmTexCache::Update();

        // The frame's default heap.
        QM_ASSERT(m_heapStack.GetSize() == 0);
        m_heapStack.Push(s_miscHeap);

        // Frame time.
        m_lastFrameTime = qmSystem::TicksToSeconds(m_lastFrameTicks, qmSystem::GetTicks());
        m_lastFrameTicks = qmSystem::GetTicks();
        RecordFrameTime(m_lastFrameTime);

        // Alt+Enter full-screen chord on controller 0.
        CheckFullScreenChord();

        // A close of the main window is the game's to answer (its quit
        // screen ends the pool); without a quit callback the pool quits.
        if (m_closeRequest.exchange(false, std::memory_order_acq_rel)) {
            if (qmPlatform::GetCallbackCount(kQuitRequestCallback) != 0)
                qmPlatform::RaiseCallbacks(kQuitRequestCallback, 0);
            else if (qmMCP* pool = qmMCP::PeekSingleton())
                pool->Quit();
        } else if (m_closeForwarded.load(std::memory_order_acquire)) {
            qmMCP* pool = qmMCP::PeekSingleton();
            const u64 since = m_closeTicks.load(std::memory_order_acquire);
            if (pool && !pool->IsQuitting() &&
                qmSystem::TicksToSeconds(since, qmSystem::GetTicks()) * 1000.0f >= kCloseGraceMs) {
                qmSystem::DebugPrint("qmFoundationJob: the game has not quit %u ms after the window's close; quitting "
                                     "now.\n",
                                     kCloseGraceMs);
                pool->Quit();
            }
        }

        const bool paused = !IsLive();
        if (paused != m_paused.load(std::memory_order_acquire)) {
            if (qmMeshLoadJob* meshLoadJob = qmMeshManager::GetLoadJob())
                meshLoadJob->SetPaused(paused);
        }
        m_paused.store(paused, std::memory_order_release);

        if (IsLive()) {
            if (m_updateCallback)
                m_updateCallback();
            qmScript::Update(GetFrameTime());
        }

        SteamAPI_RunCallbacks();
        // Profile actions run every frame, paused or not.
        qmProfileManager::Update();
        // Shader hot reload (its reload runs on the render thread).
        if (HasRenderThread())
            m_shaderManager.Update(GetFrameTime());
        if (IsLive()) {
            if (m_inputManager)
                m_inputManager->Update(GetFrameTime(), 0);
            if (m_debugToggles && m_inputManager && !ToggleTweakMenu(m_inputManager))
                ToggleConsole(m_inputManager->GetController(0));
            qmGameFlow::GetInstance().Update();
            if (qmTweakManager* tweaks = qmTweakManager::GetInstance())
                tweaks->Update(GetFrameTime());
            qmConsole::Update(GetFrameTime());
            qmPostProcessUber::GetInstance()->SyncTweaks();
            if (s_heapHud)
                s_heapHud->Update(qmPerfHud::GetInstance().IsShown());
        }
        qmPerfHud::GetInstance().Update(m_frameWorkTime);
        if (s_debugCamera)
            s_debugCamera->Update(GetFrameTime());
        if (HasRenderThread()) {
            qmPerfHud::BeginTimeMarker("cull");
            qmRenderPasses::Cull();
            qmPerfHud::EndTimeMarker("cull");
            qmLightManager::Update(GetFrameTime());
            m_transferList.Commit();
        }
        qmTexCache::Update();
        // Pack the render passes and hand the frame to the render side.
        qmPerfHud::BeginTimeMarker("pack");
        qmRenderManager::HandOffFrame(HasRenderThread());
        qmPerfHud::EndTimeMarker("pack");

        qmFileSystem::TickNotifications();
        // Flip the game-side command-list index.
        if (HasRenderThread()) {
            if (qmRenderDevice* device = qmRenderDevice::PeekSingleton())
                device->ToggleGameListIndex();
        }

        m_frameWorkTime = qmSystem::TicksToSeconds(m_lastFrameTicks, qmSystem::GetTicks());

        bool quit = IsQuitRequested();
        if (quit) {
            m_frameSemaphore.Wait();
            qmGameFlow::GetInstance().Shutdown();
        }

        m_heapStack.Pop();
        const u32 frame = m_frameCount.fetch_add(1u, std::memory_order_acq_rel);
        if (FrameObserver observer = s_frameObserver.load(std::memory_order_acquire))
            observer(frame, m_frameWorkTime);
        if (quit)
            break;
    }
}

void qmFoundationJob::ReleaseFrame() { m_frameSemaphore.Release(1); }

bool qmFoundationJob::ForwardCloseRequest()
{
    qmFoundationJob* job = PeekSingleton();
    const qmMCP* pool = qmMCP::PeekSingleton();
    if (!job || !job->IsReady() || job->IsQuitRequested() || !pool || pool->IsQuitting())
        return false;
    if (job->m_closeForwarded.exchange(true, std::memory_order_acq_rel))
        return false;
    job->m_closeTicks.store(qmSystem::GetTicks(), std::memory_order_release);
    job->m_closeRequest.store(true, std::memory_order_release);
    return true;
}

void qmFoundationJob::Shutdown()
{
    // The game's shutdown first (only when its start-up ran).
    if (m_initCallbackRan && m_shutdownCallback)
        m_shutdownCallback();
    // A start-up that failed never ran the loop's last frame, which lets the
    // game flow's table (and its file) go.
    if (HasFailed())
        qmGameFlow::GetInstance().Shutdown();
    // The overlays before the fonts they draw with.
    QM_DELETE(s_debugCamera);
    s_debugCamera = nullptr;
    QM_DELETE(s_heapHud);
    s_heapHud = nullptr;
    qmPerfHud::GetInstance().Shutdown();
    // The environment meshes' records let their buffers go (the world that
    // made instances destroyed them with itself).
    qmEnvMeshManager::UnloadAll();
    qmMeshManager::Shutdown();
    qmLightManager::Shutdown();
    // The console's texts let their fonts go before the fonts are deleted.
    qmConsole::Shutdown();
    qmConsoleCommands::RemoveHooks();
    // So do the tweak menu's.
    DestroyTweakManager();
    // Cached textures and the fonts' glyphs go to the release list.
    qmTexCache::Shutdown();
    qmFontManager::Shutdown();
    qmProfileManager::Shutdown();
    qmPostProcessUber::GetInstance()->Shutdown();
    if (m_inputManager) {
        QM_DELETE(m_inputManager);
        m_inputManager = nullptr;
    }
    // A start-up that ended early may have loaded the engine text table after
    // the pool's shutdown released it.
    if (HasFailed())
        qmEngineText::Release();
    qmFileSystem::TickNotifications();
    qmScript::Shutdown();
    qmConsole::SetOpenHook(nullptr);
    g_foundationDoneEvent.Set();
}

float qmFoundationJob::GetFrameTime() const
{
    s32 count = m_frameTimes.GetSize();
    if (count == 0)
        return ClampFrameTime(m_lastFrameTime);
    float sum = 0.0f;
    for (s32 i = 0; i < count; ++i)
        sum += ClampFrameTime(m_frameTimes.Get(i));
    return sum / static_cast<float>(count);
}

void qmFoundationJob::RecordFrameTime(float seconds)
{
    if (m_frameTimes.IsFull())
        m_frameTimes.PopFront();
    m_frameTimes.PushBack(seconds);
}

void qmFoundationJob::OnPoolShutdown(void* user)
{
    (void)user;
    qmDecompressJob::Close();
    if (qmMeshLoadJob* meshLoadJob = qmMeshManager::GetLoadJob())
        meshLoadJob->SetPaused(false);

    // End the game loop, or the start-up still in progress, and wait for the
    // game thread's shutdown. (The game thread runs Shutdown however Init
    // ended.)
    if (qmFoundationJob* job = qmFoundationJob::PeekSingleton()) {
        job->RequestQuit();
        if (!g_foundationDoneEvent.Wait(qmWaitLimits::GetShutdownMs()))
            qmWaitLimits::AbandonShutdown("qmFoundationJob::OnPoolShutdown", "the game thread to shut down");
    }

    if (qmRenderManager* renderManager = qmRenderManager::PeekSingleton())
        renderManager->Quit();
    StopFileSystem();
}

void qmFoundationJob::StopFileSystem()
{
    if (qmFileSystemJob::PeekSingleton()) {
        qmEventMessage quit(qmFileSystemJob::kMsg_Quit, kFileSystemQuitPriority);
        if (qmFileSystemJob::Post(&quit) && !quit.GetEvent().Wait(qmWaitLimits::GetShutdownMs()))
            qmWaitLimits::AbandonShutdown("qmFoundationJob::StopFileSystem", "the file system job to stop");
    }
}

bool qmFoundationJob::InitInput()
{
    m_inputManager = QM_NEW(g_engineHeap) qmInput();
    if (!m_inputManager)
        return false;
    qmHeap::SetAllocName(m_inputManager, "qmInput");
    qmPlatform::SetController(0, 0);
    while (!m_inputManager->IsPrimaryConfigLoaded() && !m_inputManager->HasPrimaryConfigFailed()) {
        if (!KeepWaiting("the button configuration"))
            return false;
        m_inputManager->Update(0.0f, 0);
    }
    if (m_inputManager->HasPrimaryConfigFailed()) {
        qmSystem::DebugPrint("qmFoundationJob::Init(ERROR) The button configuration \"%s\" could not be loaded, start-up "
                             "cannot continue.\n",
                             qmInput::kDefaultButtonConfig);
        return false;
    }
    return true;
}

void qmFoundationJob::CheckFullScreenChord()
{
    qmController* controller = m_inputManager ? m_inputManager->GetController(0) : nullptr;
    if (controller && controller->IsKeyPressed(0x0D) && controller->IsKeyDown(0x12))
        SendMessageA(qmEngine::GetWindow(), 0x9000, 0, 0);
}

qmInput* qmFoundationJob::GetInputManager() const
{
    QM_ASSERT(m_inputManager);
    return m_inputManager;
}

qmController* qmFoundationJob::GetController(u32 index) const
{
    QM_ASSERT(m_inputManager);
    return m_inputManager ? m_inputManager->GetController(index) : nullptr;
}

qmMouse* qmFoundationJob::GetMouse() const
{
    QM_ASSERT(m_inputManager);
    return m_inputManager ? m_inputManager->GetMouse() : nullptr;
}

void qmFoundationJob::SetInputSuspended(bool suspended)
{
    QM_ASSERT(m_inputManager);
    if (m_inputManager)
        m_inputManager->SetSuspended(suspended);
}
