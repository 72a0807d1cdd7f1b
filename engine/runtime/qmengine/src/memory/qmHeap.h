// qmHeap: a lock-protected free-list allocator over one contiguous region.
//
// Every block carries a 64-byte header directly before its data and a 32-byte
// tail guard of dead cows (0xDEADBEEF) behind its data, whose size is rounded
// up to 32 bytes; so an unaligned block costs the rounded size + 96 bytes.
// Fresh data is filled with 0xDD, freed spans with 0xCC. The free blocks form
// an address-ordered, coalesced list of records kept in fixed 1 KB pages taken
// from a process-wide page pool, never from the heap itself.
//
// Heaps are never larger than 4 GB: sizes are 32-bit, as in the reports.
#pragma once

#include <atomic>
#include <cstddef>

#include "base/qmCriticalSection.h"
#include "base/qmTypes.h"

#define QM_HEAP_CACHEBLOCKSIZE 1024u
#define QM_HEAP_ALLOCALIGN 32u
#define QM_HEAP_BOUNDS_PAD 32u
#define QM_HEAP_HEADER_SIZE 64u
#define QM_HEAP_DEAD_COW 0xDEADBEEFu
#define QM_HEAP_FILL_ALLOC 0xDDu
#define QM_HEAP_FILL_FREE 0xCCu
// Debug id of a block that is itself an allocator (sub-heap, slab allocator):
// its header holds a usage printer instead of a name.
#define QM_HEAP_DEBUGID_ALLOCATOR 0xffffu

class qmHeap;
struct qmFreeListPage;
struct qmFreeListDirectory;

// Prints the usage of an allocator object living inside a heap block, as part
// of its parent heap's dump. indent is the nested indent text.
typedef void (*qmHeapUsagePrinter)(void* object, const char* indent);
// Called before an out-of-memory failure is reported.
typedef void (*qmHeapOutOfMemoryHook)();

// Formats into the debug output (used by the heap and slab reports).
void qmHeapPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Header in front of every allocation: exactly 64 bytes on 64-bit builds.
// Pointers are 8 bytes here, so the allocation-list links are kept as 32-bit
// offsets of the neighbouring headers from the owner heap's start (a heap is
// below 4 GB) and the base as the 32-bit gap between base and header; that
// leaves room for five dead-cow words of front guard (prePad) directly before
// the data.
struct qmHeapAllocHeader {
    static constexpr u32 kNoAlloc = 0xFFFFFFFFu;
    static constexpr u32 kPrePadWords = 5;

    u32 m_size;       // span: bytes from base to the end of the tail guard
    u32 m_baseGap;    // header address - base (non-zero only for aligned blocks)
    qmHeap* m_heap;   // owner heap
    u32 m_prev;       // previous allocation (offset from the owner's start) or kNoAlloc
    u32 m_next;       // next allocation or kNoAlloc
    union {
        const char* m_name;           // block name, or
        qmHeapUsagePrinter m_printer; // the usage printer when m_debugID is 0xffff
    };
    const char* m_file;
    u16 m_line;
    u16 m_debugID;
    u32 prePad[kPrePadWords];

    u8* GetBase() { return reinterpret_cast<u8*>(this) - m_baseGap; }
    u8* GetData() { return reinterpret_cast<u8*>(this) + QM_HEAP_HEADER_SIZE; }
};
static_assert(sizeof(qmHeapAllocHeader) == QM_HEAP_HEADER_SIZE, "allocation header must stay 64 bytes");

// The heap's critical section: recursive like qmCriticalSection (a dump
// holds it while usage printers run) and the same size, with an uncontended
// path of one compare-exchange to enter and one exchange to leave. A thread
// that finds it taken spins briefly, then sleeps on the lock word.
class qmHeapLock {
public:
    qmHeapLock() = default;
    qmHeapLock(const qmHeapLock&) = delete;
    qmHeapLock& operator=(const qmHeapLock&) = delete;

    void Enter()
    {
        const void* self = Self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        u32 expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            EnterContended();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    void Leave()
    {
        if (--m_depth != 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        if (m_state.exchange(kFree, std::memory_order_release) == kTakenWithWaiters)
            m_state.notify_one();
    }

private:
    static constexpr u32 kFree = 0;
    static constexpr u32 kTaken = 1;
    static constexpr u32 kTakenWithWaiters = 2;

    void EnterContended();
    // A per-thread address that tells the owner apart.
    static const void* Self()
    {
        static thread_local char tag;
        return &tag;
    }

    std::atomic<u32> m_state{kFree};
    u32 m_depth = 0;
    std::atomic<const void*> m_owner{nullptr};
    u8 m_pad[sizeof(qmCriticalSection) - 2 * sizeof(u32) - sizeof(void*)] = {};
};
static_assert(sizeof(qmHeapLock) == sizeof(qmCriticalSection), "heap records keep their size");

class qmHeapScopedLock {
public:
    explicit qmHeapScopedLock(qmHeapLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~qmHeapScopedLock() { m_lock.Leave(); }
    qmHeapScopedLock(const qmHeapScopedLock&) = delete;
    qmHeapScopedLock& operator=(const qmHeapScopedLock&) = delete;

private:
    qmHeapLock& m_lock;
};

class qmHeap {
public:
    enum OwnerKind : u32 {
        kOwnerOS = 0,     // region from the OS (aligned allocation)
        kOwnerParent = 1, // region is one block of a parent heap
        kOwnerCaller = 2, // region given by the caller
    };

    // An empty heap, to be set up with InitInPlace or InitSubHeap.
    qmHeap();
    // A heap over its own OS region.
    qmHeap(u32 sizeInBytes, const char* name, u32 align);
    ~qmHeap();
    qmHeap(const qmHeap&) = delete;
    qmHeap& operator=(const qmHeap&) = delete;

    // Builds the heap over caller memory (kind 2). Returns false when refused.
    bool InitInPlace(void* memory, u32 sizeInBytes, const char* name);
    // Builds the heap over one block of parent (kind 1). This heap object must
    // itself live in a heap block: that block's header gets the heap's dump as
    // its usage printer.
    bool InitSubHeap(qmHeap* parent, u32 sizeInBytes, const char* name, bool fromTop);

    // Allocation. Each returns the data pointer, or null after a report.
    void* Alloc(size_t sizeInBytes);
    void* AllocFromTop(size_t sizeInBytes);
    void* AllocAligned(size_t sizeInBytes, u32 alignBytes);
    void* AllocAlignedFromTop(size_t sizeInBytes, u32 alignBytes);
    void* AllocDebug(size_t sizeInBytes, const char* file, u32 line);
    void* AllocFromTopDebug(size_t sizeInBytes, const char* file, u32 line);
    void* AllocAlignedDebug(size_t sizeInBytes, u32 alignBytes, const char* file, u32 line);
    void* AllocAlignedFromTopDebug(size_t sizeInBytes, u32 alignBytes, const char* file, u32 line);
    // Allocates newSize from this heap, copies, frees the old block from its own heap.
    void* Realloc(void* ptr, size_t newSize);

    // Frees a block of any heap (the owner comes from its header); null is ignored.
    static void Free(void* ptr);

    static void* SetAllocName(void* ptr, const char* name);
    static void SetAllocDescription(void* ptr, const char* name);
    static void SetAllocCallback(void* ptr, qmHeapUsagePrinter printer);

    // The heap report, through the debug output.
    void Dump(const char* indent);
    // Usage printer form of Dump, for sub-heaps (object is the qmHeap).
    static void DumpUsage(void* object, const char* indent);

    // Colours for the heap HUD: count cells of fragmentation and of usage.
    void GetUsageBars(u32* fragmentationColours, u32* usageColours, u32 count, u32* outTotal, u32* outFree,
                      u32* outLargestFree);

    const char* GetName() const { return m_name; }
    u8* GetStart() const { return m_heap; }
    u8* GetEnd() const { return m_heapEnd; }
    u32 GetSize() const { return m_sizeInBytes; }
    u32 GetAllocatedBytes() const { return m_allocatedBytes; }
    u32 GetHighWaterMark() const { return m_highWaterMark; }
    bool IsInitialised() const { return m_heap != nullptr; }
    bool IsSubHeap() const { return m_ownerKind == kOwnerParent; }
    bool Contains(const void* ptr) const { return ptr >= m_heap && ptr < m_heapEnd; }
    void SetOutOfMemoryHook(qmHeapOutOfMemoryHook hook) { m_outOfMemoryHook = hook; }
    // Free-list records on hand (63 are kept spare so that a free never lacks one).
    u32 GetSpareRecordCount() const { return m_freeList.m_spareCount; }

    // True when ptr is the data pointer of a live block of some heap (no report).
    static bool IsHeapBlock(const void* ptr) { return LocateHeader(ptr, nullptr) != nullptr; }
    // Header of a block handed out by a heap (null for null).
    static qmHeapAllocHeader* GetHeader(const void* ptr);
    // Owner heap of a block (null for null).
    static qmHeap* GetOwner(const void* ptr);
    // Usable data size of a block: its rounded size.
    static u32 GetAllocSize(const void* ptr);

    // Heap manager's list of live heaps.
    qmHeap* GetNextRegistered() const { return m_registryNext; }

private:
    friend class qmHeapManager;

    // One record of the free list, 12 bytes, so that 63 records and the page
    // links fit a 1 KB page. The data start is kept as an offset from the
    // heap start biased by kDataBias (0 marks a spare record; the head
    // sentinel sits 32 bytes below the start); links are page-pool record
    // numbers (page index x 64 + record index) or kNoRecord.
    struct FreeBlock {
        u32 m_data;
        u32 m_size;
        u16 m_prev;
        u16 m_next;
    };
    friend struct qmFreeListPage;

    static constexpr u32 kDataBias = 64;
    static constexpr u16 kNoRecord = 0xFFFF;

    bool InitCommon(const char* name);
    void* AllocInternal(size_t sizeInBytes, u32 alignBytes, int placement);
    void FreeInternal(qmHeapAllocHeader* header);
    bool CheckGuards(qmHeapAllocHeader* header);
    // Reports every damaged guard word of a block; false.
    static bool ReportGuards(qmHeapAllocHeader* header);
    bool IsListed(qmHeapAllocHeader* header) const;
    qmHeapAllocHeader* FindAllocationAt(u8* base) const;
    // The validated header of a live block, or null (reported when who names the caller).
    static qmHeapAllocHeader* LocateHeader(const void* ptr, const char* who);
    void UnlinkRecord(u16 index);
    u16 TakeSpareRecord();
    void AddSpareRecord(u16 index);

    // Free-list directory (kept in the head page).
    qmFreeListDirectory& Dir() const;
    // First record of segment j, and the record that ends it (the next
    // segment's first, or the tail sentinel).
    u16 SegmentStart(u32 j) const;
    u16 SegmentEnd(u32 j) const;
    // The segment of the last block starting at or below key.
    u32 FindSegment(u32 key) const;
    // The lowest (bottom) or highest (top) block of at least need bytes and
    // its segment; hops counts the records looked at.
    u16 FirstFit(u32 need, u32* segment, u32* hops) const;
    u16 LastFit(u32 need, u32* segment, u32* hops) const;
    // A block of segment j grew to size.
    void SegmentGrew(u32 j, u32 size) const;
    // Keeps the segments sound before a record of segment j leaves the list.
    void SegmentUnlink(u16 index, u32 j) const;
    // Cuts the list into even segments with exact size bounds.
    void RebuildDirectory() const;
    // Rebuilds when a walk was much longer than a segment should be (true then).
    bool CheckWalk(u32 hops) const;
    // A segment number for SegmentUnlink when the segment is not known.
    static constexpr u32 kAnySegment = 0xFFFFFFFFu;
    bool AddFreeListPage();
    void ReleaseAll();
    void OutOfMemory(u32 reportedSize);

    // Free-list record access.
    static FreeBlock* Rec(u16 index);
    u8* RecData(const FreeBlock* rec) const { return m_heap + rec->m_data - kDataBias; }
    u32 DataOffset(const u8* p) const { return static_cast<u32>(p - m_heap) + kDataBias; }
    qmHeapAllocHeader* AllocAt(u32 offset) const
    {
        return offset == qmHeapAllocHeader::kNoAlloc ? nullptr : reinterpret_cast<qmHeapAllocHeader*>(m_heap + offset);
    }
    u32 AllocOffset(const qmHeapAllocHeader* h) const
    {
        return h ? static_cast<u32>(reinterpret_cast<const u8*>(h) - m_heap) : qmHeapAllocHeader::kNoAlloc;
    }

    const char* m_name = nullptr;
    u8* m_heap = nullptr;
    u8* m_heapEnd = nullptr;
    OwnerKind m_ownerKind = kOwnerCaller;
    qmHeap* m_parent = nullptr;
    struct FreeList {
        qmFreeListPage* m_headPage = nullptr;
        u16 m_firstFree = kNoRecord;
        u16 m_headBlock = kNoRecord;
        u16 m_invalidTailBlock = kNoRecord;
        u16 m_spareChain = kNoRecord;  // spare records, chained through m_next
        u32 m_spareCount = 0;
    } m_freeList;
    qmHeapAllocHeader* m_allocList = nullptr;
    u32 m_sizeInBytes = 0;
    u32 m_allocatedBytes = 0;
    u32 m_highWaterMark = 0;
    qmHeapLock m_lock;
    qmHeapOutOfMemoryHook m_outOfMemoryHook = nullptr;
    qmHeap* m_registryPrev = nullptr;
    qmHeap* m_registryNext = nullptr;
    bool m_registered = false;
};
