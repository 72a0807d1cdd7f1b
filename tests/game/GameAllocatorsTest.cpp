// The game's allocators: the 16- and 8-byte pools of GamePoolAllocators
// (their limits, their blocks kept inside the object and off its end
// marker) and MisclScopedAllocator over the Miscellaneous heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "core/GamePoolAllocators.h"
#include "core/MisclScopedAllocator.h"
#include "memory/qmHeap.h"
#include "memory/qmMemory.h"
#include "support/AssertRecorder.h"

namespace {

// pick selects one pool from the object under test, so a single loop body serves both pools.
// stride is that pool's block size in bytes.
struct PoolCase {
    const char* name;
    qmObjectPoolScopedAllocator& (*pick)(GamePoolAllocators&);
    u32 stride;
};

// The lambdas capture nothing, so they convert to the plain function pointers PoolCase holds.
const PoolCase kPools[] = {
    {"16-byte pool", [](GamePoolAllocators& p) -> qmObjectPoolScopedAllocator& { return p.GetAllocator16(); }, 16},
    {"8-byte pool", [](GamePoolAllocators& p) -> qmObjectPoolScopedAllocator& { return p.GetAllocator8(); }, 8},
};

}  // namespace

TEST(GamePoolAllocators, EachPoolHands700DistinctBlocksInsideTheObjectThenNull)
{
    for (const PoolCase& c : kPools) {
        SCOPED_TRACE(c.name);
        AssertRecorder asserts;
        // The pool object lives on the heap. Its start and end bound every block handed out,
        // because the pools' storage lies inside the object itself.
        auto pairs = std::make_unique<GamePoolAllocators>();
        qmScopedAllocator& allocator = c.pick(*pairs);
        const u8* objectStart = reinterpret_cast<const u8*>(pairs.get());
        const u8* objectEnd = objectStart + sizeof(GamePoolAllocators);

        std::vector<void*> blocks;
        // A std::set both proves the 700 starts distinct (by its size) and gives them in ascending
        // order for the overlap check below.
        std::set<uintptr_t> starts;
        for (u32 i = 0; i < 700; ++i) {
            void* block = allocator.Alloc(c.stride, 1);
            ASSERT_NE(block, nullptr) << i;
            const u8* bytes = static_cast<const u8*>(block);
            ASSERT_TRUE(bytes >= objectStart && bytes + c.stride <= objectEnd) << i;
            starts.insert(reinterpret_cast<uintptr_t>(block));
            blocks.push_back(block);
            std::memset(block, 0xAB, c.stride);  // every byte of every block is the caller's
        }
        EXPECT_EQ(starts.size(), 700u);
        // No two blocks overlap: sorted starts lie a stride apart at least.
        uintptr_t previous = 0;
        // In ascending order, each start must lie at least a stride past the one before. The first
        // element only seeds previous.
        for (uintptr_t start : starts) {
            if (previous) {
                EXPECT_GE(start - previous, c.stride);
            }
            previous = start;
        }
        EXPECT_EQ(allocator.Alloc(1, 1), nullptr);  // exhausted
        // Every byte of all 700 blocks was set to 0xAB, so an untouched 0xFFFFFFFF end marker
        // shows that no block reaches it.
        EXPECT_EQ(pairs->GetEndMarker(), 0xFFFFFFFFu);
        EXPECT_EQ(c.pick(*pairs).GetPool().GetUsedCount(), 700u);

        // A block given back is the next one handed out.
        allocator.Free(blocks[123]);
        EXPECT_EQ(allocator.Alloc(c.stride, 1), blocks[123]);
        // Block 123 was handed out again above, so freeing the whole list returns all 700 and the
        // count falls to 0.
        for (void* block : blocks)
            allocator.Free(block);
        EXPECT_EQ(c.pick(*pairs).GetPool().GetUsedCount(), 0u);
        EXPECT_EQ(asserts.Count(), 0u);
    }
}

TEST(GamePoolAllocators, OversizedRequestsCountsOtherThanOneAndForeignBlocksAreReported)
{
    for (const PoolCase& c : kPools) {
        SCOPED_TRACE(c.name);
        auto pairs = std::make_unique<GamePoolAllocators>();
        qmScopedAllocator& allocator = c.pick(*pairs);
        struct Request {
            size_t bytes;
            u32 count;
            const char* expression;  // null: served
        };
        // A request smaller than the stride is served whole. One byte past the stride, or any
        // count other than one (zero included), is refused with the named expression.
        const Request requests[] = {
            {1, 1, nullptr},
            {c.stride, 1, nullptr},
            {c.stride + 1, 1, "nBytes <= m_oPool.GetStride()"},
            {1, 2, "nCount == 1"},
            {1, 0, "nCount == 1"},
        };
        for (const Request& r : requests) {
            SCOPED_TRACE(testing::Message() << r.bytes << " x " << r.count);
            AssertRecorder asserts;
            void* block = allocator.Alloc(r.bytes, r.count);
            if (r.expression) {
                EXPECT_EQ(block, nullptr);
                EXPECT_TRUE(asserts.Saw(r.expression));
            } else {
                EXPECT_NE(block, nullptr);
                EXPECT_EQ(asserts.Count(), 0u);
                allocator.Free(block);
            }
        }

        void* block = allocator.Alloc(c.stride, 1);
        ASSERT_NE(block, nullptr);
        u8 foreign[32];
        u8* poolStart = static_cast<u8*>(c.pick(*pairs).GetPool().GetBuffer());
        // Three pointers the pool did not hand out: a stack array, a block's second byte, and the
        // first byte past the 700th block. Each is reported once and the used count stays at the
        // one live block.
        void* wrong[] = {foreign, static_cast<u8*>(block) + 1, poolStart + 700 * c.stride};
        for (void* p : wrong) {
            AssertRecorder asserts;
            allocator.Free(p);
            EXPECT_EQ(asserts.Count(), 1u);
            EXPECT_EQ(c.pick(*pairs).GetPool().GetUsedCount(), 1u);
        }
        allocator.Free(block);
        EXPECT_EQ(c.pick(*pairs).GetPool().GetUsedCount(), 0u);
    }
}

TEST(GamePoolAllocators, InstallBuildsOneProcessWidePair)
{
    // Install is idempotent: a second call returns the same pair, and the process-wide defaults
    // point into it. Both pools hold 700 blocks, of 16 and 8 bytes.
    GamePoolAllocators* pair = GamePoolAllocators::Install();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(GamePoolAllocators::Install(), pair);
    EXPECT_EQ(GamePoolAllocators::GetDefault16(), &pair->GetAllocator16());
    EXPECT_EQ(GamePoolAllocators::GetDefault8(), &pair->GetAllocator8());
    EXPECT_EQ(pair->GetAllocator16().GetPool().GetStride(), 16u);
    EXPECT_EQ(pair->GetAllocator8().GetPool().GetStride(), 8u);
    EXPECT_EQ(pair->GetAllocator16().GetPool().GetObjectCount(), 700u);
    EXPECT_EQ(pair->GetAllocator8().GetPool().GetObjectCount(), 700u);
}

TEST(MisclScopedAllocator, TakesSizeTimesCountFromTheMiscellaneousHeapTagged)
{
    qmMemory::Init();
    MisclScopedAllocator allocator;
    qmScopedAllocator& base = allocator;
    const u32 before = s_miscHeap->GetAllocatedBytes();
    void* block = base.Alloc(24, 10);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(qmHeap::GetOwner(block), s_miscHeap);
    // At least 240, since the heap may round a block up.
    EXPECT_GE(qmHeap::GetAllocSize(block), 240u);
    const qmHeapAllocHeader* header = qmHeap::GetHeader(block);
    EXPECT_STREQ(header->m_file, "src/MisclScopedAllocator");
    EXPECT_EQ(header->m_line, 7);
    std::memset(block, 0x5A, 240);
    base.Free(block);
    // The heap's allocated byte count returns to its earlier value once the block is freed. A null
    // Free right after is accepted.
    EXPECT_EQ(s_miscHeap->GetAllocatedBytes(), before);
    base.Free(nullptr);

    struct Refused {
        size_t bytes;
        u32 count;
    };
    // A zero size or a zero count is refused. 0x10000 × 0x10000 asks for 2^32 bytes, and SIZE_MAX
    // / 2 × 3 wraps past SIZE_MAX. The heap's byte count is unchanged after all four.
    const Refused refused[] = {{0, 4}, {4, 0}, {0x10000, 0x10000}, {SIZE_MAX / 2, 3}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(testing::Message() << r.bytes << " x " << r.count);
        EXPECT_EQ(base.Alloc(r.bytes, r.count), nullptr);
    }
    EXPECT_EQ(s_miscHeap->GetAllocatedBytes(), before);
}
