// Platform services of the engine: core count, the performance counter,
// thread naming and joining, and the debug print.
#pragma once

#include <cstdarg>

#include "base/qmTypes.h"
#include "win32/Win32.h"

// The steps of start-up and shut-down that belong to the layers above this
// one: the heaps (qmMemory::Init), the platform hooks (qmPlatform::Init) and
// the job pool's state (qmMCP::IsRunning). The engine's entry installs them
// before the game's entry runs; a null step is skipped.
struct qmSystemSteps {
    void (*m_initMemory)();
    void (*m_initPlatform)();
    bool (*m_isJobPoolRunning)();
};

class qmSystem {
public:
    static void SetSteps(const qmSystemSteps& steps);
    // Memory first, then the core count, the counter frequency and the
    // platform hooks.
    static void Init();
    // The job pool must have stopped by now.
    static void Shutdown();

    static u32 GetNumCores();
    static u64 GetTicks();
    // (to - from) in seconds, computed in double precision.
    static f32 TicksToSeconds(u64 from, u64 to);
    // Thread id in the lower half, the current-thread handle in the upper.
    static u64 GetCurrentThreadId();

    // Names a thread for debugging (threadId 0xFFFFFFFF: the calling thread).
    // The full name stays readable through GetThreadName; the system sees at
    // most 15 characters. The handle is not used.
    static void SetThreadName(DWORD threadId, HANDLE thread, const char* name);
    static bool GetThreadName(DWORD threadId, char* out, size_t size);
    // Waits for the thread to end, then closes its handle.
    static void JoinThread(DWORD threadId, HANDLE thread);
    // The same within limitMs milliseconds; false (the handle stays open)
    // when the thread is still running then.
    static bool JoinThread(DWORD threadId, HANDLE thread, u32 limitMs);

    static void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void DebugPrintV(const char* format, va_list args);

private:
    static u32 s_numCores;
    static f64 s_frequency;
    static qmSystemSteps s_steps;
};
