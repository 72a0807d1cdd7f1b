// qmCriticalSection: a recursive lock embedded by value in its owner.
#pragma once

#include "win32/Sync.h"

class qmCriticalSection {
public:
    qmCriticalSection();
    ~qmCriticalSection();
    qmCriticalSection(const qmCriticalSection&) = delete;
    qmCriticalSection& operator=(const qmCriticalSection&) = delete;

    void Enter();
    void Leave();
    // True when the section was entered.
    bool TryEnter();

private:
    CRITICAL_SECTION m_section;
};

// Enters a critical section for the lifetime of the scope.
class qmScopedCriticalSection {
public:
    explicit qmScopedCriticalSection(qmCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~qmScopedCriticalSection() { m_section.Leave(); }
    qmScopedCriticalSection(const qmScopedCriticalSection&) = delete;
    qmScopedCriticalSection& operator=(const qmScopedCriticalSection&) = delete;

private:
    qmCriticalSection& m_section;
};
