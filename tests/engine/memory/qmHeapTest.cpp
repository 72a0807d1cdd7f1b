/*
 * Tests qmHeap's block placement, guards, free-list merging, reporting and thread use. Most tests
 * build a heap in place over an aligned buffer owned by the fixture. Results are read back in
 * three ways: through qmHeap accessors, through block headers 64 bytes before each data pointer,
 * and by parsing Dump's text. DebugOutputCapture collects that text and FreeSpans turns it into
 * address and size pairs. AssertRecorder catches reported asserts so expression and message text
 * can be matched. PlacementModel repeats first-fit and last-fit placement over a map, so a long
 * random run can be checked block for block.
 */
#include <gtest/gtest.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "memory/qmHeap.h"
#include "memory/qmHeapManager.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

#if defined(BV_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under a sanitizer, guard or freed bytes must be unpoisoned before the test touches them
// directly. Otherwise the macro only evaluates its arguments.
#define TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Formats an address the way the dump prints it: 0x followed by sixteen upper-case hex digits, so
// strings compare directly with dump text.
std::string Ptr(const void* p)
{
    char text[24];
    snprintf(text, sizeof(text), "0x%016" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// Holds one free line of a dump, with the address kept as printed text.
struct FreeSpan {
    std::string address;
    unsigned size;
    bool operator==(const FreeSpan& o) const { return address == o.address && size == o.size; }
};

// Free blocks as the dump lists them, in address order.
std::vector<FreeSpan> FreeSpans(const std::string& dump)
{
    std::vector<FreeSpan> spans;
    size_t pos = 0;
    // For each <Free> marker, backs up to the line start and reads the first two fields, address
    // then size. Lines that don't parse are skipped. Adding 6 steps past the marker so the next
    // find moves on.
    while ((pos = dump.find("<Free>", pos)) != std::string::npos) {
        size_t lineStart = dump.rfind('\n', pos);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        char address[32];
        unsigned size = 0;
        if (sscanf(dump.c_str() + lineStart, " %31s %u", address, &size) == 2)
            spans.push_back({address, size});
        pos += 6;
    }
    return spans;
}

// A heap over its own 1 KB-aligned buffer.
class HeapTest : public testing::Test {
protected:
    void Make(u32 size, const char* name = "Test")
    {
        // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded
        // up to 1 KB; for example, 1000 becomes 1024 and 4096 stays 4096.
        m_memory = aligned_alloc(1024, (size + 1023) & ~1023u);
        m_heap = std::make_unique<qmHeap>();
        ASSERT_TRUE(m_heap->InitInPlace(m_memory, size, name));
    }
    void TearDown() override
    {
        // The heap is released before the buffer it was built over.
        m_heap.reset();
        free(m_memory);
    }
    std::string DumpText()
    {
        DebugOutputCapture capture;
        m_heap->Dump("");
        return capture.Text();
    }
    u8* Start() { return m_heap->GetStart(); }
    // Relies on a fixed layout: the block header ends exactly where the caller's data begins, 64
    // bytes later.
    static qmHeapAllocHeader* Header(void* p) { return reinterpret_cast<qmHeapAllocHeader*>(static_cast<u8*>(p) - 64); }

    void* m_memory = nullptr;
    std::unique_ptr<qmHeap> m_heap;
};

TEST_F(HeapTest, SmallHeapsAndBadAlignmentsAreRefused)
{
    struct Case {
        u32 size;
        u32 align;
        const char* expression;
    } cases[] = {
        {1024, 1024, "sizeInBytes > sizeof( qmFreeListPage )"},
        {0, 1024, "sizeInBytes > sizeof( qmFreeListPage )"},
        {4096, 512, "align % QM_HEAP_CACHEBLOCKSIZE == 0"},
    };
    // The first two sizes are too small for the heap's record page. The third alignment is not a
    // multiple of the cache block size. Each case leaves the heap uninitialised, and Alloc then
    // returns null.
    for (const Case& c : cases) {
        AssertRecorder rec;
        qmHeap heap(c.size, "Refused", c.align);
        EXPECT_FALSE(heap.IsInitialised()) << c.size;
        EXPECT_TRUE(rec.Saw(c.expression)) << c.size;
        EXPECT_EQ(nullptr, heap.Alloc(16));
    }
    AssertRecorder rec;
    // Static storage keeps the 1 KB aligned buffer off the stack. Built in place, this size is
    // refused just as in the constructor.
    alignas(1024) static u8 buffer[1024];
    qmHeap inPlace;
    EXPECT_FALSE(inPlace.InitInPlace(buffer, sizeof(buffer), "Refused"));
    EXPECT_TRUE(rec.Saw("sizeInBytes > sizeof( qmFreeListPage )"));

    // 2048 bytes is accepted where 1024 was refused.
    qmHeap os(2048, "OS", 1024);
    EXPECT_TRUE(os.IsInitialised());
    void* p = os.Alloc(100);
    EXPECT_NE(nullptr, p);
    qmHeap::Free(p);
}

TEST_F(HeapTest, OneByteCostsAFullSpanFromTheBottomOrTheTop)
{
    Make(64 * 1024);
    void* bottom = m_heap->Alloc(1);
    ASSERT_NE(nullptr, bottom);
    // Data starts 64 bytes into the heap. The block spans 128 bytes: 1 byte rounds to 32 usable
    // bytes, plus 96 bytes of header and guards.
    EXPECT_EQ(Start() + 64, bottom);
    EXPECT_EQ(128u, Header(bottom)->m_size);
    EXPECT_EQ(32u, qmHeap::GetAllocSize(bottom));
    EXPECT_EQ(128u, m_heap->GetAllocatedBytes());

    void* top = m_heap->AllocFromTop(1);
    ASSERT_NE(nullptr, top);
    // From the top, the 128-byte span ends at the heap's end, and its data again starts 64 bytes
    // in.
    EXPECT_EQ(m_heap->GetEnd() - 128 + 64, top);
    EXPECT_EQ(256u, m_heap->GetAllocatedBytes());

    // Fresh data is 0xDD, guards are dead cows.
    EXPECT_EQ(0xDD, static_cast<u8*>(bottom)[0]);
    EXPECT_EQ(0xDD, static_cast<u8*>(bottom)[31]);
    for (u32 w : Header(bottom)->prePad)
        EXPECT_EQ(0xDEADBEEFu, w);

    qmHeap::Free(bottom);
    qmHeap::Free(top);
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
    // The high-water mark keeps the peak of 256 after everything is freed.
    EXPECT_EQ(256u, m_heap->GetHighWaterMark());
    std::vector<FreeSpan> spans = FreeSpans(DumpText());
    // Both frees merge back into one span covering the whole 64 KB.
    ASSERT_EQ(1u, spans.size());
    EXPECT_EQ(64u * 1024, spans[0].size);
}

TEST_F(HeapTest, LeftoverUnderNinetySixBytesIsTakenWhole)
{
    // A hole of 512 bytes between two live blocks.
    Make(64 * 1024);
    // Asking for 512 - 96 makes the span exactly 512. fence keeps the freed hole from merging with
    // the free space above.
    void* hole = m_heap->Alloc(512 - 96);
    void* fence = m_heap->Alloc(32);
    qmHeap::Free(hole);

    // N = 448 leaves 64 (< 96): the hole is taken whole.
    void* whole = m_heap->Alloc(448 - 96);
    // The whole 512 is handed out at the same address. GetAllocSize reports 416, everything except
    // the 96 bytes of overhead.
    ASSERT_EQ(hole, whole);
    EXPECT_EQ(512u, Header(whole)->m_size);
    EXPECT_EQ(512u - 96, qmHeap::GetAllocSize(whole));
    qmHeap::Free(whole);

    // N = 416 leaves exactly 96: the hole is split.
    void* split = m_heap->Alloc(416 - 96);
    ASSERT_EQ(hole, split);
    EXPECT_EQ(416u, Header(split)->m_size);
    std::vector<FreeSpan> spans = FreeSpans(DumpText());
    ASSERT_EQ(2u, spans.size());
    EXPECT_EQ(Ptr(Start() + 416), spans[0].address);
    EXPECT_EQ(96u, spans[0].size);
    qmHeap::Free(split);
    qmHeap::Free(fence);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksMergesThemAndReturnsARecord)
{
    Make(64 * 1024);
    // 100 rounds to 128, so with 96 bytes of overhead each block spans 224.
    void* a = m_heap->Alloc(100);
    void* b = m_heap->Alloc(100);
    void* c = m_heap->Alloc(100);
    void* fence = m_heap->Alloc(100);
    qmHeap::Free(a);
    qmHeap::Free(c);
    EXPECT_EQ(3u, FreeSpans(DumpText()).size());
    // Freeing b joins three spans into one, so one free record returns to the spare pool.
    u32 spare = m_heap->GetSpareRecordCount();
    qmHeap::Free(b);
    std::vector<FreeSpan> spans = FreeSpans(DumpText());
    ASSERT_EQ(2u, spans.size());
    // a, b and c merge into 672 bytes at the heap start. fence keeps them apart from the upper
    // free space.
    EXPECT_EQ((FreeSpan{Ptr(Start()), 3 * 224}), spans[0]);
    EXPECT_EQ(spare + 1, m_heap->GetSpareRecordCount());
    // The freed span is filled with 0xCC.
    TEST_UNPOISON(b, 4);
    EXPECT_EQ(0xCC, static_cast<u8*>(b)[0]);
    qmHeap::Free(fence);
}

TEST_F(HeapTest, ManyHolesGrowTheRecordPagesAndCoalesceBack)
{
    Make(1024 * 1024);
    std::vector<void*> blocks;
    // Each 64-byte block spans 160. Freeing every other one leaves 200 holes that cannot merge,
    // plus the free space after the last block: 201 spans.
    for (int i = 0; i < 400; ++i)
        blocks.push_back(m_heap->Alloc(64));
    for (size_t i = 0; i < blocks.size(); i += 2)
        qmHeap::Free(blocks[i]);
    EXPECT_EQ(201u, FreeSpans(DumpText()).size());
    EXPECT_GE(m_heap->GetSpareRecordCount(), 63u);
    // Freeing the rest joins every hole with its neighbours into a single span.
    for (size_t i = 1; i < blocks.size(); i += 2)
        qmHeap::Free(blocks[i]);
    EXPECT_EQ(1u, FreeSpans(DumpText()).size());
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
}

// Reference placement over a plain address-ordered map of free blocks: the
// heap must pick exactly the same blocks however it indexes its free list.
class PlacementModel {
public:
    enum Kind { kBottom, kTop, kAlignedBottom, kAlignedTop };
    struct Block {
        // base and span give the block's extent as offsets from the heap start. data is the offset
        // the caller receives.
        u64 base, span, data;
    };

    // The whole heap starts as one free block at offset 0.
    explicit PlacementModel(u64 size) { m_free[0] = size; }

    // False when no free block fits.
    bool Alloc(Kind kind, u64 size, u64 align, Block* out)
    {
        // r is the size rounded up to 32. need adds 96 bytes of overhead, plus align for aligned
        // kinds, so any placement inside the chosen block fits. For example, 100 bytes gives r =
        // 128 and need = 224.
        const u64 r = (size + 31) & ~u64(31);
        const bool aligned = kind == kAlignedBottom || kind == kAlignedTop;
        const u64 need = aligned ? r + align + 96 : r + 96;
        auto it = m_free.end();
        // Bottom kinds take the lowest-address block that fits (first fit). Top kinds scan down
        // from the highest address (last fit).
        if (kind == kBottom || kind == kAlignedBottom) {
            for (it = m_free.begin(); it != m_free.end() && it->second < need; ++it) {
            }
        } else {
            for (auto rit = m_free.rbegin(); rit != m_free.rend(); ++rit) {
                if (rit->second >= need) {
                    // rit.base() points one past the reverse iterator's element, so std::prev
                    // lands on the element itself.
                    it = std::prev(rit.base());
                    break;
                }
            }
        }
        if (it == m_free.end())
            return false;
        const u64 start = it->first, s = it->second, end = start + s;
        Block b{start, 0, 0};
        bool whole = false;
        switch (kind) {
        case kBottom:
        case kTop:
            // A leftover under 96 is not split off, so the block is taken whole when s < r + 192.
            // For a 512 hole, r = 352 gives 512 < 544, so it is taken whole. r = 320 gives 512 <
            // 512, false, so it splits into 416 and 96.
            whole = s < r + 192;
            b.span = whole ? s : r + 96;
            if (!whole && kind == kTop)
                b.base = end - b.span;
            b.data = b.base + 64;
            break;
        case kAlignedBottom:
            // Data goes at the first aligned address at least 64 past the block start. The span
            // runs to 32 past the data's end, so any gap before the header is counted in it.
            b.data = (start + 64 + align - 1) & ~(align - 1);
            b.span = b.data + r + 32 - start;
            whole = s < b.span + 96;
            if (whole)
                b.span = s;
            break;
        case kAlignedTop:
            // Data goes at the highest aligned address that still leaves r + 32 before the end.
            // The header sits 64 below it. A whole block keeps base at the block start.
            b.data = (end - r - 32) & ~(align - 1);
            b.span = end - (b.data - 64);
            whole = s < b.span + 96;
            if (whole)
                b.span = s;
            else
                b.base = b.data - 64;
            break;
        }
        m_free.erase(it);
        // A split leaves the remainder on the side the block did not take: above it for a block at
        // the start, below it otherwise.
        if (!whole) {
            if (b.base == start)
                m_free[start + b.span] = s - b.span;
            else
                m_free[start] = s - b.span;
        }
        *out = b;
        return true;
    }

    void Free(const Block& b)
    {
        // Merges first with the block starting right after this one, then with the block ending
        // right at start. This keeps the map as merged as the heap's free list.
        u64 start = b.base, size = b.span;
        auto next = m_free.find(start + size);
        if (next != m_free.end()) {
            size += next->second;
            m_free.erase(next);
        }
        auto prev = m_free.lower_bound(start);
        // lower_bound finds the first block at or after start, so the block before it is the only
        // one that can end at start.
        if (prev != m_free.begin() && (--prev)->first + prev->second == start) {
            prev->second += size;
            return;
        }
        m_free[start] = size;
    }

    const std::map<u64, u64>& FreeBlocks() const { return m_free; }

private:
    std::map<u64, u64> m_free;
};

TEST_F(HeapTest, PlacementMatchesFirstAndLastFitOverManyHoles)
{
    const u32 size = 4 * 1024 * 1024;
    Make(size);
    PlacementModel model(size);
    struct Live {
        void* ptr;
        PlacementModel::Block block;
    };
    std::vector<Live> live;
    // A fixed-seed linear congruential stream makes every run repeat. The shift drops the low 8
    // bits.
    unsigned x = 2024;
    auto next = [&x]() {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    };
    auto checkFreeSpans = [&]() {
        std::vector<FreeSpan> expected;
        for (const auto& [offset, bytes] : model.FreeBlocks())
            expected.push_back({Ptr(Start() + offset), static_cast<unsigned>(bytes)});
        EXPECT_EQ(expected, FreeSpans(DumpText()));
    };
    AssertRecorder rec;
    // Stops at the first failure so one wrong placement doesn't flood the log.
    for (int step = 0; step < 30000 && !HasFailure(); ++step) {
        // Grow to about 1500 live blocks (hundreds of holes), then drain.
        const size_t target = step < 20000 ? 1500 : 0;
        // Below target, about two steps in three allocate and the rest free. From step 20000 the
        // target is 0, so every step frees.
        const bool alloc = live.size() < target && (live.empty() || next() % 3 != 0);
        if (alloc) {
            // In five of eight cases this picks plain bottom or top, otherwise an aligned kind.
            // Sizes run from 1 to 700 and alignments are 64, 128 or 256.
            const auto kind = static_cast<PlacementModel::Kind>(next() % 8 < 5 ? next() % 2 : 2 + next() % 2);
            const u64 bytes = 1 + next() % 700;
            const u64 align = 64u << (next() % 3);
            PlacementModel::Block block;
            // The heap is only asked when the model finds a fit, so any out-of-memory report would
            // mean the two disagree.
            if (!model.Alloc(kind, bytes, align, &block))
                continue;
            void* p = kind == PlacementModel::kBottom ? m_heap->Alloc(bytes)
                      : kind == PlacementModel::kTop  ? m_heap->AllocFromTop(bytes)
                      : kind == PlacementModel::kAlignedBottom ? m_heap->AllocAligned(bytes, static_cast<u32>(align))
                                                               : m_heap->AllocAlignedFromTop(bytes, static_cast<u32>(align));
            ASSERT_EQ(static_cast<void*>(Start() + block.data), p) << "step " << step;
            live.push_back({p, block});
        } else if (!live.empty()) {
            const size_t victim = next() % live.size();
            qmHeap::Free(live[victim].ptr);
            model.Free(live[victim].block);
            // Swap-remove: the last live block fills the freed slot.
            live[victim] = live.back();
            live.pop_back();
        }
        // Every 5000 steps, and once at the end, the dumped free list must match the model's map
        // span for span.
        if (step % 5000 == 4999)
            checkFreeSpans();
    }
    checkFreeSpans();
    EXPECT_EQ(0u, rec.Count());
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
}

TEST_F(HeapTest, AlignedBlocksAreAlignedAndWholeBlocksFreeBackExactly)
{
    Make(64 * 1024);
    for (u32 align : {32u, 64u, 256u, 4096u}) {
        void* bottom = m_heap->AllocAligned(100, align);
        void* top = m_heap->AllocAlignedFromTop(100, align);
        ASSERT_NE(nullptr, bottom);
        ASSERT_NE(nullptr, top);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(bottom) % align);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(top) % align);
        // A top block may carry spare bytes, so only a lower bound on its usable size is checked.
        EXPECT_GE(qmHeap::GetAllocSize(top), 100u);
        memset(bottom, 1, 100);
        memset(top, 2, 100);
        AssertRecorder rec;
        qmHeap::Free(bottom);
        qmHeap::Free(top);
        // Writing all 100 bytes and then freeing without a report shows the guards lie outside the
        // usable bytes.
        EXPECT_EQ(0u, rec.Count());
    }
    EXPECT_EQ(1u, FreeSpans(DumpText()).size());

    // Holes whose start leaves an alignment gap of 32 bytes (64-byte
    // alignment) and of 64 bytes (128-byte alignment), each just big enough
    // for the request and so taken whole, then freed back unchanged.
    struct Gap {
        u32 gap, align, holeStart, holeSize;
    } gaps[] = {
        {32, 64, 1024 + 32, 128 + 64 + 96},
        {64, 128, 1024, 128 + 128 + 96},
    };
    for (const Gap& g : gaps) {
        // lead fills from the heap start, so the hole begins at holeStart. Its span equals
        // holeStart because the 96 bytes of overhead are added back.
        void* lead = m_heap->Alloc(g.holeStart - 96);
        void* hole = m_heap->Alloc(g.holeSize - 96);
        void* fence = m_heap->Alloc(32);
        ASSERT_EQ(Start() + g.holeStart + 64, hole);
        qmHeap::Free(hole);
        std::vector<FreeSpan> before = FreeSpans(DumpText());

        // For the hole at 1056, data would land at 1120 and rounds up to 1152, leaving a 32-byte
        // gap before the header. That placement spans 256 and leaves 32, under 96, so all 288
        // bytes are taken and m_baseGap records the 32.
        void* aligned = m_heap->AllocAligned(128, g.align);
        ASSERT_EQ(Start() + g.holeStart + g.gap + 64, aligned) << g.gap;
        EXPECT_EQ(g.holeSize, Header(aligned)->m_size);
        EXPECT_EQ(g.gap, Header(aligned)->m_baseGap);
        AssertRecorder rec;
        qmHeap::Free(aligned);
        EXPECT_EQ(0u, rec.Count());
        // The free list after freeing equals the one before, so the block went back from its true
        // start, gap included.
        EXPECT_EQ(before, FreeSpans(DumpText())) << g.gap;
        qmHeap::Free(lead);
        qmHeap::Free(fence);
    }
    EXPECT_EQ(1u, FreeSpans(DumpText()).size());

    AssertRecorder rec;
    // 48 is not a power of two, so the request is refused with null and a report.
    EXPECT_EQ(nullptr, m_heap->AllocAligned(64, 48));
    EXPECT_TRUE(rec.Saw("qmHeap::Alloc() : alignBytes '48' is not a power of two."));
}

TEST_F(HeapTest, BrokenGuardsAreReportedAtFreeAndDumpTime)
{
    Make(64 * 1024);
    u8* data = static_cast<u8*>(m_heap->Alloc(100));  // rounded to 128
    // data + 128 is the first word past the rounded-up data, where the tail guard begins.
    u32* after = reinterpret_cast<u32*>(data + 128);
    TEST_UNPOISON(after, 4);
    *after = 0;
    {
        AssertRecorder rec;
        // Dump also checks the guards of live blocks.
        DumpText();
        EXPECT_TRUE(rec.Saw("postPad[ i ] == 0xDEADBEEF"));
    }
    AssertRecorder rec;
    qmHeap::Free(data);
    // The broken guard is reported once and the block is still freed, since allocated bytes fall
    // to 0.
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("postPad[ i ] == 0xDEADBEEF", rec.Reports()[0].expression);
    EXPECT_EQ("Allocation " + Ptr(data - 64) + " post-boundary check failed;  no dead cows found at " + Ptr(after) + ".\n",
              rec.Reports()[0].message);
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());

    rec.Clear();
    u8* second = static_cast<u8*>(m_heap->Alloc(100));
    // Writes the last word before the data, inside the header's front guard.
    reinterpret_cast<u32*>(second)[-1] = 0x12345678;
    qmHeap::Free(second);
    ASSERT_EQ(1u, rec.Count());
    EXPECT_EQ("prePad[ i ] == 0xDEADBEEF", rec.Reports()[0].expression);
    EXPECT_NE(std::string::npos, rec.Reports()[0].message.find("pre-boundary check failed;  no dead cows found at " +
                                                               Ptr(second - 4)));
}

TEST_F(HeapTest, ForeignAndDoubleFreesAreRefusedWithoutTouchingTheHeap)
{
    Make(64 * 1024);
    void* a = m_heap->Alloc(64);
    void* b = m_heap->Alloc(64);
    AssertRecorder rec;
    int local = 0;
    // A stack address, an interior pointer and a second free of a are each reported and ignored,
    // leaving b's accounting intact.
    qmHeap::Free(&local);
    qmHeap::Free(static_cast<u8*>(a) + 32);
    qmHeap::Free(a);
    qmHeap::Free(a);
    EXPECT_EQ(3u, rec.Count());
    EXPECT_TRUE(rec.Saw("is not a live heap allocation"));
    EXPECT_EQ(160u, m_heap->GetAllocatedBytes());  // b alone: 64 + 96
    qmHeap::Free(b);
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
    EXPECT_EQ(1u, FreeSpans(DumpText()).size());
}

TEST_F(HeapTest, OutOfMemoryDumpsTheHeapThenReportsAndReturnsNull)
{
    Make(4096, "Tiny");
    // 5000 rounds to 5024. The messages show 5024 + 96 for plain placement, 5024 + 64 for aligned
    // bottom, and 5024 alone for aligned top.
    struct Case {
        int placement;
        size_t size;
        const char* text;
    } cases[] = {
        {0, 5000, "qmHeap::Alloc() : Out of memory trying to allocate 5120 bytes in heap: 'Tiny'."},
        {1, 5000, "qmHeap::Alloc() : Out of memory trying to allocate 5120 bytes in heap: 'Tiny'."},
        {2, 5000, "qmHeap::Alloc() : Out of memory trying to allocate 5088 bytes in heap: 'Tiny'."},
        {3, 5000, "qmHeap::Alloc() : Out of memory trying to allocate 5024 bytes in heap: 'Tiny'."},
    };
    for (const Case& c : cases) {
        DebugOutputCapture capture;
        AssertRecorder rec;
        void* p = c.placement == 0   ? m_heap->Alloc(c.size)
                  : c.placement == 1 ? m_heap->AllocFromTop(c.size)
                  : c.placement == 2 ? m_heap->AllocAligned(c.size, 64)
                                     : m_heap->AllocAlignedFromTop(c.size, 64);
        EXPECT_EQ(nullptr, p);
        ASSERT_EQ(1u, rec.Count());
        EXPECT_EQ("false", rec.Reports()[0].expression);
        EXPECT_EQ(c.text, rec.Reports()[0].message);
        std::string text = capture.Text();
        size_t dump = text.find("# Dump Memory Heap: 'Tiny'");
        size_t end = text.find("# End Dump Memory Heap: 'Tiny'");
        size_t report = text.find("Assert Failure!");
        ASSERT_NE(std::string::npos, dump);
        ASSERT_NE(std::string::npos, report);
        // The dump must end before the assert report starts.
        EXPECT_LT(end, report);
    }
    // Exhaustion by many small blocks fails the same way and leaves the heap sound.
    AssertRecorder rec;
    std::vector<void*> blocks;
    while (void* p = m_heap->Alloc(200))
        blocks.push_back(p);
    EXPECT_EQ(1u, rec.Count());
    // 200 rounds to 224 and spans 320, so 4096 / 320 = 12 blocks fit before the single
    // out-of-memory report.
    EXPECT_EQ(4096u / 320, blocks.size());
    for (void* p : blocks)
        qmHeap::Free(p);
    // Freeing the blocks adds no further reports.
    EXPECT_EQ(1u, rec.Count());
}

TEST_F(HeapTest, ZeroSizeIsReported)
{
    Make(4096);
    AssertRecorder rec;
    EXPECT_EQ(nullptr, m_heap->Alloc(0));
    EXPECT_TRUE(rec.Saw("sizeInBytes != 0"));
}

TEST_F(HeapTest, DumpListsBlocksInAddressOrderWithExactLines)
{
    Make(4096, "Report");
    qmHeapManager::PushDebugId();
    qmHeapManager::SetDebugId(5);
    // The dump prints the path from src/ onward, with debug id 5 and the name set by SetAllocName.
    void* named = m_heap->AllocDebug(100, "engine/runtime/qmengine/src/core/qmSomething.cpp", 7);
    qmHeapManager::PopDebugId();
    qmHeap::SetAllocName(named, "Thing");
    void* top = m_heap->AllocFromTop(1);
    std::string expected;
    expected += "################################################################################\n";
    expected += "# Dump Memory Heap: 'Report'\n";
    expected += "#-------------------------------------------------------------------------------\n";
    expected += "  Heap: " + Ptr(Start()) + " -> " + Ptr(Start() + 4096) + " [4096 bytes]\n";
    expected += "#-------------------------------------------------------------------------------\n";
    expected += "#                          File(line)      Address        Size\n";
    expected += "#-------------------------------------------------------------------------------\n";
    expected += "     5  src/core/qmSomething.cpp(7)     " + Ptr(Start()) + "         224  Thing\n";
    expected += "                                        " + Ptr(Start() + 224) + "        3744  <Free>\n";
    // The AllocFromTop(1) block: a 128-byte span at 4096 - 128 = 3968.
    expected += "     0                                  " + Ptr(Start() + 3968) + "         128  \n";
    // 352 = 224 + 128, which is 8.59% of 4096, giving an average of 176 per allocation.
    expected += "  Allocated Space:        352 bytes (8.59%) [ 2 allocations ]\n";
    expected += "    Average Size:         176 bytes\n";
    expected += "  Free Space:            3744 bytes (91.41%) [ 1 free blocks ]\n";
    expected += "    Largest Free:        3744 bytes (100.00%)\n";
    expected += "  High Water Mark:        352 bytes (8.59%)\n";
    expected += "#-------------------------------------------------------------------------------\n";
    expected += "# End Dump Memory Heap: 'Report'\n";
    expected += "################################################################################\n";
    EXPECT_EQ(expected, DumpText());
    qmHeap::Free(named);
    qmHeap::Free(top);
}

TEST_F(HeapTest, SubHeapReportsInsideItsParent)
{
    Make(64 * 1024, "Parent");
    // The child heap's object is itself allocated from the parent.
    qmHeap* sub = QM_NEW(m_heap.get()) qmHeap();
    ASSERT_NE(nullptr, sub);
    // The child's 8192-byte region comes from the parent and must start 1 KB aligned.
    ASSERT_TRUE(sub->InitSubHeap(m_heap.get(), 8192, "Child", false));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(sub->GetStart()) % 1024);
    void* p = sub->Alloc(10);
    EXPECT_EQ(sub, qmHeap::GetOwner(p));
    std::string text = DumpText();
    EXPECT_NE(std::string::npos, text.find("  # Dump Memory Heap: 'Child'\n"));
    EXPECT_NE(std::string::npos, text.find("  Child\n"));  // the region block carries the child's name
    EXPECT_LT(text.find("# Dump Memory Heap: 'Parent'"), text.find("  # Dump Memory Heap: 'Child'"));
    qmHeap::Free(p);
    QM_DELETE(sub);
    // Deleting the child gives back both its region and its object, leaving the parent empty.
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
}

TEST_F(HeapTest, ReallocCopiesAndKeepsTheOldBlockOnFailure)
{
    Make(8192);
    // Realloc of null acts as a plain allocation.
    char* p = static_cast<char*>(m_heap->Realloc(nullptr, 10));
    ASSERT_NE(nullptr, p);
    strcpy(p, "brassvale");
    char* q = static_cast<char*>(m_heap->Realloc(p, 300));
    ASSERT_NE(nullptr, q);
    EXPECT_STREQ("brassvale", q);
    {
        AssertRecorder rec;
        // A request too large for the heap fails with one report and returns null. q stays live
        // with its contents.
        EXPECT_EQ(nullptr, m_heap->Realloc(q, 100000));
        EXPECT_EQ(1u, rec.Count());
    }
    EXPECT_STREQ("brassvale", q);
    qmHeap::Free(q);
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
}

TEST_F(HeapTest, UsageBarsPaintFreeAndUsedCells)
{
    Make(4096);
    // One 1024-byte span (928 + 96) fills the first of four 1024-byte cells, so cell 0 gets a
    // different value from the three free cells in both bars.
    void* p = m_heap->Alloc(1024 - 96);
    u32 frag[4], usage[4], total = 0, freeBytes = 0, largest = 0;
    m_heap->GetUsageBars(frag, usage, 4, &total, &freeBytes, &largest);
    EXPECT_EQ(4096u, total);
    EXPECT_EQ(3072u, freeBytes);
    EXPECT_EQ(3072u, largest);
    const u32 expectFrag[4] = {0x88FFFFFFu, 0x88202020u, 0x88202020u, 0x88202020u};
    const u32 expectUsage[4] = {0x88FFFFFFu, 0x880000FFu, 0x880000FFu, 0x880000FFu};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expectFrag[i], frag[i]) << i;
        EXPECT_EQ(expectUsage[i], usage[i]) << i;
    }
    qmHeap::Free(p);
}

TEST_F(HeapTest, ThreadsShareOneHeap)
{
    Make(1024 * 1024);
    std::atomic<int> failures{0};
    auto worker = [&](int seed) {
        std::vector<u8*> mine;
        for (int i = 0; i < 3000; ++i) {
            // Sizes from 16 to 715 vary by thread and step. One request in three comes from the
            // top.
            size_t size = 16 + (seed * 131 + i * 71) % 700;
            u8* p = static_cast<u8*>(i % 3 ? m_heap->Alloc(size) : m_heap->AllocFromTop(size));
            if (!p) {
                ++failures;
                continue;
            }
            // Each thread fills its blocks with its seed and checks the first byte before freeing,
            // so a block shared with another thread shows up as a failure.
            memset(p, seed, size);
            mine.push_back(p);
            // Once more than 20 blocks are live, each step frees one, keeping holes churning
            // across threads.
            if (mine.size() > 20) {
                u8* victim = mine[(i * 7) % mine.size()];
                if (victim[0] != static_cast<u8>(seed))
                    ++failures;
                qmHeap::Free(victim);
                mine.erase(std::find(mine.begin(), mine.end(), victim));
            }
        }
        for (u8* p : mine)
            qmHeap::Free(p);
    };
    AssertRecorder rec;
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0u, rec.Count());
    EXPECT_EQ(0u, m_heap->GetAllocatedBytes());
    // After every thread has freed its blocks, the heap is one span again.
    EXPECT_EQ(1u, FreeSpans(DumpText()).size());
}

TEST(HeapManagerTest, DebugIdsAreStackedAndRecorded)
{
    AssertRecorder rec;
    // Debug ids are global, so the original is restored at the end.
    u16 original = qmHeapManager::GetDebugId();
    qmHeapManager::PushDebugId();
    qmHeapManager::SetDebugId(42);
    void* p = g_engineHeap->Alloc(16);
    EXPECT_EQ(42, qmHeap::GetHeader(p)->m_debugID);
    // 0xffff is refused with a report, and the current id stays 42.
    qmHeapManager::SetDebugId(0xffff);
    EXPECT_TRUE(rec.Saw("debugID != 0xffff"));
    EXPECT_EQ(42, qmHeapManager::GetDebugId());
    qmHeapManager::PopDebugId();
    EXPECT_EQ(original, qmHeapManager::GetDebugId());
    qmHeap::Free(p);

    rec.Clear();
    // Popping an empty stack is reported and leaves the current id unchanged.
    qmHeapManager::PopDebugId();
    EXPECT_TRUE(rec.Saw("! s_oDebugIdStack.empty()"));
    EXPECT_EQ(original, qmHeapManager::GetDebugId());

    rec.Clear();
    // Fills the stack exactly to kDebugIdStackSize without a report, so the next push reports
    // full.
    for (u32 i = 0; i < qmHeapManager::kDebugIdStackSize; ++i) {
        qmHeapManager::SetDebugId(static_cast<u16>(i));
        qmHeapManager::PushDebugId();
    }
    EXPECT_EQ(0u, rec.Count());
    qmHeapManager::SetDebugId(99);
    qmHeapManager::PushDebugId();
    EXPECT_TRUE(rec.Saw("! s_oDebugIdStack.full()"));
    for (u32 i = 0; i < qmHeapManager::kDebugIdStackSize; ++i)
        qmHeapManager::PopDebugId();
    EXPECT_EQ(0, qmHeapManager::GetDebugId());  // the first id pushed
    qmHeapManager::SetDebugId(original);

    qmHeap* sound = qmHeapManager::FindHeap("Sound");
    EXPECT_EQ(g_soundHeap, sound);
}

}  // namespace

#if defined(BV_SANITIZE) || defined(__SANITIZE_ADDRESS__)
namespace {

// The sanitizer sees freed spans and tail guards inside a heap as poisoned.
TEST(HeapSanitizerTest, UseAfterFreeAndOverflowInsideAHeapAreCaught)
{
    // The threadsafe style reruns the test binary for each death statement, so the other test
    // threads don't interfere.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Writing to a freed block must hit poisoned memory.
    EXPECT_DEATH(
        {
            volatile u8* p = static_cast<u8*>(g_engineHeap->Alloc(64));
            qmHeap::Free(const_cast<u8*>(p));
            p[0] = 1;
        },
        "use-after-poison");
    // Byte 64 of a 64-byte block lies in the tail guard, which is poisoned.
    EXPECT_DEATH(
        {
            volatile u8* p = static_cast<u8*>(g_engineHeap->Alloc(64));
            p[64] = 1;
        },
        "use-after-poison");
}

}  // namespace
#endif
