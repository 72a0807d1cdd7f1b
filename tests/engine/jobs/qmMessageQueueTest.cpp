/*
 * Checks qmMessageQueue, which links posted qmMessage objects by pointer and hands them out
 * highest priority first, equal priorities in posting order. Get blocks until a message is present
 * while TryGet returns null on an empty queue, and a message destroyed while queued unlinks
 * itself. Misuse is reported through asserts caught by AssertRecorder, and the last test drives
 * the queue from several writer and reader threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "jobs/qmMessage.h"
#include "jobs/qmMessageQueue.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "win32/Sync.h"

namespace {

struct TestMessage : qmMessage {
    TestMessage(int priority, int tag) : qmMessage('t', priority), m_tag(tag) {}
    // Tells messages apart in the checks.
    int m_tag;
};

TEST(MessageQueueTest, HigherPrioritiesFirstAndEqualOnesInPostingOrder)
{
    qmMessageQueue queue;
    const int priorities[] = {5, 1000, 5, -1000, 1000};
    // A deque keeps element addresses stable as it grows, so the posted pointers stay valid.
    std::deque<TestMessage> messages;
    for (int i = 0; i < 5; ++i) {
        messages.emplace_back(priorities[i], i);
        queue.Post(&messages.back());
    }
    EXPECT_EQ(5u, queue.GetCount());
    // 1000 comes first with tags 1 then 4 in posting order, then 5 with tags 0 and 2, then -1000
    // with tag 3.
    const int expectedTags[] = {1, 4, 0, 2, 3};
    for (int tag : expectedTags) {
        TestMessage* m = static_cast<TestMessage*>(queue.Get());
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(tag, m->m_tag);
        // A message handed out is no longer marked queued.
        EXPECT_FALSE(m->IsQueued());
    }
    EXPECT_EQ(nullptr, queue.TryGet());
}

TEST(MessageQueueTest, TryGetOnAnEmptyQueueReturnsNull)
{
    qmMessageQueue queue;
    EXPECT_EQ(nullptr, queue.TryGet());
    TestMessage m(0, 1);
    queue.Post(&m);
    EXPECT_EQ(&m, queue.TryGet());
    EXPECT_EQ(nullptr, queue.TryGet());
}

TEST(MessageQueueTest, MisuseIsReported)
{
    qmMessageQueue queue;
    AssertRecorder rec;
    queue.Post(nullptr);
    EXPECT_TRUE(rec.Saw("message"));
    TestMessage m(0, 1);
    queue.Post(&m);
    queue.Post(&m);  // already queued: refused
    // One report for the null post and one for the double post; the queue holds m once.
    EXPECT_EQ(2u, rec.Count());
    EXPECT_EQ(1u, queue.GetCount());
    EXPECT_EQ(&m, queue.TryGet());
    EXPECT_EQ(nullptr, queue.TryGet());
}

TEST(MessageQueueTest, MessageDestroyedWhileQueuedTakesItsCountAlong)
{
    qmMessageQueue queue;
    TestMessage survivor(1, 2);
    {
        TestMessage doomed(9, 1);
        queue.Post(&doomed);
        queue.Post(&survivor);
    }
    // Destroying doomed while queued removed it and dropped the count to 1.
    EXPECT_EQ(1u, queue.GetCount());
    EXPECT_EQ(&survivor, queue.Get());
    // The queue is empty now: a blocking reader must wait for the next post,
    // not come back with nothing.
    qmMessage* got = reinterpret_cast<qmMessage*>(1);
    std::thread reader([&] { got = queue.Get(); });
    // Gives the reader time to block in Get before the post.
    Sleep(50);
    TestMessage late(0, 3);
    queue.Post(&late);
    reader.join();
    EXPECT_EQ(&late, got);
    EXPECT_EQ(nullptr, queue.TryGet());
}

TEST(MessageQueueTest, HeapMessagesDeleteIntoTheirHeap)
{
    qmMessageQueue queue;
    u32 before = g_engineHeap->GetAllocatedBytes();
    TestMessage* m = QM_NEW(g_engineHeap) TestMessage(0, 1);
    queue.Post(m);
    delete m;  // still queued: unlinks itself, then goes back to its heap
    // The delete returned the message's memory to g_engineHeap.
    EXPECT_EQ(before, g_engineHeap->GetAllocatedBytes());
    EXPECT_EQ(0u, queue.GetCount());
    EXPECT_EQ(nullptr, queue.TryGet());

    // A message made outside the engine heaps is deleted the ordinary way.
    TestMessage* plain = new TestMessage(0, 2);
    queue.Post(plain);
    delete plain;
    EXPECT_EQ(nullptr, queue.TryGet());
}

TEST(MessageQueueTest, ManyWritersAndReadersHandEachMessageToOneReader)
{
    qmMessageQueue queue;
    const int kWriters = 3, kPerWriter = 2000;
    std::deque<TestMessage> messages;
    for (int i = 0; i < kWriters * kPerWriter; ++i)
        messages.emplace_back(i % 7, i);
    std::vector<std::atomic<int>> seen(messages.size());
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                queue.Post(&messages[w * kPerWriter + i]);
        });
    }
    std::atomic<int> taken{0};
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&] {
            // Tickets from fetch_add limit the two readers to 6000 Get calls in all, one per
            // message, so neither blocks on an empty queue at the end.
            while (taken.fetch_add(1) < kWriters * kPerWriter) {
                TestMessage* m = static_cast<TestMessage*>(queue.Get());
                if (m)
                    seen[m->m_tag].fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(1, seen[i].load()) << i;
}

}  // namespace
