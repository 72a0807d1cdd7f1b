// qmFixedList: a fixed-capacity double-ended list stored as a ring. Elements
// run from the head to the tail, wrapping at the capacity; it never allocates.
#pragma once

#include "base/qmAssert.h"
#include "base/qmTypes.h"

template <typename T, u32 Capacity>
class qmFixedList {
    static_assert(Capacity > 0 && Capacity < 0x7FFFFFFFu, "bad fixed list capacity");

public:
    // {container, index}; index -1 means "none".
    struct Iterator {
        qmFixedList* m_pContainer;
        s32 m_nIndex;
        bool IsValid() const { return m_nIndex >= 0; }
    };

    qmFixedList() : m_nHead(-1), m_nTail(-1), m_nSize(0), m_nMaxElements(Capacity), m_items() {}

    void PushBack(const T& value)
    {
        if (!(m_nSize < m_nMaxElements)) {
            QM_ASSERT(m_nSize < m_nMaxElements);
            return;
        }
        if (m_nSize == 0)
            m_nHead = m_nTail = 0;
        else
            m_nTail = Wrap(m_nTail + 1);
        m_items[m_nTail] = value;
        ++m_nSize;
    }

    void PushFront(const T& value)
    {
        if (!(m_nSize < m_nMaxElements)) {
            QM_ASSERT(m_nSize < m_nMaxElements);
            return;
        }
        if (m_nSize == 0)
            m_nHead = m_nTail = 0;
        else
            m_nHead = Wrap(m_nHead - 1);
        m_items[m_nHead] = value;
        ++m_nSize;
    }

    // The first element equal to value, from head to tail; index -1 when none.
    Iterator Find(const T& value)
    {
        for (u32 i = 0; i < m_nSize; ++i) {
            s32 index = Wrap(m_nHead + static_cast<s32>(i));
            if (m_items[index] == value)
                return Iterator{this, index};
        }
        return Iterator{this, -1};
    }

    // Removes the element the iterator names; the elements behind it move one
    // place towards the head. Erasing the tail or the only element clears the
    // iterator's index.
    void Erase(Iterator& iter)
    {
        if (!(iter.m_pContainer == this)) {
            QM_ASSERT(iter.m_pContainer == this);
            return;
        }
        if (iter.m_nIndex == -1)
            return;
        s32 index = iter.m_nIndex;
        if (m_nSize == 1 && index == m_nHead) {
            m_nHead = m_nTail = -1;
            m_nSize = 0;
            iter.m_nIndex = -1;
            return;
        }
        if (m_nSize > 0 && index == m_nTail) {
            m_nTail = Wrap(m_nTail - 1);
            --m_nSize;
            iter.m_nIndex = -1;
            return;
        }
        // An index outside the storage is no element of this list.
        int nRelativePos = (index >= 0 && index < static_cast<s32>(m_nMaxElements) && m_nSize > 0)
                               ? Wrap(index - m_nHead)
                               : -1;
        if (!(0 <= nRelativePos && nRelativePos < (int)m_nSize)) {
            QM_ASSERT(0 <= nRelativePos && nRelativePos < (int)m_nSize);
            return;
        }
        for (s32 k = nRelativePos; k + 1 < static_cast<s32>(m_nSize); ++k)
            m_items[Wrap(m_nHead + k)] = m_items[Wrap(m_nHead + k + 1)];
        --m_nSize;
        m_nTail = Wrap(m_nTail - 1);
    }

    // Removes the last / first element (an empty list is reported).
    void PopBack()
    {
        if (m_nSize == 0) {
            QM_ASSERT(m_nSize > 0);
            return;
        }
        if (--m_nSize == 0)
            m_nHead = m_nTail = -1;
        else
            m_nTail = Wrap(m_nTail - 1);
    }
    void PopFront()
    {
        if (m_nSize == 0) {
            QM_ASSERT(m_nSize > 0);
            return;
        }
        if (--m_nSize == 0)
            m_nHead = m_nTail = -1;
        else
            m_nHead = Wrap(m_nHead + 1);
    }
    void Clear()
    {
        m_nHead = m_nTail = -1;
        m_nSize = 0;
    }

    // Element i counted from the head (0 <= i < size()); out of range reads
    // the storage's first slot after a report.
    T& operator[](u32 i)
    {
        if (!(i < m_nSize)) {
            QM_ASSERT(i < m_nSize);
            return m_items[0];
        }
        return m_items[Wrap(m_nHead + static_cast<s32>(i))];
    }
    const T& operator[](u32 i) const { return const_cast<qmFixedList&>(*this)[i]; }
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[m_nSize ? m_nSize - 1 : 0]; }
    T& Get(const Iterator& iter) { return m_items[iter.m_nIndex >= 0 ? iter.m_nIndex : 0]; }

    u32 size() const { return m_nSize; }
    u32 GetSize() const { return m_nSize; }
    u32 GetMaxElements() const { return m_nMaxElements; }
    bool empty() const { return m_nSize == 0; }
    bool full() const { return m_nSize >= m_nMaxElements; }
    s32 GetHeadIndex() const { return m_nHead; }
    s32 GetTailIndex() const { return m_nTail; }

private:
    s32 Wrap(s32 i) const
    {
        s32 n = static_cast<s32>(m_nMaxElements);
        i %= n;
        return i < 0 ? i + n : i;
    }

    s32 m_nHead;
    s32 m_nTail;
    u32 m_nSize;
    u32 m_nMaxElements;
    T m_items[Capacity];
};
