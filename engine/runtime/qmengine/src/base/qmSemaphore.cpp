/*
 * Wraps a Win32 semaphore handle; a failed creation is stored as INVALID_HANDLE_VALUE, which the
 * destructor skips, and each wait takes one count, reporting unexpected results.
 */
#include "base/qmSemaphore.h"

#include "base/qmAssert.h"
#include "win32/Sync.h"

qmSemaphore::qmSemaphore(LONG initialCount, LONG unusedCount, LONG maximumCount)
{
    (void)unusedCount;
    m_semaphore = CreateSemaphoreA(nullptr, initialCount, maximumCount, nullptr);
    if (!m_semaphore)
        m_semaphore = INVALID_HANDLE_VALUE;
    QM_ASSERT(m_semaphore != INVALID_HANDLE_VALUE);
}

qmSemaphore::~qmSemaphore()
{
    if (m_semaphore == INVALID_HANDLE_VALUE)
        return;
    BOOL result = CloseHandle(m_semaphore);
    QM_ASSERT(result != 0);
}

bool qmSemaphore::Wait()
{
    DWORD result = WaitForSingleObject(m_semaphore, INFINITE);
    QM_ASSERT(result == WAIT_OBJECT_0);
    return result == WAIT_OBJECT_0;
}

bool qmSemaphore::Wait(u32 limitMs)
{
    DWORD result = WaitForSingleObject(m_semaphore, limitMs);
    QM_ASSERT(result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT);
    return result == WAIT_OBJECT_0;
}

// A zero timeout makes the wait return at once; a timeout and a failure both give false, with no
// report.
bool qmSemaphore::TryWait() { return WaitForSingleObject(m_semaphore, 0) == WAIT_OBJECT_0; }

void qmSemaphore::Release(LONG count)
{
    BOOL result = ReleaseSemaphore(m_semaphore, count, nullptr);
    QM_ASSERT_MSG(result != 0, "qmSemaphore::Release(ERROR) failed, error code: %u", GetLastError());
}
