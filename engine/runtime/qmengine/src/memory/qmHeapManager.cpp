/*
 * Keeps the process-wide registry of live heaps in two forms. The first is a doubly linked list
 * threaded through the heaps' own m_registryPrev/m_registryNext fields, guarded by a lock that is
 * never destroyed. The second is a fixed table of 256 atomic slots that lookups scan without that
 * lock. Register and Unregister update both forms under the lock, then bump a generation counter
 * that invalidates each thread's cached FindHeapContaining result. When more heaps register than
 * the table holds, an overflow flag sends lookups to the locked list; the current debug id and its
 * save stack live here too.
 */
#include "memory/qmHeapManager.h"

#include <string.h>

#include <atomic>
#include <new>

#include "base/qmAssert.h"
#include "base/qmCriticalSection.h"
#include "base/qmFixedList.h"
#include "memory/qmHeap.h"

namespace {

// The registry lives until the very end of the process: heaps in static
// storage unregister from their destructors at exit.
qmCriticalSection& RegistryLock()
{
    // Placement-new into static storage with no destructor, so the lock stays usable during static
    // destruction, when heaps in static storage unregister.
    alignas(qmCriticalSection) static unsigned char storage[sizeof(qmCriticalSection)];
    static qmCriticalSection* lock = new (storage) qmCriticalSection();
    return *lock;
}

// Ends of the registry list, in registration order; only touched under RegistryLock.
qmHeap* s_firstHeap = nullptr;
qmHeap* s_lastHeap = nullptr;

// Live heaps for the lock-free ownership check of qmHeap::Free.
const u32 kMaxLiveHeaps = 256;
// A slot nulled by Unregister stays below s_liveEnd and is refilled by a later Register; s_liveEnd
// only grows, so scans run up to the highest slot ever used.
std::atomic<qmHeap*> s_liveHeaps[kMaxLiveHeaps];
std::atomic<u32> s_liveEnd{0};
std::atomic<bool> s_liveOverflow{false};

// Grows at every change of the live heaps; a thread's last lookup stays
// valid while it is unchanged.
std::atomic<u32> s_liveGeneration{1};

// The last heap a thread's lookup found, kept only when no other heap lies
// inside it (so containing the pointer is enough to be the innermost).
struct LookupCache {
    u32 generation = 0;
    qmHeap* heap = nullptr;
};
// Starts at generation 0 while the counter starts at 1, so each thread's first lookup always takes
// the full scan and never reads the null heap.
thread_local LookupCache t_lookup;

// One process-wide id and stack, read and changed without any lock.
u16 s_debugID = 0;
qmFixedList<u16, qmHeapManager::kDebugIdStackSize> s_oDebugIdStack;

}  // namespace

u16 qmHeapManager::GetDebugId() { return s_debugID; }

void qmHeapManager::SetDebugId(u16 debugID)
{
    // 0xffff marks allocator blocks, whose header holds a usage printer, so it is refused and the
    // current id is kept.
    if (!(debugID != 0xffff)) {
        QM_ASSERT(debugID != 0xffff);
        return;
    }
    s_debugID = debugID;
}

void qmHeapManager::PushDebugId()
{
    // Once kDebugIdStackSize (32) ids are saved, the push is dropped after the assert.
    if (!(!s_oDebugIdStack.full())) {
        QM_ASSERT(! s_oDebugIdStack.full());
        return;
    }
    s_oDebugIdStack.PushBack(s_debugID);
}

void qmHeapManager::PopDebugId()
{
    // Popping an empty stack leaves the current id unchanged.
    if (!(!s_oDebugIdStack.empty())) {
        QM_ASSERT(! s_oDebugIdStack.empty());
        return;
    }
    s_debugID = s_oDebugIdStack.Back();
    s_oDebugIdStack.PopBack();
}

void qmHeapManager::Register(qmHeap* heap)
{
    // A second Register of the same heap is a no-op, so the list never holds a heap twice.
    if (!heap || heap->m_registered)
        return;
    qmScopedCriticalSection lock(RegistryLock());
    heap->m_registryPrev = s_lastHeap;
    heap->m_registryNext = nullptr;
    if (s_lastHeap)
        s_lastHeap->m_registryNext = heap;
    else
        s_firstHeap = heap;
    s_lastHeap = heap;
    heap->m_registered = true;

    // Reuse the lowest slot a past Unregister emptied; otherwise append while the table has room;
    // otherwise set the overflow flag, which Unregister does not clear.
    u32 end = s_liveEnd.load(std::memory_order_relaxed);
    u32 slot = 0;
    while (slot < end && s_liveHeaps[slot].load(std::memory_order_relaxed))
        ++slot;
    if (slot < end) {
        s_liveHeaps[slot].store(heap, std::memory_order_release);
    } else if (end < kMaxLiveHeaps) {
        s_liveHeaps[end].store(heap, std::memory_order_release);
        s_liveEnd.store(end + 1, std::memory_order_release);
    } else {
        s_liveOverflow.store(true, std::memory_order_release);
    }
    // After the change: a lookup that may have missed it is now stale.
    s_liveGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void qmHeapManager::Unregister(qmHeap* heap)
{
    if (!heap || !heap->m_registered)
        return;
    qmScopedCriticalSection lock(RegistryLock());
    // Unlinks the heap, moving the list ends when it was first or last.
    if (heap->m_registryPrev)
        heap->m_registryPrev->m_registryNext = heap->m_registryNext;
    else
        s_firstHeap = heap->m_registryNext;
    if (heap->m_registryNext)
        heap->m_registryNext->m_registryPrev = heap->m_registryPrev;
    else
        s_lastHeap = heap->m_registryPrev;
    heap->m_registryPrev = heap->m_registryNext = nullptr;
    heap->m_registered = false;

    // Only the slot is nulled; s_liveEnd is left alone so Register can refill the hole.
    u32 end = s_liveEnd.load(std::memory_order_relaxed);
    for (u32 i = 0; i < end; ++i) {
        if (s_liveHeaps[i].load(std::memory_order_relaxed) == heap) {
            s_liveHeaps[i].store(nullptr, std::memory_order_release);
            break;
        }
    }
    s_liveGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool qmHeapManager::IsLiveHeap(const qmHeap* heap)
{
    if (!heap)
        return false;
    // Lock-free path whose acquire loads pair with the release stores in Register. Only after an
    // overflow can a live heap lack a slot, so only then is the locked list walked.
    u32 end = s_liveEnd.load(std::memory_order_acquire);
    for (u32 i = 0; i < end; ++i) {
        if (s_liveHeaps[i].load(std::memory_order_acquire) == heap)
            return true;
    }
    if (!s_liveOverflow.load(std::memory_order_acquire))
        return false;
    qmScopedCriticalSection lock(RegistryLock());
    for (qmHeap* h = s_firstHeap; h; h = h->m_registryNext) {
        if (h == heap)
            return true;
    }
    return false;
}

qmHeap* qmHeapManager::FindHeapContaining(const void* ptr)
{
    const u32 generation = s_liveGeneration.load(std::memory_order_acquire);
    LookupCache& cache = t_lookup;
    // Same generation means no heap was added or removed since the cache was filled, and a cached
    // heap has no live heap inside it, so containing ptr makes it the innermost.
    if (cache.generation == generation && cache.heap->Contains(ptr))
        return cache.heap;

    // The innermost heap: a sub-heap lies inside a block of its parent.
    qmHeap* best = nullptr;
    // A sub-heap lies inside its parent's region, so among heaps containing ptr the smallest is
    // the innermost. For example, a pointer in a 1 MB sub-heap carved from the Miscellaneous heap
    // (0x16600000 bytes) is held by both, and the sub-heap wins by size.
    auto consider = [&](qmHeap* h) {
        if (h && h->Contains(ptr) && (!best || h->GetSize() < best->GetSize()))
            best = h;
    };
    u32 end = s_liveEnd.load(std::memory_order_acquire);
    for (u32 i = 0; i < end; ++i)
        consider(s_liveHeaps[i].load(std::memory_order_acquire));
    if (s_liveOverflow.load(std::memory_order_acquire)) {
        qmScopedCriticalSection lock(RegistryLock());
        for (qmHeap* h = s_firstHeap; h; h = h->m_registryNext)
            consider(h);
    }
    // Cache only a leaf: if another live heap starts inside best, a later pointer in that inner
    // heap would hit the cache and get best. With overflow set the table is incomplete, so nothing
    // is cached.
    if (best && !s_liveOverflow.load(std::memory_order_acquire)) {
        bool leaf = true;
        for (u32 i = 0; i < end && leaf; ++i) {
            qmHeap* h = s_liveHeaps[i].load(std::memory_order_acquire);
            leaf = !h || h == best || !best->Contains(h->GetStart());
        }
        if (leaf) {
            cache.generation = generation;
            cache.heap = best;
        }
    }
    return best;
}

void qmHeapManager::ForEachHeap(HeapVisitor visitor, void* user)
{
    if (!visitor)
        return;
    qmScopedCriticalSection lock(RegistryLock());
    // The visitor runs with the registry lock held, in registration order.
    for (qmHeap* h = s_firstHeap; h; h = h->m_registryNext)
        visitor(h, user);
}

qmHeap* qmHeapManager::FindHeap(const char* name)
{
    if (!name)
        return nullptr;
    qmScopedCriticalSection lock(RegistryLock());
    for (qmHeap* h = s_firstHeap; h; h = h->m_registryNext) {
        // Unnamed heaps are skipped; the first match in registration order wins.
        if (h->GetName() && strcmp(h->GetName(), name) == 0)
            return h;
    }
    return nullptr;
}

void qmHeapManager::DumpAll()
{
    qmScopedCriticalSection lock(RegistryLock());
    for (qmHeap* h = s_firstHeap; h; h = h->m_registryNext) {
        // Sub-heaps are skipped because each is printed inside its parent's dump through the usage
        // printer in its block header.
        if (!h->IsSubHeap())
            h->Dump("");
    }
}
