/*
 * Owns the one pool of free-list record pages that every heap draws from. A single malloc'd block
 * holds a 128-byte bitmap, one bit per page, followed by the 1024 pages. Create builds it once
 * under std::call_once, which a static initialiser triggers, and publishes it through s_pages.
 * TakePage and ReturnPage flip bits and keep the use count under a spin lock that yields while
 * another thread holds it.
 */
#include "memory/private/qmFreeListPage.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "win32/Sync.h"

namespace {

struct PagePoolState {
    u8* m_block = nullptr;     // bitmap (32 words) followed by the pages
    LONG m_lock = 0;           // spin lock word (interlocked)
    u32 m_useCount = 0;
};

PagePoolState s_pool;

u32* Bitmap() { return reinterpret_cast<u32*>(s_pool.m_block); }

void LockPool()
{
    while (InterlockedCompareExchange(&s_pool.m_lock, 1, 0) != 0)
        SwitchToThread();
}

void UnlockPool() { InterlockedExchange(&s_pool.m_lock, 0); }

}  // namespace

std::atomic<qmFreeListPage*> qmFreeListPagePool::s_pages{nullptr};

qmFreeListPage* qmFreeListPagePool::Create()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The block is 128 + 1024 x 1024 = 1,048,704 bytes. Only the bitmap is zeroed, because a
        // heap writes every record of a page it takes.
        size_t bytes = kBitmapBytes + static_cast<size_t>(kPageCount) * sizeof(qmFreeListPage);
        u8* block = static_cast<u8*>(malloc(bytes));
        if (!block)
            abort();  // no engine can run without its heap records
        memset(block, 0, kBitmapBytes);
        s_pool.m_block = block;
        s_pages.store(reinterpret_cast<qmFreeListPage*>(block + kBitmapBytes), std::memory_order_release);
    });
    return s_pages.load(std::memory_order_acquire);
}

// The pool exists from static initialisation on.
[[maybe_unused]] static qmFreeListPage* const s_poolAtStart = qmFreeListPagePool::Pages();

qmFreeListPage* qmFreeListPagePool::TakePage()
{
    qmFreeListPage* pages = Pages();
    LockPool();
    u32* bitmap = Bitmap();
    // Full words are skipped. A page's number is word x 32 + bit, so word 3, bit 5 is page 101.
    for (u32 word = 0; word < kPageCount / 32; ++word) {
        if (bitmap[word] == 0xFFFFFFFFu)
            continue;
        for (u32 bit = 0; bit < 32; ++bit) {
            if (!(bitmap[word] & (1u << bit))) {
                bitmap[word] |= 1u << bit;
                ++s_pool.m_useCount;
                UnlockPool();
                return pages + word * 32 + bit;
            }
        }
    }
    UnlockPool();
    return nullptr;
}

void qmFreeListPagePool::ReturnPage(qmFreeListPage* page)
{
    if (!page)
        return;
    u32 index = IndexOf(page);
    // IndexOf is a pointer difference cast to u32, so a pointer below the pool wraps to a huge
    // index and is ignored just like one past the end. A page that is already free leaves the
    // bitmap and the count unchanged.
    if (index >= kPageCount)
        return;
    LockPool();
    u32* bitmap = Bitmap();
    if (bitmap[index / 32] & (1u << (index % 32))) {
        bitmap[index / 32] &= ~(1u << (index % 32));
        --s_pool.m_useCount;
    }
    UnlockPool();
}

u32 qmFreeListPagePool::GetUseCount()
{
    Pages();
    LockPool();
    u32 count = s_pool.m_useCount;
    UnlockPool();
    return count;
}
