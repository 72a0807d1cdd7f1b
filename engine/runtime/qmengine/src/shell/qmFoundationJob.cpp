#include "shell/qmFoundationJob.h"

#include "base/qmAssert.h"
#include "jobs/qmDecompressJob.h"
#include "shell/private/qmEngineGlobals.h"
#include "text/qmEngineText.h"
#include "jobs/qmEventMessage.h"
#include "files/qmFileSystem.h"
#include "files/qmFileSystemJob.h"
#include "shell/qmEngine.h"
#include "memory/qmHeap.h"
#include "input/qmInput.h"
#include "input/qmPlatform.h"
#include "input/qmController.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "base/qmSystem.h"
#include "framework/qmGameFlow.h"
#include "framework/qmWorld.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderManagerHelper.h"
#include "render/qmRenderObjectFinalBlit.h"
#include "render/qmRenderPass.h"
#include "render/qmRenderPasses.h"
#include "steam/SteamApi.h"
#include "win32/Win32.h"

namespace {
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

// The file system's quit message comes after every request already queued.
const int kFileSystemQuitPriority = -1000;
}  // namespace

qmFoundationJob* qmFoundationJob::s_singleton = nullptr;

qmFoundationJob* qmFoundationJob::GetSingleton()
{
    qmFoundationJob* job = PeekSingleton();
    QM_ASSERT(s_singleton != NULL);
    return job;
}

qmFoundationJob::qmFoundationJob() : qmJob(-1, 0), m_frameSemaphore(2, 1, 100000)
{
    QM_ASSERT(s_singleton == NULL);
    // A second instance is refused: the first stays registered.
    if (PeekSingleton() == nullptr)
        __atomic_store_n(&s_singleton, this, __ATOMIC_RELEASE);
    SetName("qmFoundationJob");
    // The event stays set once a run finished; a new game loop starts unset.
    g_foundationDoneEvent.Reset();
    // The release-list job returns each frame the GPU has finished.
    qmRenderManagerHelper::SetFrameSemaphore(&m_frameSemaphore);
    // Worlds step by the smoothed frame time.
    if (PeekSingleton() == this)
        qmWorld::SetFrameTimeSource(&CurrentFrameTime);
    // qmAnim::ResetGroups and qmFont::Init come with the 2D animation cache
    // and the font manager.
}

qmFoundationJob::~qmFoundationJob()
{
    // The release-list job signals the frame semaphore until the render
    // manager has stopped.
    while (qmRenderManager::IsRunning())
        SwitchToThread();
    if (qmRenderManagerHelper::GetFrameSemaphore() == &m_frameSemaphore)
        qmRenderManagerHelper::SetFrameSemaphore(nullptr);
    QM_ASSERT(s_singleton != NULL);
    if (PeekSingleton() == this) {
        qmWorld::SetFrameTimeSource(nullptr);
        __atomic_store_n(&s_singleton, nullptr, __ATOMIC_RELEASE);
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
    // 1. The game thread.
    m_gameThreadId = qmSystem::GetCurrentThreadId();
    // 2. Render hand-shake with the render manager, which creates the device.
    if (qmRenderManager::PeekSingleton()) {
        g_renderStartSemaphore.Release(1);
        g_deviceReadySemaphore.Wait();
        SetRenderSideReleasesFrames(true);
    }
    // 3. The default render passes.
    qmRenderPasses::CreateDefaultPasses();
    // The picture reaches the window through the final blit at the end of
    // "Post Processing" (the post-processing chain will own it).
    if (HasRenderThread()) {
        qmRenderObjectFinalBlit& blit = qmRenderObjectFinalBlit::GetEngineBlit();
        qmRenderPass* post = qmRenderPasses::GetPass(qmRenderPasses::kPass_PostProcessing);
        if (post && blit.m_listNode.m_list == NULL)
            post->AddPostProcess(&blit);
    }

    // 4-6. The start-up packages and the engine text table.
    if (!WaitForPackage("autoload.pak")) {
        FailStartup();
        return false;
    }
    qmEngineText::Load();
    if (m_loadGlobalPak && !WaitForPackage("global.pak")) {
        FailStartup();
        return false;
    }

    // 7. Wait for the render manager's loop and shader list.
    while (HasRenderThread() && !qmRenderManager::IsReady())
        IdleFrame();
    // 8. Script system, the engine's Lua functions, screen metrics.
    // 9. Input manager and the first player's controller.
    InitInput();
    // 10. Shader manager.
    // 11. Tweak heap and tweak manager.
    // 12. Console.
    // 13. Game flow ("autoload:gamestates.gsb").
    qmGameFlow::GetInstance().Init(qmGameFlow::kStateFileName, qmGameFlow::GetWorldFactoryTable());
    // 14. Heap HUD.
    // 15. Scaleform engine interface.
    // 16. Light manager.
    // 17. Mesh allocation hooks and the mesh manager.

    // 18. The game's own start-up.
    if (m_initCallback) {
        m_initCallback();
        m_initCallbackRan = 1;
    }

    // 19-20.
    m_heapStack.Pop();
    __atomic_store_n(&m_quit, 0, __ATOMIC_RELEASE);
    if (qmMCP* pool = qmMCP::PeekSingleton())
        pool->AddShutdownCallback(&qmFoundationJob::OnPoolShutdown, nullptr);

    // 21. Perf HUD.
    // 22. Post-processing tweaks and "$Graphics|Dynamic Resolution".
    // 23. Debug camera.

    // 24. Ready: the message pump stops waiting.
    qmSystem::DebugPrint("qmFoundationJob::Init() Start-up complete.\n");
    __atomic_store_n(&m_ready, 1, __ATOMIC_RELEASE);
    return true;
}

void qmFoundationJob::FailStartup()
{
    m_heapStack.Pop();
    // No game loop to end, but the pool's shutdown still has to stop the
    // file system job.
    if (qmMCP* pool = qmMCP::PeekSingleton())
        pool->AddShutdownCallback(&qmFoundationJob::OnPoolShutdownAfterFailedStart, nullptr);
    __atomic_store_n(&m_failed, 1, __ATOMIC_RELEASE);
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
        IdleFrame();
    }
}

bool qmFoundationJob::HasRenderThread() const { return __atomic_load_n(&m_renderSideReleases, __ATOMIC_ACQUIRE) != 0; }

void qmFoundationJob::IdleFrame()
{
    // The render thread is kept fed with (empty) frames while the game waits.
    const bool running = HasRenderThread() && qmRenderManager::IsRunning();
    if (running) {
        qmRenderPasses::Cull();
        qmRenderPasses::Pack();
    }
    Sleep(30);
    if (running) {
        m_frameSemaphore.Wait();
        if (qmRenderDevice* device = qmRenderDevice::PeekSingleton())
            device->ToggleGameListIndex();
    }
}

void qmFoundationJob::RunLoop()
{
    m_lastFrameTicks = qmSystem::GetTicks();
    m_lastHandOverTicks = m_lastFrameTicks;
    for (;;) {
        // 1.
        m_frameSemaphore.Wait();
        // 2. Texture cache.

        // 3. The frame's default heap.
        QM_ASSERT(m_heapStack.GetSize() == 0);
        m_heapStack.Push(s_miscHeap);

        // 4. Frame time.
        m_lastFrameTime = qmSystem::TicksToSeconds(m_lastFrameTicks, qmSystem::GetTicks());
        m_lastFrameTicks = qmSystem::GetTicks();
        RecordFrameTime(m_lastFrameTime);

        // 5. Alt+Enter full-screen chord on controller 0.
        CheckFullScreenChord();

        // 6. Pause state (Flash movies and the mesh-load job follow it).
        u8 paused = IsLive() ? 0 : 1;
        __atomic_store_n(&m_paused, paused, __ATOMIC_RELEASE);

        // 7.
        if (IsLive()) {
            if (m_updateCallback)
                m_updateCallback();
            // Script update.
        }

        // 8. Scaleform tick, platform callbacks, profile actions.
        SteamAPI_RunCallbacks();
        // 9. Shader hot reload.
        // 10. If live: input, debug toggles, game flow, tweaks, console, heap HUD.
        if (IsLive()) {
            if (m_inputManager)
                m_inputManager->Update(GetFrameTime(), 0);
            qmGameFlow::GetInstance().Update();
        }
        // 11. Perf HUD, post-processing tweak sync, debug camera.
        // 12. Cull the render passes.
        if (HasRenderThread())
            qmRenderPasses::Cull();
        // 13. Light manager.
        // 14. Render transfer list.
        if (HasRenderThread())
            m_transferList.Commit();
        // 15. Texture cache.
        // 16. Pack the render passes and hand the frame to the render thread.
        if (HasRenderThread())
            qmRenderPasses::Pack();
        else
            HandFrameToRenderSide();
        // 17. If live: sound manager.

        // 18.
        qmFileSystem::TickNotifications();
        // 19. Flip the game-side command-list index.
        if (HasRenderThread()) {
            if (qmRenderDevice* device = qmRenderDevice::PeekSingleton())
                device->ToggleGameListIndex();
        }

        // 20.
        m_frameWorkTime = qmSystem::TicksToSeconds(m_lastFrameTicks, qmSystem::GetTicks());

        // 21.
        bool quit = IsQuitRequested();
        if (quit) {
            m_frameSemaphore.Wait();
            qmGameFlow::GetInstance().Shutdown();
        }

        // 22-23.
        m_heapStack.Pop();
        __atomic_add_fetch(&m_frameCount, 1u, __ATOMIC_ACQ_REL);
        if (quit)
            break;
    }
}

void qmFoundationJob::HandFrameToRenderSide()
{
    if (__atomic_load_n(&m_renderSideReleases, __ATOMIC_ACQUIRE))
        return;
    // Until the render thread takes over here, the frame counts as presented
    // at the 60 Hz present rate: the frame semaphore is released once per
    // frame, no sooner than 1/60 s after the previous release.
    const float period = kMinFrameTime;
    float since = qmSystem::TicksToSeconds(m_lastHandOverTicks, qmSystem::GetTicks());
    if (since >= 0.0f && since < period)
        Sleep(static_cast<DWORD>((period - since) * 1000.0f));
    m_lastHandOverTicks = qmSystem::GetTicks();
    ReleaseFrame();
}

void qmFoundationJob::ReleaseFrame() { m_frameSemaphore.Release(1); }

void qmFoundationJob::Shutdown()
{
    if (!HasFailed()) {
        // 1. The game's shutdown.
        if (m_initCallbackRan && m_shutdownCallback)
            m_shutdownCallback();
        // 2. Post-processing.
        // 3. Environment meshes, mesh manager and the mesh-load job.
        // 4. Light manager, fonts, profile manager, perf HUD.
        // 5. Heap HUD, Scaleform engine interface.
        // 6. Console.
        // 7. Tweak manager and tweak heap.
        // 8. A last frame: transfer list, cull, pack, flip.
        // 9. Input manager.
        if (m_inputManager) {
            QM_DELETE(m_inputManager);
            m_inputManager = nullptr;
        }
        // 10.
        qmFileSystem::TickNotifications();
        // 11. Script shutdown.
    }
    // 12.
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
    // 1.
    qmDecompressJob::StopAll();
    // 2. The mesh-load job's pause state.

    // 3-4. End the game loop and wait for the game thread's shutdown.
    if (qmFoundationJob* job = qmFoundationJob::PeekSingleton()) {
        job->RequestQuit();
        g_foundationDoneEvent.Wait();
    }

    // 5. The render manager's quit message.
    if (qmRenderManager* renderManager = qmRenderManager::PeekSingleton())
        renderManager->Quit();

    // 6.
    StopFileSystem();
}

void qmFoundationJob::OnPoolShutdownAfterFailedStart(void* user)
{
    (void)user;
    // The game thread has left (or is leaving) Run without a loop; the job
    // may be gone already, so it is not touched.
    qmDecompressJob::StopAll();
    if (qmRenderManager* renderManager = qmRenderManager::PeekSingleton())
        renderManager->Quit();
    StopFileSystem();
}

void qmFoundationJob::StopFileSystem()
{
    if (qmFileSystemJob::PeekSingleton()) {
        qmEventMessage quit(qmFileSystemJob::kMsg_Quit, kFileSystemQuitPriority);
        if (qmFileSystemJob::Post(&quit))
            quit.Wait();
    }
}

void qmFoundationJob::InitInput()
{
    m_inputManager = QM_NEW(g_engineHeap) qmInput();
    if (!m_inputManager)
        return;
    qmHeap::SetAllocName(m_inputManager, "qmInput");
    qmPlatform::SetController(0, 0);
    while (!m_inputManager->IsPrimaryConfigLoaded() && !m_inputManager->HasPrimaryConfigFailed())
        m_inputManager->Update(0.0f, 0);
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
