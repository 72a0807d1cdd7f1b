/*
 * Checks the heap stack's lifetime rules. Constructing a stack makes it the singleton, with the
 * miscellaneous heap as its base entry. A pushed heap becomes current for QM_NEW_TOP. The stack
 * must be popped to empty before destruction, or destruction reports asserts.
 */
#include <gtest/gtest.h>

#include "memory/qmHeap.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"

namespace {

TEST(HeapStackTest, StartsWithTheMiscellaneousHeapAndMustEndEmpty)
{
    EXPECT_EQ(s_miscHeap, qmGetCurrentHeap());  // no heap stack yet
    AssertRecorder rec;
    {
        qmHeapStack stack;
        EXPECT_EQ(&stack, qmHeapStack::GetSingleton());
        EXPECT_EQ(s_miscHeap, stack.TakePop());
        stack.Push(g_engineHeap);
        EXPECT_EQ(g_engineHeap, qmGetCurrentHeap());
        void* t = QM_NEW_TOP u64(1);
        EXPECT_EQ(g_engineHeap, qmHeap::GetOwner(t));
        qmHeapDelete(t);
        stack.Pop();
        // This second Pop removes the base entry, leaving the stack empty for its destructor.
        stack.Pop();
        EXPECT_EQ(0u, rec.Count());
    }
    EXPECT_EQ(nullptr, qmHeapStack::PeekSingleton());
    {
        qmHeapStack leaky;
    }
    EXPECT_TRUE(rec.Saw("m_stackPos == 0"));
    EXPECT_TRUE(rec.Saw("qmStack::~qmStack(ERROR) Stack should been empty before deletion to prevent leaks\n"));
}

}  // namespace
