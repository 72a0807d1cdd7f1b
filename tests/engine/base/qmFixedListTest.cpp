/*
 * Checks qmFixedList as a ring of fixed slots: logical order survives a head that wraps to the end
 * of storage, erasing works across the wrap and down to empty, and misuse is reported without
 * changing contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/qmFixedList.h"
#include "support/AssertRecorder.h"

namespace {

// Reads the list through operator[] from 0 to size-1, which gives front-to-back order whatever
// physical slots hold the elements.
template <typename List>
std::vector<int> Items(const List& list)
{
    std::vector<int> items;
    for (u32 i = 0; i < list.size(); ++i)
        items.push_back(list[i]);
    return items;
}

TEST(FixedListTest, WrappedListErasesAnElementStoredBeforeTheHeadSlot)
{
    qmFixedList<int, 4> list;
    list.PushBack(1);
    list.PushBack(2);
    // With capacity 4 and elements in slots 0 and 1, the new front goes into slot 3.
    list.PushFront(0);  // head wraps to the last slot
    EXPECT_EQ(3, list.GetHeadIndex());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Items(list));
    auto it = list.Find(1);
    // Value 1 sits in physical slot 0, before the head's slot 3, so Erase must work out its
    // position relative to the wrapped head.
    ASSERT_EQ(0, it.m_nIndex);  // stored before the head's slot
    list.Erase(it);
    EXPECT_EQ((std::vector<int>{0, 2}), Items(list));
    EXPECT_EQ(2u, list.size());

    auto tail = list.Find(2);
    list.Erase(tail);
    // Erase leaves the iterator with index -1.
    EXPECT_EQ(-1, tail.m_nIndex);
    EXPECT_EQ((std::vector<int>{0}), Items(list));
    auto only = list.Find(0);
    list.Erase(only);
    EXPECT_TRUE(list.empty());
    // An empty list reports -1 for both head and tail, and Find reports a miss the same way.
    EXPECT_EQ(-1, list.GetHeadIndex());
    EXPECT_EQ(-1, list.GetTailIndex());
    EXPECT_EQ(-1, list.Find(0).m_nIndex);
}

TEST(FixedListTest, MisuseIsReportedAndChangesNothing)
{
    AssertRecorder rec;
    qmFixedList<int, 3> list, other;
    for (int i = 0; i < 3; ++i)
        list.PushBack(i);
    EXPECT_TRUE(list.full());
    list.PushBack(9);
    list.PushFront(9);
    // Each of the two pushes onto the full list is reported once and stores nothing, as the final
    // contents check confirms.
    EXPECT_EQ(2u, rec.Count());
    EXPECT_EQ("m_nSize < m_nMaxElements", rec.Reports()[0].expression);

    auto foreign = other.Find(0);
    foreign.m_pContainer = &other;
    foreign.m_nIndex = 1;
    list.Erase(foreign);
    EXPECT_TRUE(rec.Saw("iter.m_pContainer == this"));

    qmFixedList<int, 4> sparse;
    sparse.PushBack(5);
    sparse.PushBack(6);
    // Slot 3 is 3 places from the head, not below the size of 2, so the range check rejects it.
    qmFixedList<int, 4>::Iterator outside{&sparse, 3};  // a slot that holds no element
    sparse.Erase(outside);
    EXPECT_TRUE(rec.Saw("0 <= nRelativePos && nRelativePos < (int)m_nSize"));
    EXPECT_EQ((std::vector<int>{5, 6}), Items(sparse));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Items(list));
}

}  // namespace
