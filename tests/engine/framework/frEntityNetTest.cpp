/*
 * Tests the network side of frEntity: building a replica from a construction message, packing
 * messages on an authority and unpacking them on a replica, and refusing bad input. The fixture
 * builds a replica named "crate" in groove 2 at (4, 5, 0) with eight states. Tests write bytes
 * into the replica's net object with Deliver and then call NetUnpack to read them. A channel is a
 * run of messages, each a kind byte followed by its fields, and it ends at kNetEnd.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "FrameworkTestSupport.h"
#include "framework/frEntity.h"
#include "math/qmHalfVector3.h"
#include "network/frNetDataTracker.h"
#include "network/qmNetObject.h"
#include "support/AssertRecorder.h"

namespace {

typedef std::vector<u8> Bytes;

// A replica built the way the network layer builds one: the construction
// message handed to the replica net object under construction.
frEntity* NewReplica(const Bytes& message)
{
    // The net object is marked non-authority and given the message before the entity is built,
    // because the replica constructor finds it through SetReplicaUnderConstruction. Clearing it
    // afterwards keeps a later construction from picking up the same object.
    qmNetObject* replica = QM_NEW(s_miscHeap) qmNetObject();
    replica->SetAuthority(false);
    replica->SetIncomingMessage(message.data(), static_cast<u32>(message.size()));
    qmNetObject::SetReplicaUnderConstruction(replica);
    frEntity* entity = QM_NEW(s_miscHeap) frEntity(qmNetReplicaTag(), nullptr, nullptr);
    qmNetObject::SetReplicaUnderConstruction(nullptr);
    return entity;
}

// Layout: the name at offset 0 (up to 32 bytes), the groove as 4 bytes at 32, and the position as
// a 6-byte half vector at 36, with the rest zero. `nameBytes` decides whether the terminator is
// copied.
Bytes ConstructionMessage(const char* name, size_t nameBytes, s32 groove, const qmVec& position)
{
    Bytes message(frEntity::kNetConstructionSize, 0);
    memcpy(message.data(), name, nameBytes);
    memcpy(message.data() + 32, &groove, 4);
    qmHalfVector3 half;
    half.Set(position);
    memcpy(message.data() + 36, &half, 6);
    return message;
}

void Deliver(qmNetObject* to, u32 channel, const Bytes& bytes)
{
    to->SetIncomingChannel(channel, bytes.data(), static_cast<u32>(bytes.size()));
}

Bytes StateMessage(u8 state, u8 reenter, f32 time)
{
    // Layout: kind, state, re-enter byte, then the time as 4 bytes at offset 3, with the end byte
    // appended last. The four zeros only reserve room for the memcpy.
    Bytes bytes = {frEntity::kNetMsg_State, state, reenter, 0, 0, 0, 0};
    memcpy(bytes.data() + 3, &time, 4);
    bytes.push_back(frEntity::kNetEnd);
    return bytes;
}

class frEntityNetTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_replica = NewReplica(ConstructionMessage("crate", 6, 2, qmVec(4.0f, 5.0f, 0.0f)));
        // With eight states only 0 to 7 are valid, so a state message for 8 is out of range.
        m_replica->SetNetStateCount(8);
        m_net = m_replica->GetNetObject();
    }
    void TearDown() override { QM_DELETE(m_replica); }

    FoundationFrame m_frame;
    frEntity* m_replica = nullptr;
    qmNetObject* m_net = nullptr;
};

}  // namespace

TEST_F(frEntityNetTest, AReplicaTakesNameGrooveAndPositionFromTheConstructionMessage)
{
    EXPECT_STREQ(m_replica->GetName(), "crate");
    EXPECT_EQ(m_replica->GetGrooveIndex(), 2);
    EXPECT_EQ(m_replica->GetRadius(), -1.0f);
    qmVec position;
    m_replica->GetPosition(position);
    ExpectVecNear(position, qmVec(4.0f, 5.0f, 0.0f), kFrameTolerance);
    EXPECT_EQ(qmEntity::GetComponent<qmNetObject>(m_replica), m_net);
}

TEST_F(frEntityNetTest, ConstructionMessagesWithBadFieldsAreRefused)
{
    const char unterminated[32] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                                   'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
    struct Case {
        const char* what;
        Bytes message;
        const char* name;
        s32 groove;
    };
    // "ok" and "a\x1b[2J" are copied with their terminators (3 and 6 bytes). A bad name empties
    // the name but keeps the groove, a groove of -7 becomes -1 but keeps the name, and a 10-byte
    // message leaves both at the defaults "" and -1.
    const Case cases[] = {
        {"unterminated name", ConstructionMessage(unterminated, 32, 1, qmVec()), "", 1},
        {"control characters", ConstructionMessage("a\x1b[2J", 6, 1, qmVec()), "", 1},
        {"groove below -1", ConstructionMessage("ok", 3, -7, qmVec()), "ok", -1},
        {"short message", Bytes(10, 'x'), "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frEntity* entity = NewReplica(c.message);
        EXPECT_STREQ(entity->GetName(), c.name);
        EXPECT_EQ(entity->GetGrooveIndex(), c.groove);
        QM_DELETE(entity);
    }
    AssertRecorder rec;
    // Building a replica with no net object under construction is reported by an assertion that
    // mentions netObject.
    frEntity* orphan = QM_NEW(s_miscHeap) frEntity(qmNetReplicaTag(), nullptr, nullptr);
    EXPECT_TRUE(rec.Saw("netObject"));
    QM_DELETE(orphan);
}

TEST_F(frEntityNetTest, PackedMessagesRecreateStateFacingPositionAndTypeOnTheReplica)
{
    frEntity authority;
    authority.SetNetStateCount(8);
    authority.SetPosition(qmVec(4.5f, 5.0f, 0.0f));
    authority.SetTypeId(42);
    authority.FaceLeft();
    qmNetObject* net = authority.CreateNetObject(7, -1, false);
    ASSERT_NE(net, nullptr);
    ASSERT_NE(authority.GetNetDataTracker(), nullptr);
    // Creating the net object already fills the outgoing construction message, at its full fixed
    // size.
    EXPECT_EQ(net->GetOutgoingMessage().size(), (size_t)frEntity::kNetConstructionSize);
    authority.Update(0.1f);
    // The state is queued with re-entry set; after one pack the re-entry flag is cleared, so it
    // goes out once.
    authority.SetNextState(5, true);

    authority.NetPack(net);
    // Both channels must carry data ending in kNetEnd before they are copied into the replica's
    // incoming channels.
    for (u32 channel = 0; channel < 2; ++channel) {
        ASSERT_FALSE(net->GetOutgoingChannel(channel).empty());
        EXPECT_EQ(net->GetOutgoingChannel(channel).back(), frEntity::kNetEnd);
        Deliver(m_net, channel, net->GetOutgoingChannel(channel));
    }
    EXPECT_FALSE(authority.GetStateLogic().GetReenter());  // sent once

    m_replica->NetUnpack(m_net);
    EXPECT_EQ(m_replica->GetTypeId(), 42);
    EXPECT_TRUE(m_replica->IsFacingLeft());
    EXPECT_EQ(m_replica->GetStateLogic().GetNextState(), 5);
    qmVec position;
    m_replica->GetPosition(position);
    // 0.5 units away: moved by d x |d| / 10.
    ExpectVecNear(position, qmVec(4.025f, 5.0f, 0.0f), kFrameTolerance);
    EXPECT_TRUE(m_replica->IsSmoothing());

    // The type goes out again only when it changed.
    net->ClearOutgoingChannels();
    // The type has not changed since the last pack, so nothing is written. After SetTypeId(43) the
    // message is 5 bytes: the kind byte plus a 4-byte id.
    authority.NetPackMessage(net, frEntity::kNetMsg_Type);
    EXPECT_TRUE(net->GetOutgoingChannel(0).empty());
    authority.SetTypeId(43);
    authority.NetPackMessage(net, frEntity::kNetMsg_Type);
    EXPECT_EQ(net->GetOutgoingChannel(0).size(), 5u);
}

TEST_F(frEntityNetTest, RenamingTheAuthorityRewritesTheConstructionMessage)
{
    frEntity authority;
    qmNetObject* net = authority.CreateNetObject(1, -1, false);
    authority.WriteName("renamed");
    EXPECT_STREQ(reinterpret_cast<const char*>(net->GetOutgoingMessage().data()), "renamed");
    EXPECT_EQ(net->GetOutgoingMessage().size(), (size_t)frEntity::kNetConstructionSize);
}

TEST_F(frEntityNetTest, BadMessagesAreRefusedAndLaterOnesStillRead)
{
    m_replica->Update(0.1f);  // enters state -1
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Each state message is refused: state 8 is past the eight states, 255 is not a real state,
    // the re-enter byte must be 0 or 1, and the time must be a non-negative number.
    const Case cases[] = {
        {"state beyond the declared states", StateMessage(8, 0, 0.0f)},
        {"state 255 (none)", StateMessage(255, 0, 0.0f)},
        {"re-enter byte 2", StateMessage(3, 2, 0.0f)},
        {"time not a number", StateMessage(3, 0, nan)},
        {"negative time", StateMessage(3, 0, -1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        // The end byte is swapped for a good type message plus a new end byte. Reading type 9
        // shows that a refused state message does not stop the channel; resetting the type to 0
        // beforehand makes each round prove it afresh.
        bytes.pop_back();
        // A good type message follows the refused one.
        const u8 type[5] = {frEntity::kNetMsg_Type, 9, 0, 0, 0};
        bytes.insert(bytes.end(), type, type + 5);
        bytes.push_back(frEntity::kNetEnd);
        m_replica->SetTypeId(0);
        Deliver(m_net, 0, bytes);
        m_replica->NetUnpack(m_net);
        EXPECT_FALSE(m_replica->GetStateLogic().IsNextStateValid());
        EXPECT_EQ(m_replica->GetTypeId(), 9);
    }

    // Type ids outside the factory table and facing bytes other than 0/1.
    const Bytes badType = {frEntity::kNetMsg_Type, 0xFF, 0xFF, 0xFF, 0xFF, frEntity::kNetEnd};
    // An id of 0xFFFFFFFF is outside the factory table, so the type stays 9.
    Deliver(m_net, 0, badType);
    m_replica->NetUnpack(m_net);
    EXPECT_EQ(m_replica->GetTypeId(), 9);
    const Bytes badFacing = {frEntity::kNetMsg_Facing, 7, frEntity::kNetEnd};
    // A facing byte of 7 is neither 0 nor 1, so the replica keeps facing right.
    Deliver(m_net, 1, badFacing);
    m_replica->NetUnpack(m_net);
    EXPECT_TRUE(m_replica->IsFacingRight());
}

TEST_F(frEntityNetTest, ChannelsEndAtTheEndByteAFailedReadOrAnUnknownKind)
{
    struct Case {
        const char* what;
        Bytes bytes;
        s32 typeAfter;
    };
    // Only the last case sets the type. A truncated message fails its read, an unknown kind 9 ends
    // the channel before the type, and anything after kNetEnd is never read.
    const Case cases[] = {
        {"only the end byte", {frEntity::kNetEnd}, 0},
        {"empty channel", {}, 0},
        {"truncated type", {frEntity::kNetMsg_Type, 5, 0}, 0},
        {"unknown kind stops the channel", {9, frEntity::kNetMsg_Type, 5, 0, 0, 0, frEntity::kNetEnd}, 0},
        {"messages after the end byte are not read", {frEntity::kNetEnd, frEntity::kNetMsg_Type, 5, 0, 0, 0}, 0},
        {"a complete message", {frEntity::kNetMsg_Type, 5, 0, 0, 0, frEntity::kNetEnd}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_replica->SetTypeId(0);
        Deliver(m_net, 0, c.bytes);
        m_replica->NetUnpack(m_net);
        EXPECT_EQ(m_replica->GetTypeId(), c.typeAfter);
    }
}

TEST_F(frEntityNetTest, StateMessageForTheCurrentStateOnlyMovesItsClock)
{
    // Two updates of 0.1 put the replica in state 3 with 0.2 seconds in it. A message for that
    // same state only sets its clock to 2.0: no next state is queued, and the time at the last
    // update stays 0.2.
    m_replica->SetNextState(3);
    m_replica->Update(0.1f);
    m_replica->Update(0.1f);
    Deliver(m_net, 0, StateMessage(3, 0, 2.0f));
    m_replica->NetUnpack(m_net);
    EXPECT_FALSE(m_replica->GetStateLogic().IsNextStateValid());
    EXPECT_EQ(m_replica->GetStateLogic().GetTimeInState(), 2.0f);
    EXPECT_FLOAT_EQ(m_replica->GetStateLogic().GetTimeAtLastUpdate(), 0.2f);
}

TEST_F(frEntityNetTest, PositionMessagesSnapNudgeOrTeleport)
{
    struct Case {
        qmVec received;
        u32 channel;
        qmVec expected;
        bool smoothing;
    };
    // Trace for d = 2: the move is d × |d| / 10 = 2 × 0.2 = 0.4, to x = 4.4. On channel 0 the same
    // nudge happens without smoothing, and a gap of 10 units or more jumps straight to the
    // received position.
    const Case cases[] = {
        {qmVec(4.0f, 5.0f, 0.0f), 1, qmVec(4.0f, 5.0f, 0.0f), false},  // already there
        {qmVec(6.0f, 5.0f, 0.0f), 1, qmVec(4.4f, 5.0f, 0.0f), true},   // d = 2: moved by d x 0.2
        {qmVec(6.0f, 5.0f, 0.0f), 0, qmVec(4.4f, 5.0f, 0.0f), false},
        {qmVec(40.0f, 5.0f, 0.0f), 1, qmVec(40.0f, 5.0f, 0.0f), true},  // 10 units or more: jumps
    };
    for (const Case& c : cases) {
        m_replica->SetPosition(qmVec(4.0f, 5.0f, 0.0f));
        qmHalfVector3 halves[2];
        halves[0].Set(c.received);
        // The second half vector is the remote velocity, which the test checks after every case.
        halves[1].Set(qmVec(1.0f, 0.0f, 0.0f));
        Bytes bytes(1 + sizeof(halves) + 1);
        bytes[0] = frEntity::kNetMsg_Position;
        memcpy(bytes.data() + 1, halves, sizeof(halves));
        bytes.back() = frEntity::kNetEnd;
        Deliver(m_net, c.channel, bytes);
        m_replica->NetUnpack(m_net);
        qmVec position;
        m_replica->GetPosition(position);
        ExpectVecNear(position, c.expected, 1e-2f);
        EXPECT_EQ(m_replica->IsSmoothing(), c.smoothing);
        ExpectVecNear(m_replica->GetRemoteVelocity(), qmVec(1.0f, 0.0f, 0.0f), kFrameTolerance);
    }
}

TEST_F(frEntityNetTest, TheAuthorityIgnoresIncomingMessages)
{
    // This entity is the authority, so unpacking an incoming type message leaves its type at 0.
    frEntity authority;
    qmNetObject* net = authority.CreateNetObject(1, -1, false);
    const Bytes type = {frEntity::kNetMsg_Type, 5, 0, 0, 0, frEntity::kNetEnd};
    Deliver(net, 0, type);
    authority.NetUnpack(net);
    EXPECT_EQ(authority.GetTypeId(), 0);
}

TEST_F(frEntityNetTest, ChannelHelpersReportMissingObjectBufferAndBadChannel)
{
    AssertRecorder rec;
    u8 byte = 0;
    // Three calls, three reports: a null net object, a null buffer with size 0, and channel 2,
    // which is past the channel count.
    EXPECT_FALSE(m_replica->NetWrite(nullptr, &byte, 1, 0));
    EXPECT_FALSE(m_replica->NetRead(m_net, nullptr, 0, 0));
    EXPECT_FALSE(m_replica->NetWrite(m_net, &byte, 1, 2));
    EXPECT_TRUE(rec.Saw("netObject"));
    EXPECT_TRUE(rec.Saw("data && dataSize"));
    EXPECT_TRUE(rec.Saw("channelType < kqmNetChannel_Count"));
}

TEST_F(frEntityNetTest, SmoothingMovesTheReplicaTowardsThePredictedPosition)
{
    m_replica->SetPosition(qmVec(0.0f, 0.0f, 0.0f));
    qmHalfVector3 halves[2];
    halves[0].Set(qmVec(20.0f, 0.0f, 0.0f));
    halves[1].Set(qmVec(0.0f, 0.0f, 0.0f));
    Bytes bytes(1 + sizeof(halves) + 1);
    bytes[0] = frEntity::kNetMsg_Position;
    memcpy(bytes.data() + 1, halves, sizeof(halves));
    bytes.back() = frEntity::kNetEnd;
    Deliver(m_net, 1, bytes);
    m_replica->NetUnpack(m_net);
    ASSERT_TRUE(m_replica->IsSmoothing());
    // Moved away from the target: half the way back per smoothing step.
    m_replica->SetPosition(qmVec(16.0f, 0.0f, 0.0f));
    m_replica->Update(0.1f);
    qmVec position;
    m_replica->GetPosition(position);
    ExpectVecNear(position, qmVec(18.0f, 0.0f, 0.0f), kFrameTolerance);
}
