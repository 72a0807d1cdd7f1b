/*
 * Wraps an unnamed Win32 event handle that starts unsignalled; Set and Reset change its state, and
 * the two Wait overloads block on it, either without limit or up to a timeout, reporting any other
 * result.
 */
#include "base/qmEvent.h"

#include "base/qmAssert.h"
#include "win32/Sync.h"

qmEvent::qmEvent(bool autoReset)
{
    // CreateEventA takes a manual-reset flag, so autoReset is inverted: true passes FALSE
    // (auto-reset), false passes TRUE (manual-reset).
    m_event = CreateEventA(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr);
    QM_ASSERT_TEXT(m_event != nullptr, "m_event != NULL", "qmEvent::qmEvent() failed, error code: %u.", GetLastError());
}

qmEvent::~qmEvent()
{
    if (!m_event)
        return;
    BOOL result = CloseHandle(m_event);
    QM_ASSERT_MSG(result != 0, "qmEvent::~qmEvent() failed, error code: %u.", GetLastError());
}

void qmEvent::Wait()
{
    DWORD waitResult = WaitForSingleObject(m_event, INFINITE);
    QM_ASSERT_MSG(waitResult == WAIT_OBJECT_0, "qmEvent::Wait() failed, result: %u, error code: %u.", waitResult,
                  GetLastError());
}

bool qmEvent::Wait(u32 limitMs)
{
    DWORD waitResult = WaitForSingleObject(m_event, limitMs);
    QM_ASSERT_MSG(waitResult == WAIT_OBJECT_0 || waitResult == WAIT_TIMEOUT,
                  "qmEvent::Wait() failed, result: %u, error code: %u.", waitResult, GetLastError());
    return waitResult == WAIT_OBJECT_0;
}

void qmEvent::Set() { SetEvent(m_event); }

void qmEvent::Reset() { ResetEvent(m_event); }
