#include "render/qmRenderManagerHelper.h"

#include <atomic>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderManager.h"

namespace {

std::atomic<u64> s_helperThreadId{qmRenderManager::kNoThread};
std::atomic<qmSemaphore*> s_frameSemaphore{nullptr};

}  // namespace

qmRenderManagerHelper::qmRenderManagerHelper() : m_gpuDoneSemaphore(0, 16, 100000)
{
    SetName("qmRenderManagerHelper");
}

qmRenderManagerHelper::~qmRenderManagerHelper() {}

u64 qmRenderManagerHelper::GetThreadId()
{
    return s_helperThreadId.load(std::memory_order_acquire);
}

void qmRenderManagerHelper::SetFrameSemaphore(qmSemaphore* frameSemaphore)
{
    s_frameSemaphore.store(frameSemaphore, std::memory_order_release);
}

qmSemaphore* qmRenderManagerHelper::GetFrameSemaphore()
{
    return s_frameSemaphore.load(std::memory_order_acquire);
}

bool qmRenderManagerHelper::PostReleaseList(u32 listIndex)
{
    qmMessage* message = qmRenderManager::AllocMessage(kMessageReleaseList, kReleaseListPriority);
    if (!message)
        return false;
    message->m_receiverData = listIndex & 1u;
    m_messageQueue.Post(message);
    return true;
}

void qmRenderManagerHelper::RunReleaseList(u32 listIndex)
{
    qmRenderCommandList& list = qmRenderCommandList::GetReleaseList(listIndex);
    list.Execute();
    list.Reset(true);
}

void qmRenderManagerHelper::Run()
{
    s_helperThreadId.store(qmSystem::GetCurrentThreadId(), std::memory_order_release);
    for (;;) {
        m_gpuDoneSemaphore.Wait();
        qmMessage* message = m_messageQueue.TryGet();
        if (!message)
            break;
        const u32 listIndex = static_cast<u32>(message->m_receiverData);
        qmRenderManager::FreeMessage(message);
        RunReleaseList(listIndex);
        // Everything of the frame is back before the game may begin another.
        if (qmSemaphore* frameSemaphore = GetFrameSemaphore())
            frameSemaphore->Release(1);
    }
    // Releases of frames that were never drawn (the quit message overtook
    // them); the game loop has ended and the GPU is idle, so they are safe
    // to run now and would otherwise be lost.
    RunReleaseList(0);
    RunReleaseList(1);
    s_helperThreadId.store(qmRenderManager::kNoThread, std::memory_order_release);
}
