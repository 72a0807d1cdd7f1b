/*
 * Implements the render thread job. The constructor registers the one instance. Run waits for the
 * render-start semaphore, creates the device and the release-list job, and serves the message
 * queue until a quit message arrives, then tears everything down in reverse order. Each frame
 * message flips the device's render-list index, posts the matching release list to the helper,
 * executes and rewinds the render list, waits on a GPU event query, wakes the helper and presents.
 * State that other threads query (singleton, thread id, running flag, services, GPU poll and
 * timeout) is held in atomics.
 */
#include "render/qmRenderManager.h"

#include <atomic>
#include <new>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "base/qmWaitLimits.h"
#include "d3d9/D3D9.h"
#include "jobs/qmEventMessage.h"
#include "jobs/qmMCP.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManagerHelper.h"
#include "render/qmRenderPasses.h"
#include "render/qmRenderTargets.h"
#include "win32/Win32.h"

qmSemaphore g_renderStartSemaphore(0, 16, 100000);
qmSemaphore g_deviceReadySemaphore(0, 16, 100000);

namespace {

// Frames handed off with no render thread count as presented at 60 Hz.
const float kHandOffPeriod = 1.0f / 60.0f;
// Game thread only.
u64 s_lastHandOverTicks = 0;

// Colour in the 0xAARRGGBB layout: full alpha with zero red, green and blue. LastFrame clears the
// screen to it.
const u32 kOpaqueBlack = 0xFF000000u;

std::atomic<qmRenderManager*> s_singleton{nullptr};
std::atomic<u64> s_threadId{qmRenderManager::kNoThread};
std::atomic<bool> s_running{false};
// Created lazily by the first ExecuteFrame that has a device, and released in Run's shut-down
// before the device is deleted. Only Run and ExecuteFrame on the render thread touch it.
IDirect3DQuery9* s_gpuQuery = nullptr;
std::atomic<const qmRenderManager::Services*> s_services{nullptr};
std::atomic<u32> s_gpuWaitTimeoutMs{qmRenderManager::kDefaultGpuWaitTimeoutMs};

HRESULT DefaultGpuQueryPoll(IDirect3DQuery9* query)
{
    // A null buffer only asks whether the GPU has passed the event. The flush flag makes the
    // driver submit its queued commands, so a busy-wait on the query can complete.
    return query->GetData(nullptr, 0, D3DGETDATA_FLUSH);
}

// Replaceable through SetGpuQueryPoll. WaitForGpu loads it once per wait.
std::atomic<qmRenderManager::GpuQueryPoll> s_gpuQueryPoll{DefaultGpuQueryPoll};

// Seconds between two performance-counter readings.
f32 CounterSeconds(u64 start, u64 end)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // A zero frequency yields 0 rather than a division by zero. Example: a span of 3000 ticks at
    // 3,000,000 ticks per second gives 0.001 s.
    return frequency.QuadPart > 0 ? static_cast<f32>(static_cast<f64>(end - start) / frequency.QuadPart) : 0.0f;
}

u64 Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<u64>(now.QuadPart);
}

const qmRenderManager::Services* LoadServices()
{
    return s_services.load(std::memory_order_acquire);
}

}  // namespace

// ---------------------------------------------------------------- statics

qmRenderManager* qmRenderManager::GetSingleton()
{
    qmRenderManager* manager = PeekSingleton();
    QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
    return manager;
}

qmRenderManager* qmRenderManager::PeekSingleton()
{
    return s_singleton.load(std::memory_order_acquire);
}

u64 qmRenderManager::GetThreadId()
{
    return s_threadId.load(std::memory_order_acquire);
}

bool qmRenderManager::IsRunning()
{
    return s_running.load(std::memory_order_acquire);
}

bool qmRenderManager::IsReady()
{
    if (!IsRunning())
        return false;
    const Services* services = LoadServices();
    // With no services, or a null isReady, a running manager counts as ready.
    return !services || !services->isReady || services->isReady();
}

bool qmRenderManager::HaveServicesFailed()
{
    if (!IsReady())
        return false;
    const Services* services = LoadServices();
    // Never true before IsReady. A null hasFailed counts as not failed.
    return services && services->hasFailed && services->hasFailed();
}

void qmRenderManager::SetServices(const Services* services)
{
    s_services.store(services, std::memory_order_release);
}

void qmRenderManager::SetGpuQueryPoll(GpuQueryPoll poll)
{
    s_gpuQueryPoll.store(poll ? poll : DefaultGpuQueryPoll, std::memory_order_release);
}

void qmRenderManager::SetGpuWaitTimeout(u32 milliseconds)
{
    s_gpuWaitTimeoutMs.store(milliseconds, std::memory_order_release);
}

u32 qmRenderManager::GetGpuWaitTimeout()
{
    return s_gpuWaitTimeoutMs.load(std::memory_order_acquire);
}

qmMessage* qmRenderManager::AllocMessage(u32 type, int priority)
{
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_genericMessages;
    // The slab is used only when a qmMessage fits its slot size. When Alloc returns null, the
    // message falls through to the Engine heap.
    if (slab && sizeof(qmMessage) <= slab->GetSlotSize()) {
        // A full slab reports itself; the message then comes from the heap.
        if (void* slot = slab->Alloc())
            return new (slot) qmMessage(type, priority);
    }
    // With no Engine heap the result is null after the report, and callers such as PostFrame then
    // return false.
    qmMessage* message = g_engineHeap ? QM_NEW(g_engineHeap) qmMessage(type, priority) : nullptr;
    QM_ASSERT_MSG(message, "qmRenderManager::AllocMessage(ERROR) No memory for a message of type %u\n", type);
    return message;
}

void qmRenderManager::FreeMessage(qmMessage* message)
{
    if (!message)
        return;
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_genericMessages;
    // Slab messages were built with placement new, so the destructor is run by hand before the
    // slot goes back. A message that is in neither the slab nor a heap, such as Quit's stack
    // message, is left alone.
    if (slab && slab->IsInHeap(message)) {
        message->~qmMessage();
        slab->Free(message);
    } else if (qmHeap::IsHeapBlock(message)) {
        delete message;
    }
}

// ---------------------------------------------------------------- life cycle

qmRenderManager::qmRenderManager(int coreIndex, int priority)
    : qmJob(coreIndex, priority),
      m_helper(nullptr),
      m_device(nullptr),
      m_renderTargets(nullptr),
      m_gpuFrameTime(0.0f),
      m_workSemaphore(0, 16, 100000),
      m_helperQueued(false)
{
    QM_ASSERT_TEXT(s_singleton == nullptr, "s_singleton == NULL");
    // A second instance is refused: the first stays registered.
    qmRenderManager* none = nullptr;
    // The exchange succeeds only while no instance is registered. A refused second instance still
    // creates its own render targets.
    s_singleton.compare_exchange_strong(none, this, std::memory_order_acq_rel, std::memory_order_acquire);
    SetName("qmRenderManager");
    m_renderTargets = QM_NEW(g_engineHeap) qmRenderTargets();
}

qmRenderManager::~qmRenderManager()
{
    // Run normally leaves nothing behind; a job that never ran still owns
    // the render targets.
    QM_DELETE(m_renderTargets);
    m_renderTargets = nullptr;
    QM_DELETE(m_device);
    m_device = nullptr;
    if (m_helper) {
        m_helper->Release();
        m_helper = nullptr;
    }
    QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
    qmRenderManager* self = this;
    // Clears the registration only when it is this instance, so destroying a refused second
    // instance leaves the first registered.
    s_singleton.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel, std::memory_order_acquire);
}

bool qmRenderManager::PostFrame()
{
    qmRenderManager* manager = PeekSingleton();
    QM_ASSERT_MSG(manager, "qmRenderManager::PostFrame(ERROR) There is no render manager\n");
    if (!manager)
        return false;
    qmMessage* message = AllocMessage(kMessageFrame, kFramePriority);
    if (!message)
        return false;
    manager->m_messageQueue.Post(message);
    return true;
}

void qmRenderManager::HandOffFrame(bool renderThread)
{
    if (renderThread) {
        qmRenderPasses::Pack();
        return;
    }
    const float period = kHandOffPeriod;
    float since = qmSystem::TicksToSeconds(s_lastHandOverTicks, qmSystem::GetTicks());
    // A negative span skips the sleep. Example: 0.005 s after the last release, the sleep is
    // (0.01667 - 0.005) * 1000, truncated to 11 ms. The first call, with the timestamp still 0,
    // sees a long span and does not sleep.
    if (since >= 0.0f && since < period)
        Sleep(static_cast<DWORD>((period - since) * 1000.0f));
    // Stamped after the sleep, so the next period is measured from this release.
    s_lastHandOverTicks = qmSystem::GetTicks();
    if (qmSemaphore* frame = qmRenderManagerHelper::GetFrameSemaphore())
        frame->Release(1);
}

void qmRenderManager::Quit()
{
    QM_ASSERT_MSG(qmSystem::GetCurrentThreadId() != GetThreadId(),
                  "qmRenderManager::Quit(ERROR) The render thread cannot wait for itself\n");
    // In builds where the assert does not stop, a call from the render thread returns here instead
    // of deadlocking on its own event.
    if (qmSystem::GetCurrentThreadId() == GetThreadId() || IsDone())
        return;
    qmEventMessage quit(kMessageQuit, kQuitPriority);
    m_messageQueue.Post(&quit);
    m_workSemaphore.Release(1);
    // The quit message lives on this stack: it cannot be given up while the
    // render thread may still reach it.
    if (!quit.GetEvent().Wait(qmWaitLimits::GetShutdownMs()))
        qmWaitLimits::AbandonShutdown("qmRenderManager::Quit", "the render thread to shut down");
}

void qmRenderManager::Run()
{
    // Blocks until the game thread allows the device to be created.
    g_renderStartSemaphore.Wait();

    m_device = QM_NEW(g_engineHeap) qmRenderDevice();
    // The device exists before the waiter is released. The thread id is published only after that.
    g_deviceReadySemaphore.Release(1);
    s_threadId.store(qmSystem::GetCurrentThreadId(), std::memory_order_release);

    m_helper = QM_NEW(g_engineHeap) qmRenderManagerHelper();
    // The helper reference taken here is dropped in the destructor. Shut-down waits for the helper
    // only when it was actually queued, because with no job pool the helper never runs.
    if (m_helper) {
        m_helper->AddRef();
        if (qmMCP* pool = qmMCP::GetSingleton()) {
            pool->QueueJob(qmJobRef<qmJob>(m_helper));
            m_helperQueued = true;
        }
    }

    const Services* services = LoadServices();
    if (services && services->create)
        services->create();
    // Set only after the services were created, so IsReady cannot report true before create has
    // run.
    s_running.store(true, std::memory_order_release);

    qmMessage* quit = nullptr;
    // A null return means the queue gave no message, and the loop simply asks again.
    while (!quit)
        quit = ProcessFrame();

    // Stop the release-list job: a GPU-done signal without a message. Its end
    // is awaited through the job itself, which also covers a job that was
    // queued but has not started yet.
    if (m_helper) {
        // A wake-up with an empty queue makes the helper leave its loop and run both release
        // lists.
        m_helper->SignalGpuDone();
        if (m_helperQueued && !m_helper->WaitUntilDone(qmWaitLimits::GetShutdownMs()))
            qmWaitLimits::AbandonShutdown("qmRenderManager::Run", "the release-list job to end");
    }

    // Commands of frames the quit message overtook are never drawn.
    qmRenderCommandList::GetRenderList(0).Reset(true);
    // Both lists are rewound because frames skipped by the quit message may have filled either
    // index.
    qmRenderCommandList::GetRenderList(1).Reset(true);

    // Cleared before the services are released, so IsReady turns false before they go away.
    s_running.store(false, std::memory_order_release);
    services = LoadServices();
    if (services && services->release)
        services->release();
    // The query belongs to the device and is released before the device is deleted.
    if (s_gpuQuery) {
        s_gpuQuery->Release();
        s_gpuQuery = nullptr;
    }
    QM_DELETE(m_renderTargets);
    m_renderTargets = nullptr;
    QM_DELETE(m_device);
    m_device = nullptr;
    s_threadId.store(kNoThread, std::memory_order_release);

    // The sender owns the quit message and may destroy it once woken.
    if (quit->GetType() == kMessageQuit)
        static_cast<qmEventMessage*>(quit)->Signal();
}

// ---------------------------------------------------------------- messages

qmMessage* qmRenderManager::ProcessFrame()
{
    for (;;) {
        qmMessage* message = m_messageQueue.Get();
        if (!message)
            return nullptr;
        switch (message->GetType()) {
        case kMessageFrame:
            // The frame message is freed before the frame runs. The reset message is freed after
            // the reset. The quit message is not freed here: Run signals its sender, who owns it.
            FreeMessage(message);
            ExecuteFrame();
            break;
        case kMessageReset:
            ResetDevice();
            FreeMessage(message);
            break;
        case kMessageQuit:
            LastFrame();
            DropWaitingMessages();
            return message;
        default:
            QM_ASSERT_MSG(false, "qmRenderManager::ProcessFrame(ERROR) Unknown message type\n");
            DropMessage(message);
            break;
        }
    }
}

void qmRenderManager::ExecuteFrame()
{
    // A failed query creation leaves the query null, so this frame skips the GPU wait and the next
    // frame tries to create it again.
    IDirect3DDevice9* d3d = m_device ? m_device->GetD3DDevice() : nullptr;
    if (!s_gpuQuery && d3d) {
        HRESULT result = d3d->CreateQuery(D3DQUERYTYPE_EVENT, &s_gpuQuery);
        QM_ASSERT_MSG(result == S_OK, "qmRenderManager::ProcessFrame(ERROR) Could not create the GPU event query\n");
        if (result != S_OK)
            s_gpuQuery = nullptr;
    }
    const u64 start = Counter();

    u32 index = 0;
    if (m_device) {
        // Toggling before reading the index makes the render thread execute the list the game
        // thread finished last. Without a device, list 0 is used.
        m_device->ToggleRenderListIndex();
        index = m_device->GetRenderListIndex();
        m_device->BeginScene();
    }
    // Posted before the commands run. The helper acts on it only after SignalGpuDone below, so
    // resources are released only once the GPU has finished with them.
    if (m_helper)
        m_helper->PostReleaseList(index);

    qmRenderCommandList& list = qmRenderCommandList::GetRenderList(index);
    list.Execute();
    list.Reset(true);

    if (m_device)
        m_device->EndScene();
    if (s_gpuQuery) {
        s_gpuQuery->Issue(D3DISSUE_END);
        // The result is not checked: after a failure or a timeout the helper is woken anyway.
        WaitForGpu(s_gpuQuery);
    }
    if (m_helper)
        m_helper->SignalGpuDone();

    // Measured from before BeginScene to the end of the GPU wait. Present is not included.
    const f32 seconds = CounterSeconds(start, Counter());
    m_gpuFrameTime.store(seconds, std::memory_order_release);
    if (m_device)
        m_device->Present();
}

bool qmRenderManager::WaitForGpu(IDirect3DQuery9* query)
{
    GpuQueryPoll poll = s_gpuQueryPoll.load(std::memory_order_acquire);
    const u32 timeoutMs = GetGpuWaitTimeout();
    const u64 start = Counter();
    for (;;) {
        HRESULT result = poll(query);
        if (result == S_OK)
            return true;
        if (result != S_FALSE) {
            QM_ASSERT_MSG(false, "qmRenderManager::ProcessFrame(ERROR) GPU event query failed, result: 0x%08x\n",
                          static_cast<u32>(result));
            return false;
        }
        // Elapsed time is compared in milliseconds. Example: with a 5000 ms limit, 5.0002 s gives
        // 5000.2 and the wait gives up.
        if (CounterSeconds(start, Counter()) * 1000.0f >= static_cast<f32>(timeoutMs)) {
            QM_ASSERT_MSG(false, "qmRenderManager::ProcessFrame(ERROR) GPU did not finish the frame within %u ms\n",
                          timeoutMs);
            return false;
        }
        // Yields the core between polls instead of spinning tightly.
        SwitchToThread();
    }
}

void qmRenderManager::ResetDevice()
{
    IDirect3DDevice9* d3d = m_device ? m_device->GetD3DDevice() : nullptr;
    if (!d3d)
        return;
    // The device is reset with fixed windowed back-buffer and depth settings. A failed reset is
    // only reported.
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 1280;
    parameters.BackBufferHeight = 720;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = qmRenderDevice::GetWindow();
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    HRESULT result = d3d->Reset(&parameters);
    QM_ASSERT_MSG(result == S_OK, "qmRenderManager::ProcessFrame(ERROR) Device reset failed, result: 0x%08x\n",
                  static_cast<u32>(result));
}

void qmRenderManager::LastFrame()
{
    if (!m_device)
        return;
    // The index is toggled here too, although no command list is executed for this frame.
    m_device->ToggleRenderListIndex();
    m_device->BeginScene();
    m_device->ClearColor(kOpaqueBlack);
    m_device->EndScene();
    m_device->Present();
}

void qmRenderManager::DropWaitingMessages()
{
    // Frames the quit message overtook are not drawn, but their messages go
    // back to the slab. Their release lists run when the release-list job
    // stops.
    while (qmMessage* message = m_messageQueue.TryGet())
        DropMessage(message);
}

void qmRenderManager::DropMessage(qmMessage* message)
{
    // Frame and reset messages are the render thread's to free. A message of
    // any other type is freed only when it is a slot of the message slab;
    // otherwise its owner keeps it.
    const u32 type = message->GetType();
    qmSlabAllocatorBase* slab = qmEngineHeaps::s_genericMessages;
    if (type == kMessageFrame || type == kMessageReset || (slab && slab->IsInHeap(message)))
        FreeMessage(message);
}
