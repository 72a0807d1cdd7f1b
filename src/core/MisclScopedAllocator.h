// MisclScopedAllocator: the containers' allocator interface over the
// Miscellaneous heap. A request for count items of size bytes takes one
// block of size x count bytes, tagged "src/MisclScopedAllocator" line 7; a
// product that overflows, or a request for nothing, is reported and gets
// null. Free gives a block back to the heap it came from (null is ignored).
// The award manager builds its object piles on it.
#pragma once

#include "memory/qmScopedAllocator.h"

class MisclScopedAllocator : public qmScopedAllocator {
public:
    static constexpr const char* kAllocFile = "src/MisclScopedAllocator";
    static constexpr u32 kAllocLine = 7;

    void* Alloc(size_t nBytes, u32 nCount) override;
    void Free(void* pBlock) override;
};
