/*
 * Hands out fixed-stride objects from one buffer through a last-in, first-out free chain kept
 * inside the free objects. Init builds the chain, Alloc pops its head, and Free pushes an object
 * back only when it lies on a stride of this buffer and something is in use. Release frees only a
 * buffer that the heap Init allocated.
 */
#include "containers/qmObjectPool.h"

#include <stdint.h>
#include <string.h>

#include "memory/qmMemory.h"

qmObjectPool::qmObjectPool()
    : m_pObjectBuffer(nullptr), m_pFreeHead(nullptr), m_nObjectCount(0), m_nStride(0), m_bOwnsBuffer(false), m_nUsed(0)
{
}

qmObjectPool::~qmObjectPool()
{
    Release();
}

bool qmObjectPool::Init(void* pBuffer, u32 nStride, u32 nCount)
{
    // Dropping any earlier buffer first lets Init be called again on a live pool.
    Release();
    QM_ASSERT(pBuffer);
    QM_ASSERT(nStride >= sizeof(void*));
    if (!pBuffer || nStride < sizeof(void*))
        return false;
    m_pObjectBuffer = static_cast<u8*>(pBuffer);
    m_nStride = nStride;
    m_nObjectCount = nCount;
    m_bOwnsBuffer = false;
    m_nUsed = 0;
    m_pFreeHead = BuildFreeList(m_pObjectBuffer, m_nObjectCount, m_nStride);
    return true;
}

bool qmObjectPool::Init(qmHeap* pHeap, u32 nStride, u32 nCount)
{
    Release();
    QM_ASSERT(pHeap);
    QM_ASSERT(nStride >= sizeof(void*));
    if (!pHeap || nStride < sizeof(void*) || nCount == 0)
        return false;
    // Computed in 64 bits so the product cannot wrap; stride 16 and count 1000 give 16000 bytes,
    // and totals of 2^31 or more are refused.
    const u64 bytes = static_cast<u64>(nStride) * nCount;
    if (!(bytes < 0x80000000u)) {
        QM_ASSERT(bytes < 0x80000000u);
        return false;
    }
    void* pBuffer = QM_ALLOC(pHeap, static_cast<size_t>(bytes));
    if (!pBuffer)
        return false;
    // This Init resets the ownership flag to false, so the flag is set only after it returns.
    Init(pBuffer, nStride, nCount);
    m_bOwnsBuffer = true;
    return true;
}

void qmObjectPool::Release()
{
    if (m_bOwnsBuffer && m_pObjectBuffer)
        QM_FREE(m_pObjectBuffer);
    m_pObjectBuffer = nullptr;
    m_pFreeHead = nullptr;
    m_nObjectCount = 0;
    m_nStride = 0;
    m_bOwnsBuffer = false;
    m_nUsed = 0;
}

void* qmObjectPool::Alloc()
{
    void* pObject = m_pFreeHead;
    if (!pObject)
        return nullptr;
    m_pFreeHead = GetLink(pObject);
    ++m_nUsed;
    return pObject;
}

void qmObjectPool::Free(void* pObject)
{
    if (!qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, m_nObjectCount, m_nStride)) {
        QM_ASSERT(qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, m_nObjectCount, m_nStride));
        return;
    }
    // More frees than allocations can only be a double free: keep the chain.
    if (!(m_nUsed > 0)) {
        QM_ASSERT(m_nUsed > 0);
        return;
    }
    // The freed object becomes the head, so the next Alloc returns it; its first pointer-size
    // bytes are overwritten with the link.
    SetLink(pObject, m_pFreeHead);
    m_pFreeHead = pObject;
    --m_nUsed;
}

void* qmObjectPool::BuildFreeList(void* pBuffer, u32 nCount, u32 nStride)
{
    if (!pBuffer || nCount == 0)
        return nullptr;
    u8* pObject = static_cast<u8*>(pBuffer);
    // Links object i to object i + 1 and stops on the last, which ends the chain; count 3 and
    // stride 8 give offsets 0 to 8 to 16 to null.
    for (u32 i = 0; i + 1 < nCount; ++i, pObject += nStride)
        SetLink(pObject, pObject + nStride);
    SetLink(pObject, nullptr);
    return pBuffer;
}

bool qmObjectPool::IsBoundedAndAligned(const void* pObject, const void* pBuffer, u32 nCount, u32 nStride)
{
    if (!pObject || !pBuffer || nCount == 0 || nStride == 0)
        return false;
    const uintptr_t object = reinterpret_cast<uintptr_t>(pObject);
    const uintptr_t start = reinterpret_cast<uintptr_t>(pBuffer);
    // With start 0x1000, stride 16 and count 4, last is 0x1030: 0x1020 passes, 0x1024 fails the
    // stride test and 0x1040 lies past the end.
    const uintptr_t last = start + static_cast<uintptr_t>(nCount - 1) * nStride;
    return object >= start && object <= last && (object - start) % nStride == 0;
}

void* qmObjectPool::GetLink(const void* pObject)
{
    void* pNext;
    memcpy(&pNext, pObject, sizeof(pNext));
    return pNext;
}

void qmObjectPool::SetLink(void* pObject, void* pNext)
{
    memcpy(pObject, &pNext, sizeof(pNext));
}
