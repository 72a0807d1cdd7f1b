/*
 * Set-up requests and the quit message are allocated on the engine heap and posted to the job's
 * own queue from any thread. Run, on the job's thread, takes them one at a time and parses the
 * mesh each set-up carries. Every message that Run takes is deleted after it is handled.
 */
#include "render/qmMeshLoadJob.h"

#include "base/qmAssert.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "win32/Win32.h"

namespace {
class MeshLoadQuitMessage : public qmMessage {
public:
    MeshLoadQuitMessage() : qmMessage(qmMessageType::MODELSETUP_QUIT, qmMeshLoadJob::kQuitPriority) {}
};
}  // namespace

qmMeshLoadJob::qmMeshLoadJob() : qmJob(-1, 0), m_paused(0) { SetName("qmMeshLoadJob"); }

qmMeshLoadJob::~qmMeshLoadJob()
{
    // Messages nobody took any more (a job that never ran) go with it.
    while (qmMessage* message = m_queue.TryGet())
        delete message;
}

void qmMeshLoadJob::QueueStaticMeshSetup(qmMeshManager::StaticMesh* record)
{
    SetupMessage* message = QM_NEW(g_engineHeap) SetupMessage(record, nullptr);
    // When the allocation fails, nothing is posted and the resource is not queued.
    if (message)
        m_queue.Post(message);
}

void qmMeshLoadJob::QueueAnimMeshSetup(qmMeshManager::AnimMesh* record)
{
    SetupMessage* message = QM_NEW(g_engineHeap) SetupMessage(nullptr, record);
    if (message)
        m_queue.Post(message);
}

void qmMeshLoadJob::Quit()
{
    // The pause is cleared first so that a paused loop reaches the queue and can take the quit
    // message.
    SetPaused(false);
    MeshLoadQuitMessage* message = QM_NEW(g_engineHeap) MeshLoadQuitMessage();
    if (message)
        m_queue.Post(message);
}

void qmMeshLoadJob::Run()
{
    for (;;) {
        while (IsPaused())
            Sleep(kPausePollMs);
        qmMessage* message = m_queue.Get();
        // A null message is skipped, and the loop goes back to the pause check.
        if (!message)
            continue;
        const u32 msgType = message->GetType();
        if (msgType == qmMessageType::MODEL_SETUP) {
            SetupMessage* setup = static_cast<SetupMessage*>(message);
            // The static pointer is tested first; a message with neither pointer set is only
            // deleted.
            if (setup->m_staticMesh)
                setup->m_staticMesh->Grannyfy();
            else if (setup->m_animMesh)
                setup->m_animMesh->Grannyfy();
            delete message;
            continue;
        }
        // Any other type also ends the loop: the assert reports it, then the message is deleted
        // and Run returns as it does for the quit message.
        QM_ASSERT(msgType == qmMessageType::MODEL_SETUP || msgType == qmMessageType::MODELSETUP_QUIT);
        delete message;
        return;
    }
}
