/*
 * Tests a linked list that stores non-null data pointers in nodes drawn from a pool shared by
 * every list in the process. The pool grows in blocks of 64 nodes, takes its memory from the heap
 * on top of a heap stack, and exists only while at least one list is alive. The fixture pushes a
 * fresh heap for each test, and `Values` checks the list's links against its count. `Ascending`
 * serves as the sort comparison and counts its calls through the user data pointer. The pool
 * counters are process-wide, so tests compare them with earlier readings rather than with fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "containers/frLinkedList.h"
#include "memory/qmHeapStack.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// Pool blocks and sort scratch come from the top of the heap stack: each test
// puts a heap of its own there and checks that everything went back.
class frLinkedListTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_heap.IsInitialised());
        m_stack.Push(&m_heap);
    }
    void TearDown() override
    {
        m_stack.Pop();
        m_stack.Pop();
        // The pool lives as long as any list does, so the heap can only be expected empty when no
        // list is alive anywhere in the process.
        if (frLinkedList::GetListCount() == 0) {
            EXPECT_EQ(m_heap.GetAllocatedBytes(), 0u);
        }
    }

    qmHeap m_heap{256 * 1024, "Linked list test heap", 1024};
    qmHeapStack m_stack;
    // Lists hold pointers into this array, so the ints outlive every list a test builds.
    int m_values[256] = {};
};

// Walks from the head through `GetNext` and reads each node's `m_data` as an int. Comparing the
// walked length with `GetCount` catches a broken link or a stale count.
std::vector<int> Values(const frLinkedList& list)
{
    std::vector<int> values;
    for (frLinkedListNode* n = list.GetHead(); n; n = list.GetNext(n))
        values.push_back(*static_cast<int*>(n->m_data));
    EXPECT_EQ(static_cast<s32>(values.size()), list.GetCount());
    return values;
}

// Strict less-than, counting every call in `userData`, so a test can prove that a sort of 0 or 1
// element never compares.
bool Ascending(void* userData, void* a, void* b)
{
    ++*static_cast<int*>(userData);
    return *static_cast<int*>(a) < *static_cast<int*>(b);
}

}  // namespace

TEST_F(frLinkedListTest, AddsAndRemovesAtBothEnds)
{
    for (int i = 0; i < 5; ++i)
        m_values[i] = i;
    frLinkedList list;
    EXPECT_EQ(list.GetHead(), nullptr);
    list.PushBack(&m_values[1]);
    list.PushBack(&m_values[2]);
    list.PushBack(&m_values[3]);
    list.PushFront(&m_values[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));

    // `PopFront` hands back the data pointer, not the node.
    EXPECT_EQ(list.PopFront(), &m_values[0]);
    EXPECT_TRUE(list.Remove(&m_values[2]));
    // Data that is not in the list gives false and changes nothing.
    EXPECT_FALSE(list.Remove(&m_values[4]));
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    list.RemoveNode(list.GetHead());
    EXPECT_EQ(Values(list), (std::vector<int>{3}));
    list.PushFront(&m_values[4]);  // the ends are right after removals
    list.PushBack(&m_values[0]);
    EXPECT_EQ(Values(list), (std::vector<int>{4, 3, 0}));
    // Once cleared, the list pops nullptr and can be filled again, as the last push shows.
    list.Clear();
    EXPECT_EQ(list.PopFront(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    list.PushBack(&m_values[1]);
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

TEST_F(frLinkedListTest, RefusesNullDataAndForeignNodes)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    frLinkedList list, other;
    // Both null pushes are refused with a report and add nothing; `Remove(nullptr)` reports with a
    // different message and returns false.
    list.PushBack(nullptr);
    list.PushFront(nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(rec.Count(), 2u);
    EXPECT_EQ(rec.Reports()[0].expression, "data");
    EXPECT_EQ(rec.Reports()[0].message, "Cannot add NULL data.");
    EXPECT_FALSE(list.Remove(nullptr));
    EXPECT_EQ(rec.Reports().back().message, "frLinkedList does not support NULL values\n");

    rec.Clear();
    list.PushBack(&m_values[0]);
    other.PushBack(&m_values[1]);
    // A node owned by another list produces one report and leaves both counts and both contents
    // untouched.
    list.RemoveNode(other.GetHead());
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.PopFront(), &m_values[1]);
}

TEST_F(frLinkedListTest, EverySortKindGivesTheSameOrder)
{
    // Slot 3 is the permutation, slot 4 is already sorted and slot 5 is reversed, all filled by
    // the loop below. The permutation starts 0, 37, 24, 11, since 74 % 50 = 24.
    std::vector<std::vector<int>> inputs = {{}, {5}, {2, 1}, {}, {}, {}};
    for (int i = 0; i < 50; ++i) {
        inputs[3].push_back((i * 37) % 50);  // a permutation of 0..49
        inputs[4].push_back(i);
        inputs[5].push_back(49 - i);
    }
    const s32 kinds[] = {frLinkedList::kSort_Insertion, frLinkedList::kSort_Quick, frLinkedList::kSort_Merge,
                         frLinkedList::kSort_Gnome, frLinkedList::kSort_Bubble};
    for (s32 kind : kinds) {
        for (const std::vector<int>& input : inputs) {
            // Each run reloads the fixture array, so every sort kind starts from the same unsorted
            // input.
            std::copy(input.begin(), input.end(), m_values);
            frLinkedList list;
            for (size_t i = 0; i < input.size(); ++i)
                list.PushBack(&m_values[i]);
            int comparisons = 0;
            list.SetComparisonFunc(&Ascending, &comparisons);
            list.Sort(kind);
            std::vector<int> expected = input;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Values(list), expected) << "kind " << kind << " size " << input.size();
            // Lists of 0 or 1 element must be returned as they are, with no call to the
            // comparison.
            if (input.size() < 2) {
                EXPECT_EQ(comparisons, 0);
            }

            // Both ends are linked correctly after the sort.
            m_values[255] = 1000;
            // Slots 254 and 255 lie beyond the 50 that any input uses, so these sentinels never
            // overwrite sorted data.
            list.PushBack(&m_values[255]);
            m_values[254] = -1;
            list.PushFront(&m_values[254]);
            expected.push_back(1000);
            expected.insert(expected.begin(), -1);
            EXPECT_EQ(Values(list), expected) << "kind " << kind;
        }
    }
}

TEST_F(frLinkedListTest, SortNeedsAComparisonAndAKnownKind)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    m_values[0] = 2;
    m_values[1] = 1;
    frLinkedList list;
    list.PushBack(&m_values[0]);
    list.PushBack(&m_values[1]);
    // With no comparison set, the sort reports `m_ComparisonFunc` and does not reorder anything.
    list.Sort(frLinkedList::kSort_Quick);
    EXPECT_TRUE(rec.Saw("m_ComparisonFunc"));
    int comparisons = 0;
    list.SetComparisonFunc(&Ascending, &comparisons);
    // An unknown kind gives the second report and leaves 2, 1 untouched.
    list.Sort(7);
    EXPECT_EQ(rec.Count(), 2u);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 1}));
}

TEST_F(frLinkedListTest, PoolShrinksBackAfterRemovals)
{
    // Other live lists may already hold nodes, so counts are measured against this baseline.
    const u32 usedBefore = frLinkedList::GetTotalUsed();
    for (int i = 0; i < 200; ++i)
        m_values[i] = i;
    {
        frLinkedList evens, odds;
        // Interleaved, so both lists have nodes in every block.
        for (int i = 0; i < 200; ++i)
            (i % 2 ? odds : evens).PushBack(&m_values[i]);
        EXPECT_EQ(frLinkedList::GetTotalUsed(), usedBefore + 200);
        // Nodes come in whole blocks of 64, so the total is always a multiple of 64.
        EXPECT_EQ(frLinkedList::GetTotalNodes() % 64, 0u);
        EXPECT_GT(frLinkedList::GetTotalNodes(), frLinkedList::GetTotalUsed());

        // Emptying one list gives blocks back, moving the other list's nodes.
        for (int i = 198; i >= 0; i -= 2)
            EXPECT_TRUE(evens.Remove(&m_values[i]));
        // At most 96 idle nodes remain, well short of the 100 just freed, so whole blocks went
        // back to the heap.
        EXPECT_LE(frLinkedList::GetTotalNodes() - frLinkedList::GetTotalUsed(), 96u);
        std::vector<int> expected;
        for (int i = 1; i < 200; i += 2)
            expected.push_back(i);
        // The survivors still read 1, 3, …, 199 in order after being moved between blocks.
        EXPECT_EQ(Values(odds), expected);

        while (odds.PopFront()) {
        }
        EXPECT_EQ(frLinkedList::GetTotalUsed(), usedBefore);
        EXPECT_LE(frLinkedList::GetTotalNodes() - frLinkedList::GetTotalUsed(), 96u);
        odds.PushBack(&m_values[7]);
        EXPECT_EQ(Values(odds), (std::vector<int>{7}));
    }
}

TEST_F(frLinkedListTest, LastListGoneFreesThePoolAndANewListBuildsOne)
{
    // The pool counters are shared, so any other live list would break the exact numbers below.
    ASSERT_EQ(frLinkedList::GetListCount(), 0u) << "another list is alive in this process";
    {
        frLinkedList list;
        EXPECT_EQ(frLinkedList::GetTotalNodes(), 64u);  // a free node is ready at once
        EXPECT_GT(m_heap.GetAllocatedBytes(), 0u);
        for (int i = 0; i < 100; ++i)
            list.PushBack(&m_values[i]);
    }
    // Destroying the list with 100 nodes still in it frees the whole pool and all of its heap
    // memory.
    EXPECT_EQ(frLinkedList::GetTotalNodes(), 0u);
    EXPECT_EQ(frLinkedList::GetTotalUsed(), 0u);
    EXPECT_EQ(m_heap.GetAllocatedBytes(), 0u);

    frLinkedList fresh;
    // A new list after a full release builds a block again.
    EXPECT_EQ(frLinkedList::GetTotalNodes(), 64u);
    fresh.PushBack(&m_values[0]);
    EXPECT_EQ(Values(fresh), (std::vector<int>{0}));
}
