/*
 * Emulates Win32 threads on pthreads. CreateThread builds a ThreadState shared by the Thread
 * handle object and the new thread. That thread's ThreadEntry publishes its kernel id, holds while
 * suspended, runs the start routine, erases its hints and name, and then marks the state finished.
 * A wait on the handle blocks until finished and then joins the pthread once; closing a handle
 * that was never joined detaches it. Priority and ideal-processor hints and thread names sit in
 * tables keyed by kernel thread id.
 */
#include "win32/Thread.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "win32/Sync.h"

namespace {

// A fixed value that no registered object has; ResolveThreadId turns it into the calling thread's
// id.
const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Shared between the handle and the running thread, so either may go first.
// The POSIX thread stays joinable while its handle is open: the first wait
// that sees the entry returned joins it, so a thread waited for has ended
// altogether (its thread-locals and the C runtime's exit path included), and
// closing an unwaited handle detaches it.
struct ThreadState {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    DWORD threadId = 0;
    // GetExitCodeThread reports STILL_ACTIVE until finished is set, whatever this holds.
    DWORD exitCode = STILL_ACTIVE;
    SIZE_T stackSize = 0;
    pthread_t pthread = {};
    // ThreadEntry sets this before it honours suspension, so waiting for the id never depends on
    // ResumeThread.
    bool idKnown = false;
    bool suspended = false;
    bool finished = false;
    bool joinable = false;  // neither joined nor detached yet
    bool joining = false;   // a waiter is joining it now

    ThreadState()
    {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~ThreadState()
    {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
};

// Per-thread scheduling hints; kept for every thread, created by the layer
// or not, so the pseudo handle works everywhere.
struct Hints {
    int priority = THREAD_PRIORITY_NORMAL;
    DWORD idealProcessor = 0;
};

std::mutex& HintsMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::map<DWORD, Hints>& HintsTable()
{
    static std::map<DWORD, Hints> table;
    return table;
}
std::mutex& NamesMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::map<DWORD, std::string>& NamesTable()
{
    static std::map<DWORD, std::string> table;
    return table;
}

class Thread final : public win32::KernelObject {
public:
    explicit Thread(std::shared_ptr<ThreadState> state) : m_state(std::move(state)) {}
    ~Thread() override
    {
        ThreadState& s = *m_state;
        pthread_mutex_lock(&s.mutex);
        // A join already in progress is left to the joiner, which clears joinable itself.
        if (s.joinable && !s.joining) {
            pthread_detach(s.pthread);
            s.joinable = false;
        }
        pthread_mutex_unlock(&s.mutex);
    }
    DWORD Wait(DWORD milliseconds) override
    {
        ThreadState& s = *m_state;
        pthread_mutex_lock(&s.mutex);
        DWORD result = WAIT_OBJECT_0;
        if (!s.finished) {
            if (milliseconds == 0) {
                result = WAIT_TIMEOUT;
            } else if (milliseconds == INFINITE) {
                while (!s.finished)
                    pthread_cond_wait(&s.cond, &s.mutex);
            } else {
                timespec deadline;
                win32::DeadlineFromNow(milliseconds, &deadline);
                while (!s.finished) {
                    // On time-out, finished is checked once more before reporting WAIT_TIMEOUT.
                    if (pthread_cond_timedwait(&s.cond, &s.mutex, &deadline) == ETIMEDOUT) {
                        result = s.finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
                        break;
                    }
                }
            }
        }
        // Only a wait that saw the thread finish joins it, so the join covers just the exit path.
        if (result == WAIT_OBJECT_0)
            JoinLocked(s);
        pthread_mutex_unlock(&s.mutex);
        return result;
    }
    ThreadState& State() { return *m_state; }

private:
    // The entry has returned; what is left of the thread is its exit path,
    // so the join is short. Waiters that come while another joins wait for
    // that join to end.
    static void JoinLocked(ThreadState& s)
    {
        if (s.joinable && !s.joining) {
            s.joining = true;
            const pthread_t pthread = s.pthread;
            // The lock is dropped across pthread_join so the exiting thread is not blocked on its
            // state; joining keeps a second waiter from joining the same pthread.
            pthread_mutex_unlock(&s.mutex);
            pthread_join(pthread, nullptr);
            pthread_mutex_lock(&s.mutex);
            s.joining = false;
            s.joinable = false;
            pthread_cond_broadcast(&s.cond);
            return;
        }
        // A waiter arriving during another's join waits for its broadcast, so it also returns only
        // after the thread is gone.
        while (s.joining)
            pthread_cond_wait(&s.cond, &s.mutex);
    }

    std::shared_ptr<ThreadState> m_state;
};

Thread* AsThread(HANDLE handle) { return dynamic_cast<Thread*>(win32::KernelObject::FromHandle(handle)); }

// Thread id behind a handle (the pseudo handle means the caller); 0 when bad
// or, unless asked for, when the thread has ended.
DWORD ResolveThreadId(HANDLE handle, bool evenWhenEnded = false)
{
    if (handle == kCurrentThreadPseudoHandle)
        return GetCurrentThreadId();
    Thread* thread = AsThread(handle);
    if (!thread)
        return 0;
    ThreadState& s = thread->State();
    pthread_mutex_lock(&s.mutex);
    // Blocks until ThreadEntry has stored the id, which happens before any wait on suspension.
    while (!s.idKnown)
        pthread_cond_wait(&s.cond, &s.mutex);
    // GetThreadIdOf passes evenWhenEnded, so it still gets the id of a thread that has finished.
    DWORD id = s.finished && !evenWhenEnded ? 0 : s.threadId;
    pthread_mutex_unlock(&s.mutex);
    return id;
}

void* ThreadEntry(void* argument)
{
    std::shared_ptr<ThreadState>* owned = static_cast<std::shared_ptr<ThreadState>*>(argument);
    // The heap copy passed through pthread_create is moved out and freed. This thread then holds
    // its own reference, so the state outlives a handle closed early.
    std::shared_ptr<ThreadState> state = std::move(*owned);
    delete owned;
    ThreadState& s = *state;

    const DWORD id = GetCurrentThreadId();
    pthread_mutex_lock(&s.mutex);
    s.threadId = id;
    s.idKnown = true;
    pthread_cond_broadcast(&s.cond);
    while (s.suspended)
        pthread_cond_wait(&s.cond, &s.mutex);
    pthread_mutex_unlock(&s.mutex);

    // Runs without the state lock, so waits and queries on the handle proceed while the routine
    // runs.
    DWORD exitCode = s.start(s.parameter);

    {
        // Entries go before finished is set, so a waiter that sees the thread finished also finds
        // its hints and name removed.
        std::lock_guard<std::mutex> lock(HintsMutex());
        HintsTable().erase(id);
    }
    {
        std::lock_guard<std::mutex> lock(NamesMutex());
        NamesTable().erase(id);
    }
    pthread_mutex_lock(&s.mutex);
    s.exitCode = exitCode;
    s.finished = true;
    pthread_cond_broadcast(&s.cond);
    pthread_mutex_unlock(&s.mutex);
    return nullptr;
}

// Nice value for a priority class: higher priority, lower nice.
int NiceFor(int priority)
{
    // Example: priority 2 gives nice -6 and -2 gives 6. Values at or past the time-critical and
    // idle markers become -10 and 19.
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        return -10;
    if (priority <= THREAD_PRIORITY_IDLE)
        return 19;
    return -priority * 3;
}

// Lowering a thread's priority is only done when the process may raise it
// again afterwards; otherwise a worker that once ran a low-priority job would
// stay slow for ever.
bool MayRestoreNormalPriority()
{
    if (geteuid() == 0)
        return true;
    rlimit limit;
    // RLIMIT_NICE caps the lowest reachable nice at 20 minus the limit, so a limit of at least 20
    // allows a return to nice 0.
    return getrlimit(RLIMIT_NICE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 20);
}

void ApplyNice(DWORD threadId, int priority)
{
    int nice = NiceFor(priority);
    // Only a positive nice is guarded; negative values are simply attempted.
    if (nice > 0 && !MayRestoreNormalPriority())
        return;
    errno = 0;
    // On Linux, a thread id given with PRIO_PROCESS changes that one thread's nice value.
    setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), nice);  // refusal keeps the old value
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both allocations are nothrow, and a failed ThreadState leaves state empty so no Thread is
    // made. The Thread holds one reference and ThreadEntry receives another.
    std::shared_ptr<ThreadState> state(new (std::nothrow) ThreadState);
    Thread* thread = state ? new (std::nothrow) Thread(state) : nullptr;
    if (!thread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    state->start = start;
    state->parameter = parameter;
    state->suspended = (creationFlags & CREATE_SUSPENDED) != 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    // Zero keeps the default stack size. The size is then raised to the layer's minimum and
    // rounded up to whole pages: with 4096-byte pages, 10000 bytes becomes 12288 if that is above
    // the minimum.
    if (stackSize != 0)
        size = stackSize;
    if (size < win32::kMinimumThreadStack)
        size = win32::kMinimumThreadStack;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
    state->stackSize = size;

    auto* argument = new std::shared_ptr<ThreadState>(state);
    // Under the state's lock, so a wait sees the thread joinable only once
    // its id is stored.
    pthread_mutex_lock(&state->mutex);
    int result = pthread_create(&state->pthread, &attr, ThreadEntry, argument);
    state->joinable = result == 0;
    pthread_mutex_unlock(&state->mutex);
    pthread_attr_destroy(&attr);
    // joinable is false here, so deleting the Thread detaches nothing.
    if (result != 0) {
        delete argument;
        delete thread;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Waits for the new thread to publish its id, which it does even when created suspended.
    if (threadId) {
        pthread_mutex_lock(&state->mutex);
        while (!state->idKnown)
            pthread_cond_wait(&state->cond, &state->mutex);
        *threadId = state->threadId;
        pthread_mutex_unlock(&state->mutex);
    }
    return static_cast<win32::KernelObject*>(thread);
}

DWORD ResumeThread(HANDLE handle)
{
    Thread* thread = AsThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    ThreadState& s = thread->State();
    pthread_mutex_lock(&s.mutex);
    // Suspension is one flag, so the previous count reported is 1 or 0 and a single resume clears
    // it.
    DWORD previous = s.suspended ? 1u : 0u;
    s.suspended = false;
    pthread_cond_broadcast(&s.cond);
    pthread_mutex_unlock(&s.mutex);
    return previous;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    Thread* thread = AsThread(handle);
    if (!thread || !exitCode) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ThreadState& s = thread->State();
    pthread_mutex_lock(&s.mutex);
    *exitCode = s.finished ? s.exitCode : STILL_ACTIVE;
    pthread_mutex_unlock(&s.mutex);
    return TRUE;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

BOOL SetThreadPriority(HANDLE handle, int priority)
{
    DWORD id = ResolveThreadId(handle);
    if (id == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (priority != THREAD_PRIORITY_IDLE && priority != THREAD_PRIORITY_TIME_CRITICAL &&
        (priority < THREAD_PRIORITY_LOWEST || priority > THREAD_PRIORITY_HIGHEST)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(HintsMutex());
        // operator[] creates an entry at normal priority for a thread not yet in the table.
        Hints& hints = HintsTable()[id];
        // An unchanged priority skips the renice.
        if (hints.priority == priority)
            return TRUE;
        hints.priority = priority;
    }
    // The recorded priority stays even when ApplyNice declines or setpriority is refused, so
    // GetThreadPriority reports what was asked for.
    ApplyNice(id, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE handle)
{
    DWORD id = ResolveThreadId(handle);
    if (id == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    std::lock_guard<std::mutex> lock(HintsMutex());
    auto it = HintsTable().find(id);
    // A thread never given a priority reports normal.
    return it == HintsTable().end() ? THREAD_PRIORITY_NORMAL : it->second.priority;
}

// Only recorded: pinning would turn a hint into a hard limit (every worker
// asking for processor 0 would then share one processor).
DWORD SetThreadIdealProcessor(HANDLE handle, DWORD idealProcessor)
{
    DWORD id = ResolveThreadId(handle);
    if (id == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    // Rejects indices at or past MAXIMUM_PROCESSORS or the configured count; when the count is
    // unknown, only the first limit applies.
    if (idealProcessor >= MAXIMUM_PROCESSORS || (processors > 0 && idealProcessor >= static_cast<DWORD>(processors))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lock(HintsMutex());
    Hints& hints = HintsTable()[id];
    DWORD previous = hints.idealProcessor;
    hints.idealProcessor = idealProcessor;
    return previous;
}

namespace win32 {

void SetThreadName(DWORD threadId, LPCSTR name)
{
    if (!name)
        name = "";
    {
        std::lock_guard<std::mutex> lock(NamesMutex());
        // The full name is kept here; the kernel copy below is cut to 15 characters plus the
        // terminator, the Linux thread-name limit.
        NamesTable()[threadId] = name;
    }
    char kernelName[16];
    snprintf(kernelName, sizeof(kernelName), "%s", name);
    if (threadId == GetCurrentThreadId()) {
        pthread_setname_np(pthread_self(), kernelName);
        return;
    }
    char path[64];
    // Another thread is renamed through its comm file under /proc; a failed open or write is
    // ignored.
    snprintf(path, sizeof(path), "/proc/self/task/%u/comm", threadId);
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t ignored = write(fd, kernelName, strlen(kernelName));
    (void)ignored;
    close(fd);
}

bool GetThreadName(DWORD threadId, char* out, size_t size)
{
    if (!out || size == 0)
        return false;
    std::lock_guard<std::mutex> lock(NamesMutex());
    auto it = NamesTable().find(threadId);
    if (it == NamesTable().end()) {
        out[0] = '\0';
        return false;
    }
    // Truncated to fit size and always terminated.
    snprintf(out, size, "%s", it->second.c_str());
    return true;
}

DWORD GetThreadIdOf(HANDLE handle) { return ResolveThreadId(handle, true); }

SIZE_T GetThreadStackSize(HANDLE handle)
{
    Thread* thread = AsThread(handle);
    // Returns the page-rounded size fixed at creation, or 0 for a handle that is not a thread.
    return thread ? thread->State().stackSize : 0;
}

}  // namespace win32
