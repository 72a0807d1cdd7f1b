// qmScopedAllocator: the allocator interface of the engine's node containers
// (qmObjectPile): blocks of a size and a count, and their release.
#pragma once

#include <cstddef>

#include "base/qmTypes.h"

class qmScopedAllocator {
public:
    virtual ~qmScopedAllocator() {}
    // A block for nCount items of nBytes each, or null.
    virtual void* Alloc(size_t nBytes, u32 nCount) = 0;
    virtual void Free(void* pBlock) = 0;
};
