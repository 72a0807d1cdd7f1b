// qmEngineLite: the engine object. It creates the job pool and queues the
// long-lived jobs; its Run is the message pump of the main thread.
#pragma once

#include "jobs/qmJob.h"
#include "shell/qmFoundationJob.h"

class qmMCP;

class qmEngineLite {
public:
    // Creates the pool (workers blocked until Run starts the dispatch thread)
    // and queues, in this order, the file system job, the foundation job and
    // the decompress job.
    qmEngineLite();
    // Destroys the pool (after Run returned).
    ~qmEngineLite();
    qmEngineLite(const qmEngineLite&) = delete;
    qmEngineLite& operator=(const qmEngineLite&) = delete;

    // The message pump. Starts the dispatch thread, waits for the foundation
    // job's start-up, pumps window messages until WM_QUIT, then shuts the
    // pool down and waits for the dispatch thread. WM_QUIT during start-up
    // (the window closed, SIGINT or SIGTERM) ends start-up the same way.
    // Returns 0, or 1 when the foundation job's start-up failed on its own.
    int Run();

    qmMCP* GetMCP() const { return m_mcp; }

private:
    qmMCP* m_mcp = nullptr;
    // Held until the pool has shut down (the job waits in its destructor
    // for the render manager, which the shutdown stops).
    qmJobRef<qmFoundationJob> m_foundationJob;
};
