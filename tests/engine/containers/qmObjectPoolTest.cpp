/*
 * Tests a fixed-stride object pool over a caller's buffer or a buffer it allocates from a heap.
 * Free objects form a chain, so `Alloc` takes the most recently freed object first.
 * `IsBoundedAndAligned` accepts only pointers inside the buffer and on a stride boundary, and
 * `Free` checks it. `qmStaticObjectPool` carries its own storage, and
 * `qmObjectPoolScopedAllocator` serves single blocks from a pool.
 */
#include <gtest/gtest.h>

#include <set>

#include "containers/qmObjectPool.h"
#include "containers/qmObjectPoolScopedAllocator.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

TEST(qmObjectPool, HandsOutEveryObjectOnceThenNull)
{
    // A stride of 24 in an 8-aligned buffer keeps every object 8-aligned.
    alignas(8) u8 buffer[24 * 5];
    qmObjectPool pool;
    ASSERT_TRUE(pool.Init(buffer, 24, 5));
    std::set<void*> seen;
    for (int i = 0; i < 5; ++i) {
        void* object = pool.Alloc();
        ASSERT_NE(object, nullptr);
        // A fresh pool's chain hands objects out from offset 0 upward.
        EXPECT_EQ(object, buffer + 24 * i);  // the chain runs in buffer order
        seen.insert(object);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetUsedCount(), 5u);

    pool.Free(buffer + 48);
    pool.Free(buffer + 0);
    EXPECT_EQ(pool.GetUsedCount(), 3u);
    // Freed objects are reused in reverse order of freeing: 0 (freed last) and then 48.
    EXPECT_EQ(pool.Alloc(), buffer + 0);  // last freed, first reused
    EXPECT_EQ(pool.Alloc(), buffer + 48);
    EXPECT_EQ(pool.Alloc(), nullptr);
}

TEST(qmObjectPool, BoundsAndAlignmentCheck)
{
    u8 buffer[16 * 4];
    struct Case {
        const void* object;
        bool expected;
    } cases[] = {
        {buffer, true},          {buffer + 16, true},      {buffer + 48, true},  // first, inner, last
        {buffer + 64, false},    {buffer - 16, false},     {buffer + 8, false},  // past, before, off-stride
        {buffer + 63, false},    {nullptr, false},
    };
    // Offsets 8 and 63 fall inside the buffer but off the 16-byte stride, and 64 is one past the
    // last object, so each is refused.
    for (const Case& c : cases)
        EXPECT_EQ(qmObjectPool::IsBoundedAndAligned(c.object, buffer, 4, 16), c.expected)
            << static_cast<const u8*>(c.object) - buffer;
    // With a count of 0, even the buffer start is refused.
    EXPECT_FALSE(qmObjectPool::IsBoundedAndAligned(buffer, buffer, 0, 16));
}

TEST(qmObjectPool, FreeRefusesForeignAndSurplusObjects)
{
    DebugOutputCapture output;
    alignas(8) u8 buffer[16 * 2];
    u8 elsewhere[16];
    qmObjectPool pool;
    ASSERT_TRUE(pool.Init(buffer, 16, 2));
    {
        AssertRecorder rec;
        // A pointer outside the buffer and one 4 bytes into an object are each reported and not
        // chained.
        pool.Free(elsewhere);
        pool.Free(buffer + 4);
        ASSERT_EQ(rec.Count(), 2u);
        EXPECT_EQ(rec.Reports()[0].expression,
                  "qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, m_nObjectCount, m_nStride)");
        pool.Free(buffer);  // nothing is in use: a double free
        EXPECT_TRUE(rec.Saw("m_nUsed > 0"));
    }
    // The chain is intact: two distinct objects, then none.
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.Alloc(), nullptr);

    // Three 16-byte objects with storage inside the object. Its report names the template
    // parameters instead of members.
    qmStaticObjectPool<16, 3> fixed;
    AssertRecorder rec;
    void* object = fixed.Alloc();
    fixed.Free(static_cast<u8*>(object) + 1);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression,
              "qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, _ObjectCount, _ObjectStride)");
    fixed.Free(object);
    EXPECT_EQ(fixed.GetUsedCount(), 0u);
}

TEST(qmObjectPool, OwnedBufferGoesBackToItsHeap)
{
    qmHeap heap(64 * 1024, "Pool test heap", 1024);
    ASSERT_TRUE(heap.IsInitialised());
    {
        qmObjectPool pool;
        // The pool allocates 128 × 16 bytes from the heap itself and frees them when destroyed, as
        // the zero count after the scope shows.
        ASSERT_TRUE(pool.Init(&heap, 16, 128));
        EXPECT_TRUE(heap.Contains(pool.Alloc()));
        EXPECT_GT(heap.GetAllocatedBytes(), 0u);
    }
    EXPECT_EQ(heap.GetAllocatedBytes(), 0u);

    DebugOutputCapture output;
    AssertRecorder rec;
    qmObjectPool tooSmall;
    EXPECT_FALSE(tooSmall.Init(&heap, 4, 8));  // a free link would not fit
    EXPECT_EQ(tooSmall.Alloc(), nullptr);
    EXPECT_EQ(rec.Count(), 1u);
}

TEST(qmObjectPoolScopedAllocator, ServesSingleBlocksUpToTheStride)
{
    DebugOutputCapture output;
    alignas(8) u8 buffer[16 * 2];
    qmObjectPoolScopedAllocator allocator;
    ASSERT_TRUE(allocator.Init(buffer, 16, 2));
    qmScopedAllocator& base = allocator;

    struct Case {
        size_t bytes;
        u32 count;
        const char* expression;
    } refused[] = {{17, 1, "nBytes <= m_oPool.GetStride()"}, {8, 2, "nCount == 1"}, {8, 0, "nCount == 1"}};
    for (const Case& c : refused) {
        AssertRecorder rec;
        EXPECT_EQ(base.Alloc(c.bytes, c.count), nullptr);
        EXPECT_EQ(rec.Count(), 1u);
        EXPECT_TRUE(rec.Saw(c.expression));
    }
    void* a = base.Alloc(16, 1);
    void* b = base.Alloc(1, 1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(base.Alloc(8, 1), nullptr);  // exhausted: no report
    base.Free(a);
    // The freed block is the next one handed out.
    EXPECT_EQ(base.Alloc(8, 1), a);

    AssertRecorder rec;
    u8 foreign[16];
    // A foreign pointer is reported, and both blocks stay in use.
    base.Free(foreign);
    EXPECT_TRUE(rec.Saw("qmObjectPool::IsBoundedAndAligned(pObject, m_pObjectBuffer, m_nObjectCount, m_nStride)"));
    EXPECT_EQ(allocator.GetPool().GetUsedCount(), 2u);
}
