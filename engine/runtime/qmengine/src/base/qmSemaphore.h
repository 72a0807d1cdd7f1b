// qmSemaphore: a counting semaphore.
#pragma once

#include "base/qmTypes.h"
#include "win32/Types.h"

class qmSemaphore {
public:
    // The second count is not used (callers pass 16; it is kept for them).
    qmSemaphore(LONG initialCount, LONG unusedCount, LONG maximumCount);
    ~qmSemaphore();
    qmSemaphore(const qmSemaphore&) = delete;
    qmSemaphore& operator=(const qmSemaphore&) = delete;

    // Blocks until a count is taken; false (after a report) when the wait failed.
    bool Wait();
    // Waits at most limitMs milliseconds; true when a count was taken.
    bool Wait(u32 limitMs);
    // Takes a count without blocking; true when one was taken.
    bool TryWait();
    void Release(LONG count);

private:
    HANDLE m_semaphore;
};
