/*
 * Tests qmNetObject's two byte channels, its outgoing and incoming message buffers, and how it
 * answers the replica manager's Serialize, Deserialize and Query calls. The first fixture runs
 * with no qmNetwork alive, where every object is its own authority. The second keeps an unstarted
 * qmNetwork alive for the whole test. Owners come from NetTestOwner, whose installed calls pack
 * and unpack its fields and count each pack and unpack. On the wire the position is 'P' plus four
 * bytes, low byte first, and the health is 'H' plus one byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "network/qmNetObject.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "support/AssertRecorder.h"
#include "support/NetTestOwner.h"

using namespace RakNet;

namespace {

// Copies only the whole bytes a stream has used, so two streams can be compared with one
// EXPECT_EQ.
std::vector<u8> StreamBytes(const BitStream& stream)
{
    return std::vector<u8>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

class qmNetObjectAlone : public testing::Test {
protected:
    void SetUp() override
    {
        // The object's authority rules depend on whether a game exists, so an instance left over
        // from another test fails here.
        ASSERT_EQ(qmNetwork::FindInstance(), nullptr);
        // Must run before any NetTestOwner is built, or the owner's pack and unpack calls are not
        // there.
        NetTestOwner::InstallOwnerCalls();
    }
};

TEST_F(qmNetObjectAlone, ChannelsAndTheMessageHoldWhatWasWritten)
{
    qmNetObject net;
    const u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    // Channel writes append and return the channel's new size: 4, then 4 + 2 = 6.
    EXPECT_EQ(net.WriteToChannel(bytes, 4, 0), 4u);
    EXPECT_EQ(net.WriteToChannel(bytes, 2, 0), 6u);
    EXPECT_EQ(net.WriteToChannel(bytes, 3, 1), 3u);
    EXPECT_EQ(net.WriteToChannel(bytes, 3, 2), 0u) << "there are two channels";
    EXPECT_EQ(net.GetChannelByteCount(0), 6u);
    EXPECT_EQ(net.GetChannelByteCount(1), 3u);
    std::vector<u8> big(qmNetObject::kMaxStreamBytes, 7);
    // Channel 1 holds 3 bytes, and 3 + kMaxStreamBytes would overflow it, so nothing is appended
    // and 3 comes back: a write is never truncated to fit.
    EXPECT_EQ(net.WriteToChannel(big.data(), static_cast<u32>(big.size()), 1), 3u) << "a full channel takes nothing";

    EXPECT_EQ(net.WriteToMessage(bytes, 6), 6u);
    const u8 patch[2] = {0xAA, 0xBB};
    // Overwrites bytes 4 and 5 of the 6-byte message; at offset 5 the write would end at 7, past
    // the end.
    net.WriteMessageAt(patch, 2, 4);
    net.WriteMessageAt(patch, 2, 5);  // would pass the end: ignored
    EXPECT_EQ(net.GetOutgoingMessage(), (std::vector<u8>{1, 2, 3, 4, 0xAA, 0xBB}));
    // Patching does not move the append position, so one more byte makes 6 + 1 = 7.
    EXPECT_EQ(net.WriteToMessage(bytes, 1), 7u) << "the write position stayed at the end";
}

TEST_F(qmNetObjectAlone, ReadsFailOnShortDataAndLeaveTheDestination)
{
    qmNetObject net;
    const u8 three[3] = {1, 2, 3};
    net.SetIncomingChannel(1, three, 3);
    net.SetIncomingMessage(three, 2);
    u8 out[4] = {9, 9, 9, 9};
    // Channel 1 holds 3 bytes and 4 are asked for; channel 0 is empty; channel 5 does not exist;
    // the message holds only 2 bytes.
    EXPECT_FALSE(net.ReadFromChannel(out, 4, 1));
    EXPECT_FALSE(net.ReadFromChannel(out, 1, 0));
    EXPECT_FALSE(net.ReadFromChannel(out, 1, 5));
    EXPECT_FALSE(net.ReadFromMessage(out, 3));
    // The failed reads copied nothing, not even part of the data.
    EXPECT_EQ(out[0], 9);
    EXPECT_TRUE(net.ReadFromChannel(out, 3, 1));
    EXPECT_EQ(0, memcmp(out, three, 3));
    EXPECT_TRUE(net.ReadFromMessage(out, 2));
    // The read of 2 consumed the message, so one more byte is not there.
    EXPECT_FALSE(net.ReadFromMessage(out, 1));
}

TEST_F(qmNetObjectAlone, UpdateRunsTheSendTimerAndTheAges)
{
    struct Case {
        f32 timer;
        f32 frame;
        f32 after;
    };
    // A negative timer is left alone, 0.5 - 0.25 = 0.25, 0.1 - 0.25 stops at 0, and 0 stays 0.
    const Case cases[] = {{-1.0f, 0.25f, -1.0f}, {0.5f, 0.25f, 0.25f}, {0.1f, 0.25f, 0.0f}, {0.0f, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        qmNetObject net;
        net.SetSendTimer(c.timer);
        net.Update(c.frame);
        EXPECT_FLOAT_EQ(net.GetSendTimer(), c.after) << "timer " << c.timer;
    }
    qmNetObject authority;
    authority.Update(0.5f);
    authority.Update(0.25f);
    // The authority adds up its time since the last send, 0.5 + 0.25 = 0.75, and its receive ages
    // stay 0.
    EXPECT_FLOAT_EQ(authority.GetTimeSinceLastSend(), 0.75f);
    EXPECT_FLOAT_EQ(authority.GetReceiveAge(0), 0.0f);

    qmNetObject replica;
    replica.SetAuthority(false);
    replica.Update(0.5f);
    const u8 byte = 1;
    replica.SetIncomingChannel(0, &byte, 1);
    replica.Update(0.25f);
    // Incoming data on channel 0 restarted its age, so it saw only the last 0.25. Channel 1 kept
    // ageing for the full 0.75.
    EXPECT_FLOAT_EQ(replica.GetReceiveAge(0), 0.25f);
    EXPECT_FLOAT_EQ(replica.GetReceiveAge(1), 0.75f);
    // The last update time restarts with the incoming data, and a replica never counts time since
    // a send.
    EXPECT_FLOAT_EQ(replica.GetTimeSinceLastUpdate(), 0.25f);
    EXPECT_FLOAT_EQ(replica.GetTimeSinceLastSend(), 0.0f);
}

TEST_F(qmNetObjectAlone, WithoutANetworkGameEveryObjectIsItsOwnAuthority)
{
    NetTestOwner owner(3, -1, true);
    EXPECT_TRUE(owner.m_net->IsAuthority());
    // The third argument is true, yet there is no list to join.
    EXPECT_FALSE(owner.m_net->IsInList()) << "nothing to join without a network game";
    EXPECT_EQ(owner.m_net->GetKind(), kqmNetObjectKind_Entity);
    EXPECT_EQ(owner.m_net->GetCreationValue(), 3u);
}

TEST_F(qmNetObjectAlone, SerializeMapsTheChannelsOntoTheOutputStreams)
{
    NetTestOwner owner(3, -1, false);
    owner.m_x = 0x01020304;
    owner.m_health = 42;
    SerializeParameters first;
    EXPECT_EQ(owner.m_net->Serialize(&first), RM3SR_SERIALIZED_ALWAYS_IDENTICALLY);
    EXPECT_EQ(owner.m_packs, 1u);
    // Stream 0: channel 1 (the position), unreliable; stream 1: channel 0
    // (the health), reliable ordered; the rest take the last reliability.
    EXPECT_EQ(StreamBytes(first.outputBitstream[0]), (std::vector<u8>{'P', 4, 3, 2, 1}));
    EXPECT_EQ(first.pro[0].reliability, UNRELIABLE);
    EXPECT_EQ(StreamBytes(first.outputBitstream[1]), (std::vector<u8>{'H', 42}));
    EXPECT_EQ(first.pro[1].reliability, RELIABLE_ORDERED);
    for (int i = 2; i < RM3_NUM_OUTPUT_BITSTREAM_CHANNELS; ++i) {
        EXPECT_EQ(first.outputBitstream[i].GetNumberOfBytesUsed(), 0u);
        EXPECT_EQ(first.pro[i].reliability, RELIABLE_ORDERED);
    }

    owner.m_net->Update(0.5f);
    SerializeParameters second;
    EXPECT_EQ(owner.m_net->Serialize(&second), RM3SR_SERIALIZED_ALWAYS_IDENTICALLY);
    // The health byte is sent only when it changes, but the position is written to stream 0 again
    // on every call.
    EXPECT_EQ(second.outputBitstream[1].GetNumberOfBytesUsed(), 0u) << "the health did not change";
    EXPECT_EQ(second.outputBitstream[0].GetNumberOfBytesUsed(), 5u);
    // A serialize restarts the 0.5 counted since the last send.
    EXPECT_FLOAT_EQ(owner.m_net->GetTimeSinceLastSend(), 0.0f);

    qmNetObject ownerless;
    SerializeParameters none;
    // An object with no owner packs nothing, so there is nothing to send.
    EXPECT_EQ(ownerless.Serialize(&none), RM3SR_DO_NOT_SERIALIZE) << "both channels empty";
    EXPECT_EQ(none.outputBitstream[0].GetNumberOfBytesUsed() + none.outputBitstream[1].GetNumberOfBytesUsed(), 0u);
}

TEST_F(qmNetObjectAlone, QueryConstructionAnswers)
{
    // The interface built on null only supplies a ReplicaManager3 to pass to QueryConstruction.
    // Its replicating flag is switched for each case.
    qmNetObjectInterface netInterface(nullptr);
    ReplicaManager3* manager = netInterface.GetReplicaManager();
    struct Case {
        const char* what;
        s32 creationId;
        bool authority;
        bool replicated;
        bool managerReplicating;
        bool owned;
        RM3ConstructionState answer;
    };
    // A creation id wins over everything and means the object already exists remotely. A replica
    // never constructs. A flag that is off, or an object with nothing to send, means no action.
    const Case cases[] = {
        {"with a creation id", 5, true, true, true, true, RM3CS_ALREADY_EXISTS_REMOTELY},
        {"with a creation id, not the authority", 5, false, true, true, true, RM3CS_ALREADY_EXISTS_REMOTELY},
        {"not the authority", -1, false, true, true, true, RM3CS_NEVER_CONSTRUCT},
        {"not replicated", -1, true, false, true, true, RM3CS_NO_ACTION},
        {"the manager does not replicate", -1, true, true, false, true, RM3CS_NO_ACTION},
        {"nothing to send", -1, true, true, true, false, RM3CS_NO_ACTION},
        {"data to send", -1, true, true, true, true, RM3CS_SEND_CONSTRUCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->SetReplicating(c.managerReplicating);
        NetTestOwner owner(3, c.creationId, false);
        qmNetObject ownerless(nullptr, 3, c.creationId, false);
        qmNetObject* net = c.owned ? owner.m_net : &ownerless;
        net->SetAuthority(c.authority);
        net->SetReplicated(c.replicated, false);
        EXPECT_EQ(net->QueryConstruction(nullptr, manager), c.answer);
        if (c.answer == RM3CS_SEND_CONSTRUCTION) {
            SerializeParameters parameters;
            EXPECT_EQ(net->Serialize(&parameters), RM3SR_SERIALIZED_ALWAYS_IDENTICALLY);
            // The query already packed the owner once, and Serialize in the same tick reuses that
            // pack instead of packing again.
            EXPECT_EQ(owner.m_packs, 1u) << "the pack of the construction query serves this tick's Serialize";
        }
    }
    manager->SetReplicating(true);
}

TEST_F(qmNetObjectAlone, AllocationIdCarriesKindValueAndMessageInNetworkOrder)
{
    NetTestOwner owner(0x0A0B0C0D, -1, false, "abc");
    BitStream id;
    owner.m_net->WriteAllocationID(nullptr, &id);
    // Each count is four bytes, high byte first: kind 1, the creation value 0x0A0B0C0D, then 8 as
    // the message length. Eight bytes follow: "abc" and five zero bytes.
    const std::vector<u8> expected = {0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 8, 'a', 'b', 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(StreamBytes(id), expected);
}

TEST_F(qmNetObjectAlone, DeserializeFillsTheReceiveChannelsAndUnpacks)
{
    NetTestOwner owner(3, -1, false);
    owner.m_net->SetAuthority(false);
    // Ages the channels by 1.0, so the zero ages below show that the arrival restarted them.
    owner.m_net->Update(1.0f);
    DeserializeParameters parameters;
    const u8 position[5] = {'P', 0x10, 0, 0, 0};
    const u8 health[2] = {'H', 9};
    parameters.serializationBitstream[0].Write(position, 5);
    parameters.bitstreamWrittenTo[0] = true;
    parameters.serializationBitstream[1].Write(health, 2);
    parameters.bitstreamWrittenTo[1] = true;
    // Streams map back the same way Serialize maps them: stream 0 fills channel 1 and stream 1
    // fills channel 0. Then one unpack reads x = 0x10, low byte first, and health 9.
    owner.m_net->Deserialize(&parameters);
    EXPECT_EQ(owner.m_unpacks, 1u);
    EXPECT_EQ(owner.m_x, 0x10);
    EXPECT_EQ(owner.m_health, 9);
    EXPECT_FLOAT_EQ(owner.m_net->GetReceiveAge(0), 0.0f);
    EXPECT_FLOAT_EQ(owner.m_net->GetReceiveAge(1), 0.0f);

    // Once the send timer ran out the data is kept but not unpacked.
    owner.m_net->SetSendTimer(0.0f);
    DeserializeParameters late;
    late.serializationBitstream[0].Write(position, 5);
    late.bitstreamWrittenTo[0] = true;
    owner.m_net->Deserialize(&late);
    EXPECT_EQ(owner.m_unpacks, 1u);
    u8 kept[5];
    // The data that came in after the timer ran out is still in channel 1, all 5 bytes.
    EXPECT_TRUE(owner.m_net->ReadFromChannel(kept, 5, 1));

    DeserializeParameters nothing;
    owner.m_net->SetSendTimer(-1.0f);
    owner.m_net->Deserialize(&nothing);
    // Streams not marked as written count as no data.
    EXPECT_EQ(owner.m_unpacks, 1u) << "nothing arrived, nothing unpacked";
}

TEST_F(qmNetObjectAlone, TheAuthorityNeitherUnpacksNorTakesPeerData)
{
    NetTestOwner owner(3, -1, false);
    // Unpack does nothing on the authority, and Deserialize drops the peer's stream, so channel 1
    // stays empty and x stays 0.
    owner.m_net->Unpack();
    EXPECT_EQ(owner.m_unpacks, 0u);
    DeserializeParameters parameters;
    const u8 position[5] = {'P', 1, 0, 0, 0};
    parameters.serializationBitstream[0].Write(position, 5);
    parameters.bitstreamWrittenTo[0] = true;
    owner.m_net->Deserialize(&parameters);
    EXPECT_EQ(owner.m_x, 0);
    u8 byte;
    EXPECT_FALSE(owner.m_net->ReadFromChannel(&byte, 1, 1));
}

// With a network game (never started: nothing leaves this process).
class qmNetObjectInGame : public testing::Test {
protected:
    // No check for a missing instance here: the fixture's own m_network is that instance for the
    // length of each test.
    void SetUp() override { NetTestOwner::InstallOwnerCalls(); }
    qmNetwork m_network;
};

TEST_F(qmNetObjectInGame, AuthorityFollowsTheCreatorOrTheHostFlag)
{
    NetTestOwner own(3, -1, true);
    EXPECT_TRUE(own.m_net->IsAuthority()) << "created by this peer";
    EXPECT_TRUE(own.m_net->IsInList());
    own.m_net->SetAuthority(false);
    // Without a creation id, authority comes from the creating system's GUID, so
    // SetAuthority(false) changes nothing.
    EXPECT_TRUE(own.m_net->IsAuthority()) << "without a creation id the creator decides, not the flag";

    NetTestOwner fixed(3, 12, true, "env", kqmNetObjectKind_Environment);
    // The network was never started as host, so the host flag is false.
    EXPECT_FALSE(fixed.m_net->IsAuthority()) << "a creation id takes the host flag, and this game does not host";
    EXPECT_EQ(fixed.m_net->PeekNetworkID(), 12u) << "the creation id is the network id";

    NetTestOwner foreign(3, -1, false);
    // Any GUID other than this peer's makes the object a replica.
    foreign.m_net->creatingSystemGUID.g = m_network.GetMyGUID().g + 1;
    EXPECT_FALSE(foreign.m_net->IsAuthority());
}

TEST_F(qmNetObjectInGame, QuerySerializationAnswers)
{
    NetTestOwner own(3, -1, true);
    // With its timer as constructed, the authority is asked to serialize. Once the timer reads 0
    // it is not.
    EXPECT_EQ(own.m_net->QuerySerialization(nullptr), RM3QSR_CALL_SERIALIZE);
    own.m_net->SetSendTimer(0.0f);
    EXPECT_EQ(own.m_net->QuerySerialization(nullptr), RM3QSR_DO_NOT_CALL_SERIALIZE);

    NetTestOwner foreign(3, -1, false);
    foreign.m_net->creatingSystemGUID.g = m_network.GetMyGUID().g + 1;
    // A replica is never asked to serialize.
    EXPECT_EQ(foreign.m_net->QuerySerialization(nullptr), RM3QSR_NEVER_CALL_SERIALIZE);

    NetTestOwner fixed(3, 12, true, "env", kqmNetObjectKind_Environment);
    EXPECT_EQ(fixed.m_net->QuerySerialization(nullptr), RM3QSR_DO_NOT_CALL_SERIALIZE);
    fixed.m_net->SetAuthority(true);
    fixed.m_net->SetSendTimer(0.0f);
    EXPECT_EQ(fixed.m_net->QuerySerialization(nullptr), RM3QSR_CALL_SERIALIZE)
        << "an object with a creation id serializes whenever it is the authority";
}

TEST_F(qmNetObjectInGame, SetReplicatedJoinsAndLeavesTheList)
{
    ReplicaManager3* manager = m_network.GetInterface()->GetReplicaManager();
    NetTestOwner owner(3, -1, false);
    EXPECT_FALSE(owner.m_net->IsInList());
    // With apply false only the flag changes. With apply true the object joins the list and the
    // manager holds it.
    owner.m_net->SetReplicated(true, false);
    EXPECT_FALSE(owner.m_net->IsInList()) << "without apply only the flag is stored";
    owner.m_net->SetReplicated(true, true);
    EXPECT_TRUE(owner.m_net->IsInList());
    EXPECT_TRUE(manager->IsReferenced(owner.m_net));
    {
        AssertRecorder reports;
        // Joining twice trips the "!m_inList" check, and leaving twice trips "m_inList". Each
        // recorder catches only the reports made inside its own block.
        owner.m_net->SetReplicated(true, true);
        EXPECT_TRUE(reports.Saw("!m_inList"));
    }
    owner.m_net->SetReplicated(false, true);
    EXPECT_FALSE(owner.m_net->IsReplicated());
    EXPECT_FALSE(manager->IsReferenced(owner.m_net));
    {
        AssertRecorder reports;
        owner.m_net->SetReplicated(false, true);
        EXPECT_TRUE(reports.Saw("m_inList"));
    }
}

TEST_F(qmNetObjectInGame, DestroyingAListedObjectTakesItOutOfTheManager)
{
    ReplicaManager3* manager = m_network.GetInterface()->GetReplicaManager();
    // Counted relative to the starting count, since the manager's count before the owner is not
    // taken to be 0.
    const u32 before = manager->GetReplicaCount();
    {
        NetTestOwner owner(3, -1, true);
        EXPECT_EQ(manager->GetReplicaCount(), before + 1);
    }
    // Destroying an object that is in the list takes it out of the manager.
    EXPECT_EQ(manager->GetReplicaCount(), before);
}

}  // namespace
