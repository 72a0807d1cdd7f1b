// A running job pool for tests of jobs and task sets, with the dispatch
// thread that the message pump would start; and a gate for blocking work.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "jobs/qmMCP.h"
#include "memory/qmMemory.h"
#include "win32/Sync.h"
#include "win32/Thread.h"

class JobTestPool {
public:
    explicit JobTestPool(u32 cores)
    {
        setenv("BRASSVALE_STEAM", "0", 1);  // no platform services' store
        qmMemory::Init();
        m_pool = QM_NEW(g_mcpHeap) qmMCP(cores);
        m_dispatch = CreateThread(nullptr, 0, &qmMCP::DispatchThread, m_pool, 0, nullptr);
    }
    ~JobTestPool()
    {
        m_pool->Quit();
        WaitForSingleObject(m_dispatch, INFINITE);
        CloseHandle(m_dispatch);
        QM_DELETE(m_pool);
    }
    JobTestPool(const JobTestPool&) = delete;
    JobTestPool& operator=(const JobTestPool&) = delete;

    qmMCP* Get() const { return m_pool; }

private:
    qmMCP* m_pool = nullptr;
    HANDLE m_dispatch = nullptr;
};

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
