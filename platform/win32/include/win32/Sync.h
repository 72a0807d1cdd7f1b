// Kernel objects (events, semaphores), critical sections, interlocked
// operations and waits, over POSIX threads.
#pragma once

#include <pthread.h>

#include "win32/Types.h"

struct SECURITY_ATTRIBUTES;

// Last-error value of the calling thread.
DWORD GetLastError();
void SetLastError(DWORD error);

// Events and semaphores. Names and security attributes are not supported
// (callers pass null); a non-null name fails with ERROR_INVALID_PARAMETER.
HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// Waits on any waitable handle (event, semaphore, thread). The time-out is
// in milliseconds; INFINITE waits for ever.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// Critical sections are recursive, as on Windows.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    BOOL initialised;
};
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// Interlocked operations: full barriers, as on Windows.
// The operands stay Windows-shaped volatile LONGs and pointers, which std::atomic_ref cannot bind: __atomic builtins.
inline LONG InterlockedIncrement(volatile LONG* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* target, LONG value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) { return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST); }
// Returns the initial value of *target; stores exchange when it equalled comparand.
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void* InterlockedCompareExchangePointer(void* volatile* target, void* exchange, void* comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* target, void* value) { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); }

// Scheduling.
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();
DWORD GetCurrentThreadId();

// Internal: base of every waitable kernel object behind a HANDLE. Other parts
// of the layer (threads) derive from it.
namespace win32 {
class KernelObject {
public:
    virtual ~KernelObject();
    // Returns WAIT_OBJECT_0 or WAIT_TIMEOUT; milliseconds may be INFINITE.
    virtual DWORD Wait(DWORD milliseconds) = 0;
    static KernelObject* FromHandle(HANDLE handle);
protected:
    KernelObject();
};
// Converts a relative time-out into an absolute CLOCK_MONOTONIC deadline.
void DeadlineFromNow(DWORD milliseconds, struct timespec* deadline);
}
