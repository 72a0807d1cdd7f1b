/*
 * Implements the platform services on Win32. Init runs the installed memory step, then reads the
 * core count and the counter frequency into statics, then runs the platform step; the getters and
 * TicksToSeconds only read those statics afterwards. Thread naming turns the calling-thread marker
 * into a real id before calling the win32 helpers. Joins wait on the handle with an optional
 * limit. Debug prints format into a stack buffer, or into a heap buffer for long text, before
 * passing the text to the debugger output.
 */
#include "base/qmSystem.h"

#include <stdio.h>
#include <stdlib.h>

#include "base/qmAssert.h"

// Fallbacks for calls made before Init: one core, and a frequency of 1.0 so TicksToSeconds never
// divides by zero.
u32 qmSystem::s_numCores = 1;
f64 qmSystem::s_frequency = 1.0;
qmSystemSteps qmSystem::s_steps = {nullptr, nullptr, nullptr};

void qmSystem::SetSteps(const qmSystemSteps& steps) { s_steps = steps; }

void qmSystem::Init()
{
    if (s_steps.m_initMemory)
        s_steps.m_initMemory();

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    s_numCores = info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1u;

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // A non-positive frequency falls back to 1.0, which keeps the division in TicksToSeconds
    // defined.
    s_frequency = frequency.QuadPart > 0 ? static_cast<f64>(frequency.QuadPart) : 1.0;

    if (s_steps.m_initPlatform)
        s_steps.m_initPlatform();
}

// With no job-pool step installed, the check is skipped.
void qmSystem::Shutdown() { QM_ASSERT(!s_steps.m_isJobPoolRunning || !s_steps.m_isJobPoolRunning()); }

u32 qmSystem::GetNumCores() { return s_numCores; }

u64 qmSystem::GetTicks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<u64>(now.QuadPart);
}

f32 qmSystem::TicksToSeconds(u64 from, u64 to)
{
    // Signed difference, so a "to" before "from" gives a negative time.
    f64 ticks = static_cast<f64>(static_cast<s64>(to - from));
    return static_cast<f32>(ticks / s_frequency);
}

u64 qmSystem::GetCurrentThreadId()
{
    // The handle is cut to its low 32 bits before the shift, so it cannot spill into the id's
    // half.
    u64 handle = static_cast<u32>(reinterpret_cast<uintptr_t>(GetCurrentThread()));
    return (handle << 32) | static_cast<u64>(::GetCurrentThreadId());
}

void qmSystem::SetThreadName(DWORD threadId, HANDLE, const char* name)
{
    if (threadId == 0xFFFFFFFFu)
        threadId = ::GetCurrentThreadId();
    win32::SetThreadName(threadId, name ? name : "");
}

bool qmSystem::GetThreadName(DWORD threadId, char* out, size_t size)
{
    if (threadId == 0xFFFFFFFFu)
        threadId = ::GetCurrentThreadId();
    return win32::GetThreadName(threadId, out, size);
}

// Waits on the handle rather than polling the exit code, so a thread whose
// exit code happens to equal STILL_ACTIVE cannot keep the join waiting.
void qmSystem::JoinThread(DWORD threadId, HANDLE thread) { JoinThread(threadId, thread, INFINITE); }

bool qmSystem::JoinThread(DWORD, HANDLE thread, u32 limitMs)
{
    DWORD exitCode = 0;
    const DWORD waited = WaitForSingleObject(thread, limitMs);
    // On timeout the handle is left open, so the caller can wait again or close it.
    if (waited == WAIT_TIMEOUT)
        return false;
    // A failed wait or a failed exit-code query is reported and still counts as joined, with the
    // handle left open.
    if (waited != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &exitCode)) {
        DebugPrint("qmSystem::JoinThread() failed while waiting on a thread to exit, exit code: %u, error code: %u.",
                   exitCode, GetLastError());
        return true;
    }
    if (!CloseHandle(thread))
        DebugPrint("qmSystem::JoinThread() failed while closing a thread handle, error code: %u.", GetLastError());
    return true;
}

void qmSystem::DebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void qmSystem::DebugPrintV(const char* format, va_list args)
{
    if (!format)
        return;
    // Most messages fit this 512-byte stack buffer. vsnprintf returns the full length without the
    // terminator, so a 600-character message yields 600 and is formatted again into a 601-byte
    // heap buffer.
    char small[512];
    va_list measure;
    // Each vsnprintf pass consumes its va_list, so both passes work on copies and args stays
    // usable.
    va_copy(measure, args);
    int length = vsnprintf(small, sizeof(small), format, measure);
    va_end(measure);
    // A negative length means formatting failed, and nothing is printed.
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof(small)) {
        OutputDebugStringA(small);
        return;
    }
    char* buffer = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (!buffer)
        return;
    va_list format2;
    va_copy(format2, args);
    vsnprintf(buffer, static_cast<size_t>(length) + 1, format, format2);
    va_end(format2);
    OutputDebugStringA(buffer);
    free(buffer);
}
