// qmStack: a bounded stack of Capacity values that never allocates.
// A stack of capacity n takes n - 1 values without a report; the n-th push is
// reported and still fills the last slot; further pushes store nothing.
#pragma once

#include "base/qmAssert.h"
#include "base/qmTypes.h"

template <typename T, u32 Capacity>
class qmStack {
    static_assert(Capacity > 0, "a stack needs at least one slot");

public:
    qmStack() : m_stackPos(0), m_stackSize(Capacity), m_items() {}
    ~qmStack()
    {
        QM_ASSERT_MSG(m_stackPos == 0,
                      "qmStack::~qmStack(ERROR) Stack should been empty before deletion to prevent leaks\n");
    }
    qmStack(const qmStack&) = delete;
    qmStack& operator=(const qmStack&) = delete;

    void Push(const T& value)
    {
        if (m_stackPos >= m_stackSize) {
            QM_ASSERT_MSG(m_stackPos < m_stackSize,
                          "qmStack::Push(ERROR) Stack has been pushed beyond its allocated size\n");
            return;
        }
        m_items[m_stackPos] = value;
        ++m_stackPos;
        QM_ASSERT_MSG(m_stackPos < m_stackSize, "qmStack::Push(ERROR) Stack has been pushed beyond its allocated size\n");
    }

    void Pop()
    {
        if (m_stackPos == 0) {
            QM_ASSERT_MSG(m_stackPos > 0, "qmStack::Pop(ERROR) Stack has been popped without a matching push\n");
            return;
        }
        --m_stackPos;
    }

    // The top value; the stack is unchanged. An empty stack yields T().
    T TakePop() const
    {
        if (m_stackPos == 0) {
            QM_ASSERT_MSG(m_stackPos > 0, "qmStack::TakePop(ERROR) Stack is empty\n");
            return T();
        }
        return m_items[m_stackPos - 1];
    }

    u32 GetSize() const { return m_stackPos; }
    u32 GetCapacity() const { return m_stackSize; }
    bool IsEmpty() const { return m_stackPos == 0; }
    // Value i from the bottom (0 <= i < GetSize()).
    const T& Get(u32 i) const { return m_items[i < m_stackPos ? i : 0]; }

protected:
    u32 m_stackPos;
    u32 m_stackSize;
    T m_items[Capacity];
};
