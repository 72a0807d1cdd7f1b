/*
 * Tests a singly linked pile of values whose nodes come from a `qmScopedAllocator`. The fixture
 * gives each test an allocator of four 32-byte nodes in its own buffer, so the fifth push fails.
 * `Items` walks the `m_pNext` chain and checks it against the count.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "containers/qmObjectPile.h"
#include "containers/qmObjectPoolScopedAllocator.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

std::vector<int> Items(const qmObjectPile<int>& pile)
{
    std::vector<int> items;
    for (qmObjectPile<int>::Node* n = pile.GetHead(); n; n = n->m_pNext)
        items.push_back(n->m_item);
    EXPECT_EQ(static_cast<s32>(items.size()), pile.GetCount());
    return items;
}

class qmObjectPileTest : public testing::Test {
protected:
    // Init takes the buffer, a node stride of 32 and a count of 4.
    void SetUp() override { ASSERT_TRUE(m_allocator.Init(m_buffer, 32, 4)); }
    u8 m_buffer[32 * 4];
    qmObjectPoolScopedAllocator m_allocator;  // four nodes
};

}  // namespace

TEST_F(qmObjectPileTest, AppendsUntilTheAllocatorRunsOut)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    qmObjectPile<int> pile(&m_allocator);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(pile.PushBack(i * 10));
    // The fifth push fails and is reported once, naming `pBucket`.
    EXPECT_FALSE(pile.PushBack(50));
    EXPECT_EQ(rec.Count(), 1u);
    EXPECT_TRUE(rec.Saw("pBucket"));
    EXPECT_EQ(Items(pile), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(pile.GetAt(2), 30);

    qmObjectPile<int> noAllocator;
    // A pile with no allocator refuses pushes and stays empty.
    EXPECT_FALSE(noAllocator.PushBack(1));
    EXPECT_EQ(noAllocator.GetCount(), 0);
}

TEST_F(qmObjectPileTest, RemovesEveryMatchAndReturnsNodes)
{
    {
        qmObjectPile<int> pile(&m_allocator);
        for (int v : {7, 1, 7, 7})
            pile.PushBack(v);
        EXPECT_EQ(pile.Remove(7), 3);  // head, middle and tail matches
        EXPECT_EQ(Items(pile), (std::vector<int>{1}));
        // Removed nodes went back to the pool, leaving one in use.
        EXPECT_EQ(m_allocator.GetPool().GetUsedCount(), 1u);
        // The tail is right again: appends land behind the survivor.
        pile.PushBack(2);
        EXPECT_EQ(Items(pile), (std::vector<int>{1, 2}));
        // `RemoveIf` returns how many items matched the predicate; only 2 does here.
        EXPECT_EQ(pile.RemoveIf([](int v) { return v > 1; }), 1);
        EXPECT_EQ(pile.Remove(99), 0);
        pile.PushBack(3);
    }
    // The destructor gave every node back.
    EXPECT_EQ(m_allocator.GetPool().GetUsedCount(), 0u);
}

TEST_F(qmObjectPileTest, BadIndexReadsNothing)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    qmObjectPile<int> pile(&m_allocator);
    pile.PushBack(5);
    // Out-of-range indexes on either side give a default 0 with a report, and the pile is
    // unchanged.
    EXPECT_EQ(pile.GetAt(1), 0);
    EXPECT_TRUE(rec.Saw("n < m_nObjectCount"));
    EXPECT_EQ(pile.GetAt(-1), 0);
    EXPECT_TRUE(rec.Saw("n >= 0"));
    EXPECT_EQ(Items(pile), (std::vector<int>{5}));
}
