// qmCircularArray: a fixed-capacity ring of N values that never allocates.
// Element i lives at (start + i) modulo N. Misuse is reported and leaves the
// array unchanged: a push onto a full array stores nothing, a bad index reads
// or moves nothing.
#pragma once

#include <utility>

#include "base/qmAssert.h"
#include "base/qmTypes.h"

template <typename T, u32 N>
class qmCircularArray {
    static_assert(N > 0 && N < 0x7FFFFFFFu, "bad circular array capacity");

public:
    qmCircularArray() : m_nStart(0), m_nSize(0), m_items() {}

    s32 GetSize() const { return m_nSize; }
    s32 GetMaxItems() const { return static_cast<s32>(N); }
    bool IsEmpty() const { return m_nSize == 0; }
    bool IsFull() const { return m_nSize == static_cast<s32>(N); }

    void PushBack(const T& value)
    {
        if (!(GetSize() < GetMaxItems())) {
            QM_ASSERT(GetSize() < GetMaxItems());
            return;
        }
        m_items[Slot(m_nSize)] = value;
        ++m_nSize;
    }

    void PushBack(T&& value)
    {
        if (!(GetSize() < GetMaxItems())) {
            QM_ASSERT(GetSize() < GetMaxItems());
            return;
        }
        m_items[Slot(m_nSize)] = std::move(value);
        ++m_nSize;
    }

    // Takes the first element; an empty array yields T().
    T PopFront()
    {
        if (!(GetSize() > 0)) {
            QM_ASSERT(GetSize() > 0);
            return T();
        }
        T value = std::move(m_items[m_nStart]);
        m_items[m_nStart] = T();
        m_nStart = Slot(1);
        --m_nSize;
        return value;
    }

    // Element idx (0 = first). A bad index yields a default value that is
    // not part of the array.
    T& Get(s32 idx)
    {
        if (!IsValidIndex(idx))
            return Invalid();
        return m_items[Slot(idx)];
    }
    const T& Get(s32 idx) const
    {
        if (!IsValidIndex(idx))
            return Invalid();
        return m_items[Slot(idx)];
    }
    T& operator[](s32 idx) { return Get(idx); }
    const T& operator[](s32 idx) const { return Get(idx); }

    void Swap(s32 i, s32 j)
    {
        const bool iValid = IsValidIndex(i);
        const bool jValid = IsValidIndex(j);
        if (!iValid || !jValid || i == j)
            return;
        std::swap(m_items[Slot(i)], m_items[Slot(j)]);
    }

    // Takes element idx out; the elements behind it move one place towards
    // the start. A bad index removes nothing and yields T().
    T RemoveAt(s32 idx)
    {
        if (!IsValidIndex(idx))
            return T();
        T value = std::move(m_items[Slot(idx)]);
        for (s32 i = idx; i < m_nSize - 1; ++i)
            m_items[Slot(i)] = std::move(m_items[Slot(i + 1)]);
        m_items[Slot(m_nSize - 1)] = T();
        --m_nSize;
        return value;
    }

    // Index of the first element equal to value, or -1.
    s32 Find(const T& value) const
    {
        for (s32 i = 0; i < m_nSize; ++i) {
            if (m_items[Slot(i)] == value)
                return i;
        }
        return -1;
    }

    // Drops every element (the start index stays where it is).
    void Clear()
    {
        for (s32 i = 0; i < m_nSize; ++i)
            m_items[Slot(i)] = T();
        m_nSize = 0;
    }

private:
    s32 Slot(s32 i) const { return static_cast<s32>((static_cast<u32>(m_nStart) + static_cast<u32>(i)) % N); }

    bool IsValidIndex(s32 idx) const
    {
        if (idx < 0) {
            QM_ASSERT(idx >= 0);
            return false;
        }
        if (!(idx < GetSize())) {
            QM_ASSERT(idx < GetSize());
            return false;
        }
        return true;
    }

    static T& Invalid()
    {
        static thread_local T s_invalid;
        s_invalid = T();
        return s_invalid;
    }

    s32 m_nStart;
    s32 m_nSize;
    T m_items[N];
};
