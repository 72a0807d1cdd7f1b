/*
 * Wraps a Win32 critical section: the constructor initialises it with a spin count, the destructor
 * deletes it, and Enter, Leave and TryEnter pass straight through to the matching Win32 calls.
 */
#include "base/qmCriticalSection.h"

#include "base/qmAssert.h"

qmCriticalSection::qmCriticalSection()
{
    // 1024 spins; the high bit asks for the wait event up front.
    BOOL result = InitializeCriticalSectionAndSpinCount(&m_section, 0x80000400u);
    QM_ASSERT_TEXT(result != 0, "SUCCEEDED( result )",
                   "qmCriticalSection::qmCriticalSection() failed while initializing a critical section, error code: %u",
                   GetLastError());
}

qmCriticalSection::~qmCriticalSection() { DeleteCriticalSection(&m_section); }

void qmCriticalSection::Enter() { EnterCriticalSection(&m_section); }

void qmCriticalSection::Leave() { LeaveCriticalSection(&m_section); }

bool qmCriticalSection::TryEnter() { return TryEnterCriticalSection(&m_section) != 0; }
