/*
 * Tests a byte stream and an ID registry. The stream writes integers most significant byte first
 * and reads them back. A read that finds too few bytes fails, consumes nothing and leaves its
 * destination alone. WriteAt patches bytes already written without moving the write position, and
 * one stream can append another's unread bytes. The NetworkIDManager tests show that ids are
 * unique, objects can be looked up by id, and objects unregister on destruction and are detached
 * when their manager goes first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "raknet/BitStream.h"
#include "raknet/NetworkIDManager.h"

using RakNet::BitStream;

namespace {

// Copies exactly the bytes written so far, from GetData up to GetNumberOfBytesUsed, so the byte
// lists can be compared with EXPECT_EQ.
std::vector<uint8_t> BytesOf(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

TEST(BitStream, IntegersGoOutInNetworkByteOrder)
{
    BitStream stream;
    stream.Write(static_cast<uint32_t>(0x01020304u));
    stream.Write(static_cast<uint64_t>(0x1122334455667788ull));
    stream.Write(static_cast<uint8_t>(0xAB));
    // Each integer's most significant byte comes first: 0x01020304 becomes 01 02 03 04, with no
    // padding between values of different widths.
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44,
                                           0x55, 0x66, 0x77, 0x88, 0xAB};
    EXPECT_EQ(BytesOf(stream), expected);
    // 4 + 8 + 1 bytes for the uint32, uint64 and uint8 written above.
    EXPECT_EQ(stream.GetNumberOfBytesUsed(), 13u);

    uint32_t u32 = 0;
    uint64_t u64 = 0;
    uint8_t u8 = 0;
    ASSERT_TRUE(stream.Read(u32));
    ASSERT_TRUE(stream.Read(u64));
    ASSERT_TRUE(stream.Read(u8));
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(u64, 0x1122334455667788ull);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(stream.GetNumberOfUnreadBytes(), 0u);
}

TEST(BitStream, ShortReadsFailAndLeaveTheDestinationAlone)
{
    const uint8_t three[3] = {1, 2, 3};
    // Builds the stream over three existing bytes, which become unread input with the read
    // position at the start.
    BitStream stream(three, 3);
    uint32_t value = 0xDEADBEEF;
    EXPECT_FALSE(stream.Read(value));
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(stream.GetNumberOfUnreadBytes(), 3u) << "a failed read consumes nothing";

    uint8_t out[4] = {9, 9, 9, 9};
    // Four are asked for with three left, so the read fails as a whole and out keeps its 9s.
    EXPECT_FALSE(stream.Read(out, 4));
    EXPECT_EQ(out[0], 9);
    // This read takes all three bytes, so every later non-empty read below fails with zero bytes
    // left.
    ASSERT_TRUE(stream.Read(out, 3));
    EXPECT_EQ(0, memcmp(out, three, 3));
    uint64_t big = 7;
    EXPECT_FALSE(stream.Read(big));
    EXPECT_EQ(big, 7u);
    uint8_t one = 5;
    EXPECT_FALSE(stream.Read(one));
    // A zero-byte read succeeds even at the end of the data.
    EXPECT_TRUE(stream.Read(out, 0)) << "nothing asked, nothing missing";

    // Rewinds only the read position; the three bytes stay, so the first byte reads again as 1.
    stream.ResetReadPointer();
    EXPECT_EQ(stream.GetNumberOfUnreadBytes(), 3u);
    ASSERT_TRUE(stream.Read(one));
    EXPECT_EQ(one, 1);
}

TEST(BitStream, WriteAtOverwritesOnlyWrittenBytesAndKeepsTheEnd)
{
    struct Case {
        uint32_t offset;
        uint32_t count;
        bool accepted;
        std::vector<uint8_t> after;
    };
    const uint8_t patch[3] = {0xA1, 0xA2, 0xA3};
    // A patch is accepted only when offset + count fits in the 5 bytes: 0+3 and 2+3 fit, 3+3=6
    // does not and writes nothing at all, and 5+0 touches nothing at the very end. 6+0 starts past
    // the end. 0xFFFFFFFF+3 would wrap to 2 in 32-bit arithmetic, and this case expects a refusal.
    const Case cases[] = {
        {0, 3, true, {0xA1, 0xA2, 0xA3, 4, 5}},
        {2, 3, true, {1, 2, 0xA1, 0xA2, 0xA3}},
        {3, 3, false, {1, 2, 3, 4, 5}},
        {5, 0, true, {1, 2, 3, 4, 5}},
        {6, 0, false, {1, 2, 3, 4, 5}},
        {0xFFFFFFFFu, 3, false, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        const uint8_t start[5] = {1, 2, 3, 4, 5};
        BitStream stream(start, 5);
        EXPECT_EQ(stream.WriteAt(c.offset, patch, c.count), c.accepted);
        EXPECT_EQ(BytesOf(stream), c.after);
        // Whatever WriteAt did, the next plain Write appends as byte 6.
        stream.Write(static_cast<uint8_t>(6));
        EXPECT_EQ(stream.GetNumberOfBytesUsed(), 6u) << "the write position stays at the end";
    }
}

TEST(BitStream, AppendsTheUnreadPartOfAnotherStream)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    BitStream source(bytes, 4);
    uint8_t skip;
    // Consumes the first byte, so source has 2, 3, 4 unread.
    source.Read(skip);
    BitStream target;
    // Appends only source's unread bytes; the byte already read is not copied.
    target.Write(source);
    EXPECT_EQ(BytesOf(target), (std::vector<uint8_t>{2, 3, 4}));
    // Reset clears the written data and the read position together, so both counts drop to zero.
    target.Reset();
    EXPECT_EQ(target.GetNumberOfBytesUsed(), 0u);
    EXPECT_EQ(target.GetNumberOfUnreadBytes(), 0u);
}

TEST(NetworkIDManager, HandsOutDistinctIdsAndFindsTheirObjects)
{
    RakNet::NetworkIDManager manager;
    RakNet::NetworkIDObject a, b, c;
    a.SetNetworkIDManager(&manager);
    b.SetNetworkIDManager(&manager);
    const RakNet::NetworkID idA = a.GetNetworkID();
    const RakNet::NetworkID idB = b.GetNetworkID();
    EXPECT_NE(idA, RakNet::UNASSIGNED_NETWORK_ID);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(a.GetNetworkID(), idA) << "an object keeps its id";
    // Ids made by the manager are at or above 2^63.
    EXPECT_GE(idA, 1ull << 63) << "made ids leave small ids free for fixed creation ids";
    EXPECT_EQ(manager.GetObjectFromID(idA), &a);
    EXPECT_EQ(manager.GET_OBJECT_FROM_ID<RakNet::NetworkIDObject*>(idB), &b);

    c.SetNetworkIDManager(&manager);
    // idA already belongs to a, so c cannot take it; the free id 42 is accepted.
    EXPECT_FALSE(c.SetNetworkID(idA)) << "an id names one object";
    EXPECT_TRUE(c.SetNetworkID(42));
    EXPECT_EQ(manager.GetObjectFromID(42), &c);
    EXPECT_EQ(c.GetNetworkID(), 42u);
    // a, b and c are all registered.
    EXPECT_EQ(manager.GetCount(), 3u);
}

TEST(NetworkIDManager, ObjectsUnregisterAndOutliveTheirManager)
{
    RakNet::NetworkIDObject survivor;
    {
        RakNet::NetworkIDManager manager;
        RakNet::NetworkID id;
        {
            // Destroying this object at the end of the block has to remove its id, which the
            // lookup below checks.
            RakNet::NetworkIDObject temporary;
            temporary.SetNetworkIDManager(&manager);
            id = temporary.GetNetworkID();
        }
        EXPECT_EQ(manager.GetObjectFromID(id), nullptr);
        survivor.SetNetworkIDManager(&manager);
        // Gives the survivor an id under this manager before the manager is destroyed at the end
        // of the block.
        survivor.GetNetworkID();
    }
    // The manager outlived by the survivor has detached it, so the survivor keeps no pointer to a
    // destroyed manager.
    EXPECT_EQ(survivor.GetNetworkIDManager(), nullptr);
}

}  // namespace
