#include "render/qmRenderManagerHelper.h"

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderManager.h"

namespace {

u64 s_threadId = qmRenderManager::kNoThread;
qmSemaphore* s_frameSemaphore = NULL;

}  // namespace

qmRenderManagerHelper::qmRenderManagerHelper() : m_gpuDoneSemaphore(0, 16, 100000)
{
    SetName("qmRenderManagerHelper");
}

qmRenderManagerHelper::~qmRenderManagerHelper() {}

u64 qmRenderManagerHelper::GetThreadId()
{
    return __atomic_load_n(&s_threadId, __ATOMIC_ACQUIRE);
}

void qmRenderManagerHelper::SetFrameSemaphore(qmSemaphore* frameSemaphore)
{
    __atomic_store_n(&s_frameSemaphore, frameSemaphore, __ATOMIC_RELEASE);
}

qmSemaphore* qmRenderManagerHelper::GetFrameSemaphore()
{
    return __atomic_load_n(&s_frameSemaphore, __ATOMIC_ACQUIRE);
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
    __atomic_store_n(&s_threadId, qmSystem::GetCurrentThreadId(), __ATOMIC_RELEASE);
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
    __atomic_store_n(&s_threadId, qmRenderManager::kNoThread, __ATOMIC_RELEASE);
}
