// Hostile replication messages, handed to a network game's replica manager as
// if they had come from a connected peer: each is dropped with a report and
// changes nothing; only replicas a peer created can be destroyed by it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "support/DebugOutputCapture.h"
#include "support/NetTestOwner.h"

using namespace RakNet;

namespace {

// Messages are assembled byte by byte in sending order, so each hostile case can be built by hand
// and cut or lengthened at any point.
typedef std::vector<u8> Wire;

// The creation value given to the creator registered in SetUp; constructions that carry it reach
// NetTestOwner::Create.
const u32 kCrateType = 21;
// The network id peer A gives its replica in SetUp; the hostile cases aim at it.
const u64 kRemoteId = 0x77;
// Both GUIDs are registered as connections in SetUp, but only peer A creates the replica, so peer
// B's messages test ownership.
const RakNetGUID kPeerA = {0xA11CE};
const RakNetGUID kPeerB = {0xB0B};

// Writes big-endian, the highest byte first: 0x01020304 gives 01 02 03 04 as the shift goes 24,
// 16, 8, 0.
Wire& PutU32(Wire& w, u32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        w.push_back(static_cast<u8>(v >> shift));
    return w;
}

// The high word goes first, so the 64-bit value is big-endian as well: 0x77 becomes seven zero
// bytes and then 0x77.
Wire& PutU64(Wire& w, u64 v)
{
    PutU32(w, static_cast<u32>(v >> 32));
    return PutU32(w, static_cast<u32>(v));
}

// A block is a 4-byte length followed by its bytes; several cases break the message by writing a
// length that does not match what follows.
Wire& PutBlock(Wire& w, const Wire& block)
{
    PutU32(w, static_cast<u32>(block.size()));
    w.insert(w.end(), block.begin(), block.end());
    return w;
}

// Pads with zeros to kNameSize. memcpy copies no terminator, so the padding ends the name; every
// name used here is shorter than kNameSize.
Wire Name(const char* name)
{
    Wire bytes(NetTestOwner::kNameSize, 0);
    memcpy(bytes.data(), name, strlen(name));
    return bytes;
}

// An allocation id: kind, creation value, message length, message.
Wire Allocation(u32 kind, u32 value, const Wire& message, u32 lengthField)
{
    // The length field is passed in separately from the message, so a case can make them disagree,
    // for example 10 written for 4 bytes.
    Wire w;
    PutU32(w, kind);
    PutU32(w, value);
    PutU32(w, lengthField);
    w.insert(w.end(), message.begin(), message.end());
    return w;
}

// Message id, network id, allocation block, then construction block. The cases treat the
// construction block's single byte as the world id: the default 0 is accepted, 5 means another
// world, and an empty block has no world id at all.
Wire Construction(u64 id, const Wire& allocation, const Wire& construction = Wire{0})
{
    Wire w{ID_REPLICA_MANAGER_CONSTRUCTION};
    PutU64(w, id);
    PutBlock(w, allocation);
    return PutBlock(w, construction);
}

// A well-formed construction: kind 1, kCrateType, and a padded name whose length field matches its
// kNameSize bytes. This is the shape peer A uses for its own replica.
Wire Crate(u64 id, const char* name)
{
    return Construction(id, Allocation(1, kCrateType, Name(name), NetTestOwner::kNameSize));
}

// Message id, network id, one stream byte, then a length-prefixed payload; in SetUp the payload
// 'P',5,0,0,0 sets the replica's m_x to 5.
Wire Serialization(u64 id, u8 stream, const Wire& bytes)
{
    Wire w{ID_REPLICA_MANAGER_SERIALIZE};
    PutU64(w, id);
    w.push_back(stream);
    return PutBlock(w, bytes);
}

// Destruction and existing-object construction messages share this shape: message id, network id,
// one block.
Wire WithId(u8 message, u64 id, const Wire& body)
{
    Wire w{message};
    PutU64(w, id);
    return PutBlock(w, body);
}

class NetHostileMessages : public testing::Test {
protected:
    // The order matters. Owner calls are installed before any owner exists. The creator is
    // registered before peer A's construction arrives. Both connections are pushed so that
    // messages from A and B come from known peers. The final zero rejection count gives every
    // hostile case a known starting point.
    void SetUp() override
    {
        NetTestOwner::InstallOwnerCalls();
        m_manager = m_network.GetInterface()->GetReplicaManager();
        m_network.GetInterface()->RegisterCreator(kCrateType, &NetTestOwner::Create, &m_world);
        // Loopback addresses with the ports that Deliver picks for each GUID.
        SystemAddress a = {0x0100007F, 5000}, b = {0x0100007F, 5001};
        ASSERT_TRUE(m_manager->PushConnection(m_manager->AllocConnection(a, kPeerA)));
        ASSERT_TRUE(m_manager->PushConnection(m_manager->AllocConnection(b, kPeerB)));
        // This peer's own object; its nonzero network id is the target of the cases that try to
        // construct over it, update it or destroy it.
        m_own.reset(new NetTestOwner(kCrateType, -1, true, "own"));
        m_ownId = m_own->m_net->PeekNetworkID();
        ASSERT_NE(m_ownId, 0u);

        // The peer's own replica, built and updated the regular way.
        Deliver(kPeerA, Crate(kRemoteId, "remote"));
        ASSERT_NE(Remote(), nullptr);
        Deliver(kPeerA, Serialization(kRemoteId, 0, Wire{'P', 5, 0, 0, 0}));
        ASSERT_EQ(Remote()->m_x, 5);
        ASSERT_EQ(m_network.GetInterface()->GetRejectedCount(), 0u);
    }
    void TearDown() override
    {
        m_world.owners.clear();
        m_own.reset();
    }
    // The packet points into bytes, which is held by value and lives until OnReceive returns. Any
    // GUID other than kPeerA gets port 5001, so the unconnected 0xDEAD sender shares peer B's
    // address and can be told apart only by its GUID.
    void Deliver(RakNetGUID from, Wire bytes)
    {
        Packet packet;
        packet.guid = from;
        packet.systemAddress = {0x0100007F, static_cast<u16>(from == kPeerA ? 5000 : 5001)};
        packet.data = bytes.data();
        packet.length = static_cast<u32>(bytes.size());
        m_manager->OnReceive(&packet);
    }
    // Finds peer A's replica by the name carried in its construction message.
    NetTestOwner* Remote() const { return m_world.Find("remote"); }

    qmNetwork m_network;
    NetTestWorld m_world;
    ReplicaManager3* m_manager = nullptr;
    std::unique_ptr<NetTestOwner> m_own;
    u64 m_ownId = 0;
};

TEST_F(NetHostileMessages, EachIsDroppedWithAReportAndChangesNothing)
{
    // One byte over kMaxStreamBytes, so both the construction and the serialization case exceed
    // the limit by exactly one.
    Wire overLimit(qmNetObject::kMaxStreamBytes + 1, 0);
    struct Case {
        const char* what;
        RakNetGUID from;
        Wire bytes;
    };
    // Each case is applied to the state SetUp left behind; because each one must be refused, that
    // state carries over unchanged to the next case. For example, "allocation id longer than the
    // message" writes a block length of 1000 but only 4 bytes follow it.
    const std::vector<Case> cases = {
        {"construction cut inside its network id", kPeerA, Wire{ID_REPLICA_MANAGER_CONSTRUCTION, 0, 0, 0}},
        {"construction of network id 0", kPeerA, Crate(0, "zero")},
        {"construction over this peer's own object", kPeerA, Crate(m_ownId, "taken")},
        {"construction over the peer's earlier replica", kPeerA, Crate(kRemoteId, "again")},
        {"allocation id longer than the message",
         kPeerA, [] { Wire w{ID_REPLICA_MANAGER_CONSTRUCTION}; PutU64(w, 0x90); PutU32(w, 1000); PutU32(w, 1); return w; }()},
        {"allocation id cut after the kind", kPeerA, Construction(0x91, Wire{0, 0, 0, 1})},
        {"environment object constructed by a peer", kPeerA,
         Construction(0x92, Allocation(2, kCrateType, Name("env"), NetTestOwner::kNameSize))},
        {"unknown object kind", kPeerA, Construction(0x93, Allocation(9, kCrateType, Name("nine"), 8))},
        {"creation value of a type without a creator", kPeerA, Construction(0x94, Allocation(1, 999, Name("x"), 8))},
        {"construction message over the channel limit", kPeerA,
         Construction(0x95, Allocation(1, kCrateType, overLimit, static_cast<u32>(overLimit.size())))},
        {"construction message length disagreeing with its bytes", kPeerA,
         Construction(0x96, Allocation(1, kCrateType, Wire{'a', 'b', 'c', 0}, 10))},
        {"construction for another world", kPeerA,
         Construction(0x97, Allocation(1, kCrateType, Name("far"), 8), Wire{5})},
        {"construction without its world id", kPeerA, Construction(0x98, Allocation(1, kCrateType, Name("nowid"), 8), Wire{})},
        {"construction with trailing bytes", kPeerA, [] { Wire w = Crate(0x99, "tail"); w.push_back(0); return w; }()},
        {"serialization of an unknown network id", kPeerA, Serialization(0x1234, 0, Wire{'P', 9, 0, 0, 0})},
        {"serialization of this peer's own object", kPeerA, Serialization(m_ownId, 0, Wire{'P', 9, 0, 0, 0})},
        {"serialization on stream 9", kPeerA, Serialization(kRemoteId, 9, Wire{'P', 9, 0, 0, 0})},
        {"serialization on a stream the object lacks", kPeerA, Serialization(kRemoteId, 2, Wire{'P', 9, 0, 0, 0})},
        {"serialization longer than its message", kPeerA,
         [] { Wire w{ID_REPLICA_MANAGER_SERIALIZE}; PutU64(w, kRemoteId); w.push_back(0); PutU32(w, 50); w.push_back('P'); return w; }()},
        {"serialization cut after the network id", kPeerA, [] { Wire w{ID_REPLICA_MANAGER_SERIALIZE}; return PutU64(w, kRemoteId); }()},
        {"serialization over the channel limit", kPeerA, Serialization(kRemoteId, 0, overLimit)},
        {"serialization by a peer that did not create the replica", kPeerB, Serialization(kRemoteId, 0, Wire{'P', 9, 0, 0, 0})},
        {"destruction of this peer's own object", kPeerA, WithId(ID_REPLICA_MANAGER_DESTRUCTION, m_ownId, Wire{})},
        {"destruction of another peer's replica", kPeerB, WithId(ID_REPLICA_MANAGER_DESTRUCTION, kRemoteId, Wire{})},
        {"destruction of an unknown network id", kPeerA, WithId(ID_REPLICA_MANAGER_DESTRUCTION, 0x4321, Wire{})},
        {"destruction with a length past its end", kPeerA,
         [] { Wire w{ID_REPLICA_MANAGER_DESTRUCTION}; PutU64(w, kRemoteId); return PutU32(w, 3); }()},
        {"existing-object construction of an unknown id", kPeerA, WithId(ID_REPLICA_MANAGER_CONSTRUCTION_EXISTING, 0x55, Wire{0, 0, 0, 0, 0})},
        {"existing-object construction of an object without creation id", kPeerA,
         WithId(ID_REPLICA_MANAGER_CONSTRUCTION_EXISTING, kRemoteId, [] { Wire w{0}; return PutBlock(w, Name("renamed")); }())},
        {"message from a peer that is not connected", RakNetGUID{0xDEAD}, Crate(0x9A, "stranger")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DebugOutputCapture output;
        // Each case must raise the rejection count by exactly one, so a message that is refused
        // twice or not at all fails here.
        const u32 rejected = m_network.GetInterface()->GetRejectedCount();
        Deliver(c.from, c.bytes);
        EXPECT_EQ(m_network.GetInterface()->GetRejectedCount(), rejected + 1);
        EXPECT_NE(output.Text().find("(ERROR)"), std::string::npos) << output.Text();

        // Peer A's replica must still be alive, referenced and at m_x 5, and this peer's own
        // object must still be untouched.
        ASSERT_NE(Remote(), nullptr);
        EXPECT_FALSE(Remote()->m_killed);
        EXPECT_EQ(Remote()->m_x, 5);
        EXPECT_TRUE(m_manager->IsReferenced(Remote()->m_net));
        EXPECT_FALSE(m_own->m_killed);
        EXPECT_TRUE(m_manager->IsReferenced(m_own->m_net));
        EXPECT_EQ(m_own->m_x, 0);
        // A refused construction may already have run the creator, as the world-id case in the
        // replication tests shows; any owner made that way must have been killed.
        for (const auto& owner : m_world.owners)
            EXPECT_TRUE(owner.get() == Remote() || owner->m_killed) << owner->m_name << " outlived its refusal";
        // After SetUp, the replica's construction message has nothing left to read; a case that
        // swapped in new bytes would make this one-byte read succeed.
        u8 probe;
        EXPECT_FALSE(Remote()->m_net->ReadFromMessage(&probe, 1)) << "the construction message was not replaced";
    }
    // The count includes m_own, so two means no refused construction left a replica behind.
    EXPECT_EQ(m_manager->GetReplicaCount(), 2u) << "only this peer's object and the peer's replica";
}

TEST_F(NetHostileMessages, APeerDestroysOnlyWhatItCreated)
{
    // Peer A created this replica, so its destruction is accepted: the owner is killed and the
    // manager drops it.
    Deliver(kPeerA, WithId(ID_REPLICA_MANAGER_DESTRUCTION, kRemoteId, Wire{}));
    EXPECT_TRUE(Remote()->m_killed);
    EXPECT_FALSE(m_manager->IsReferenced(Remote()->m_net));
    const u32 rejected = m_network.GetInterface()->GetRejectedCount();
    // The network id is no longer known, so the repeated destruction counts as one rejection.
    Deliver(kPeerA, WithId(ID_REPLICA_MANAGER_DESTRUCTION, kRemoteId, Wire{}));
    EXPECT_EQ(m_network.GetInterface()->GetRejectedCount(), rejected + 1) << "a second destruction finds nothing";

    // A peer that leaves takes its replicas with it, and nothing else.
    Deliver(kPeerB, Crate(0x200, "b-made"));
    ASSERT_NE(m_world.Find("b-made"), nullptr);
    m_manager->PopConnection(kPeerB);
    EXPECT_TRUE(m_world.Find("b-made")->m_killed);
    EXPECT_FALSE(m_own->m_killed);
    EXPECT_TRUE(m_manager->IsReferenced(m_own->m_net));
}

}  // namespace
