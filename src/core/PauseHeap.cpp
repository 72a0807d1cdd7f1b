/*
 * Builds one heap inside a block of the Miscellaneous heap, keeps it in static fields, and
 * brackets render allocations by swapping the heap manager's debug id. Init must succeed before
 * Begin and End mean anything. Begin and End alternate, guarded by g_bRenderAllocationStarted.
 * Begin swaps the id only when the pause heap is on top of the heap stack, and s_bDebugIdReplaced
 * records whether it did, so End restores exactly what Begin changed.
 */
#include "core/PauseHeap.h"

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"

qmHeap* PauseHeap::s_pHeap = nullptr;
void* PauseHeap::s_pHeapBuffer = nullptr;
bool PauseHeap::g_bRenderAllocationStarted = false;
u16 PauseHeap::s_savedDebugId = 0;
bool PauseHeap::s_bDebugIdReplaced = false;

namespace {

// True only when a heap stack exists, is not empty, and its TakePop result is the pause heap;
// Begin swaps the debug id only in that case.
bool PauseHeapIsOnTop()
{
    qmHeapStack* stack = qmHeapStack::PeekSingleton();
    return stack && !stack->IsEmpty() && stack->TakePop() == PauseHeap::s_pHeap;
}

}  // namespace

bool PauseHeap::Init(u32 size)
{
    QM_ASSERT_TEXT(!s_pHeapBuffer, "! s_pHeapBuffer");
    QM_ASSERT_TEXT(!s_pHeap, "! s_pHeap");
    // The asserts report a second Init. This check refuses it in any build, leaving the existing
    // heap and buffer untouched.
    if (s_pHeapBuffer || s_pHeap)
        return false;
    void* buffer = QM_ALLOC_ALIGNED(s_miscHeap, size, kBufferAlignment);
    if (!buffer) {
        qmSystem::DebugPrint("PauseHeap::Init(ERROR) The Miscellaneous heap has no block of %u bytes for the pause "
                             "heap\n",
                             size);
        return false;
    }
    qmHeap::SetAllocName(buffer, "Pause heap");
    qmHeap* heap = QM_NEW(s_miscHeap) qmHeap();
    // On failure the heap object and the buffer are both released and the statics stay null, so a
    // later Init can try again.
    if (!heap || !heap->InitInPlace(buffer, size, "Pause heap")) {
        qmSystem::DebugPrint("PauseHeap::Init(ERROR) The pause heap of %u bytes could not be built\n", size);
        if (heap)
            QM_DELETE(heap);
        QM_FREE(buffer);
        return false;
    }
    // The statics are set only after both steps have succeeded.
    s_pHeapBuffer = buffer;
    s_pHeap = heap;
    return true;
}

void PauseHeap::Shutdown()
{
    QM_ASSERT(s_pHeapBuffer);
    QM_ASSERT(s_pHeap);
    if (s_pHeap)
        QM_DELETE(s_pHeap);
    if (s_pHeapBuffer)
        QM_FREE(s_pHeapBuffer);
    s_pHeap = nullptr;
    s_pHeapBuffer = nullptr;
    // Clearing both flags lets a later Init start with no bracket open and no saved id pending.
    g_bRenderAllocationStarted = false;
    s_bDebugIdReplaced = false;
}

void PauseHeap::BeginRenderAllocation()
{
    QM_ASSERT(s_pHeap);
    QM_ASSERT_TEXT(!g_bRenderAllocationStarted, "! g_bRenderAllocationStarted");
    if (!s_pHeap || g_bRenderAllocationStarted)
        return;
    // The flag is set even when the id is not swapped, so the matching End still pairs with this
    // Begin.
    g_bRenderAllocationStarted = true;
    if (PauseHeapIsOnTop()) {
        // The id in force is saved rather than a fixed value, so End puts back whatever the caller
        // had.
        s_savedDebugId = qmHeapManager::GetDebugId();
        qmHeapManager::SetDebugId(kRenderDebugId);
        s_bDebugIdReplaced = true;
    }
}

void PauseHeap::EndRenderAllocation()
{
    QM_ASSERT(g_bRenderAllocationStarted);
    if (!g_bRenderAllocationStarted)
        return;
    g_bRenderAllocationStarted = false;
    // The id goes back even when the pause heap has left the top meanwhile:
    // left at 4095 it would tag every later block of any heap.
    if (s_bDebugIdReplaced)
        qmHeapManager::SetDebugId(s_savedDebugId);
    s_bDebugIdReplaced = false;
}
