/*
 * Checks qmCircularArray's index arithmetic once the ring wraps, and that a push past the capacity
 * or a bad index asserts and leaves the contents alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/qmCircularArray.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"

namespace {

// Reads the elements front to back through Get, so each check sees logical order rather than
// storage order.
template <typename T, u32 N>
std::vector<T> Contents(const qmCircularArray<T, N>& array)
{
    std::vector<T> values;
    for (s32 i = 0; i < array.GetSize(); ++i)
        values.push_back(array.Get(i));
    return values;
}

}  // namespace

TEST(qmCircularArray, RemovesFromTheMiddleOfAWrappedRing)
{
    // Start moved to 29 by taking elements off the front, so the ring wraps.
    qmCircularArray<int, 32> array;
    for (int i = 0; i < 32; ++i)
        array.PushBack(i);
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(array.PopFront(), i);
    // The start is now at 29, so 32 .. 39 land in storage slots 0 .. 7, behind 29, 30 and 31.
    for (int i = 32; i < 40; ++i)
        array.PushBack(i);
    ASSERT_EQ(Contents(array), (std::vector<int>{29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}));

    EXPECT_EQ(array.RemoveAt(1), 30);  // before the wrap point
    // With 30 gone the list reads 29, 31, 32, ..., so index 2 is 32.
    EXPECT_EQ(array.RemoveAt(2), 32);  // the element stored in slot 0
    // Nine elements are left at this point, so index 8 is the last one.
    EXPECT_EQ(array.RemoveAt(8), 39);  // the last one
    EXPECT_EQ(Contents(array), (std::vector<int>{29, 31, 33, 34, 35, 36, 37, 38}));
    EXPECT_EQ(array.GetSize(), 8);
    EXPECT_EQ(array.Find(33), 2);
    EXPECT_EQ(array.Find(30), -1);

    array.Swap(0, 7);
    EXPECT_EQ(array.Get(0), 38);
    EXPECT_EQ(array.Get(7), 29);
}

TEST(qmCircularArray, FullArrayRefusesThe33rdElement)
{
    DebugOutputCapture output;
    AssertRecorder rec;
    qmCircularArray<int, 32> array;
    for (int i = 0; i < 32; ++i)
        array.PushBack(i);
    EXPECT_EQ(rec.Count(), 0u);
    // The 33rd push asserts and is dropped: the size stays 32 and 99 is never found.
    array.PushBack(99);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Reports()[0].expression, "GetSize() < GetMaxItems()");
    EXPECT_EQ(array.GetSize(), 32);
    EXPECT_EQ(array.Get(0), 0);
    EXPECT_EQ(array.Get(31), 31);
    EXPECT_EQ(array.Find(99), -1);
}

TEST(qmCircularArray, BadIndexReadsAndMovesNothing)
{
    DebugOutputCapture output;
    qmCircularArray<int, 5> array;
    array.PushBack(10);
    array.PushBack(20);
    struct Case {
        s32 index;
        const char* expression;
    } cases[] = {{2, "idx < GetSize()"}, {5, "idx < GetSize()"}, {-1, "idx >= 0"}};
    // Each bad index gives four reports: two from Get and one each from RemoveAt and Swap. The
    // reads return 0 and the contents stay 10, 20.
    for (const Case& c : cases) {
        AssertRecorder rec;
        EXPECT_EQ(array.Get(c.index), 0);
        array.Get(c.index) = 77;  // writes land outside the array
        EXPECT_EQ(array.RemoveAt(c.index), 0);
        array.Swap(0, c.index);
        EXPECT_EQ(rec.Count(), 4u) << c.index;
        EXPECT_TRUE(rec.Saw(c.expression));
        EXPECT_EQ(Contents(array), (std::vector<int>{10, 20}));
    }
    AssertRecorder rec;
    array.Clear();
    // Popping an empty array returns 0 and asserts.
    EXPECT_EQ(array.PopFront(), 0);
    EXPECT_TRUE(rec.Saw("GetSize() > 0"));
    EXPECT_EQ(array.GetSize(), 0);
}
