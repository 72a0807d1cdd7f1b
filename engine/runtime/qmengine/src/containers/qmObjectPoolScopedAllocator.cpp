/*
 * Forwards allocator calls to its pool, accepting only one block that fits the stride.
 */
#include "containers/qmObjectPoolScopedAllocator.h"

void* qmObjectPoolScopedAllocator::Alloc(size_t nBytes, u32 nCount)
{
    QM_ASSERT(nCount == 1);
    QM_ASSERT(nBytes <= m_oPool.GetStride());
    // Requests for arrays or larger blocks get null.
    if (nCount != 1 || nBytes > m_oPool.GetStride())
        return nullptr;
    return m_oPool.Alloc();
}

void qmObjectPoolScopedAllocator::Free(void* pBlock)
{
    m_oPool.Free(pBlock);
}
