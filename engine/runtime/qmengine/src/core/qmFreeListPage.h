// qmFreeListPage: one 1 KB page of free-block records of a heap, and the
// process-wide pool of 1024 such pages (one piece of 1 MB + 128 bytes taken
// from the C runtime at static initialisation, with a bitmap of used pages).
#pragma once

#include "core/qmHeap.h"
#include "core/qmTypes.h"

struct qmFreeListPage {
    static constexpr u32 kRecordsPerPage = 63;
    // Record numbers are page index x kIndexStride + record index.
    static constexpr u32 kIndexStride = 64;

    qmHeap::FreeBlock m_blocks[kRecordsPerPage];
    qmFreeListPage* m_next;
    qmFreeListPage* m_prev;
    u8 m_pad[1024 - sizeof(qmHeap::FreeBlock) * kRecordsPerPage - 4 - 2 * sizeof(void*)];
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
    static qmFreeListPage* Pages() { return s_pages ? s_pages : Create(); }

private:
    static qmFreeListPage* Create();
    static qmFreeListPage* s_pages;
};
