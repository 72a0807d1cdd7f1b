/*
 * Tests that the ReplicaManager3 plugin, attached to two RakNet peers connected over loopback,
 * runs a replica's callbacks in the expected order on both ends. LoggingReplica appends each
 * callback's name to the CallLog of the LoggingManager it was built for. On the receiving side,
 * LoggingConnection allocates the copies and stores them in that manager's made list, which the
 * manager deletes when it is destroyed. Side bundles a peer, a NetworkIDManager and a manager.
 * PumpSides alternates both sides' Pump until a condition holds or its rounds run out, and the
 * tests then compare the logs for construction, serialization, destruction and connection loss.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raknet/ReplicaManager3.h"

using namespace RakNet;

namespace {

// Callback names in the order one side ran them; the tests compare the whole log or its prefix.
typedef std::vector<std::string> CallLog;

// A replica that logs each callback and follows the peer-to-peer rules; its
// one value travels in the construction and in stream 2 of a serialization.
class LoggingReplica : public Replica3 {
public:
    explicit LoggingReplica(CallLog* log) : m_log(log) {}
    void WriteAllocationID(Connection_RM3*, BitStream* id) const override
    {
        m_log->push_back("WriteAllocationID");
        // LoggingConnection::AllocReplica requires this 7 when it reads the id back; any other
        // value makes it return null, and no copy is made.
        id->Write(static_cast<uint32_t>(7));
    }
    RM3ConstructionState QueryConstruction(Connection_RM3* to, ReplicaManager3*) override
    {
        m_log->push_back("QueryConstruction");
        return QueryConstruction_PeerToPeer(to);
    }
    bool QueryRemoteConstruction(Connection_RM3* from) override
    {
        m_log->push_back("QueryRemoteConstruction");
        return QueryRemoteConstruction_PeerToPeer(from);
    }
    void SerializeConstruction(BitStream* stream, Connection_RM3*) override
    {
        m_log->push_back("SerializeConstruction");
        stream->Write(m_value);
    }
    bool DeserializeConstruction(BitStream* stream, Connection_RM3*) override
    {
        m_log->push_back("DeserializeConstruction");
        // Returning Read's result means a construction stream too short to hold the value is
        // reported as failed.
        return stream->Read(m_value);
    }
    void SerializeDestruction(BitStream*, Connection_RM3*) override { m_log->push_back("SerializeDestruction"); }
    bool DeserializeDestruction(BitStream*, Connection_RM3*) override
    {
        m_log->push_back("DeserializeDestruction");
        return true;
    }
    RM3ActionOnPopConnection QueryActionOnPopConnection(Connection_RM3* dropped) const override
    {
        m_log->push_back("QueryActionOnPopConnection");
        return QueryActionOnPopConnection_PeerToPeer(dropped);
    }
    void DeallocReplica(Connection_RM3*) override
    {
        m_log->push_back("DeallocReplica");
        m_deallocated = true;
    }
    RM3QuerySerializationResult QuerySerialization(Connection_RM3* to) override
    {
        m_log->push_back("QuerySerialization");
        return QuerySerialization_PeerToPeer(to);
    }
    RM3SerializationResult Serialize(SerializeParameters* parameters) override
    {
        m_log->push_back("Serialize");
        // Until a test sets m_dirty, nothing is written, so the repeated Serialize calls on the
        // host send no value.
        if (!m_dirty)
            return RM3SR_DO_NOT_SERIALIZE;
        // The flag is cleared before writing so each change is sent once; later calls return
        // RM3SR_DO_NOT_SERIALIZE until a test marks the replica dirty again.
        m_dirty = false;
        // Stream index 2 must match the index Deserialize reads.
        parameters->outputBitstream[2].Write(m_value);
        return RM3SR_SERIALIZED_ALWAYS_IDENTICALLY;
    }
    void Deserialize(DeserializeParameters* parameters) override
    {
        m_log->push_back("Deserialize");
        // Reads only when the sender wrote stream 2 in this update; the value stays as it was
        // otherwise.
        if (parameters->bitstreamWrittenTo[2])
            parameters->serializationBitstream[2].Read(m_value);
    }

    // The fields are public so the tests can set and inspect them directly.
    uint32_t m_value = 0;
    bool m_dirty = false;
    // Set by DeallocReplica instead of deleting the object, because the manager's made list owns
    // the copies; the tests wait on this flag.
    bool m_deallocated = false;

private:
    // Not owned; it points at the log of the manager this replica belongs to.
    CallLog* m_log;
};

// The connection type that the manager creates for each remote peer; it builds incoming replicas
// from their allocation id.
class LoggingConnection : public Connection_RM3 {
public:
    LoggingConnection(const SystemAddress& address, RakNetGUID guid, CallLog* log, std::vector<LoggingReplica*>* made)
        : Connection_RM3(address, guid), m_log(log), m_made(made)
    {
    }
    Replica3* AllocReplica(BitStream* id, ReplicaManager3*) override
    {
        m_log->push_back("AllocReplica");
        uint32_t kind = 0;
        // A missing id, or one other than 7, returns null, so no replica is made.
        if (!id->Read(kind) || kind != 7)
            return nullptr;
        // The made vector keeps the pointer and LoggingManager deletes it, so callers must not
        // free it.
        m_made->push_back(new LoggingReplica(m_log));
        return m_made->back();
    }

private:
    CallLog* m_log;
    std::vector<LoggingReplica*>* m_made;
};

class LoggingManager : public ReplicaManager3 {
public:
    Connection_RM3* AllocConnection(const SystemAddress& address, RakNetGUID guid) const override
    {
        // AllocConnection is const, so const_cast gives the new connection writable pointers to
        // this manager's log and made list.
        return new LoggingConnection(address, guid, const_cast<CallLog*>(&log), const_cast<std::vector<LoggingReplica*>*>(&made));
    }
    // Deletes only the copies this side allocated; replicas the tests create on the stack are
    // never in made.
    ~LoggingManager() override
    {
        for (LoggingReplica* replica : made)
            delete replica;
    }
    CallLog log;
    std::vector<LoggingReplica*> made;
};

// One networked endpoint; members are destroyed in reverse order: manager, then ids, then peer.
struct Side {
    RakPeerInterface peer;
    NetworkIDManager ids;
    LoggingManager manager;
    Side()
    {
        manager.SetNetworkIDManager(&ids);
        peer.AttachPlugin(&manager);
    }
    // The body runs before any member is destroyed, so the peer shuts down and detaches the
    // manager while both still exist.
    ~Side() { peer.Shutdown(); peer.DetachPlugin(&manager); }
    void Pump()
    {
        // Packets are drained and discarded; the tests look only at what the attached manager did.
        while (Packet* packet = peer.Receive())
            peer.DeallocatePacket(packet);
        // Update is where the manager sends construction and serialization for its referenced
        // replicas.
        manager.Update();
    }
};

template <typename Done>
bool PumpSides(Side& a, Side& b, Done done)
{
    // 3000 rounds with a 1 ms sleep give at least about three seconds before it returns false and
    // the caller's ASSERT fails.
    for (int i = 0; i < 3000; ++i) {
        a.Pump();
        b.Pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ReplicaManager3, CallsTheReplicaCallbacksInOrderOnBothSides)
{
    Side host, client;
    // The host accepts up to 4 connections; the client connects to whatever port GetInternalID
    // reports for it.
    ASSERT_TRUE(host.peer.Startup(4, 0));
    ASSERT_TRUE(client.peer.Startup(1, 0));
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", host.peer.GetInternalID().port));
    // Replicas are referenced only after each manager lists the other side as a connection.
    ASSERT_TRUE(PumpSides(host, client, [&] {
        return host.manager.GetConnectionCount() == 1 && client.manager.GetConnectionCount() == 1;
    }));

    LoggingReplica original(&host.manager.log);
    original.m_value = 41;
    // Referencing sets creatingSystemGUID immediately, as the next check shows, before anything is
    // sent.
    host.manager.Reference(&original);
    EXPECT_EQ(original.creatingSystemGUID, host.peer.GetMyGUID());
    // Construction reaches the client during the pumps; made grows when AllocReplica accepts id 7.
    ASSERT_TRUE(PumpSides(host, client, [&] { return client.manager.made.size() == 1; }));
    LoggingReplica* copy = client.manager.made[0];
    EXPECT_EQ(copy->m_value, 41u);
    // The copy carries the same NetworkID as the original, so both sides name it alike.
    EXPECT_EQ(copy->PeekNetworkID(), original.PeekNetworkID());
    EXPECT_EQ(copy->creatingSystemGUID, host.peer.GetMyGUID());
    // The copy's peer asks once whether to serialize it, and never again.
    const CallLog constructed = {"AllocReplica", "QueryRemoteConstruction", "DeserializeConstruction",
                                 "QuerySerialization"};
    // The client allocates, accepts, reads the construction value 41, and then queries
    // serialization once.
    EXPECT_EQ(client.manager.log, constructed);
    ASSERT_GE(host.manager.log.size(), 5u);
    const CallLog hostFirst = {"QueryConstruction", "WriteAllocationID", "SerializeConstruction", "QuerySerialization",
                               "Serialize"};
    // The host queries, writes id 7 and the value, then runs its first Serialize, which sends
    // nothing because m_dirty is false.
    EXPECT_EQ(CallLog(host.manager.log.begin(), host.manager.log.begin() + 5), hostFirst);
    // Every later host entry is a periodic query or Serialize, so the replica was constructed only
    // once.
    for (size_t i = 5; i < host.manager.log.size(); ++i)
        EXPECT_TRUE(host.manager.log[i] == "QuerySerialization" || host.manager.log[i] == "Serialize")
            << "constructed once: " << host.manager.log[i];

    client.manager.log.clear();
    original.m_value = 99;
    // With m_dirty set, the next host Serialize writes 99 into stream 2, and the wait ends when
    // the copy has read it.
    original.m_dirty = true;
    ASSERT_TRUE(PumpSides(host, client, [&] { return copy->m_value == 99; }));
    // The client logs only Deserialize here; it does not ask QuerySerialization again.
    EXPECT_EQ(client.manager.log, CallLog{"Deserialize"});

    client.manager.log.clear();
    host.manager.log.clear();
    host.manager.BroadcastDestruction(&original);
    // SerializeDestruction runs within the call itself, and the replica is dereferenced at once,
    // before any pump.
    EXPECT_EQ(host.manager.log, CallLog{"SerializeDestruction"});
    EXPECT_FALSE(host.manager.IsReferenced(&original));
    // The wait is on the flag because DeallocReplica marks the copy rather than deleting it.
    ASSERT_TRUE(PumpSides(host, client, [&] { return copy->m_deallocated; }));
    EXPECT_EQ(client.manager.log, (CallLog{"DeserializeDestruction", "DeallocReplica"}));
    // copy is still a valid pointer here because made owns it.
    EXPECT_FALSE(client.manager.IsReferenced(copy));
}

// Each side references its own replica and receives a copy of the other's; closing the client must
// deallocate only the host's copy of the client's replica.
TEST(ReplicaManager3, AClosedConnectionTakesOnlyTheReplicasItCreated)
{
    Side host, client;
    ASSERT_TRUE(host.peer.Startup(4, 0));
    ASSERT_TRUE(client.peer.Startup(1, 0));
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", host.peer.GetInternalID().port));
    ASSERT_TRUE(PumpSides(host, client, [&] { return client.manager.GetConnectionCount() == 1; }));

    LoggingReplica hosts(&host.manager.log), clients(&client.manager.log);
    host.manager.Reference(&hosts);
    client.manager.Reference(&clients);
    // Each side holds exactly one copy of the other side's replica.
    ASSERT_TRUE(PumpSides(host, client, [&] { return host.manager.made.size() == 1 && client.manager.made.size() == 1; }));

    // Shutting down the client peer closes its connection; the host is pumped until it drops that
    // connection.
    client.peer.Shutdown();
    ASSERT_TRUE(PumpSides(host, client, [&] { return host.manager.GetConnectionCount() == 0; }));
    // made[0] is the host's copy of the client's replica, which the host received through that
    // connection.
    EXPECT_TRUE(host.manager.made[0]->m_deallocated) << "the client's replica goes with it";
    EXPECT_FALSE(hosts.m_deallocated) << "the host's own replica stays";
    EXPECT_TRUE(host.manager.IsReferenced(&hosts));
}

}  // namespace
