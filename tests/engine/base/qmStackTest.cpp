/*
 * Checks qmStack's reports on misuse: pushing at or past capacity, popping or reading an empty
 * stack, and destroying a stack that still holds elements.
 */
#include <gtest/gtest.h>

#include "base/qmStack.h"
#include "support/AssertRecorder.h"

namespace {

TEST(StackTest, FullStackReportsFromTheLastSlotOn)
{
    AssertRecorder rec;
    qmStack<int, 100> stack;
    for (int i = 1; i <= 99; ++i)
        stack.Push(i);
    EXPECT_EQ(0u, rec.Count());
    // The 100th push is reported yet stored, so the report comes while the last slot is being
    // filled.
    stack.Push(100);  // reported, but fills the last slot
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("m_stackPos < m_stackSize", rec.Reports()[0].expression);
    EXPECT_EQ("qmStack::Push(ERROR) Stack has been pushed beyond its allocated size\n", rec.Reports()[0].message);
    EXPECT_EQ(100, stack.TakePop());
    // TakePop did not shrink the stack, as the size of 100 below shows, so this push meets a full
    // stack and is dropped.
    stack.Push(101);  // stores nothing
    EXPECT_EQ(2u, rec.Count());
    EXPECT_EQ(100u, stack.GetSize());
    EXPECT_EQ(100, stack.TakePop());
    while (!stack.IsEmpty())
        stack.Pop();
    EXPECT_EQ(2u, rec.Count());
}

TEST(StackTest, EmptyStackMisuseIsReported)
{
    AssertRecorder rec;
    {
        qmStack<int, 4> stack;
        // Reading an empty stack reports and returns 0.
        EXPECT_EQ(0, stack.TakePop());
        EXPECT_TRUE(rec.Saw("qmStack::TakePop(ERROR) Stack is empty\n"));
        stack.Pop();
        EXPECT_TRUE(rec.Saw("qmStack::Pop(ERROR) Stack has been popped without a matching push\n"));
        EXPECT_EQ(0u, stack.GetSize());
        stack.Push(7);
        EXPECT_EQ(7, stack.TakePop());
        // TakePop returned the top without removing it, so one element is left when the stack is
        // destroyed.
        EXPECT_EQ(1u, stack.GetSize());
    }
    // The third report is the destructor's, because that element was never popped.
    ASSERT_EQ(3u, rec.Count());
    EXPECT_EQ("m_stackPos == 0", rec.Reports()[2].expression);
    EXPECT_EQ("qmStack::~qmStack(ERROR) Stack should been empty before deletion to prevent leaks\n",
              rec.Reports()[2].message);
}

}  // namespace
