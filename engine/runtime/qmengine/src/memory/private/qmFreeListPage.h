// qmFreeListPage: one 1 KB page of free-block records of a heap, and the
// process-wide pool of 1024 such pages (one piece of 1 MB + 128 bytes taken
// from the C runtime at static initialisation, with a bitmap of used pages).
#pragma once

#include <atomic>

#include "base/qmTypes.h"
#include "memory/qmHeap.h"

// A heap's directory over its free list, kept in the spare bytes of its newest
// page: the list is cut into segments of a few records, each with an upper
// bound of its block sizes, so searches skip whole segments of small holes
// and a freed span starts its walk at the nearest segment.
struct qmFreeListDirectory {
    static constexpr u32 kMaxSegments = 32;

    u16 m_segments;              // segments in use (at least 1)
    u16 m_spacing;               // records per segment at the last rebuild
    u16 m_start[kMaxSegments];   // first record of each segment (segment 0 starts at the head sentinel)
    u32 m_max[kMaxSegments];     // no block of the segment is larger (it may be smaller)
};

struct qmFreeListPage {
    static constexpr u32 kRecordsPerPage = 63;
    // Record numbers are page index x kIndexStride + record index.
    static constexpr u32 kIndexStride = 64;

    qmHeap::FreeBlock m_blocks[kRecordsPerPage];
    qmFreeListPage* m_next;
    qmFreeListPage* m_prev;
    qmFreeListDirectory m_directory;
    u8 m_pad[1024 - sizeof(qmHeap::FreeBlock) * kRecordsPerPage - 4 - 2 * sizeof(void*) - sizeof(qmFreeListDirectory)];
};
static_assert(sizeof(qmFreeListPage) == 1024, "a free-list page is 1 KB");

class qmFreeListPagePool {
public:
    static constexpr u32 kPageCount = 1024;
    static constexpr u32 kBitmapBytes = 128;

    // A free page, or null when all pages are in use.
    static qmFreeListPage* TakePage();
    static void ReturnPage(qmFreeListPage* page);
    static u32 GetUseCount();

    static u32 IndexOf(const qmFreeListPage* page) { return static_cast<u32>(page - Pages()); }
    static qmFreeListPage* Pages()
    {
        qmFreeListPage* pages = s_pages.load(std::memory_order_acquire);
        return pages ? pages : Create();
    }
    // The pages of a pool known to exist (any heap that holds records made it).
    static qmFreeListPage* CreatedPages() { return s_pages.load(std::memory_order_relaxed); }

private:
    static qmFreeListPage* Create();
    static std::atomic<qmFreeListPage*> s_pages;
};
