// qmJob: the base of every job that runs on the job pool (qmMCP).
//
// A job is reference counted; it deletes itself (through its virtual
// destructor, back to the heap it came from) when the last reference goes.
// Jobs are therefore always made with QM_NEW and passed around as counted
// references (qmJobRef). The pool holds one reference while the job waits
// and runs; a job whose only reference is the pool's is destroyed by the
// worker right after Run returned.
#pragma once

#include <atomic>

#include "base/qmEvent.h"
#include "base/qmTypes.h"
#include "containers/qmList.h"

class qmJob;
struct qmWorkerSlot;

// Job lists (the pool's public queue) link jobs through their node.
typedef qmList<qmJob> qmJobList;
typedef qmListNode<qmJob> qmJobNode;

class qmJob {
public:
    // Any core, priority 0.
    qmJob();
    // coreIndex -1 = any core, else the logical core whose workers may run
    // the job; priority is handed to the worker thread before Run.
    qmJob(int coreIndex, int priority);
    virtual ~qmJob();
    qmJob(const qmJob&) = delete;
    qmJob& operator=(const qmJob&) = delete;

    virtual void Run() = 0;

    // Interlocked reference count. Release destroys the job at 0.
    void AddRef();
    void Release();
    int GetRefCount() const;

    // Runs the job on a worker: Run, then the done flag and the done event.
    void Execute(qmWorkerSlot* slot);

    // The worker names its thread after the job while it runs it.
    const char* GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name; }
    int GetCoreIndex() const { return m_coreIndex; }
    int GetPriority() const { return m_priority; }

    bool IsDone() const { return m_done.load(std::memory_order_acquire) != 0; }
    // Blocks until Run has returned.
    void WaitUntilDone() { m_doneEvent.Wait(); }
    // The same for at most limitMs milliseconds; true when the job is done.
    bool WaitUntilDone(u32 limitMs) { return m_doneEvent.Wait(limitMs); }

    qmJobNode* GetNode() { return &m_node; }

private:
    LONG m_refCount = 0;  // interlocked
    const char* m_name = nullptr;
    int m_coreIndex = -1;
    int m_priority = 0;
    std::atomic<u8> m_done{0};
    qmEvent m_doneEvent;
    qmJobNode m_node;  // unlinks itself when the job goes
};

// Counted reference to a job: creating one adds a reference, dropping one
// releases it.
template <typename T>
class qmJobRef {
public:
    qmJobRef() = default;
    qmJobRef(T* job) : m_ptr(job)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    qmJobRef(const qmJobRef& other) : qmJobRef(other.m_ptr) {}
    template <typename U>
    qmJobRef(const qmJobRef<U>& other) : qmJobRef(other.Get())
    {
    }
    qmJobRef(qmJobRef&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~qmJobRef() { Reset(); }

    qmJobRef& operator=(const qmJobRef& other)
    {
        if (other.m_ptr)
            other.m_ptr->AddRef();
        Reset();
        m_ptr = other.m_ptr;
        return *this;
    }
    qmJobRef& operator=(qmJobRef&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
        }
        return *this;
    }

    void Reset()
    {
        T* job = m_ptr;
        m_ptr = nullptr;
        if (job)
            job->Release();
    }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};
