// A job pool for tests of jobs and task sets, with the dispatch thread that
// the message pump would start (at once, or when the test says); and a gate
// for blocking work.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "win32/Sync.h"
#include "win32/Thread.h"

class JobTestPool {
public:
    enum StartMode { kStarted, kNotStarted };

    // kNotStarted: jobs queue up until Start() releases the workers.
    explicit JobTestPool(u32 cores, StartMode mode = kStarted)
    {
        setenv("BRASSVALE_STEAM", "0", 1);  // no platform services' store
        qmMemory::Init();
        m_pool = QM_NEW(g_mcpHeap) qmMCP(cores);
        if (mode == kStarted)
            Start();
    }
    ~JobTestPool()
    {
        if (m_dispatch)
            Stop();
        QM_DELETE(m_pool);
    }
    JobTestPool(const JobTestPool&) = delete;
    JobTestPool& operator=(const JobTestPool&) = delete;

    // Starts the dispatch thread, as the message pump does.
    void Start()
    {
        m_dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, m_pool, 0, nullptr);
        ASSERT_NE(m_dispatch, nullptr);
    }
    // Quits the pool and waits for the dispatch thread to end.
    void Stop()
    {
        m_pool->Quit();
        WaitForSingleObject(m_dispatch, INFINITE);
        CloseHandle(m_dispatch);
        m_dispatch = nullptr;
    }

    qmMCP* Get() const { return m_pool; }

private:
    qmMCP* m_pool = nullptr;
    HANDLE m_dispatch = nullptr;
};

// Blocks whoever passes it until it is opened.
class TestGate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};
