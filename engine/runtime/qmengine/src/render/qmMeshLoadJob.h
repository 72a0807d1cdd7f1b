// qmMeshLoadJob: parses model files for the mesh manager in the background.
//
// A long-lived job with its own message queue: each MODEL_SETUP message
// carries one static or animated mesh resource whose Grannyfy step the job
// runs, one at a time, in request order. While paused (the game is paused)
// the job takes no message and looks again every 30 ms. Quit posts
// MODELSETUP_QUIT at a priority below the set-ups, so every set-up queued
// before it still runs.
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "jobs/qmJob.h"
#include "jobs/qmMessage.h"
#include "jobs/qmMessageQueue.h"
#include "render/qmMeshManager.h"

namespace qmMessageType {
constexpr u32 MODEL_SETUP = 65;
constexpr u32 MODELSETUP_QUIT = 66;
}  // namespace qmMessageType

class qmMeshLoadJob : public qmJob {
public:
    static constexpr int kSetupPriority = 50;
    static constexpr int kQuitPriority = 5;
    static constexpr u32 kPausePollMs = 30;

    // A set-up request: exactly one of the two resources is set.
    class SetupMessage : public qmMessage {
    public:
        SetupMessage(qmMeshManager::StaticMesh* staticMesh, qmMeshManager::AnimMesh* animMesh)
            : qmMessage(qmMessageType::MODEL_SETUP, kSetupPriority), m_staticMesh(staticMesh), m_animMesh(animMesh)
        {
        }
        qmMeshManager::StaticMesh* m_staticMesh;
        qmMeshManager::AnimMesh* m_animMesh;
    };

    qmMeshLoadJob();
    ~qmMeshLoadJob() override;

    void Run() override;

    // Any thread.
    void QueueStaticMeshSetup(qmMeshManager::StaticMesh* record);
    void QueueAnimMeshSetup(qmMeshManager::AnimMesh* record);
    void SetPaused(bool paused) { m_paused.store(paused ? 1 : 0, std::memory_order_release); }
    bool IsPaused() const { return m_paused.load(std::memory_order_acquire) != 0; }
    // Clears the pause and posts the quit message.
    void Quit();
    // Posts any message (tests use it for a message of another type).
    void Post(qmMessage* message) { m_queue.Post(message); }
    u32 GetNumQueued() { return m_queue.GetCount(); }

private:
    qmMessageQueue m_queue;
    std::atomic<u8> m_paused;
};
