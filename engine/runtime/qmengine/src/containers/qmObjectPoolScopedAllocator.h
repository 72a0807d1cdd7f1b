// qmObjectPoolScopedAllocator: a qmObjectPool behind the allocator interface,
// handing out single blocks of at most the pool's stride.
#pragma once

#include "containers/qmObjectPool.h"
#include "memory/qmScopedAllocator.h"

class qmObjectPoolScopedAllocator : public qmScopedAllocator {
public:
    qmObjectPoolScopedAllocator() {}
    // The pool's buffer from heap (owned) or a caller's buffer.
    qmObjectPoolScopedAllocator(qmHeap* pHeap, u32 nStride, u32 nCount) { m_oPool.Init(pHeap, nStride, nCount); }
    bool Init(qmHeap* pHeap, u32 nStride, u32 nCount) { return m_oPool.Init(pHeap, nStride, nCount); }
    bool Init(void* pBuffer, u32 nStride, u32 nCount) { return m_oPool.Init(pBuffer, nStride, nCount); }

    // One block of at most the stride; other requests are reported and get null.
    void* Alloc(size_t nBytes, u32 nCount) override;
    void Free(void* pBlock) override;

    qmObjectPool& GetPool() { return m_oPool; }
    const qmObjectPool& GetPool() const { return m_oPool; }

private:
    qmObjectPool m_oPool;
};
