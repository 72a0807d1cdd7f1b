/*
 * Turns a container's request for nCount items of nBytes each into one block from the
 * Miscellaneous heap, refusing empty or oversized products, and gives blocks back through QM_FREE.
 */
#include "core/MisclScopedAllocator.h"

#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"

void* MisclScopedAllocator::Alloc(size_t nBytes, u32 nCount)
{
    // A heap block holds at most 32 bits' worth of bytes.
    const u64 bytes = static_cast<u64>(nBytes) * nCount;
    if (nBytes == 0 || nCount == 0 || nBytes > 0xFFFFFFFFu || bytes >= 0x80000000u) {
        qmSystem::DebugPrint("MisclScopedAllocator::Alloc(ERROR) %zu items of %zu bytes cannot be allocated\n",
                             static_cast<size_t>(nCount), nBytes);
        return nullptr;
    }
    // Before the Miscellaneous heap exists, a valid request still gets null, without a report.
    if (!s_miscHeap)
        return nullptr;
    return s_miscHeap->AllocDebug(static_cast<size_t>(bytes), kAllocFile, kAllocLine);
}

void MisclScopedAllocator::Free(void* pBlock) { QM_FREE(pBlock); }
