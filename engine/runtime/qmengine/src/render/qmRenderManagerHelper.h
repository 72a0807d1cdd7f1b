// qmRenderManagerHelper: the release-list job.
//
// Made and queued by the render thread. For every frame the render thread
// posts the frame's release list index (a release-list message, type 0) and,
// once the GPU has finished the frame, releases the GPU-done semaphore; this
// job then executes that release list, rewinds it and gives the game thread
// its frame semaphore back. A wake-up without a message ends the job; before
// it ends it runs whatever releases are still recorded (those of frames the
// quit message overtook), so no release is lost at shut-down.
#pragma once

#include "base/qmSemaphore.h"
#include "base/qmTypes.h"
#include "jobs/qmJob.h"
#include "jobs/qmMessageQueue.h"

class qmRenderManagerHelper : public qmJob {
public:
    // Release-list message: type 0, priority 50; the list index travels in
    // m_receiverData.
    static constexpr u32 kMessageReleaseList = 0;
    static constexpr int kReleaseListPriority = 50;

    qmRenderManagerHelper();
    ~qmRenderManagerHelper() override;

    void Run() override;

    // Render thread: the frame's release list index, posted before the
    // frame's commands run; then, once the GPU is done with the frame,
    // SignalGpuDone. A SignalGpuDone without a posted index stops the job.
    bool PostReleaseList(u32 listIndex);
    void SignalGpuDone() { m_gpuDoneSemaphore.Release(1); }

    // Release-list thread id, qmRenderManager::kNoThread while it does not run.
    static u64 GetThreadId();

    // The game thread's frame semaphore, released once for every release list
    // run. Null (the default) releases nothing.
    static void SetFrameSemaphore(qmSemaphore* frameSemaphore);
    static qmSemaphore* GetFrameSemaphore();

private:
    void RunReleaseList(u32 listIndex);

    qmSemaphore m_gpuDoneSemaphore;
    qmMessageQueue m_messageQueue;
};
