/*
 * Tests for qmSlabAllocatorBase, which carves a fixed count of equal-size slots from a parent
 * heap. The tests check that fresh slots come out in address order and freed slots come back
 * last-freed-first. Allocating from an empty slab, freeing a pointer that is not a slot start, and
 * asking for too many slots are each reported through the assertion hook. Two threads sharing two
 * slots must never both get the same one. The engine's named slabs must print in table order
 * inside the engine heap dump, and the typed wrapper builds and destroys objects in place.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "memory/frFixedHeaps.h"
#include "memory/qmEngineHeaps.h"
#include "memory/qmMemory.h"
#include "memory/qmSlabAllocator.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// Lets SlabPtr release through Destroy, the counterpart of Create, rather than plain delete.
struct SlabDeleter {
    void operator()(qmSlabAllocatorBase* slab) const { qmSlabAllocatorBase::Destroy(slab); }
};
using SlabPtr = std::unique_ptr<qmSlabAllocatorBase, SlabDeleter>;

SlabPtr MakeSlab(u32 slotSize, u32 slots, const char* name)
{
    // Every test slab takes its memory from the Miscellaneous heap.
    return SlabPtr(qmSlabAllocatorBase::Create(s_miscHeap, slotSize, slots, name));
}

TEST(SlabAllocatorTest, OneSlotEmptiesReportsAndRefills)
{
    SlabPtr slab = MakeSlab(16, 1, "One");
    ASSERT_NE(nullptr, slab);
    // The low 16 bits of the head word read 1 while the single slot is free and 0 once it is
    // taken.
    EXPECT_EQ(1u, slab->GetHeadWord() & 0xffff);
    void* first = slab->Alloc();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0u, slab->GetHeadWord() & 0xffff);
    {
        AssertRecorder rec;
        // An empty slab returns null and makes exactly one report, with expression "NULL" and an
        // OOM message that names the slab.
        EXPECT_EQ(nullptr, slab->Alloc());
        ASSERT_EQ(1u, rec.Count());
        EXPECT_EQ("NULL", rec.Reports()[0].expression);
        EXPECT_EQ("qmSlabAllocatorBase::Alloc(ERROR) : OOM [heap : 'One']", rec.Reports()[0].message);
    }
    slab->Free(first);
    EXPECT_EQ(first, slab->Alloc());
    EXPECT_EQ(1u, slab->GetLiveCount());
    slab->Free(first);
    EXPECT_EQ(0u, slab->GetLiveCount());
}

TEST(SlabAllocatorTest, SlotsComeBackLastFreedFirst)
{
    SlabPtr slab = MakeSlab(24, 8, "Order");
    void* a = slab->Alloc();
    void* b = slab->Alloc();
    void* c = slab->Alloc();
    // Fresh slots come out in address order, each one slot size (24 bytes) past the previous.
    EXPECT_EQ(static_cast<u8*>(a) + 24, b);
    EXPECT_EQ(static_cast<u8*>(b) + 24, c);
    slab->Free(a);
    slab->Free(c);
    slab->Free(b);
    // The frees went a, c, b, so b was freed last and comes back first, then c, then a.
    EXPECT_EQ(b, slab->Alloc());
    EXPECT_EQ(c, slab->Alloc());
    EXPECT_EQ(a, slab->Alloc());
    for (void* p : {a, b, c})
        slab->Free(p);
}

TEST(SlabAllocatorTest, ForeignPointersAreRefused)
{
    SlabPtr slab = MakeSlab(32, 4, "Bounds");
    void* slot = slab->Alloc();
    AssertRecorder rec;
    int local = 0;
    // Three refusals follow: a stack address, a pointer 4 bytes inside a slot, and the address 32
    // * 4 = 128 bytes past the first slot, which is just past a 4-slot region. Each one asserts,
    // and the live count stays 1.
    slab->Free(&local);
    slab->Free(static_cast<u8*>(slot) + 4);  // inside a slot, not its start
    slab->Free(static_cast<u8*>(slot) + 32 * 4);
    EXPECT_EQ(3u, rec.Count());
    EXPECT_EQ("IsInHeap( ptr )", rec.Reports()[0].expression);
    EXPECT_EQ(1u, slab->GetLiveCount());
    slab->Free(slot);
}

TEST(SlabAllocatorTest, TooManySlotsAreReportedAndCapped)
{
    AssertRecorder rec;
    // 0x10000 slots do not fit in 16 bits, so the count is reported once and capped at 0xffff. All
    // 0xffff allocations then succeed with no further report, and the next one returns null.
    SlabPtr slab = MakeSlab(4, 0x10000, "Big");
    ASSERT_NE(nullptr, slab);
    EXPECT_TRUE(rec.Saw("m_numSlabs <= 0xffff"));
    EXPECT_EQ(0xffffu, slab->GetNumSlabs());
    std::vector<void*> slots;
    for (u32 i = 0; i < 0xffff; ++i)
        slots.push_back(slab->Alloc());
    EXPECT_EQ(1u, rec.Count());
    EXPECT_EQ(nullptr, slab->Alloc());
    for (void* p : slots)
        slab->Free(p);
}

TEST(SlabAllocatorTest, TwoThreadsNeverShareASlot)
{
    SlabPtr slab = MakeSlab(16, 2, "Shared");
    std::atomic<int> doubleHanded{0};
    std::atomic<int> empty{0};
    AssertRecorder rec;
    // Each worker holds at most one slot at a time, and there are two slots, so Alloc should never
    // come back empty. The owner word 8 bytes into the slot is claimed by compare-exchange, so a
    // nonzero value means the other thread holds the same slot.
    auto worker = [&](int id) {
        for (int i = 0; i < 100000; ++i) {
            u8* slot = static_cast<u8*>(slab->Alloc());
            if (!slot) {
                ++empty;
                continue;
            }
            std::atomic_ref<int> owner(*reinterpret_cast<int*>(slot + 8));
            int expected = 0;
            if (!owner.compare_exchange_strong(expected, id))
                ++doubleHanded;
            owner.store(0);
            slab->Free(slot);
        }
    };
    // Slot owner words start at zero.
    void* s0 = slab->Alloc();
    void* s1 = slab->Alloc();
    // Both slots are cleared while held so that each owner word reads 0 before the threads start.
    memset(s0, 0, 16);
    memset(s1, 0, 16);
    slab->Free(s1);
    slab->Free(s0);
    std::thread t1(worker, 1), t2(worker, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(0, doubleHanded.load());
    EXPECT_EQ(0, empty.load());
    EXPECT_EQ(0u, rec.Count());
    EXPECT_EQ(0u, slab->GetLiveCount());
}

TEST(SlabAllocatorTest, UsageLineShowsLiveAndTotalSlots)
{
    qmSlabAllocatorBase* handles = qmEngineHeaps::s_fileHandles;
    ASSERT_NE(nullptr, handles);
    void* slots[3];
    for (void*& p : slots)
        p = handles->Alloc();
    DebugOutputCapture capture;
    qmSlabAllocatorBase::UsagePrinter(handles, "");
    // 3 of 512 is 0.5859%, printed to two places as 0.59%.
    EXPECT_EQ("  File Handles 3 / 512 [0.59%]\n", capture.Text());
    for (void* p : slots)
        handles->Free(p);
}

TEST(SlabAllocatorTest, EngineSlabHeapsPrintInsideTheEngineHeapDump)
{
    const char* names[] = {"Font Glyphs",      "Font Format Lines",   "Font Format Results", "File Handles",
                           "Small Strings",    "Anim Model Instances", "Anim Mesh Instances", "Render Meshes",
                           "Groove Tiles",     "Granny 128",          "Granny 256",          "Cached Textures",
                           "Cached qmTextures", "Generic Messages",   "Bezier Textures"};
    // These are the expected slot counts, in the same order as names.
    const u32 counts[] = {2048, 1024, 1024, 512, 1536, 1024, 1024, 1024, 32, 2048, 256, 256, 256, 128, 512};
    ASSERT_EQ(u32(qmEngineHeaps::kSlabCount), QM_ARRAY_COUNT(names));
    DebugOutputCapture capture;
    g_engineHeap->Dump("");
    std::string dump = capture.Text();
    size_t last = 0;
    for (u32 i = 0; i < qmEngineHeaps::kSlabCount; ++i) {
        qmSlabAllocatorBase* slab = qmEngineHeaps::GetSlab(i);
        ASSERT_NE(nullptr, slab) << names[i];
        EXPECT_STREQ(names[i], slab->GetName());
        EXPECT_EQ(counts[i], slab->GetNumSlabs()) << names[i];
        // Every engine slab's slot size must be a multiple of 8.
        EXPECT_EQ(0u, slab->GetSlotSize() % 8) << names[i];
        std::string line = std::string("    ") + names[i] + " ";
        size_t at = dump.find(line);
        ASSERT_NE(std::string::npos, at) << names[i];
        // Each name must appear after the previous one, so the dump lists slabs in table order.
        // Slab lines sit four spaces deep inside the engine heap dump.
        EXPECT_GT(at, last) << names[i];  // table order is address order
        last = at;
    }
    EXPECT_EQ(qmEngineHeaps::kSmallStringSize, qmEngineHeaps::s_smallStrings->GetSlotSize());
    EXPECT_EQ(qmEngineHeaps::kMaxRenderMeshSize, qmEngineHeaps::s_renderMeshes->GetSlotSize());
    EXPECT_NE(std::string::npos, dump.find("    Bezier Textures 0 / 512 [0.00%]\n"));
    // The Spawn Points and Static Meshes slabs from frFixedHeaps also print inside the engine heap
    // dump.
    EXPECT_NE(std::string::npos, dump.find("    Spawn Points 0 / 3072 [0.00%]\n"));
    EXPECT_NE(std::string::npos, dump.find("    Static Meshes 0 / 4096 [0.00%]\n"));
    EXPECT_STREQ("Spawn Points", frFixedHeaps::s_spawnPoints->GetName());
    EXPECT_STREQ("Static Meshes", frFixedHeaps::s_staticMeshes->GetName());
}

struct Glyph {
    static int s_live;
    u64 code;
    explicit Glyph(u64 c) : code(c) { ++s_live; }
    ~Glyph() { --s_live; }
};
int Glyph::s_live = 0;

TEST(SlabAllocatorTest, TypedSlabsConstructAndDestroyInPlace)
{
    qmSlabAllocatorBase* base = qmSlabAllocatorBase::Create(s_miscHeap, 16, 4, "Glyphs");
    // The typed view is the same object cast, so New and Delete use the base slots with 16-byte
    // slots.
    auto* glyphs = static_cast<qmSlabAllocator<Glyph>*>(base);
    Glyph* g = glyphs->New(65u);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(65u, g->code);
    EXPECT_EQ(1, Glyph::s_live);
    glyphs->Delete(g);
    EXPECT_EQ(0, Glyph::s_live);
    EXPECT_EQ(0u, glyphs->GetLiveCount());

    struct Wide {
        u8 bytes[40];
    };
    AssertRecorder rec;
    // A 40-byte type does not fit a 16-byte slot, so New returns null after the size assertion.
    EXPECT_EQ(nullptr, reinterpret_cast<qmSlabAllocator<Wide>*>(base)->New());
    EXPECT_TRUE(rec.Saw("sizeof( T ) <= GetSlotSize()"));
    // This slab was not wrapped in SlabPtr, so it must be destroyed by hand.
    qmSlabAllocatorBase::Destroy(base);
}

}  // namespace
