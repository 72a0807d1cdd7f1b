#include "shell/qmEngineLite.h"
#include "text/qmEngineText.h"

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "files/qmFileSystemJob.h"
#include "jobs/qmDecompressJob.h"
#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderShared.h"
#include "render/qmShaders.h"
#include "win32/System.h"
#include "win32/Thread.h"
#include "win32/Window.h"

namespace {
const char* const kWindowClassName = "qmEngineClass";

// What lives on the render thread exactly as long as the device: the shared
// render resources, then the shader programs.
void CreateRenderServices()
{
    qmRenderShared::CreateSharedResources();
    qmShaders::LoadPrograms();
}

void ReleaseRenderServices()
{
    qmShaders::ReleaseAll();
    qmRenderShared::ReleaseSharedResources();
}

const qmRenderManager::Services kRenderServices = {&CreateRenderServices, &ReleaseRenderServices,
                                                   &qmShaders::IsInitialized, &qmShaders::HasFailed};

// Pumps the window messages that are waiting; false once WM_QUIT came (the
// window was closed, or SIGINT/SIGTERM asked for it).
bool PumpWaitingMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT)
            return false;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}
}  // namespace

qmEngineLite::qmEngineLite()
{
    m_mcp = QM_NEW(g_mcpHeap) qmMCP();
    QM_ASSERT(m_mcp);
    if (!m_mcp)
        return;
    // The engine text table goes first when the pool shuts down.
    m_mcp->SetShutdownPrologue(&qmEngineText::Release);

    // (1) The file system job; it asks for the start-up packages at once.
    m_mcp->QueueJob(qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmFileSystemJob()));
    // (2) The render thread; it creates the device once the game releases it.
    qmRenderManager::SetServices(&kRenderServices);
    m_mcp->QueueJob(qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmRenderManager()));
    // (3) The game loop.
    m_foundationJob = qmJobRef<qmFoundationJob>(QM_NEW(g_engineHeap) qmFoundationJob());
    m_mcp->QueueJob(m_foundationJob);
    // (4) LZ decompression.
    m_mcp->QueueJob(qmJobRef<qmJob>(QM_NEW(g_engineHeap) qmDecompressJob()));
    // However start-up ends, the pool's shutdown ends the game thread, then
    // the render thread and the file system job.
    m_mcp->AddShutdownCallback(&qmFoundationJob::OnPoolShutdown, nullptr);
}

qmEngineLite::~qmEngineLite()
{
    m_foundationJob.Reset();
    QM_DELETE(m_mcp);
    m_mcp = nullptr;
}

int qmEngineLite::Run()
{
    if (!m_mcp || !m_foundationJob)
        return 1;

    // 1. The dispatch thread releases the workers.
    DWORD dispatchId = 0;
    HANDLE dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, m_mcp, 0, &dispatchId);
    QM_ASSERT(dispatch != nullptr);
    if (!dispatch)
        return 1;

    // 2. Wait for the game loop to be ready (or for its start-up to fail),
    // pumping meanwhile: closing the window or a signal ends start-up too.
    bool started = true;
    bool quitAsked = false;
    while (!m_foundationJob->IsReady()) {
        if (m_foundationJob->HasFailed()) {
            started = false;
            break;
        }
        if (!PumpWaitingMessages()) {
            started = false;
            quitAsked = true;
            break;
        }
        Sleep(1);
    }

    // 3. Pump until WM_QUIT (or an error of the message queue).
    if (started) {
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // 4.
    UnregisterClassA(kWindowClassName, GetModuleHandleA(nullptr));

    // 5. An in-game quit has stopped the pool already.
    if (qmMCP::IsRunning())
        m_mcp->Quit();

    // 6. Every wait of the pool's shutdown has its own limit; this one only
    // backs them up.
    if (!qmSystem::JoinThread(dispatchId, dispatch, 4 * qmWaitLimits::GetShutdownMs()))
        qmWaitLimits::AbandonShutdown("qmEngineLite::Run", "the job pool to shut down");

    // 7. The render manager has stopped, so the foundation job can go.
    m_foundationJob.Reset();
    return started || quitAsked ? 0 : 1;
}
