// Threads: creation, exit codes, priority, processor hints and names, over
// POSIX threads. A thread handle is a waitable kernel object: waiting on it
// returns once the thread's entry function has returned and the thread has
// ended (its exit path run, the POSIX thread joined); closing a handle that
// was never waited on lets the thread run on and end by itself.
#pragma once

#include "win32/Types.h"

struct SECURITY_ATTRIBUTES;

typedef size_t SIZE_T;
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define MAXIMUM_PROCESSORS 64u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Starts a thread running start(parameter). A stack size of 0 takes the
// system default; any request is raised to the layer's minimum (see
// win32::kMinimumThreadStack), and bigger requests are honoured.
// CREATE_SUSPENDED holds the thread until ResumeThread.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
// Releases a suspended thread. Returns the previous suspend count (0 or 1),
// or (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the value its entry returned.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
// Pseudo handle that stands for the calling thread in the calls below.
HANDLE GetCurrentThread();
// Maps the priority onto the thread's nice value where permitted; a refused
// change is not an error (the scheduler keeps the old value).
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Affinity hint: prefers the processor when the machine has it. Returns the
// previous ideal processor, or (DWORD)-1 for a bad handle or processor.
DWORD SetThreadIdealProcessor(HANDLE thread, DWORD idealProcessor);

namespace win32 {
// No thread created by the layer gets a smaller stack than this.
#if defined(BV_SANITIZE) || defined(BV_SANITIZE_THREAD)
constexpr SIZE_T kMinimumThreadStack = 4u * 1024u * 1024u;  // instrumented frames are larger
#else
constexpr SIZE_T kMinimumThreadStack = 1024u * 1024u;
#endif
// Names a thread of this process. The full name is kept in the layer's own
// table; the kernel gets the first 15 characters.
void SetThreadName(DWORD threadId, LPCSTR name);
// Copies the full name last given to the thread into out (always
// terminated). False when the thread has no name.
bool GetThreadName(DWORD threadId, char* out, size_t size);
// Thread id behind a thread handle (0 for a bad handle).
DWORD GetThreadIdOf(HANDLE thread);
// Stack size the thread was created with (0 for a bad handle).
SIZE_T GetThreadStackSize(HANDLE thread);
}  // namespace win32
