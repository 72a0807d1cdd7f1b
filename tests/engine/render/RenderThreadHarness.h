// A running render thread for tests: a job pool with its dispatch thread, a
// hidden window, the render manager job started through the render
// hand-shake, and the game side of the frame hand-over (frame semaphore,
// game lists, frame message, index flip).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/qmSemaphore.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "render/qmRenderCommandList.h"
#include "render/qmRenderDevice.h"
#include "render/qmRenderManager.h"
#include "render/qmRenderManagerHelper.h"
#include "support/JobTestPool.h"
#include "support/RenderTestWindow.h"
#include "win32/Win32.h"

// Runs the window's message pump on the calling thread (the window's owner)
// until done() holds, so that calls the render thread forwards to the window
// are served meanwhile.
template <typename Done>
void PumpUntil(Done done)
{
    MSG message;
    while (!done()) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(1);
    }
}

// Events from several threads, in the order they happened.
class Trail {
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Position of the n-th (0-based) occurrence of the event, or -1.
    int IndexOf(const std::string& event, int occurrence = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = 0; i < m_events.size(); ++i)
            if (m_events[i] == event && occurrence-- == 0)
                return static_cast<int>(i);
        return -1;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class RenderThreadHarness {
public:
    RenderThreadHarness() : m_frameSemaphore(2, 1, 100000)
    {
        m_pool.emplace(1);
        qmRenderManagerHelper::SetFrameSemaphore(&m_frameSemaphore);
        m_manager = qmJobRef<qmRenderManager>(QM_NEW(g_engineHeap) qmRenderManager());
        m_pool->Get()->QueueJob(m_manager);
        // The foundation job's side of the hand-shake.
        g_renderStartSemaphore.Release(1);
        PumpUntil([] { return g_deviceReadySemaphore.TryWait(); });
        PumpUntil(qmRenderManager::IsReady);
    }
    ~RenderThreadHarness()
    {
        Quit();
        m_manager.Reset();
        m_pool.reset();
        qmRenderManagerHelper::SetFrameSemaphore(nullptr);
    }
    RenderThreadHarness(const RenderThreadHarness&) = delete;
    RenderThreadHarness& operator=(const RenderThreadHarness&) = delete;

    // The game thread's part of one frame: fill writes render list [game
    // index] and records releases; then the frame is posted and the index
    // flipped.
    void GameFrame(const std::function<void(qmRenderCommandList& renderList, u32 gameIndex)>& fill)
    {
        m_frameSemaphore.Wait();
        qmRenderDevice* device = qmRenderDevice::PeekSingleton();
        const u32 index = device->GetGameListIndex();
        fill(qmRenderCommandList::GetRenderList(index), index);
        ASSERT_TRUE(qmRenderManager::PostFrame());
        device->ToggleGameListIndex();
    }
    // Blocks until every posted frame has been drawn and its releases ran.
    void Drain()
    {
        m_frameSemaphore.Wait();
        m_frameSemaphore.Wait();
        m_frameSemaphore.Release(2);
    }
    // Stops the render thread (once) and waits for its job to end.
    void Quit()
    {
        if (m_quit)
            return;
        m_quit = true;
        m_manager->Quit();
        m_manager->WaitUntilDone();
    }
    // For tests that post the quit message themselves.
    void MarkQuit() { m_quit = true; }

    qmRenderManager* Manager() const { return m_manager.Get(); }
    qmSemaphore& FrameSemaphore() { return m_frameSemaphore; }
    static u32 LiveMessages() { return qmEngineHeaps::s_genericMessages->GetLiveCount(); }

private:
    RenderTestWindow m_window;
    std::optional<JobTestPool> m_pool;  // made after the window, ended before the frame semaphore is unset
    qmSemaphore m_frameSemaphore;
    qmJobRef<qmRenderManager> m_manager;
    bool m_quit = false;
};
