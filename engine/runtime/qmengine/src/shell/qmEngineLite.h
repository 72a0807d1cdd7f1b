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
    // pool down and waits for the dispatch thread. Returns 0, or 1 when the
    // foundation job's start-up failed.
    int Run();

    qmMCP* GetMCP() const { return m_mcp; }

private:
    qmMCP* m_mcp = nullptr;
    // Held until the pump has seen the start-up's outcome.
    qmJobRef<qmFoundationJob> m_foundationJob;
};
