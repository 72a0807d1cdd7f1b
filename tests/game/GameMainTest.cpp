#include <gtest/gtest.h>

#include "app/GameMain.h"
#include "containers/qmString.h"
#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "signals/qmSignalAllocators.h"

namespace {

TEST(GameMain, HeapSetUpGivesStringsTheirHeapAndCarvesTheGameHeaps)
{
    qmMemory::Init();
    GameMain::SetUpHeaps();

    qmHeap* stringHeap = qmHeapManager::FindHeap("String heap");
    ASSERT_NE(stringHeap, nullptr);
    EXPECT_EQ(qmString::GetStringHeap(), stringHeap);
    qmString text("a string of the game");
    EXPECT_EQ(qmHeap::GetOwner(text.CStr()), stringHeap);

    // Every game heap lives inside the Miscellaneous heap.
    for (const char* name : {"String heap", "TransitionHeap", "Pause heap"}) {
        qmHeap* heap = qmHeapManager::FindHeap(name);
        ASSERT_NE(heap, nullptr) << name;
        EXPECT_TRUE(s_miscHeap->Contains(heap->GetStart())) << name;
        EXPECT_TRUE(s_miscHeap->Contains(heap->GetEnd() - 1)) << name;
        void* block = heap->Alloc(64);
        EXPECT_EQ(qmHeap::GetOwner(block), heap) << name;
        qmHeap::Free(block);
    }
    // Signals connect through the process-wide allocators from here on.
    EXPECT_TRUE(qmSignalAllocators::IsInstalled());

    text.Clear();
    qmString::SetStringHeap(nullptr);
}

}  // namespace
