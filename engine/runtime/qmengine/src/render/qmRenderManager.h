// qmRenderManager: the render thread.
//
// A long-lived job. It creates the render device once the game thread allows
// it (the render-start semaphore), then serves its message queue: a frame
// message executes the render command list the game thread finished last,
// waits until the GPU has drawn it, wakes the release-list job
// (qmRenderManagerHelper) and presents. The quit message ends the loop with a
// last black frame, stops the release-list job and destroys the device.
//
// Frame hand-over (game thread, once a frame):
//   wait on the frame semaphore; fill render list [game index] and release
//   list [game index]; qmRenderManager::HandOffFrame (packs the passes and
//   posts the frame); toggle the device's game list index.
// The render thread toggles its own index when it takes the frame, so it
// always executes the list the game finished last. The release-list job gives
// the frame semaphore back after the GPU finished the frame, so the game
// never runs more than two frames ahead.
#pragma once

#include <atomic>

#include "base/qmSemaphore.h"
#include "base/qmTypes.h"
#include "d3d9/D3D9Types.h"
#include "jobs/qmJob.h"
#include "jobs/qmMessageQueue.h"

class qmEventMessage;
class qmRenderDevice;
class qmRenderManagerHelper;
class qmRenderTargets;
class IDirect3DQuery9;

// One instance at a time (kept by hand rather than through qmSingleton: the
// registration happens in the constructor body, after the job base exists).
// Render hand-shake: the foundation job releases the render-start semaphore
// and waits on the device-ready semaphore; the render manager waits for the
// first, creates the render device and releases the second. Both start at 0
// and live for the whole run of the program.
extern qmSemaphore g_renderStartSemaphore;
extern qmSemaphore g_deviceReadySemaphore;

class qmRenderManager : public qmJob {
public:
    // Message types of the render thread's queue (the character codes of
    // "9", ":" and "<").
    enum MessageType : u32 {
        kMessageFrame = 57,
        kMessageReset = 58,
        kMessageQuit = 60,
    };
    static constexpr int kFramePriority = 50;
    static constexpr int kQuitPriority = 1000;
    // Longest wait for the GPU to finish a frame before the wait gives up
    // with a report.
    static constexpr u32 kDefaultGpuWaitTimeoutMs = 5000;
    static constexpr u64 kNoThread = ~0ull;

    // Render-thread services that live exactly as long as the device: made
    // right after it (the shared render resources, then the shader data) and
    // released just before it. Any entry may be null; a null isReady counts
    // as ready.
    struct Services {
        void (*create)();
        void (*release)();
        bool (*isReady)();
        bool (*hasFailed)();  // a service the game cannot draw without failed to start
    };

    // The render targets are created here; the device waits for Run.
    explicit qmRenderManager(int coreIndex = -1, int priority = 0);
    ~qmRenderManager() override;

    // The instance; GetSingleton reports when there is none.
    static qmRenderManager* GetSingleton();
    static qmRenderManager* PeekSingleton();

    // Render thread: start-up, the message loop, shut-down (see the file
    // comment). Ends by setting the quit message's event.
    void Run() override;

    // Serves messages until the quit message, which it returns after the
    // last black frame. Frame messages that were still waiting behind the
    // quit message are returned to their slab without being drawn.
    qmMessage* ProcessFrame();

    // Game thread: hands the finished game list to the render thread (a
    // frame message from the "Generic Messages" slab). False after a report
    // when there is no render manager or no message could be made.
    static bool PostFrame();
    // Game thread, once a frame: the one hand-off of a finished frame to the
    // render side. With a render thread the render passes are packed into the
    // game list and the frame is posted to it (qmRenderPasses::Pack). Without
    // one the frame counts as presented at the 60 Hz present rate: the frame
    // semaphore (qmRenderManagerHelper) is released once per frame, no sooner
    // than 1/60 s after the previous release.
    static void HandOffFrame(bool renderThread);
    // Any thread but the render thread: posts the quit message, releases the
    // work semaphore and blocks until the render thread has shut down. Does
    // nothing once the job has ended. A render thread that has not shut down
    // within the shut-down limit ends the process (qmWaitLimits).
    void Quit();

    // Render thread id (qmSystem::GetCurrentThreadId form), kNoThread while
    // the render thread does not run.
    static u64 GetThreadId();
    // Set while the message loop runs.
    static bool IsRunning();
    // Running, and every service reports ready.
    static bool IsReady();
    // Ready, but a service reported that it failed to start.
    static bool HaveServicesFailed();
    static void SetServices(const Services* services);  // null removes them

    // Seconds from the start of the last frame's execution to the end of its
    // GPU wait.
    f32 GetGpuFrameTime() const
    {
        return m_gpuFrameTime.load(std::memory_order_acquire);
    }
    qmMessageQueue& GetMessageQueue() { return m_messageQueue; }
    qmRenderDevice* GetDevice() const { return m_device; }
    qmRenderTargets* GetRenderTargets() const { return m_renderTargets; }

    // The GPU wait. The poll asks the event query whether the GPU has passed
    // it (S_OK done, S_FALSE not yet, anything else failed); the default is
    // GetData with the flush flag. Tests install their own poll.
    typedef HRESULT (*GpuQueryPoll)(IDirect3DQuery9* query);
    static void SetGpuQueryPoll(GpuQueryPoll poll);  // null restores the default
    static void SetGpuWaitTimeout(u32 milliseconds);
    static u32 GetGpuWaitTimeout();

    // Messages of the render thread and the release-list job: a slot of the
    // "Generic Messages" slab (the Engine heap when the slab is full).
    // FreeMessage returns a slab or heap message to where it came from and
    // leaves any other message (one on its sender's stack) to its owner.
    static qmMessage* AllocMessage(u32 type, int priority);
    static void FreeMessage(qmMessage* message);

private:
    void ExecuteFrame();
    void ResetDevice();
    void LastFrame();
    void DropWaitingMessages();
    static void DropMessage(qmMessage* message);
    bool WaitForGpu(IDirect3DQuery9* query);

    qmRenderManagerHelper* m_helper;  // holds one reference
    qmMessageQueue m_messageQueue;
    qmRenderDevice* m_device;
    qmRenderTargets* m_renderTargets;
    std::atomic<f32> m_gpuFrameTime;
    qmSemaphore m_workSemaphore;
    bool m_helperQueued;
};
