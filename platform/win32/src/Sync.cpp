/*
 * Emulates Win32 kernel objects, the per-thread last error, critical sections and sleeping on top
 * of pthreads. Each KernelObject adds its own address to a global set when it is built and removes
 * it when it is destroyed. A HANDLE is that address, and FromHandle accepts it only while it is in
 * the set, with As<T> adding a type check. Event and Semaphore each pair a mutex with a monotonic
 * condition variable and share the WaitUntil loop, so WaitForSingleObject can wait on either
 * through the virtual Wait. CloseHandle deletes the object, which unregisters it.
 */
#include "win32/Sync.h"

#include <errno.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// Kept per thread; each failing call here sets it before returning.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// Live kernel objects: a handle is valid only while it is in this set, so a
// stale or made-up handle is refused without being dereferenced.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const void*>& Registry()
{
    static std::unordered_set<const void*> registry;
    return registry;
}

// The monotonic clock keeps deadlines from DeadlineFromNow unaffected by wall-clock changes.
void InitMonotonicCond(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// Waits on cond until ready() holds or the time-out passes. The mutex is held.
template <typename Ready>
DWORD WaitUntil(pthread_mutex_t* mutex, pthread_cond_t* cond, DWORD milliseconds, Ready ready)
{
    // A zero time-out still succeeds when the object is already ready.
    if (ready())
        return WAIT_OBJECT_0;
    if (milliseconds == 0)
        return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
        while (!ready())
            pthread_cond_wait(cond, mutex);
        return WAIT_OBJECT_0;
    }
    timespec deadline;
    win32::DeadlineFromNow(milliseconds, &deadline);
    while (!ready()) {
        // On time-out, ready() is checked once more, since a signal may have come just as the wait
        // expired.
        if (pthread_cond_timedwait(cond, mutex, &deadline) == ETIMEDOUT)
            return ready() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
}

class Event final : public win32::KernelObject {
public:
    Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState)
    {
        pthread_mutex_init(&m_mutex, nullptr);
        InitMonotonicCond(&m_cond);
    }
    ~Event() override
    {
        pthread_cond_destroy(&m_cond);
        pthread_mutex_destroy(&m_mutex);
    }
    void Set()
    {
        pthread_mutex_lock(&m_mutex);
        m_signalled = true;
        // A manual-reset event releases every waiter. An auto-reset event wakes one waiter, which
        // clears the flag in Wait.
        if (m_manualReset)
            pthread_cond_broadcast(&m_cond);
        else
            pthread_cond_signal(&m_cond);
        pthread_mutex_unlock(&m_mutex);
    }
    void Reset()
    {
        pthread_mutex_lock(&m_mutex);
        m_signalled = false;
        pthread_mutex_unlock(&m_mutex);
    }
    DWORD Wait(DWORD milliseconds) override
    {
        pthread_mutex_lock(&m_mutex);
        DWORD result = WaitUntil(&m_mutex, &m_cond, milliseconds, [this] { return m_signalled; });
        // For auto-reset, the successful waiter consumes the signal under the mutex, so one Set
        // lets one waiter through.
        if (result == WAIT_OBJECT_0 && !m_manualReset)
            m_signalled = false;
        pthread_mutex_unlock(&m_mutex);
        return result;
    }

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_manualReset;
    bool m_signalled;
};

class Semaphore final : public win32::KernelObject {
public:
    Semaphore(LONG initial, LONG maximum) : m_count(initial), m_maximum(maximum)
    {
        pthread_mutex_init(&m_mutex, nullptr);
        InitMonotonicCond(&m_cond);
    }
    ~Semaphore() override
    {
        pthread_cond_destroy(&m_cond);
        pthread_mutex_destroy(&m_mutex);
    }
    bool Release(LONG count, LONG* previous)
    {
        pthread_mutex_lock(&m_mutex);
        // Written as a subtraction so the sum cannot overflow. With maximum 5 and count 3,
        // releasing 3 fails because 3 > 2. *previous is written only on success.
        if (count <= 0 || count > m_maximum - m_count) {
            pthread_mutex_unlock(&m_mutex);
            return false;
        }
        if (previous)
            *previous = m_count;
        m_count += count;
        if (count == 1)
            pthread_cond_signal(&m_cond);
        else
            pthread_cond_broadcast(&m_cond);
        pthread_mutex_unlock(&m_mutex);
        return true;
    }
    DWORD Wait(DWORD milliseconds) override
    {
        pthread_mutex_lock(&m_mutex);
        DWORD result = WaitUntil(&m_mutex, &m_cond, milliseconds, [this] { return m_count > 0; });
        // Each successful wait takes one unit from the count.
        if (result == WAIT_OBJECT_0)
            --m_count;
        pthread_mutex_unlock(&m_mutex);
        return result;
    }

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    LONG m_count;
    LONG m_maximum;
};

// A live handle of the wrong kind gives null through the dynamic_cast, which callers report as an
// invalid handle.
template <typename T>
T* As(HANDLE handle)
{
    return dynamic_cast<T*>(win32::KernelObject::FromHandle(handle));
}

}  // namespace

namespace win32 {

KernelObject::KernelObject()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(this);
}

KernelObject::~KernelObject()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(this);
}

KernelObject* KernelObject::FromHandle(HANDLE handle)
{
    // Null and INVALID_HANDLE_VALUE are turned away before the registry lock is taken.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return Registry().count(handle) ? static_cast<KernelObject*>(handle) : nullptr;
}

void DeadlineFromNow(DWORD milliseconds, timespec* deadline)
{
    clock_gettime(CLOCK_MONOTONIC, deadline);
    deadline->tv_sec += milliseconds / 1000;
    deadline->tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Example: 1500 ms added to 10 s 700000000 ns gives 11 s 1200000000 ns, which carries to 12 s
    // 200000000 ns. One carry is enough because both added parts are under a second.
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_sec += 1;
        deadline->tv_nsec -= 1000000000L;
    }
}

}  // namespace win32

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

HANDLE CreateEventA(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // Named objects are not supported; any name fails with ERROR_INVALID_PARAMETER.
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Event* event = new (std::nothrow) Event(manualReset != FALSE, initialState != FALSE);
    if (!event)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    // On allocation failure this returns null with the error set. Otherwise the handle is the
    // KernelObject base address, which is what the registry holds.
    return static_cast<win32::KernelObject*>(event);
}

BOOL SetEvent(HANDLE handle)
{
    Event* event = As<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    Event* event = As<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    // Requires maximum > 0 and 0 <= initial <= maximum.
    if (name != nullptr || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Semaphore* semaphore = new (std::nothrow) Semaphore(initialCount, maximumCount);
    if (!semaphore)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<win32::KernelObject*>(semaphore);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount)
{
    Semaphore* semaphore = As<Semaphore>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!semaphore->Release(releaseCount, previousCount)) {
        // A non-positive release, or one that would pass the maximum, is reported as
        // ERROR_TOO_MANY_POSTS.
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    win32::KernelObject* object = win32::KernelObject::FromHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    win32::KernelObject* object = win32::KernelObject::FromHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting runs ~KernelObject, which removes the address, so later calls with this handle fail
    // as invalid.
    delete object;
    return TRUE;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that owns the section can enter again and must leave once per enter.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int result = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    section->initialised = result == 0 ? TRUE : FALSE;
    if (result != 0)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return section->initialised;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) { InitializeCriticalSectionAndSpinCount(section, 0); }
void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) { return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE; }

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
    // The guard keeps a section that failed to initialise, or was already deleted, from being
    // destroyed twice.
    if (section->initialised) {
        pthread_mutex_destroy(&section->mutex);
        section->initialised = FALSE;
    }
}

void Sleep(DWORD milliseconds)
{
    // Zero only yields the processor.
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the remaining time back into request, so after a signal the loop sleeps
    // only what is left.
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

// Kernel thread id; Thread.cpp keys its tables by it and passes it to setpriority.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
