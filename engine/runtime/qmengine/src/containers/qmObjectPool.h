// qmObjectPool: count objects of stride bytes in one buffer, handed out from
// a free chain (each free object's first word points to the next free one,
// the last to null). Alloc returns null when every object is in use; Free
// takes back only objects of this pool.
//
// qmObjectPool has its stride and count set at run time and may own its
// buffer (taken from a heap). qmStaticObjectPool<stride, count> keeps the
// buffer inline.
#pragma once

#include <cstddef>

#include "base/qmAssert.h"
#include "base/qmTypes.h"

class qmHeap;

class qmObjectPool {
public:
    qmObjectPool();
    ~qmObjectPool();
    qmObjectPool(const qmObjectPool&) = delete;
    qmObjectPool& operator=(const qmObjectPool&) = delete;

    // Pools over a caller's buffer (not owned) or over a buffer from heap
    // (owned, freed with the pool). The stride must hold a pointer. False
    // when refused; the pool is then empty.
    bool Init(void* pBuffer, u32 nStride, u32 nCount);
    bool Init(qmHeap* pHeap, u32 nStride, u32 nCount);
    // Releases an owned buffer; the pool is empty afterwards.
    void Release();

    void* Alloc();
    void Free(void* pObject);

    u32 GetStride() const { return m_nStride; }
    u32 GetObjectCount() const { return m_nObjectCount; }
    u32 GetUsedCount() const { return m_nUsed; }
    void* GetBuffer() const { return m_pObjectBuffer; }

    // Chains the count objects of buffer as free objects; returns the head.
    static void* BuildFreeList(void* pBuffer, u32 nCount, u32 nStride);
    // True when the object is one of the count objects of buffer: between
    // the buffer start and the start of the last object, on a stride.
    static bool IsBoundedAndAligned(const void* pObject, const void* pBuffer, u32 nCount, u32 nStride);

    // Free-chain links, read and written bytewise (any stride, any alignment).
    static void* GetLink(const void* pObject);
    static void SetLink(void* pObject, void* pNext);

private:
    u8* m_pObjectBuffer;
    void* m_pFreeHead;
    u32 m_nObjectCount;
    u32 m_nStride;
    bool m_bOwnsBuffer;
    u32 m_nUsed;
};

template <u32 _ObjectStride, u32 _ObjectCount>
class qmStaticObjectPool {
    static_assert(_ObjectStride >= sizeof(void*), "an object must hold the free-chain link");
    static_assert(_ObjectCount > 0, "an empty pool");

public:
    qmStaticObjectPool() : m_nUsed(0) { m_pFreeHead = qmObjectPool::BuildFreeList(m_pObjectBuffer, _ObjectCount, _ObjectStride); }
    qmStaticObjectPool(const qmStaticObjectPool&) = delete;
    qmStaticObjectPool& operator=(const qmStaticObjectPool&) = delete;

    void* Alloc()
    {
        void* pObject = m_pFreeHead;
        if (!pObject)
            return nullptr;
        m_pFreeHead = qmObjectPool::GetLink(pObject);
        ++m_nUsed;
        return pObject;
    }

    void Free(void* pObject)
    {
        if (!qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, _ObjectCount, _ObjectStride)) {
            QM_ASSERT(qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, _ObjectCount, _ObjectStride));
            return;
        }
        if (!(m_nUsed > 0)) {
            QM_ASSERT(m_nUsed > 0);
            return;
        }
        qmObjectPool::SetLink(pObject, m_pFreeHead);
        m_pFreeHead = pObject;
        --m_nUsed;
    }

    u32 GetStride() const { return _ObjectStride; }
    u32 GetObjectCount() const { return _ObjectCount; }
    u32 GetUsedCount() const { return m_nUsed; }

private:
    alignas(16) u8 m_pObjectBuffer[_ObjectStride * _ObjectCount];
    void* m_pFreeHead;
    u32 m_nUsed;
};
