// The transport's allocator: the hooks as they stood when the transport
// started, so that every block goes back to the allocator that made it.
#pragma once

#include <cstddef>

namespace RakNet {

// Takes the current hooks for the transport (called while no peer runs).
void LatchAllocationHooks();
void* TransportAllocate(size_t size);
void TransportFree(void* block);

}  // namespace RakNet
