// ShuffleBag<T>: draws choices in random order without repeats. When the
// bag is empty, GetNext fills it with m_numOfChoices copies of every choice
// (round by round, each round the choices in order), shuffles it
// (Fisher-Yates with qmRandom::Next) and then hands out one item a call,
// from the back, until it is empty again. The caller passes the same choice
// list on every call; the bag keeps a heap copy of the list of its last
// filling.
//
// The bag holds at most kMaxItems items: a filling that would need more is
// reported at the first item that does not fit ("GetSize() < GetMaxItems()")
// and goes on with the items that fit. The number of copies must be set
// before use: an unset count is reported and the draw gives T() without
// touching the bag or the choices. So is a draw that finds nothing to fill
// the bag with (no choices).
//
// Game thread only (qmRandom is per thread).
#pragma once

#include "base/qmAssert.h"
#include "base/qmCircularArray.h"
#include "base/qmTypes.h"
#include "math/qmRandom.h"
#include "memory/qmMemory.h"

template <typename T>
class ShuffleBag {
public:
    enum { kMaxItems = 32 };

    ShuffleBag() : m_numOfChoices(0), m_pChoices(nullptr), m_nChoices(0) {}
    ~ShuffleBag() { FreeChoices(); }
    ShuffleBag(const ShuffleBag&) = delete;
    ShuffleBag& operator=(const ShuffleBag&) = delete;

    // Copies of each choice per filling; takes effect at the next filling.
    void SetNumOfChoices(u32 count) { m_numOfChoices = count; }
    u32 GetNumOfChoices() const { return m_numOfChoices; }

    T GetNext(const T* choices, u32 count)
    {
        QM_ASSERT_TEXT(m_numOfChoices > 0, "m_numOfChoices > 0", "%s",
                       "You need to set the number of choices in a ShuffleBag before you use it.");
        if (m_numOfChoices == 0)
            return T();
        if (m_bag.IsEmpty())
            Fill(choices, count);
        QM_ASSERT_TEXT(m_bag.GetSize() > 0, "GetSize() > 0");
        if (m_bag.IsEmpty())
            return T();
        return m_bag.RemoveAt(m_bag.GetSize() - 1);
    }

    // Items left before the next filling.
    s32 GetSize() const { return m_bag.GetSize(); }
    // Empties the bag: the next draw fills it again.
    void Empty() { m_bag.Clear(); }
    // The copy of the choices of the last filling (null before one).
    const T* GetChoices() const { return m_pChoices; }
    u32 GetChoiceCount() const { return m_nChoices; }

private:
    void Fill(const T* choices, u32 count)
    {
        FreeChoices();
        if (!choices || count == 0)
            return;
        m_pChoices = QM_NEW_ARRAY(qmGetCurrentHeap(), T, count);
        if (m_pChoices) {
            m_nChoices = count;
            for (u32 i = 0; i < count; ++i)
                m_pChoices[i] = choices[i];
        }
        for (u32 round = 0; round < m_numOfChoices; ++round)
            for (u32 i = 0; i < count; ++i) {
                if (m_bag.IsFull()) {
                    m_bag.PushBack(choices[i]);  // reports the item that does not fit
                    Shuffle();
                    return;
                }
                m_bag.PushBack(choices[i]);
            }
        Shuffle();
    }

    void Shuffle()
    {
        for (s32 i = m_bag.GetSize() - 1; i >= 1; --i) {
            const u32 j = static_cast<u32>(qmRandom::Next()) % static_cast<u32>(i + 1);
            m_bag.Swap(i, static_cast<s32>(j));
        }
    }

    void FreeChoices()
    {
        QM_DELETE_ARRAY(m_pChoices);
        m_pChoices = nullptr;
        m_nChoices = 0;
    }

    u32 m_numOfChoices;
    qmCircularArray<T, kMaxItems> m_bag;
    T* m_pChoices;
    u32 m_nChoices;
};
