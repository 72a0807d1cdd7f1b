// RakMemoryHooks: where the network layer's own allocations come from. The
// game routes them to its Net heap once, before the first peer starts; until
// then (and for any hook left null) the C runtime's allocator is used.
//
// The hooks are read when the transport starts (the first peer's Startup):
// changing them while a peer runs affects only the next start, so a block
// is always freed by the allocator that made it.
#pragma once

#include <cstddef>

namespace RakNet {

struct AllocationHooks {
    void* (*allocate)(size_t size) = nullptr;
    void* (*allocateDebug)(size_t size, const char* file, unsigned int line) = nullptr;
    void* (*reallocate)(void* block, size_t size) = nullptr;
    void (*free)(void* block) = nullptr;
};

void SetAllocationHooks(const AllocationHooks& hooks);

}  // namespace RakNet
