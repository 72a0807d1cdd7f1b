/*
 * Checks frNetDataTracker, which keeps one byte record per u8 id, at most 25 bytes each, taken
 * from a pool of 350 records that all trackers share. Set writes or replaces a record, Clear
 * empties it but keeps it, and Compare tests bytes at an offset against what was stored. The tests
 * cover Compare's bounds, replacing and clearing records, rejecting values that are too large, and
 * running the shared pool dry. The pool test assumes every tracker from earlier tests has already
 * given its records back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/frNetDataTracker.h"
#include "support/AssertRecorder.h"

namespace {

// Source bytes whose value equals their index, so an offset into them is easy to read.
const u8 kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(frNetDataTracker, CompareHoldsOnlyWithinTheRecordAndTheLimit)
{
    u8 full[25];
    for (u8 i = 0; i < 25; ++i)
        full[i] = static_cast<u8>(100 + i);
    frNetDataTracker tracker(nullptr);
    tracker.Set(1, kTen, 10);
    // 25 bytes is the largest value accepted; 26 is refused in the oversize test.
    tracker.Set(2, full, 25);

    struct Case {
        u8 id;
        u32 offset;
        std::vector<u8> bytes;
        bool equal;
    };
    // Compare holds only when offset plus length is at most the stored length. For id 2, offset 20
    // with 5 bytes reaches 25 exactly and holds. Offset 0xFFFFFFFF with 2 bytes would wrap to 1 in
    // 32-bit arithmetic and must still fail.
    const Case cases[] = {
        {1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
        {1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, false},  // 11 bytes: more than the record holds
        {1, 5, {5, 6, 7, 8, 9}, true},
        {1, 5, {5, 6, 7, 8, 9, 0}, false},                 // offset + length = 11 > 10
        {1, 9, {9}, true},
        {1, 3, {3, 5}, false},                             // a differing byte
        {1, 10, {}, true},                                 // nothing to compare at the end
        {1, 11, {}, false},                                // past the record
        {2, 20, {120, 121, 122, 123, 124}, true},          // offset + length = 25, the limit
        {2, 24, {124}, true},
        {2, 25, {}, true},
        {2, 26, {}, false},                                // beyond 25
        {2, 0xFFFFFFFFu, {0, 0}, false},                   // no wrap-around
        {3, 0, {}, false},                                 // no record with that id
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << int(c.id) << " offset " << c.offset << " length " << c.bytes.size());
        // Zero-length cases still pass a real address, since an empty vector's data() may be null.
        const u8 dummy = 0;
        const void* bytes = c.bytes.empty() ? &dummy : c.bytes.data();
        EXPECT_EQ(tracker.Compare(c.id, bytes, static_cast<u32>(c.bytes.size()), c.offset), c.equal);
    }
}

TEST(frNetDataTracker, SetReplacesAndClearEmptiesTheRecord)
{
    frNetDataTracker tracker(nullptr);
    tracker.Set(7, kTen, 10);
    const u8 four[4] = {9, 9, 9, 9};
    tracker.Set(7, four, 4);
    EXPECT_EQ(tracker.GetRecordCount(), 1u) << "one record per id";
    EXPECT_TRUE(tracker.Compare(7, four, 4, 0));
    // Five bytes of kTen no longer fit in the 4-byte record, so the compare fails.
    EXPECT_FALSE(tracker.Compare(7, kTen, 5, 0)) << "the shorter value replaced the longer one";

    tracker.Clear(7);
    EXPECT_FALSE(tracker.Compare(7, four, 1, 0));
    // The cleared record has length 0, so only a zero-length compare at offset 0 holds.
    EXPECT_TRUE(tracker.Compare(7, four, 0, 0));
    EXPECT_EQ(tracker.GetRecordCount(), 1u) << "a cleared record stays";
    tracker.Clear(8);  // no record: nothing happens
    EXPECT_EQ(tracker.GetRecordCount(), 1u);
}

TEST(frNetDataTracker, OversizedValuesAreReportedAndNotStored)
{
    AssertRecorder reports;
    frNetDataTracker tracker(nullptr);
    // The free count is static and shared by all trackers, so a value that is refused must not
    // take a record from the pool.
    const u32 freeBefore = frNetDataTracker::GetFreeRecordCount();
    u8 big[26] = {};
    tracker.Set(1, big, 26);
    EXPECT_TRUE(reports.Saw("dataSize <= kMaxDataSize"));
    EXPECT_EQ(tracker.GetRecordCount(), 0u);
    EXPECT_EQ(frNetDataTracker::GetFreeRecordCount(), freeBefore);
    EXPECT_FALSE(tracker.Compare(1, big, 1, 0));
}

TEST(frNetDataTracker, TrackersShareOnePoolOf350Records)
{
    ASSERT_EQ(frNetDataTracker::GetFreeRecordCount(), 350u) << "every earlier tracker gave its records back";
    auto first = std::make_unique<frNetDataTracker>(nullptr);
    frNetDataTracker second(nullptr), third(nullptr);
    // 256 records in the first tracker plus 94 in the second use up all 350.
    for (u32 id = 0; id < 256; ++id)
        first->Set(static_cast<u8>(id), kTen, 1);
    for (u32 id = 0; id < 94; ++id)
        second.Set(static_cast<u8>(id), kTen, 2);
    EXPECT_EQ(frNetDataTracker::GetFreeRecordCount(), 0u);

    // A new id gets nothing from an empty pool, yet rewriting id 3 in the second tracker still
    // works because it reuses that id's own record.
    third.Set(5, kTen, 3);
    EXPECT_EQ(third.GetRecordCount(), 0u) << "an empty pool stores nothing";
    EXPECT_FALSE(third.Compare(5, kTen, 3, 0));
    second.Set(3, kTen, 5);
    EXPECT_TRUE(second.Compare(3, kTen, 5, 0)) << "an existing record is still rewritten";

    // Destroying the first tracker returns its 256 records, so the third tracker can store id 5.
    first.reset();
    EXPECT_EQ(frNetDataTracker::GetFreeRecordCount(), 256u);
    third.Set(5, kTen, 3);
    EXPECT_TRUE(third.Compare(5, kTen, 3, 0));
}

}  // namespace
