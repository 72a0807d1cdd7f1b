/*
 * Tests for the heap layout carved from one memory block and for the tagged allocation entry
 * points. The first test checks the layout. Six named heaps sit end to end in table order, their
 * sizes fill the block exactly, and the VRAM and network heaps stay unset. The remaining tests
 * check QM_NEW and QM_DELETE headers, freeing through a second base class, the null-heap report,
 * and default new and the network hooks falling back to the Miscellaneous heap. AssertRecorder
 * collects assertion reports so each test can check them.
 */
#include <gtest/gtest.h>

#include <string>

#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

TEST(MemoryTest, CarvedHeapsFillTheBlockInTableOrder)
{
    // Each offset is the sum of the sizes before it. For example, MCP starts at 0x01500000 +
    // 0x16600000 = 0x17B00000. No row has index 3, so Sound follows MCP directly at 0x17C00000.
    struct Row {
        u32 index;
        qmHeap* pointer;
        const char* name;
        u32 size;
        u32 offset;
    } rows[] = {
        {0, s_miscHeap, "Miscellaneous", 0x16600000u, 0x00000000u},
        {1, g_engineHeap, "Engine", 0x01500000u, 0x16600000u},
        {2, g_mcpHeap, "MCP", 0x00100000u, 0x17B00000u},
        {4, g_soundHeap, "Sound", 0x01900000u, 0x17C00000u},
        {5, g_physicsHeap, "Physics", 0x00800000u, 0x19500000u},
        {6, g_luaHeap, "Lua", 0x00400000u, 0x19D00000u},
    };
    u8* block = s_miscHeap->GetStart();
    // The shared block must start on a 0x100000 boundary, and every heap start is measured from
    // it.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 0x100000u);
    u64 total = 0;
    for (const Row& row : rows) {
        ASSERT_NE(nullptr, row.pointer) << row.name;
        EXPECT_EQ(row.pointer, qmMemory::GetHeap(row.index));
        EXPECT_STREQ(row.name, row.pointer->GetName());
        EXPECT_EQ(row.size, row.pointer->GetSize());
        EXPECT_EQ(block + row.offset, row.pointer->GetStart()) << row.name;
        total += row.size;
    }
    // The sizes add up to 0x1A100000, so kBlockSize must equal that for the heaps to leave no gap
    // or spare space at the end.
    EXPECT_EQ(u64(qmMemory::kBlockSize), total);
    EXPECT_EQ(nullptr, g_vramHeap);
    EXPECT_EQ(nullptr, g_netHeap);
    EXPECT_FALSE(qmMemory::GetHeap(qmMemory::kVramHeap)->IsInitialised());

    // A second Init does nothing.
    DebugOutputCapture capture;
    // A repeated Init must print nothing and must not move the block.
    qmMemory::Init();
    EXPECT_EQ("", capture.Text());
    EXPECT_EQ(block, s_miscHeap->GetStart());
}

TEST(MemoryTest, GetHeapPastTheTableAsserts)
{
    AssertRecorder rec;
    // Index 8 is at or past HEAP_COUNT, so GetHeap returns null and raises exactly one assertion.
    EXPECT_EQ(nullptr, qmMemory::GetHeap(8));
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("index < qmMemory::HEAP_COUNT", rec.Reports()[0].expression);
}

struct Tracked {
    static int s_live;
    int value;
    explicit Tracked(int v = 3) : value(v) { ++s_live; }
    ~Tracked() { --s_live; }
};
int Tracked::s_live = 0;

struct Base {
    virtual ~Base() {}
    u64 a = 1;
};
struct Derived : Base {
    u64 b = 2;
};
struct Second {
    virtual ~Second() {}
    u64 c = 3;
};
struct Both : Derived, Second {};

TEST(MemoryTest, TaggedNewRecordsHeapFileAndLine)
{
    Tracked* t = QM_NEW(g_engineHeap) Tracked(7);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(7, t->value);
    // The header is found from the object pointer. It records the heap, the file that used the
    // macro and a positive line.
    qmHeapAllocHeader* header = qmHeap::GetHeader(t);
    EXPECT_EQ(g_engineHeap, header->m_heap);
    EXPECT_STREQ(__FILE__, header->m_file);
    EXPECT_GT(header->m_line, 0);
    u32 before = g_engineHeap->GetAllocatedBytes();
    QM_DELETE(t);
    EXPECT_EQ(0, Tracked::s_live);
    EXPECT_GT(before, g_engineHeap->GetAllocatedBytes());

    // Deleting through a second base frees the whole object.
    AssertRecorder quiet;
    u32 held = g_engineHeap->GetAllocatedBytes();
    // Second is Both's second base, so s can point inside the object. QM_DELETE still frees the
    // whole allocation: the byte count returns to held and nothing asserts.
    Second* s = QM_NEW(g_engineHeap) Both();
    QM_DELETE(s);
    EXPECT_EQ(held, g_engineHeap->GetAllocatedBytes());
    EXPECT_EQ(0u, quiet.Count());

    // Each element is built with the default value 3, and QM_DELETE_ARRAY runs all five
    // destructors.
    Tracked* items = QM_NEW_ARRAY(g_engineHeap, Tracked, 5);
    EXPECT_EQ(5, Tracked::s_live);
    EXPECT_EQ(3, items[4].value);
    QM_DELETE_ARRAY(items);
    EXPECT_EQ(0, Tracked::s_live);

    AssertRecorder rec;
    // A null heap returns null without running the constructor, and the assertion text mentions
    // "heap".
    EXPECT_EQ(nullptr, QM_NEW(static_cast<qmHeap*>(nullptr)) Tracked());
    EXPECT_EQ(0, Tracked::s_live);
    EXPECT_TRUE(rec.Saw("heap"));
}

TEST(MemoryTest, DefaultNewReportsAndUsesTheMiscellaneousHeap)
{
    AssertRecorder rec;
    // Default new reports that it is unsupported but still allocates, from the Miscellaneous heap.
    void* p = qmDefaultNew(40);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(rec.Saw("new(ERROR) Default new is no longer supported, please use a heap based new\n"));
    EXPECT_EQ(s_miscHeap, qmHeap::GetOwner(p));
    qmHeapDelete(p);
}

TEST(MemoryTest, NetworkHooksUseTheMiscellaneousHeapWithoutANetHeap)
{
    ASSERT_EQ(nullptr, g_netHeap);
    // While g_netHeap is null, every network hook uses the Miscellaneous heap, including a realloc
    // that grows 24 bytes to 500.
    void* p = qmNetAllocDebug(24, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(s_miscHeap, qmHeap::GetOwner(p));
    p = qmNetRealloc(p, 500);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(s_miscHeap, qmHeap::GetOwner(p));
    qmNetFreeDebug(p, __FILE__, __LINE__);
    void* q = qmNetAlloc(8);
    EXPECT_EQ(s_miscHeap, qmHeap::GetOwner(q));
    qmNetFree(q);
}

}  // namespace
