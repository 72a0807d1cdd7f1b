// qmHeap: the free-list allocator (the block layout, fills and guards are
// described in qmHeap.h).
//
// Free blocks are records in an address-ordered, coalesced list. The
// directory in the head record page cuts the list into segments and keeps
// the largest block of each, so an allocation from the bottom (first fit) or
// the top (last fit) skips the segments that cannot serve it; a walk much
// longer than a segment rebuilds the directory. Free checks the block's
// header and tail guard and merges the block with its free neighbours.
//
// Sections:
//   helpers               ASan poisoning, alignment, address printing
//   lock                  qmHeapLock: spin, then wait
//   construction          heaps over OS memory, in place and as sub-heaps; ReleaseAll
//   free-list records     record access, spare records, new record pages
//   free-list directory   segments, first and last fit, rebuilding
//   allocation            Alloc* and AllocInternal (bottom, top, aligned), Realloc
//   free                  locating headers, guard checks, Free and FreeInternal
//   block tags            names, descriptions, usage printers, owner and size
//   reports               Dump and the usage bars
#include "memory/qmHeap.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/qmAssert.h"
#include "memory/private/qmFreeListPage.h"
#include "memory/qmHeapManager.h"
#include "win32/Debug.h"

#if defined(BV_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// QM_HEAP_ASAN is 1 when built with BV_SANITIZE or with a compiler that defines
// __SANITIZE_ADDRESS__. Otherwise Poison and Unpoison compile to nothing and IsPoisoned to false.
#define QM_HEAP_ASAN 1
#else
#define QM_HEAP_ASAN 0
#endif

// ---------------------------------------------------------------- helpers

// Under AddressSanitizer the heap tells the sanitizer which bytes are not
// live data: free spans, alignment gaps, tail guards and the slack behind the
// rounded data are poisoned; headers and data are not. Everything that reads
// a poisoned guard unpoisons it first.
namespace {

// Every fit search asks for R + 96 bytes (R + A + 96 when aligned). An unaligned span carves its
// header at the base and its tail guard at the end of that span.
const u32 kSplitSlack = 96;           // a leftover under this is given away whole
// Each constructor and Init path rejects a larger size before any memory is taken or used.
const u32 kMaxHeapSize = 0xFFFF0000u; // record offsets are biased 32-bit values
const u32 kTailGuardWords = QM_HEAP_BOUNDS_PAD / 4;

// kBottom and kAlignedBottom search by first fit; kTop and kAlignedTop search by last fit.
enum Placement { kBottom, kTop, kAlignedBottom, kAlignedTop };

// Rare paths stay out of the way of the allocation and free paths.
#define QM_HEAP_COLD __attribute__((cold, noinline))
#define QM_HEAP_NOINLINE __attribute__((noinline))

inline void Poison(const void* p, size_t n)
{
#if QM_HEAP_ASAN
    if (n)
        ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void Unpoison(const void* p, size_t n)
{
#if QM_HEAP_ASAN
    if (n)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// Without the sanitizer every region counts as unpoisoned, so LocateHeader, IsListed and
// FindAllocationAt rely on their structural checks alone.
inline bool IsPoisoned(const void* p, size_t n)
{
#if QM_HEAP_ASAN
    return __asan_region_is_poisoned(const_cast<void*>(p), n) != nullptr;
#else
    (void)p;
    (void)n;
    return false;
#endif
}

// Addresses print as "0x" followed by 16 hex digits.
struct PtrText {
    char text[20];
    // 16 digits plus the terminator fit in 20 bytes; the "0x" comes from each format string. Each
    // QM_PTR temporary lives to the end of the full expression, so its text is valid through the
    // printf call that uses it.
    explicit PtrText(const void* p) { snprintf(text, sizeof(text), "%016" PRIXPTR, reinterpret_cast<uintptr_t>(p)); }
};
#define QM_PTR(p) PtrText(p).text

// align must be a power of two. AlignUp(0x1005, 16) = (0x1005 + 15) & ~15 = 0x1010; an align of 1
// returns p unchanged.
inline u8* AlignUp(u8* p, u64 align)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<u8*>((v + align - 1) & ~static_cast<uintptr_t>(align - 1));
}

inline u8* AlignDown(u8* p, u64 align)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<u8*>(v & ~static_cast<uintptr_t>(align - 1));
}

// The tail guard is the last QM_HEAP_BOUNDS_PAD bytes of the span counted from the base. A block
// given away whole therefore has its guard at the very end of the larger span, not right behind
// the requested bytes.
u32* PostPad(qmHeapAllocHeader* h) { return reinterpret_cast<u32*>(h->GetBase() + h->m_size - QM_HEAP_BOUNDS_PAD); }

// First byte behind the usable data (the tail guard).
u8* DataEnd(qmHeapAllocHeader* h) { return h->GetBase() + h->m_size - QM_HEAP_BOUNDS_PAD; }

}  // namespace

// Output longer than 2047 characters is cut by vsnprintf; the text goes to the debugger output.
void qmHeapPrintf(const char* format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    OutputDebugStringA(buffer);
}

// ---------------------------------------------------------------- lock

void qmHeapLock::EnterContended()
{
    // Heap work under the lock is short: a holder on another core is usually
    // out again within a few hundred cycles.
    for (int spin = 0; spin < 200; ++spin) {
        u32 expected = kFree;
        // A plain load comes before the compare-exchange, so waiting threads only read the word
        // while it is held. A spurious failure of the weak exchange just costs another spin.
        if (m_state.load(std::memory_order_relaxed) == kFree &&
            m_state.compare_exchange_weak(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // After 200 spins the thread swaps in kTakenWithWaiters. An old value of kFree means it now
    // holds the lock; otherwise it sleeps until the word is no longer kTakenWithWaiters, then
    // tries again. A thread that gets in this way leaves the state at kTakenWithWaiters even if
    // nobody else waits.
    while (m_state.exchange(kTakenWithWaiters, std::memory_order_acquire) != kFree)
        m_state.wait(kTakenWithWaiters, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- construction

qmHeap::qmHeap() {}

qmHeap::qmHeap(u32 sizeInBytes, const char* name, u32 align)
{
    m_name = name;
    m_ownerKind = kOwnerOS;
    if (!(sizeInBytes > sizeof( qmFreeListPage ))) {
        QM_ASSERT(sizeInBytes > sizeof( qmFreeListPage ));
        return;
    }
    if (!(align % QM_HEAP_CACHEBLOCKSIZE == 0)) {
        QM_ASSERT(align % QM_HEAP_CACHEBLOCKSIZE == 0);
        return;
    }
    // The multiple check runs first, and 0 passes it, so 0 means QM_HEAP_CACHEBLOCKSIZE.
    if (align == 0)
        align = QM_HEAP_CACHEBLOCKSIZE;
    void* region = nullptr;
    // Sizes above kMaxHeapSize never reach posix_memalign, and a nonzero posix_memalign result
    // counts as no memory.
    if (sizeInBytes > kMaxHeapSize || posix_memalign(&region, align, sizeInBytes) != 0)
        region = nullptr;
    if (!region) {
        QM_ASSERT_TEXT(region != nullptr, "region != NULL",
                       "qmHeap::qmHeap() OS was unable to allocate a heap of %u bytes\n", sizeInBytes);
        return;
    }
    m_heap = static_cast<u8*>(region);
    m_sizeInBytes = sizeInBytes;
    // If InitCommon fails (misaligned base or no free-list page left in the pool), the OS memory
    // goes back and m_heap is cleared.
    if (!InitCommon(name)) {
        free(region);
        m_heap = nullptr;
    }
}

bool qmHeap::InitInPlace(void* memory, u32 sizeInBytes, const char* name)
{
    if (!(!IsInitialised())) {
        QM_ASSERT(!IsInitialised());
        return false;
    }
    m_name = name;
    // Caller-owned memory: ReleaseAll never frees it, and InitCommon still requires it to be
    // aligned to QM_HEAP_CACHEBLOCKSIZE.
    m_ownerKind = kOwnerCaller;
    m_parent = nullptr;
    if (!(sizeInBytes > sizeof( qmFreeListPage ))) {
        QM_ASSERT(sizeInBytes > sizeof( qmFreeListPage ));
        return false;
    }
    if (!(memory != nullptr && sizeInBytes <= kMaxHeapSize)) {
        QM_ASSERT_TEXT(memory != nullptr && sizeInBytes <= kMaxHeapSize,
                       "memory != NULL && sizeInBytes <= kMaxHeapSize");
        return false;
    }
    m_heap = static_cast<u8*>(memory);
    m_sizeInBytes = sizeInBytes;
    return InitCommon(name);
}

bool qmHeap::InitSubHeap(qmHeap* parent, u32 sizeInBytes, const char* name, bool fromTop)
{
    if (!(!IsInitialised())) {
        QM_ASSERT(!IsInitialised());
        return false;
    }
    m_name = name;
    m_ownerKind = kOwnerParent;
    m_parent = parent;
    if (!(sizeInBytes > sizeof( qmFreeListPage ))) {
        QM_ASSERT(sizeInBytes > sizeof( qmFreeListPage ));
        return false;
    }
    if (!(parent != nullptr && sizeInBytes <= kMaxHeapSize)) {
        QM_ASSERT_TEXT(parent != nullptr && sizeInBytes <= kMaxHeapSize,
                       "parent != NULL && sizeInBytes <= kMaxHeapSize");
        return false;
    }
    // The region is a cache-block-aligned block of the parent, taken from its top when fromTop is
    // set. ReleaseAll hands it back while the parent is still live.
    void* region = fromTop ? parent->AllocAlignedFromTopDebug(sizeInBytes, QM_HEAP_CACHEBLOCKSIZE, __FILE__, __LINE__)
                           : parent->AllocAlignedDebug(sizeInBytes, QM_HEAP_CACHEBLOCKSIZE, __FILE__, __LINE__);
    if (!region)
        return false;
    // The block is named after the sub-heap, so the parent's Dump labels it.
    SetAllocName(region, name);
    // The region block is private to this heap: the sanitizer sees it as free
    // space of this heap from now on.
    m_heap = static_cast<u8*>(region);
    m_sizeInBytes = sizeInBytes;
    if (!InitCommon(name)) {
        Free(region);
        m_heap = nullptr;
        return false;
    }
    // A sub-heap that lives in a heap block prints its report inside its
    // parent's report.
    if (LocateHeader(this, nullptr))
        SetAllocCallback(this, &qmHeap::DumpUsage);
    return true;
}

// Shared setup for all three kinds of heap. It trims the size, takes a head page from the pool,
// and lays out a head sentinel, one free block covering the whole heap and a tail sentinel. It
// turns the page's other records into spares, builds the directory, poisons the heap and registers
// it. Example: page 5 gives records 320 (head), 321 (block), 322 (tail) and spares 323 to 382.
bool qmHeap::InitCommon(const char* name)
{
    m_name = name;
    if (!(( uintptr_t )m_heap % QM_HEAP_CACHEBLOCKSIZE == 0)) {
        QM_ASSERT(( uintptr_t )m_heap % QM_HEAP_CACHEBLOCKSIZE == 0);
        return false;
    }
    // Spans are whole multiples of the allocation alignment.
    m_sizeInBytes &= ~(QM_HEAP_ALLOCALIGN - 1);
    m_heapEnd = m_heap + m_sizeInBytes;
    m_freeList.m_headPage = qmFreeListPagePool::TakePage();
    if (!m_freeList.m_headPage) {
        QM_ASSERT(m_freeList.m_headPage);
        return false;
    }
    qmFreeListPage* page = m_freeList.m_headPage;
    page->m_next = page->m_prev = nullptr;
    for (u32 i = 0; i < qmFreeListPage::kRecordsPerPage; ++i)
        page->m_blocks[i] = FreeBlock{0, 0, kNoRecord, kNoRecord};
    u16 first = static_cast<u16>(qmFreeListPagePool::IndexOf(page) * qmFreeListPage::kIndexStride);
    u16 head = first, block = static_cast<u16>(first + 1), tail = static_cast<u16>(first + 2);
    // The head sentinel ends QM_HEAP_BOUNDS_PAD below the first data offset, and the tail starts
    // that far past the end. No freed span can therefore touch a sentinel and merge into it, and
    // neighbour walks stop at the tail because its m_data is above every block's.
    page->m_blocks[0] = FreeBlock{kDataBias - QM_HEAP_BOUNDS_PAD, 0, kNoRecord, block};
    page->m_blocks[1] = FreeBlock{kDataBias, m_sizeInBytes, head, tail};
    page->m_blocks[2] = FreeBlock{kDataBias + m_sizeInBytes + QM_HEAP_BOUNDS_PAD, 0, block, kNoRecord};
    m_freeList.m_headBlock = head;
    m_freeList.m_firstFree = block;
    m_freeList.m_invalidTailBlock = tail;
    m_freeList.m_spareChain = kNoRecord;
    m_freeList.m_spareCount = 0;
    // Pushing from 62 down to 3 leaves the chain handing out records in ascending order, starting
    // at 3.
    for (u32 i = qmFreeListPage::kRecordsPerPage; i-- > 3;)
        AddSpareRecord(static_cast<u16>(first + i));
    // The directory counts list records from the head page and the spare count, so both must be
    // set first. With a single free block it yields one segment bounded by the whole heap size.
    RebuildDirectory();
    m_allocList = nullptr;
    m_allocatedBytes = 0;
    m_highWaterMark = 0;
    // Every byte starts as free space; allocation unpoisons only what it hands out.
    Poison(m_heap, m_sizeInBytes);
    // Registration comes last, so a failed init leaves nothing registered.
    qmHeapManager::Register(this);
    return true;
}

qmHeap::~qmHeap() { ReleaseAll(); }

void qmHeap::ReleaseAll()
{
    // After the first call m_heap is null, so later calls (the destructor's among them) stop right
    // after Unregister.
    qmHeapManager::Unregister(this);
    if (!m_heap)
        return;
    // Every page goes back to the pool, the head page holding the directory included.
    qmFreeListPage* page = m_freeList.m_headPage;
    while (page) {
        qmFreeListPage* next = page->m_next;
        qmFreeListPagePool::ReturnPage(page);
        page = next;
    }
    m_freeList = FreeList();
    // Unpoisoned before release because the new owner (the C runtime, the parent or the caller)
    // gets the bytes back, and the parent's free writes its fill over the whole span.
    Unpoison(m_heap, m_sizeInBytes);
    switch (m_ownerKind) {
    case kOwnerOS:
        free(m_heap);
        break;
    case kOwnerParent:
        // Free finds the owner through the block's header, so this frees into the parent. It is
        // skipped once the parent is no longer live, because its memory is then gone.
        if (qmHeapManager::IsLiveHeap(m_parent))
            Free(m_heap);
        break;
    case kOwnerCaller:
        break;
    }
    m_heap = m_heapEnd = nullptr;
    m_allocList = nullptr;
}

// ---------------------------------------------------------------- free-list records

qmHeap::FreeBlock* qmHeap::Rec(u16 index)
{
    // The index is split into page and slot: 130 is page 2 (130 / 64), slot 2. Slot 63 never
    // occurs because a page holds 63 records.
    return &qmFreeListPagePool::CreatedPages()[index / qmFreeListPage::kIndexStride]
                .m_blocks[index % qmFreeListPage::kIndexStride];
}

// Sentinels give every real record a previous and a next record, so no null checks are needed.
// When the list empties, m_firstFree becomes the tail, whose size 0 fails every fit. The record
// then becomes a spare, which overwrites its links, so callers read m_next before this call.
void qmHeap::UnlinkRecord(u16 index)
{
    FreeBlock* rec = Rec(index);
    Rec(rec->m_prev)->m_next = rec->m_next;
    Rec(rec->m_next)->m_prev = rec->m_prev;
    if (m_freeList.m_firstFree == index)
        m_freeList.m_firstFree = rec->m_next;
    AddSpareRecord(index);
}

// Spares form a stack linked through m_next, with m_prev unused.
void qmHeap::AddSpareRecord(u16 index)
{
    *Rec(index) = FreeBlock{0, 0, kNoRecord, m_freeList.m_spareChain};
    m_freeList.m_spareChain = index;
    ++m_freeList.m_spareCount;
}

// Returns kNoRecord when the chain is empty and leaves the count alone.
u16 qmHeap::TakeSpareRecord()
{
    const u16 index = m_freeList.m_spareChain;
    if (index != kNoRecord) {
        m_freeList.m_spareChain = Rec(index)->m_next;
        --m_freeList.m_spareCount;
    }
    return index;
}

// The new page becomes the head page because Dir() always reads the head page's directory, so the
// current directory is copied into it. All 63 of its records become spares, slot 0 first in the
// chain. The call fails with an assert when all 1024 pool pages are in use across heaps.
QM_HEAP_COLD bool qmHeap::AddFreeListPage()
{
    qmFreeListPage* newFreeListPage = qmFreeListPagePool::TakePage();
    if (!newFreeListPage) {
        QM_ASSERT(newFreeListPage);
        return false;
    }
    newFreeListPage->m_prev = nullptr;
    newFreeListPage->m_next = m_freeList.m_headPage;
    if (m_freeList.m_headPage) {
        m_freeList.m_headPage->m_prev = newFreeListPage;
        newFreeListPage->m_directory = m_freeList.m_headPage->m_directory;
    }
    m_freeList.m_headPage = newFreeListPage;
    const u16 first = static_cast<u16>(qmFreeListPagePool::IndexOf(newFreeListPage) * qmFreeListPage::kIndexStride);
    for (u32 i = qmFreeListPage::kRecordsPerPage; i-- > 0;)
        AddSpareRecord(static_cast<u16>(first + i));
    return true;
}

// ---------------------------------------------------------------- free-list directory

namespace {
// This is a floor on spacing, so short lists are not cut into tiny segments. 10 records give
// max(ceil(10/32), 4) = 4 per segment, which makes 3 segments.
const u32 kMinSegmentRecords = 4;
}

qmFreeListDirectory& qmHeap::Dir() const { return m_freeList.m_headPage->m_directory; }

// Segment 0 always starts at the head sentinel, so m_start[0] is never read.
u16 qmHeap::SegmentStart(u32 j) const { return j == 0 ? m_freeList.m_headBlock : Dir().m_start[j]; }

u16 qmHeap::SegmentEnd(u32 j) const
{
    const qmFreeListDirectory& dir = Dir();
    // The last segment runs up to the tail sentinel.
    return j + 1 < dir.m_segments ? dir.m_start[j + 1] : m_freeList.m_invalidTailBlock;
}

// Returns the last segment whose first record starts at or below key; segment 0 always qualifies.
// With segments starting at the head, 5000 and 9000, a key of 7000 gives segment 1.
u32 qmHeap::FindSegment(u32 key) const
{
    const qmFreeListDirectory& dir = Dir();
    u32 j = 0;
    while (j + 1 < dir.m_segments && Rec(dir.m_start[j + 1])->m_data <= key)
        ++j;
    return j;
}

// Visits segments in address order, skipping any whose bound is below need, and walks each one up
// to the next segment's start. It returns the first fitting record and its segment, and reports
// through hops the longest walk made. Segment 0's walk starts at m_firstFree, past the size-0 head
// sentinel.
QM_HEAP_NOINLINE u16 qmHeap::FirstFit(u32 need, u32* segment, u32* hops) const
{
    qmFreeListDirectory& dir = Dir();
    u32 longest = 0;
    u16 found = kNoRecord;
    for (u32 j = 0; j < dir.m_segments && found == kNoRecord; ++j) {
        if (dir.m_max[j] < need)
            continue;
        const u16 end = SegmentEnd(j);
        u32 largest = 0, walked = 0;
        for (u16 i = j == 0 ? m_freeList.m_firstFree : dir.m_start[j]; i != end; i = Rec(i)->m_next) {
            const u32 size = Rec(i)->m_size;
            ++walked;
            if (size >= need) {
                found = i;
                *segment = j;
                break;
            }
            if (size > largest)
                largest = size;
        }
        // Walked the whole segment: its bound is exact now.
        if (found == kNoRecord)
            dir.m_max[j] = largest;
        if (walked > longest)
            longest = walked;
    }
    *hops = longest;
    return found;
}

// The mirror of FirstFit: segments from last to first, and records from the one before the
// segment's end back to its start, inclusive. Segment 0 thus ends on the head sentinel, which
// never fits because need is at least 96 + R. Every segment has at least its start record, so the
// walk always reaches start and breaks.
QM_HEAP_NOINLINE u16 qmHeap::LastFit(u32 need, u32* segment, u32* hops) const
{
    qmFreeListDirectory& dir = Dir();
    u32 longest = 0;
    u16 found = kNoRecord;
    for (u32 j = dir.m_segments; j-- > 0 && found == kNoRecord;) {
        if (dir.m_max[j] < need)
            continue;
        const u16 start = SegmentStart(j);
        u32 largest = 0, walked = 0;
        for (u16 i = Rec(SegmentEnd(j))->m_prev;; i = Rec(i)->m_prev) {
            const u32 size = Rec(i)->m_size;
            ++walked;
            if (size >= need) {
                found = i;
                *segment = j;
                break;
            }
            if (size > largest)
                largest = size;
            if (i == start)
                break;
        }
        if (found == kNoRecord)
            dir.m_max[j] = largest;
        if (walked > longest)
            longest = walked;
    }
    *hops = longest;
    return found;
}

// Bounds only rise here. They fall when a full walk proves a lower value or when the directory is
// rebuilt. A bound may overstate a segment's largest block, which only costs a walk.
void qmHeap::SegmentGrew(u32 j, u32 size) const
{
    qmFreeListDirectory& dir = Dir();
    if (dir.m_max[j] < size)
        dir.m_max[j] = size;
}

// Must run before UnlinkRecord, while m_next still holds the record's list link. Example: if
// segment 2 holds [a, b], removing a sets m_start[2] = b. If segment 2 of 4 held only a, segment 3
// moves down to 2 and 3 segments remain.
void qmHeap::SegmentUnlink(u16 index, u32 j) const
{
    // Only a segment's first record is named by the directory (j past the
    // end names the last segment).
    qmFreeListDirectory& dir = Dir();
    if (j == kAnySegment) {
        // kAnySegment searches from the last segment down to 1. Finding no match leaves j at 0,
        // which returns below.
        for (j = dir.m_segments - 1u; j > 0 && dir.m_start[j] != index; --j) {
        }
    } else if (j >= dir.m_segments) {
        j = dir.m_segments - 1u;
    }
    // A record that does not open a segment changes nothing. Its segment's bound may now exceed
    // its largest block, which is allowed.
    if (j == 0 || dir.m_start[j] != index)
        return;
    const u16 next = Rec(index)->m_next;
    if (next != SegmentEnd(j)) {
        dir.m_start[j] = next;  // the bound still holds for the rest
        return;
    }
    // The segment held only this record.
    for (u32 k = j; k + 1 < dir.m_segments; ++k) {
        dir.m_start[k] = dir.m_start[k + 1];
        dir.m_max[k] = dir.m_max[k + 1];
    }
    --dir.m_segments;
}

// Recounts the list records and picks spacing = ceil(count / 32), at least 4. It then walks the
// list, opening a new segment every spacing records and recording each segment's largest block.
// Example: 200 records give spacing 7, so 28 segments of 7 and one of 4.
QM_HEAP_COLD void qmHeap::RebuildDirectory() const
{
    qmFreeListDirectory& dir = Dir();
    // Records in the list: every record of the pages but the spare ones and the two sentinels.
    u32 records = 0;
    for (const qmFreeListPage* page = m_freeList.m_headPage; page; page = page->m_next)
        records += qmFreeListPage::kRecordsPerPage;
    // Example: 2 pages hold 126 records; with 70 spares, 54 are in the list.
    const u32 count = records - m_freeList.m_spareCount - 2;
    const u16 tail = m_freeList.m_invalidTailBlock;
    u32 spacing = (count + qmFreeListDirectory::kMaxSegments - 1) / qmFreeListDirectory::kMaxSegments;
    if (spacing < kMinSegmentRecords)
        spacing = kMinSegmentRecords;
    dir.m_spacing = static_cast<u16>(spacing > 0xFFFF ? 0xFFFF : spacing);
    dir.m_segments = 1;
    dir.m_max[0] = 0;
    u32 inSegment = 0;
    for (u16 i = m_freeList.m_firstFree; i != tail; i = Rec(i)->m_next) {
        if (inSegment == spacing && dir.m_segments < qmFreeListDirectory::kMaxSegments) {
            dir.m_start[dir.m_segments] = i;
            dir.m_max[dir.m_segments] = 0;
            ++dir.m_segments;
            inSegment = 0;
        }
        const u32 size = Rec(i)->m_size;
        u32& bound = dir.m_max[dir.m_segments - 1];
        if (size > bound)
            bound = size;
        ++inSegment;
    }
}

bool qmHeap::CheckWalk(u32 hops) const
{
    // With spacing 4 the limit is 16, so a walk of 17 or more records rebuilds. The result tells
    // callers whether the segment numbers they hold have gone stale.
    if (hops <= 2u * Dir().m_spacing + 8u)
        return false;
    RebuildDirectory();
    return true;
}

// ---------------------------------------------------------------- allocation

void* qmHeap::Alloc(size_t sizeInBytes) { return AllocInternal(sizeInBytes, 0, kBottom); }
// Each entry point only selects a placement; unaligned ones pass an alignment of 0.
void* qmHeap::AllocFromTop(size_t sizeInBytes) { return AllocInternal(sizeInBytes, 0, kTop); }
void* qmHeap::AllocAligned(size_t sizeInBytes, u32 alignBytes) { return AllocInternal(sizeInBytes, alignBytes, kAlignedBottom); }
void* qmHeap::AllocAlignedFromTop(size_t sizeInBytes, u32 alignBytes)
{
    return AllocInternal(sizeInBytes, alignBytes, kAlignedTop);
}

namespace {
// Every placement puts the header exactly QM_HEAP_HEADER_SIZE below the data. A null result passes
// through untouched, and lines are stored in 16 bits, so lines above 65535 wrap.
inline void* Tag(void* ptr, const char* file, u32 line)
{
    if (ptr) {
        qmHeapAllocHeader* h = reinterpret_cast<qmHeapAllocHeader*>(static_cast<u8*>(ptr) - QM_HEAP_HEADER_SIZE);
        h->m_file = file;
        h->m_line = static_cast<u16>(line);
    }
    return ptr;
}
}  // namespace

void* qmHeap::AllocDebug(size_t sizeInBytes, const char* file, u32 line) { return Tag(Alloc(sizeInBytes), file, line); }
void* qmHeap::AllocFromTopDebug(size_t sizeInBytes, const char* file, u32 line)
{
    return Tag(AllocFromTop(sizeInBytes), file, line);
}
void* qmHeap::AllocAlignedDebug(size_t sizeInBytes, u32 alignBytes, const char* file, u32 line)
{
    return Tag(AllocAligned(sizeInBytes, alignBytes), file, line);
}
void* qmHeap::AllocAlignedFromTopDebug(size_t sizeInBytes, u32 alignBytes, const char* file, u32 line)
{
    return Tag(AllocAlignedFromTop(sizeInBytes, alignBytes), file, line);
}

// Checks the request, sizes it, then under the lock tries the lowest or highest free block before
// searching the directory. It carves the span by placement, removes a block given away whole, and
// links the header into the allocation list. After unlocking it writes the guards and the fill.
void* qmHeap::AllocInternal(size_t sizeInBytes, u32 alignBytes, int placement)
{
    if (!(sizeInBytes != 0)) {
        QM_ASSERT(sizeInBytes != 0);
        return nullptr;
    }
    const bool aligned = placement == kAlignedBottom || placement == kAlignedTop;
    // An alignBytes of 0 passes the power-of-two test and then becomes A = 1, for which AlignUp
    // and AlignDown change nothing.
    if (aligned && !(( alignBytes & ( alignBytes - 1 ) ) == 0)) {
        QM_ASSERT_MSG(( alignBytes & ( alignBytes - 1 ) ) == 0, "qmHeap::Alloc() : alignBytes '%u' is not a power of two.",
                      alignBytes);
        return nullptr;
    }
    const u64 A = alignBytes ? alignBytes : 1;
    // Sizes past 32 bits become 2^32, which exceeds any heap, so the check below reports out of
    // memory before the lock is taken.
    const u64 R = sizeInBytes > 0xFFFFFFFFull ? 0x100000000ull
                                              : (static_cast<u64>(sizeInBytes) + QM_HEAP_ALLOCALIGN - 1) & ~u64(QM_HEAP_ALLOCALIGN - 1);
    // Example: with R = 128, need is 224 unaligned, or 224 + A when aligned.
    const u64 need = aligned ? R + A + kSplitSlack : R + kSplitSlack;
    // This is only the size OutOfMemory prints: R + 96 for bottom and top, R + header for aligned
    // bottom, R for aligned top. It is clamped to u32 because R may be 2^32.
    u64 reported = placement == kAlignedBottom ? R + QM_HEAP_HEADER_SIZE : placement == kAlignedTop ? R : R + kSplitSlack;
    if (reported > 0xFFFFFFFFull)
        reported = 0xFFFFFFFFull;
    // Rejected before taking the lock. A heap that never got memory always lands here.
    if (!m_heap || need > m_sizeInBytes) {
        OutOfMemory(static_cast<u32>(reported));
        return nullptr;
    }

    m_lock.Enter();
    // First fit: the lowest block that holds the need; last fit: the highest.
    // The lowest and the highest block answer most requests at once.
    const bool bottom = placement == kBottom || placement == kAlignedBottom;
    // On an empty list these are the sentinels. Their size 0 sends the request to the search,
    // which returns kNoRecord.
    u16 found = bottom ? m_freeList.m_firstFree : Rec(m_freeList.m_invalidTailBlock)->m_prev;
    // The lowest block lies in segment 0 or opens segment 1; the highest lies in the last.
    u32 segment = bottom ? 1 : qmFreeListDirectory::kMaxSegments;
    if (Rec(found)->m_size < need) {
        u32 hops = 0;
        found = bottom ? FirstFit(static_cast<u32>(need), &segment, &hops)
                       : LastFit(static_cast<u32>(need), &segment, &hops);
        // A rebuild renumbers the segments, so the hint is replaced by kAnySegment and
        // SegmentUnlink searches instead.
        if (CheckWalk(hops))
            segment = kAnySegment;
    }
    if (found == kNoRecord) {
        m_lock.Leave();
        OutOfMemory(static_cast<u32>(reported));
        return nullptr;
    }

    FreeBlock* freeBlock = Rec(found);
    u8* blockStart = RecData(freeBlock);
    const u32 S = freeBlock->m_size;
    const u32 r = static_cast<u32>(R);
    const u32 N = static_cast<u32>(need);
    u8* base = blockStart;
    u8* header = blockStart;
    u32 span = 0;
    bool whole = false;
    switch (placement) {
    case kBottom:
        // Example: r = 64 gives N = 160. With S = 250, 250 < 64 + 192 = 256, so the whole block
        // goes and the span is 250. With S = 300 the span is 160, and the free block keeps 140
        // bytes at its top.
        whole = S < r + 2 * kSplitSlack;
        span = whole ? S : N;
        if (!whole) {
            freeBlock->m_data += N;
            freeBlock->m_size -= N;
        }
        break;
    // Only m_size shrinks, so the record keeps its address, list position and segment.
    case kTop:
        whole = S < r + 2 * kSplitSlack;
        span = whole ? S : N;
        if (!whole) {
            freeBlock->m_size -= N;
            base = header = blockStart + freeBlock->m_size;
        }
        break;
    case kAlignedBottom: {
        // The gap between the block start and the header is not returned as free space; it stays
        // in the span, recorded as m_baseGap.
        u8* dataStart = AlignUp(blockStart + QM_HEAP_HEADER_SIZE, A);
        u8* dataEnd = dataStart + r;
        header = dataStart - QM_HEAP_HEADER_SIZE;
        span = static_cast<u32>(dataEnd + QM_HEAP_BOUNDS_PAD - base);
        QM_ASSERT_TEXT(reinterpret_cast<uintptr_t>(dataStart) % A == 0, "( uintptr_t )dataStart % alignBytes == 0");
        QM_ASSERT_TEXT(r % QM_HEAP_ALLOCALIGN == 0, "sizeInBytes % QM_HEAP_ALLOCALIGN == 0");
        QM_ASSERT_TEXT(dataEnd <= blockStart + S, "dataEnd <= freeBlock->m_data + freeBlock->m_size");
        // A leftover under kSplitSlack goes with the block.
        whole = S < span + kSplitSlack;
        if (whole) {
            span = S;
        } else {
            freeBlock->m_data += span;
            freeBlock->m_size -= span;
        }
        break;
    }
    case kAlignedTop: {
        u8* blockEnd = blockStart + S;
        // The data sits as high as it can with the tail guard still inside the block. The bytes
        // between dataEnd and the guard stay in the span as poisoned slack.
        u8* dataStart = AlignDown(blockEnd - r - QM_HEAP_BOUNDS_PAD, A);
        u8* dataEnd = dataStart + r;
        header = dataStart - QM_HEAP_HEADER_SIZE;
        span = static_cast<u32>(blockEnd - header);
        QM_ASSERT_TEXT(r % QM_HEAP_ALLOCALIGN == 0, "allocSize % QM_HEAP_ALLOCALIGN == 0");
        QM_ASSERT_TEXT(reinterpret_cast<uintptr_t>(header) % QM_HEAP_ALLOCALIGN == 0,
                       "( uintptr_t )newAllocStart % QM_HEAP_ALLOCALIGN == 0");
        QM_ASSERT_TEXT(reinterpret_cast<uintptr_t>(blockEnd) % QM_HEAP_ALLOCALIGN == 0,
                       "( uintptr_t )newAllocEnd % QM_HEAP_ALLOCALIGN == 0");
        QM_ASSERT_TEXT(blockEnd >= dataEnd + QM_HEAP_BOUNDS_PAD, "newAllocEnd >= dataEnd + QM_HEAP_BOUNDS_PAD");
        whole = S < span + kSplitSlack;
        if (whole) {
            // A whole block keeps its base at the block start, so m_baseGap covers everything
            // below the header.
            base = blockStart;
            span = S;
        } else {
            freeBlock->m_size -= span;
            base = header;
            QM_ASSERT_TEXT(RecData(freeBlock) + freeBlock->m_size == header,
                           "allocBlock->m_data + allocBlock->m_size == newAllocStart");
        }
        break;
    }
    }
    // SegmentUnlink reads the record's m_next, so it must come before UnlinkRecord recycles the
    // record.
    if (whole) {
        SegmentUnlink(found, segment);
        UnlinkRecord(found);
    }

    qmHeapAllocHeader* h = reinterpret_cast<qmHeapAllocHeader*>(header);
    // Unpoisoned from the header to the span end so the header, fill and guards can be written. An
    // aligned block's gap below the header stays poisoned.
    Unpoison(header, base + span - header);
    h->m_size = span;
    // LocateHeader and Free recover the span start as header - m_baseGap.
    h->m_baseGap = static_cast<u32>(header - base);
    h->m_heap = this;
    h->m_prev = qmHeapAllocHeader::kNoAlloc;
    // New blocks go to the front of the allocation list, whose links are heap offsets.
    h->m_next = AllocOffset(m_allocList);
    if (m_allocList)
        m_allocList->m_prev = AllocOffset(h);
    h->m_name = nullptr;
    h->m_file = nullptr;
    h->m_line = 0;
    h->m_debugID = qmHeapManager::GetDebugId();
    m_allocList = h;
    // Whole spans are counted (header, gap, guard and slack included), so allocated plus free
    // bytes equals the heap size, as Dump checks.
    m_allocatedBytes += span;
    if (m_allocatedBytes > m_highWaterMark)
        m_highWaterMark = m_allocatedBytes;
    m_lock.Leave();

    // The block is private now: guards and fill outside the lock.
    for (u32 i = 0; i < qmHeapAllocHeader::kPrePadWords; ++i)
        h->prePad[i] = QM_HEAP_DEAD_COW;
    u32* postPad = PostPad(h);
    for (u32 i = 0; i < kTailGuardWords; ++i)
        postPad[i] = QM_HEAP_DEAD_COW;
    u8* data = h->GetData();
    u8* dataEnd = DataEnd(h);
    // Aligned blocks are filled for exactly r bytes, unaligned ones up to the guard. Everything
    // from data + r through the guard is then poisoned.
    memset(data, QM_HEAP_FILL_ALLOC, aligned ? r : static_cast<size_t>(dataEnd - data));
    Poison(data + r, static_cast<size_t>(dataEnd - data) - r + QM_HEAP_BOUNDS_PAD);
    return data;
}

// Dump takes the heap lock, so both callers run this without holding it: one before taking it, the
// other after Leave.
QM_HEAP_COLD void qmHeap::OutOfMemory(u32 reportedSize)
{
    Dump("");
    if (m_outOfMemoryHook)
        m_outOfMemoryHook();
    QM_ASSERT_MSG(false, "qmHeap::Alloc() : Out of memory trying to allocate %u bytes in heap: '%s'.", reportedSize,
                  m_name ? m_name : "");
}

// The new block always comes from this heap, while the old one is freed to whichever heap owns it.
// An invalid ptr returns null and frees nothing.
void* qmHeap::Realloc(void* ptr, size_t newSize)
{
    if (!ptr)
        return Alloc(newSize);
    qmHeapAllocHeader* old = LocateHeader(ptr, "Realloc");
    if (!old)
        return nullptr;
    void* fresh = Alloc(newSize);
    if (!fresh)
        return nullptr;  // the old block stays valid
    // This is the old block's whole usable size, which can exceed what was first asked for.
    u32 oldSize = static_cast<u32>(DataEnd(old) - old->GetData());
    // Bytes behind the old request are poisoned, so they are unpoisoned before memcpy reads them.
    Unpoison(ptr, oldSize);
    memcpy(fresh, ptr, oldSize < newSize ? oldSize : newSize);
    Free(ptr);
    return fresh;
}

// ---------------------------------------------------------------- free

qmHeapAllocHeader* qmHeap::LocateHeader(const void* ptr, const char* who)
{
    if (!ptr)
        return nullptr;
    const u8* data = static_cast<const u8*>(ptr);
    qmHeapAllocHeader* h = nullptr;
    // The pointer must be aligned and high enough that subtracting the header size cannot wrap.
    bool ok = reinterpret_cast<uintptr_t>(data) % QM_HEAP_ALLOCALIGN == 0 &&
              reinterpret_cast<uintptr_t>(data) >= QM_HEAP_HEADER_SIZE;
    qmHeap* heap = ok ? qmHeapManager::FindHeapContaining(data - QM_HEAP_HEADER_SIZE) : nullptr;
    ok = heap && heap->m_heap && data - QM_HEAP_HEADER_SIZE >= heap->m_heap &&
         data + QM_HEAP_BOUNDS_PAD <= heap->m_heapEnd;
    if (ok) {
        h = reinterpret_cast<qmHeapAllocHeader*>(const_cast<u8*>(data) - QM_HEAP_HEADER_SIZE);
        // Under the sanitizer, a freed or never-allocated header is poisoned and rejected here.
        ok = !IsPoisoned(h, QM_HEAP_HEADER_SIZE);
    }
    if (ok) {
        const u8* end = heap->m_heapEnd;
        u32 gap = h->m_baseGap;
        u32 span = h->m_size;
        // The header must name this heap, and its gap and span must be aligned. The span must hold
        // header, guard and gap, and base + span must stay inside the heap.
        ok = h->m_heap == heap && gap % QM_HEAP_ALLOCALIGN == 0 && gap <= static_cast<size_t>(data - heap->m_heap) &&
             span % QM_HEAP_ALLOCALIGN == 0 && span >= QM_HEAP_HEADER_SIZE + QM_HEAP_BOUNDS_PAD + gap &&
             span <= static_cast<size_t>(end - (reinterpret_cast<u8*>(h) - gap));
    }
    if (!ok) {
        // A null who makes the check silent, as InitSubHeap uses it to probe.
        if (who)
            QM_ASSERT_TEXT(false, "IsHeapAllocation( ptr )", "qmHeap::%s(ERROR) 0x%s is not a live heap allocation\n", who,
                           QM_PTR(ptr));
        return nullptr;
    }
    return h;
}

// Membership is proven by back-links: a first element must be m_allocList, and any neighbour
// offset must be in range, aligned and unpoisoned, and must point back at h. A header whose
// neighbours no longer link to it is refused.
bool qmHeap::IsListed(qmHeapAllocHeader* h) const
{
    const u32 offset = AllocOffset(h);
    const u32 limit = m_sizeInBytes - QM_HEAP_HEADER_SIZE;
    if (h->m_prev == qmHeapAllocHeader::kNoAlloc) {
        if (m_allocList != h)
            return false;
    } else if (h->m_prev > limit || h->m_prev % QM_HEAP_ALLOCALIGN != 0 || IsPoisoned(AllocAt(h->m_prev), QM_HEAP_HEADER_SIZE) ||
               AllocAt(h->m_prev)->m_next != offset) {
        return false;
    }
    if (h->m_next != qmHeapAllocHeader::kNoAlloc &&
        (h->m_next > limit || h->m_next % QM_HEAP_ALLOCALIGN != 0 || IsPoisoned(AllocAt(h->m_next), QM_HEAP_HEADER_SIZE) ||
         AllocAt(h->m_next)->m_prev != offset))
        return false;
    return true;
}

inline bool qmHeap::CheckGuards(qmHeapAllocHeader* h)
{
    // Intact guards are the rule: one pass over all words, reports only when
    // some word differs.
    u32* guard = PostPad(h);
    Unpoison(guard, QM_HEAP_BOUNDS_PAD);
    // All differences are ORed together, so one pass decides whether anything needs reporting.
    u32 damage = 0;
    for (u32 i = 0; i < qmHeapAllocHeader::kPrePadWords; ++i)
        damage |= h->prePad[i] ^ QM_HEAP_DEAD_COW;
    for (u32 i = 0; i < kTailGuardWords; ++i)
        damage |= guard[i] ^ QM_HEAP_DEAD_COW;
    Poison(guard, QM_HEAP_BOUNDS_PAD);
    return damage == 0 || ReportGuards(h);
}

// Reports every damaged word with its address; prePad lives in the header and is never poisoned.
QM_HEAP_COLD bool qmHeap::ReportGuards(qmHeapAllocHeader* h)
{
    bool intact = true;
    u8* base = h->GetBase();
    for (u32 i = 0; i < qmHeapAllocHeader::kPrePadWords; ++i) {
        const u32* prePad = h->prePad;
        if (!(prePad[ i ] == 0xDEADBEEF)) {
            QM_ASSERT_TEXT(prePad[ i ] == 0xDEADBEEF, "prePad[ i ] == 0xDEADBEEF",
                           "Allocation 0x%s pre-boundary check failed;  no dead cows found at 0x%s.\n", QM_PTR(base),
                           QM_PTR(&prePad[i]));
            intact = false;
        }
    }
    u32* postPad = PostPad(h);
    Unpoison(postPad, QM_HEAP_BOUNDS_PAD);
    for (u32 i = 0; i < kTailGuardWords; ++i) {
        if (!(postPad[ i ] == 0xDEADBEEF)) {
            QM_ASSERT_TEXT(postPad[ i ] == 0xDEADBEEF, "postPad[ i ] == 0xDEADBEEF",
                           "Allocation 0x%s post-boundary check failed;  no dead cows found at 0x%s.\n", QM_PTR(base),
                           QM_PTR(&postPad[i]));
            intact = false;
        }
    }
    Poison(postPad, QM_HEAP_BOUNDS_PAD);
    return intact;
}

void qmHeap::Free(void* ptr)
{
    if (!ptr)
        return;
    qmHeapAllocHeader* h = LocateHeader(ptr, "Free");
    if (!h)
        return;
    // Routes to the heap named in the header, so calling Free on any heap frees into the owning
    // one.
    h->m_heap->FreeInternal(h);
}

void qmHeap::FreeInternal(qmHeapAllocHeader* h)
{
    // The result is not used: damaged guards are reported, and the block is still freed.
    CheckGuards(h);

    m_lock.Enter();
    // The check happens under the lock because neighbouring headers may be changing on other
    // threads.
    if (!IsListed(h)) {
        m_lock.Leave();
        QM_ASSERT_TEXT(false, "IsHeapAllocation( ptr )", "qmHeap::%s(ERROR) 0x%s is not a live heap allocation\n", "Free",
                       QM_PTR(h->GetData()));
        return;
    }
    u8* base = h->GetBase();
    const u32 span = h->m_size;
    m_allocatedBytes -= span;
    if (h->m_prev == qmHeapAllocHeader::kNoAlloc)
        m_allocList = AllocAt(h->m_next);
    else
        AllocAt(h->m_prev)->m_next = h->m_next;
    if (h->m_next != qmHeapAllocHeader::kNoAlloc)
        AllocAt(h->m_next)->m_prev = h->m_prev;

    // The whole span, header included, is filled and poisoned, so a later lookup of this pointer
    // fails.
    Unpoison(base, span);
    memset(base, QM_HEAP_FILL_FREE, span);
    Poison(base, span);

    const u32 baseOffset = DataOffset(base);
    // The free neighbours: the last record starting at or below the span
    // (the head sentinel at worst) and the one after it, searched from the
    // start of the span's segment.
    const u32 segment = FindSegment(baseOffset);
    u16 predIdx = SegmentStart(segment);
    u16 succIdx = Rec(predIdx)->m_next;
    u32 hops = 0;
    // Ends at the tail sentinel at worst, since its m_data is above every span. FindSegment makes
    // pred lie in segment and succ lie in it or open the next.
    while (Rec(succIdx)->m_data <= baseOffset) {
        predIdx = succIdx;
        succIdx = Rec(succIdx)->m_next;
        ++hops;
    }
    FreeBlock* pred = Rec(predIdx);
    FreeBlock* succ = Rec(succIdx);
    bool grew = false;
    // Example: pred covers 1000..1200, the span 1200..1400, and succ starts at 1400 with size 300.
    // pred grows to 700 bytes and succ's record is recycled.
    if (pred->m_data + pred->m_size == baseOffset) {
        pred->m_size += span;
        grew = true;
    }
    if (baseOffset + span == succ->m_data) {
        if (grew) {
            pred->m_size += succ->m_size;
            // The block after the span lies in its segment or opens the next.
            SegmentUnlink(succIdx, segment + 1);
            UnlinkRecord(succIdx);
        } else {
            // succ's list position is unchanged, because the span lies between pred and succ.
            succ->m_data -= span;
            succ->m_size += span;
            // The block after the span may open the next segment.
            SegmentGrew(segment + 1 < Dir().m_segments && Dir().m_start[segment + 1] == succIdx ? segment + 1 : segment,
                        succ->m_size);
        }
    } else if (!grew) {
        u16 newIdx = TakeSpareRecord();
        FreeBlock* newFreeBlock = newIdx == kNoRecord ? nullptr : Rec(newIdx);
        if (!newFreeBlock) {
            // No record: the span is lost to this heap but the list stays sound.
            QM_ASSERT(newFreeBlock);
        } else {
            *newFreeBlock = FreeBlock{baseOffset, span, predIdx, succIdx};
            SegmentGrew(segment, span);
            pred->m_next = newIdx;
            succ->m_prev = newIdx;
            // If pred was the head sentinel, the new record is now the lowest free block.
            if (m_freeList.m_firstFree == succIdx)
                m_freeList.m_firstFree = newIdx;
            // Allocation only removes records, but each insert here consumes one. Topping up to a
            // page's worth of spares keeps records ready while the pool has pages.
            if (m_freeList.m_spareCount < qmFreeListPage::kRecordsPerPage)
                AddFreeListPage();
        }
    }
    if (grew)
        SegmentGrew(segment, pred->m_size);
    // No segment number is held past this point, so the rebuild result is ignored.
    CheckWalk(hops);
    m_lock.Leave();
}

// ---------------------------------------------------------------- block tags

void* qmHeap::SetAllocName(void* ptr, const char* name)
{
    // ptr is returned so calls can be chained, and an invalid ptr comes back unchanged after the
    // report.
    qmHeapAllocHeader* allocHeader = LocateHeader(ptr, "SetAllocName");
    if (!allocHeader)
        return ptr;
    if (!(allocHeader->m_debugID != 0xffff)) {
        QM_ASSERT(allocHeader->m_debugID != 0xffff);
        return ptr;
    }
    allocHeader->m_name = name;
    return ptr;
}

// Writes the same m_name field as SetAllocName, without returning ptr.
void qmHeap::SetAllocDescription(void* ptr, const char* name)
{
    qmHeapAllocHeader* allocHeader = LocateHeader(ptr, "SetAllocDescription");
    if (!allocHeader)
        return;
    if (!(allocHeader->m_debugID != 0xffff)) {
        QM_ASSERT(allocHeader->m_debugID != 0xffff);
        return;
    }
    allocHeader->m_name = name;
}

void qmHeap::SetAllocCallback(void* ptr, qmHeapUsagePrinter printer)
{
    qmHeapAllocHeader* allocHeader = LocateHeader(ptr, "SetAllocCallback");
    if (!allocHeader)
        return;
    allocHeader->m_printer = printer;
    // Marks the block as an allocator. Dump then prints no name for it and calls printer with its
    // data pointer and a deeper indent.
    allocHeader->m_debugID = QM_HEAP_DEBUGID_ALLOCATOR;
}

qmHeapAllocHeader* qmHeap::GetHeader(const void* ptr) { return LocateHeader(ptr, "GetHeader"); }

qmHeap* qmHeap::GetOwner(const void* ptr)
{
    qmHeapAllocHeader* h = LocateHeader(ptr, "GetOwner");
    return h ? h->m_heap : nullptr;
}

// Usable bytes from data to the guard, which can exceed the request through rounding, slack or
// whole-block give-away; 0 for an invalid pointer.
u32 qmHeap::GetAllocSize(const void* ptr)
{
    qmHeapAllocHeader* h = LocateHeader(ptr, "GetAllocSize");
    return h ? static_cast<u32>(DataEnd(h) - h->GetData()) : 0;
}

// ---------------------------------------------------------------- reports

qmHeapAllocHeader* qmHeap::FindAllocationAt(u8* base) const
{
    // Unaligned blocks keep their header at their base.
    if (base + QM_HEAP_HEADER_SIZE <= m_heapEnd && !IsPoisoned(base, QM_HEAP_HEADER_SIZE)) {
        qmHeapAllocHeader* h = reinterpret_cast<qmHeapAllocHeader*>(base);
        // This fast path covers only headers at their base (gap 0). Aligned blocks with a gap are
        // found by the list scan below.
        if (h->m_heap == this && h->m_baseGap == 0 && h->m_size >= QM_HEAP_HEADER_SIZE + QM_HEAP_BOUNDS_PAD &&
            h->m_size <= static_cast<size_t>(m_heapEnd - base) && IsListed(h))
            return h;
    }
    // guard is the most blocks the heap can hold, so the walk ends even if corrupt links form a
    // cycle.
    u32 guard = m_sizeInBytes / (QM_HEAP_HEADER_SIZE + QM_HEAP_BOUNDS_PAD) + 1;
    for (qmHeapAllocHeader* h = m_allocList; h && guard; h = AllocAt(h->m_next), --guard) {
        if (h->GetBase() == base)
            return h;
    }
    return nullptr;
}

// Matches the usage printer signature, so a parent's Dump can print a sub-heap living in one of
// its blocks.
void qmHeap::DumpUsage(void* object, const char* indent) { static_cast<qmHeap*>(object)->Dump(indent); }

void qmHeap::Dump(const char* indent)
{
    if (!indent)
        indent = "";
    if (!m_heap)
        return;
    char nextIndent[32];
    size_t nextIndentAmount = strlen(indent) + 2;
    // The next indent holds at most 30 spaces plus the terminator.
    if (!(nextIndentAmount < sizeof( nextIndent ) - 1)) {
        QM_ASSERT(nextIndentAmount < sizeof( nextIndent ) - 1);
        nextIndentAmount = sizeof(nextIndent) - 2;
    }
    memset(nextIndent, ' ', nextIndentAmount);
    nextIndent[nextIndentAmount] = '\0';
    const char* name = m_name ? m_name : "";
    const char* hashLine = "%s################################################################################\n";
    const char* dashLine = "%s#-------------------------------------------------------------------------------\n";

    // The lock is held for the whole report; nested printers take their own heap's lock.
    qmHeapScopedLock lock(m_lock);
    qmHeapPrintf(hashLine, indent);
    qmHeapPrintf("%s# Dump Memory Heap: '%s'\n", indent, name);
    qmHeapPrintf(dashLine, indent);
    qmHeapPrintf("%s  Heap: 0x%s -> 0x%s [%u bytes]\n", indent, QM_PTR(m_heap), QM_PTR(m_heapEnd), m_sizeInBytes);
    qmHeapPrintf(dashLine, indent);
    qmHeapPrintf("%s#                          File(line)      Address        Size\n", indent);
    qmHeapPrintf(dashLine, indent);

    u32 allocatedSpace = 0, freeSpace = 0, allocations = 0, freeBlocks = 0, largestFree = 0;
    const u16 tailIdx = m_freeList.m_invalidTailBlock;
    u16 freeIdx = m_freeList.m_firstFree;
    u8* pos = m_heap;
    // Walks addresses in order. Each position is either the next free record's start (the list is
    // address-ordered, so it advances in step) or an allocation base, which m_size steps past. A
    // zero-size free block or an unfound header stops the walk.
    while (pos < m_heapEnd) {
        if (freeIdx != tailIdx && RecData(Rec(freeIdx)) == pos) {
            FreeBlock* freeBlock = Rec(freeIdx);
            qmHeapPrintf("%s                                        0x%s  %10u  <Free>\n", indent, QM_PTR(pos),
                         freeBlock->m_size);
            ++freeBlocks;
            freeSpace += freeBlock->m_size;
            if (freeBlock->m_size > largestFree)
                largestFree = freeBlock->m_size;
            u8* blockEnd = pos + freeBlock->m_size;
            // A free block that reaches the heap end must be the last in the list.
            if (blockEnd >= m_heapEnd) {
                QM_ASSERT(freeBlock->m_next == m_freeList.m_invalidTailBlock);
            } else if (freeBlock->m_next != tailIdx) {
                QM_ASSERT_TEXT(blockEnd != RecData(Rec(freeBlock->m_next)), "blockEnd != freeBlock->m_next->m_data",
                               "Free blocks are adjacent to eachother;  they should have been merged.");
            }
            if (freeBlock->m_size == 0)
                break;
            pos = blockEnd;
            freeIdx = freeBlock->m_next;
            continue;
        }
        qmHeapAllocHeader* allocHeader = FindAllocationAt(pos);
        if (!allocHeader) {
            QM_ASSERT(allocHeader);
            break;
        }
        char line[160];
        const u16 id = allocHeader->m_debugID;
        if (allocHeader->m_file) {
            const char* file = allocHeader->m_file;
            size_t length = strlen(file);
            if (length > 24)
                file += length - 24;
            const u32 ln = allocHeader->m_line;
            snprintf(line, sizeof(line), "%s%6u  %24s(%u)%s%s%s  ", indent, id, file, ln, ln < 10 ? " " : "",
                     ln < 100 ? " " : "", ln < 1000 ? " " : "");
        } else {
            snprintf(line, sizeof(line), "%s%6u                                  ", indent, id);
        }
        const char* allocName = (id == QM_HEAP_DEBUGID_ALLOCATOR || !allocHeader->m_name) ? "" : allocHeader->m_name;
        qmHeapPrintf("%s0x%s  %10u  %s\n", line, QM_PTR(allocHeader), allocHeader->m_size, allocName);
        if (id == QM_HEAP_DEBUGID_ALLOCATOR && allocHeader->m_printer)
            allocHeader->m_printer(allocHeader->GetData(), nextIndent);
        CheckGuards(allocHeader);
        ++allocations;
        allocatedSpace += allocHeader->m_size;
        pos += allocHeader->m_size;
    }

    if (allocations) {
        qmHeapPrintf("%s  Allocated Space: %10u bytes (%.2f%%) [ %u allocations ]\n", indent, allocatedSpace,
                     100.0 * allocatedSpace / m_sizeInBytes, allocations);
        qmHeapPrintf("%s    Average Size:  %10u bytes\n", indent, allocatedSpace / allocations);
    }
    if (freeBlocks) {
        qmHeapPrintf("%s  Free Space:      %10u bytes (%.2f%%) [ %u free blocks ]\n", indent, freeSpace,
                     100.0 * freeSpace / m_sizeInBytes, freeBlocks);
        qmHeapPrintf("%s    Largest Free:  %10u bytes (%.2f%%)\n", indent, largestFree,
                     freeSpace ? 100.0 * largestFree / freeSpace : 0.0);
    }
    qmHeapPrintf("%s  High Water Mark: %10u bytes (%2.2f%%)\n", indent, m_highWaterMark,
                 100.0 * m_highWaterMark / m_sizeInBytes);
    qmHeapPrintf(dashLine, indent);
    qmHeapPrintf("%s# End Dump Memory Heap: '%s'\n", indent, name);
    qmHeapPrintf(hashLine, indent);
    const u64 tracked = static_cast<u64>(freeSpace) + allocatedSpace;
    // Every byte lies in either a free block or an allocation span, so a mismatch means the walk
    // stopped early or the accounting broke.
    QM_ASSERT_TEXT(tracked == m_sizeInBytes, "freeSpace + allocatedSpace == m_heapEnd - m_heap",
                   "Memory size discrepancy: %u bytes tracked, should be %d.\n", static_cast<u32>(tracked),
                   static_cast<int>(m_sizeInBytes));
}

void qmHeap::GetUsageBars(u32* fragmentationColours, u32* usageColours, u32 count, u32* outTotal, u32* outFree,
                          u32* outLargestFree)
{
    u32 total = m_sizeInBytes, freeBytes = 0, largestFree = 0;
    if (m_heap) {
        qmHeapScopedLock lock(m_lock);
        // Example: total 1000 and count 10 give cells of 100 bytes; a count of 0 or one above
        // total gives 1.
        const u32 cell = count && total / count ? total / count : 1;
        const bool paint = fragmentationColours && usageColours && count;
        if (paint) {
            for (u32 i = 0; i < count; ++i)
                fragmentationColours[i] = 0x88FFFFFFu;
        }
        const u16 tailIdx = m_freeList.m_invalidTailBlock;
        for (u16 i = m_freeList.m_firstFree; i != tailIdx; i = Rec(i)->m_next) {
            FreeBlock* freeBlock = Rec(i);
            u8* start = RecData(freeBlock);
            freeBytes += freeBlock->m_size;
            if (freeBlock->m_size > largestFree)
                largestFree = freeBlock->m_size;
            if (paint) {
                // Example: a free block at offset 250 of size 300 marks cells 2, 3 and 4 (first 2,
                // last 2 + 3).
                u64 first = static_cast<u64>(start - m_heap) / cell;
                u64 last = first + freeBlock->m_size / cell;
                for (u64 c = first; c < last && c < count; ++c)
                    fragmentationColours[c] = 0x88202020u;
            }
            u8* blockEnd = start + freeBlock->m_size;
            // The walk stops once a block reaches the heap end.
            if (blockEnd >= m_heapEnd)
                break;
            if (freeBlock->m_next != tailIdx) {
                QM_ASSERT_TEXT(blockEnd != RecData(Rec(freeBlock->m_next)), "blockEnd != freeBlock->m_next->m_data",
                               "Free blocks are adjacent to eachother;  they should have been merged.");
            }
        }
        if (paint) {
            // Example: with 300 bytes free and a largest block of 200, the first 7 cells take the
            // first colour, the next 2 the second and the last 1 the third.
            u64 used = (total - freeBytes) / cell;
            u64 largest = largestFree / cell;
            for (u64 c = 0; c < count; ++c)
                usageColours[c] = c < used ? 0x88FFFFFFu : c < used + largest ? 0x880000FFu : 0x88202020u;
        }
    }
    // The outputs are written even for a heap without memory: total is m_sizeInBytes and both free
    // figures are 0.
    if (outTotal)
        *outTotal = total;
    if (outFree)
        *outFree = freeBytes;
    if (outLargestFree)
        *outLargestFree = largestFree;
}
