// Bullet's allocation hooks: every allocation of the physics library comes
// from the "Physics" heap, tagged with this file.
#include <LinearMath/btAlignedAllocator.h>

#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "physics/qmPhysicsSystem.h"

namespace {

// Passed as the file tag of every debug allocation below, with the line of the call.
const char* const kAllocatorFile = "src\\qmPhysicsAllocator";

// Unaligned hook. It returns null until the physics heap exists.
void* PhysicsPlainAlloc(size_t size)
{
    if (!g_physicsHeap)
        return nullptr;
    return g_physicsHeap->AllocDebug(size, kAllocatorFile, __LINE__);
}

}  // namespace

void* qmPhysicsAlignedAlloc(size_t size, int alignment)
{
    // A zero-size request is printed and refused.
    if (size == 0) {
        qmSystem::DebugPrint("Bad Alloc %s %i\n", kAllocatorFile, __LINE__);
        return nullptr;
    }
    if (!g_physicsHeap)
        return nullptr;
    // A non-positive alignment falls back to 16 bytes.
    const u32 align = alignment > 0 ? static_cast<u32>(alignment) : 16u;
    return g_physicsHeap->AllocAlignedDebug(size, align, kAllocatorFile, __LINE__);
}

void qmPhysicsFree(void* memory) { qmHeapDelete(memory); }

// Both hooks free through qmPhysicsFree. Anything Bullet allocated before this call would later be
// freed through it too.
void qmInstallPhysicsAllocator()
{
    btAlignedAllocSetCustomAligned(&qmPhysicsAlignedAlloc, &qmPhysicsFree);
    btAlignedAllocSetCustom(&PhysicsPlainAlloc, &qmPhysicsFree);
}
