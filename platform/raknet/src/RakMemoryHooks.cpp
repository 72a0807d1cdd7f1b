#include "raknet/RakMemoryHooks.h"

#include <cstdlib>
#include <mutex>

#include "RakMemory.h"

namespace RakNet {

namespace {

std::mutex s_hooksMutex;
AllocationHooks s_hooks;
// Written only while no peer runs (see LatchAllocationHooks).
AllocationHooks s_latched;

}  // namespace

void SetAllocationHooks(const AllocationHooks& hooks)
{
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    s_hooks = hooks;
}

void LatchAllocationHooks()
{
    std::lock_guard<std::mutex> lock(s_hooksMutex);
    s_latched = s_hooks;
    // An allocate hook without its free (or the reverse) would pair blocks
    // with the wrong allocator: the C runtime's is kept then.
    if (!(s_latched.allocate || s_latched.allocateDebug) || !s_latched.free)
        s_latched = AllocationHooks();
}

void* TransportAllocate(size_t size)
{
    if (s_latched.allocateDebug)
        return s_latched.allocateDebug(size, __FILE__, __LINE__);
    if (s_latched.allocate)
        return s_latched.allocate(size);
    return std::malloc(size);
}

void TransportFree(void* block)
{
    if (s_latched.free)
        s_latched.free(block);
    else
        std::free(block);
}

}  // namespace RakNet
