// ReplicaManager3: keeps the list of replicas this peer shares, and for each
// connection constructs, serializes and destroys them through the replica's
// callbacks. Callback order, each Update, for every connection:
//   replicas not yet sent there: QueryConstruction, then for
//     RM3CS_SEND_CONSTRUCTION          WriteAllocationID, SerializeConstruction
//     RM3CS_ALREADY_EXISTS_REMOTELY    SerializeConstructionExisting
//   replicas sent there: QuerySerialization (never again for that
//     connection once it answers RM3QSR_NEVER_CALL_SERIALIZE), and when it
//     answers RM3QSR_CALL_SERIALIZE, Serialize (once per Update for every
//     connection when it answers RM3SR_SERIALIZED_ALWAYS_IDENTICALLY).
// On receipt: a construction runs the connection's AllocReplica with the
// allocation id, QueryRemoteConstruction and DeserializeConstruction (the
// replica is deallocated when either refuses); an existing-object construction
// runs DeserializeConstructionExisting; a serialization runs Deserialize; a
// destruction runs DeserializeDestruction and DeallocReplica, but only for a
// replica the sending peer created. A closed connection asks each replica
// QueryActionOnPopConnection.
//
// Messages of the wire (after the message id byte), integers in network
// byte order, each length no more than the bytes that follow:
//   construction           network id u64, allocation id u32 n + n bytes, construction u32 n + n bytes
//   construction existing  network id u64, u32 n + n bytes
//   destruction            network id u64, u32 n + n bytes
//   serialization          network id u64, stream u8, u32 n + n bytes
// A message that breaks this, names an unknown network id or comes from an
// unknown connection is dropped with a report. Serializations of an object
// whose construction this peer refused are dropped without one (the refusal
// was reported), until its destruction arrives.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "raknet/BitStream.h"
#include "raknet/NetworkIDManager.h"
#include "raknet/RakPeerInterface.h"

namespace RakNet {

class Connection_RM3;
class ReplicaManager3;

enum RM3ConstructionState {
    RM3CS_SEND_CONSTRUCTION = 0,
    RM3CS_ALREADY_EXISTS_REMOTELY = 1,
    RM3CS_ALREADY_EXISTS_REMOTELY_DO_NOT_CONSTRUCT = 2,
    RM3CS_NEVER_CONSTRUCT = 3,
    RM3CS_NO_ACTION = 4,
};

enum RM3QuerySerializationResult {
    RM3QSR_CALL_SERIALIZE = 0,
    RM3QSR_DO_NOT_CALL_SERIALIZE = 1,
    RM3QSR_NEVER_CALL_SERIALIZE = 2,
};

enum RM3SerializationResult {
    RM3SR_BROADCAST_IDENTICALLY = 0,
    RM3SR_BROADCAST_IDENTICALLY_FORCE_SERIALIZATION = 1,
    RM3SR_SERIALIZED_UNIQUELY = 2,
    RM3SR_SERIALIZED_ALWAYS = 3,
    RM3SR_SERIALIZED_ALWAYS_IDENTICALLY = 4,
    RM3SR_DO_NOT_SERIALIZE = 5,
    RM3SR_NEVER_SERIALIZE_FOR_THIS_CONNECTION = 6,
};

enum RM3ActionOnPopConnection {
    RM3AOPC_DO_NOTHING = 0,
    RM3AOPC_DELETE_REPLICA = 1,
    RM3AOPC_DELETE_REPLICA_AND_BROADCAST_DESTRUCTION = 2,
};

const int RM3_NUM_OUTPUT_BITSTREAM_CHANNELS = 4;

// Priority, reliability and ordering channel of one output stream.
struct PRO {
    PacketPriority priority = HIGH_PRIORITY;
    PacketReliability reliability = RELIABLE_ORDERED;
    char orderingChannel = 0;
};

struct SerializeParameters {
    BitStream outputBitstream[RM3_NUM_OUTPUT_BITSTREAM_CHANNELS];
    PRO pro[RM3_NUM_OUTPUT_BITSTREAM_CHANNELS];
    Connection_RM3* destinationConnection = nullptr;
};

struct DeserializeParameters {
    BitStream serializationBitstream[RM3_NUM_OUTPUT_BITSTREAM_CHANNELS];
    bool bitstreamWrittenTo[RM3_NUM_OUTPUT_BITSTREAM_CHANNELS] = {};
    Connection_RM3* sourceConnection = nullptr;
};

class Replica3 : public NetworkIDObject {
public:
    Replica3() = default;
    ~Replica3() override;

    virtual void WriteAllocationID(Connection_RM3* destination, BitStream* allocationId) const = 0;
    virtual RM3ConstructionState QueryConstruction(Connection_RM3* destination, ReplicaManager3* manager) = 0;
    virtual bool QueryRemoteConstruction(Connection_RM3* source) = 0;
    virtual void SerializeConstruction(BitStream* stream, Connection_RM3* destination) = 0;
    virtual bool DeserializeConstruction(BitStream* stream, Connection_RM3* source) = 0;
    virtual void SerializeConstructionExisting(BitStream*, Connection_RM3*) {}
    virtual void DeserializeConstructionExisting(BitStream*, Connection_RM3*) {}
    virtual void SerializeDestruction(BitStream* stream, Connection_RM3* destination) = 0;
    virtual bool DeserializeDestruction(BitStream* stream, Connection_RM3* source) = 0;
    virtual RM3ActionOnPopConnection QueryActionOnPopConnection(Connection_RM3* dropped) const = 0;
    virtual void DeallocReplica(Connection_RM3* source) = 0;
    virtual RM3QuerySerializationResult QuerySerialization(Connection_RM3* destination) = 0;
    virtual RM3SerializationResult Serialize(SerializeParameters* parameters) = 0;
    virtual void Deserialize(DeserializeParameters* parameters) = 0;

    // The peer-to-peer rules: only the peer that created a replica constructs
    // and serializes it; a replica is built remotely only by its creator's
    // message; when a connection closes, the replicas it created go.
    RM3ConstructionState QueryConstruction_PeerToPeer(Connection_RM3* destination) const;
    bool QueryRemoteConstruction_PeerToPeer(Connection_RM3* source) const;
    RM3QuerySerializationResult QuerySerialization_PeerToPeer(Connection_RM3* destination) const;
    RM3ActionOnPopConnection QueryActionOnPopConnection_PeerToPeer(Connection_RM3* dropped) const;

    // The peer that created the replica (this peer's id once referenced here).
    RakNetGUID creatingSystemGUID;
    ReplicaManager3* replicaManager = nullptr;
};

class Connection_RM3 {
public:
    Connection_RM3(const SystemAddress& address, RakNetGUID guid) : m_address(address), m_guid(guid) {}
    virtual ~Connection_RM3() = default;

    // Makes the local replica an incoming construction asks for (null refuses
    // it); allocationId holds what the creator's WriteAllocationID wrote.
    virtual Replica3* AllocReplica(BitStream* allocationId, ReplicaManager3* manager) = 0;

    const SystemAddress& GetSystemAddress() const { return m_address; }
    RakNetGUID GetRakNetGUID() const { return m_guid; }

private:
    friend class ReplicaManager3;
    SystemAddress m_address;
    RakNetGUID m_guid;
    std::set<Replica3*> m_sent;   // constructed (or known to exist) on this connection
    std::set<Replica3*> m_never;  // answered RM3CS_NEVER_CONSTRUCT
    std::set<Replica3*> m_neverSerialize;  // answered RM3QSR_NEVER_CALL_SERIALIZE
    std::set<NetworkID> m_refused;         // constructions refused here (their updates are dropped quietly)
};

class ReplicaManager3 : public PluginInterface2 {
public:
    ReplicaManager3() = default;
    ~ReplicaManager3() override;

    virtual Connection_RM3* AllocConnection(const SystemAddress& address, RakNetGUID guid) const = 0;
    virtual void DeallocConnection(Connection_RM3* connection) const { delete connection; }

    void SetNetworkIDManager(NetworkIDManager* manager) { m_idManager = manager; }
    NetworkIDManager* GetNetworkIDManager() const { return m_idManager; }
    // Whether the manager shares its replicas at all (on by default).
    void SetReplicating(bool replicating) { m_replicating = replicating; }
    bool IsReplicating() const { return m_replicating; }

    // Adds the replica to the list (its id and creator are set here) / takes
    // it out (without a message).
    void Reference(Replica3* replica);
    void Dereference(Replica3* replica);
    bool IsReferenced(const Replica3* replica) const;
    // Sends the replica's destruction to every connection it was constructed
    // on, then takes it out of the list.
    void BroadcastDestruction(Replica3* replica);

    // Constructions and serializations for every connection.
    void Update();

    // The peer's side (called as a plugin); also how a test or the fuzz
    // target hands in a connection and a message without a socket.
    PluginReceiveResult OnReceive(Packet* packet) override;
    void OnNewConnection(const SystemAddress& address, RakNetGUID guid, bool incoming) override;
    void OnClosedConnection(const SystemAddress& address, RakNetGUID guid) override;
    bool PushConnection(Connection_RM3* connection);
    void PopConnection(RakNetGUID guid);

    uint32_t GetReplicaCount() const { return static_cast<uint32_t>(m_replicas.size()); }
    Replica3* GetReplicaAtIndex(uint32_t index) const { return index < m_replicas.size() ? m_replicas[index] : nullptr; }
    uint32_t GetConnectionCount() const { return static_cast<uint32_t>(m_connections.size()); }
    Connection_RM3* GetConnectionAtIndex(uint32_t index) const
    {
        return index < m_connections.size() ? m_connections[index] : nullptr;
    }
    Connection_RM3* GetConnectionByGUID(RakNetGUID guid) const;
    // This peer's id: the peer's, or the one given for use without a peer.
    RakNetGUID GetMyGUID() const;
    void SetMyGUID(RakNetGUID guid) { m_myGuid = guid; }
    // Messages dropped as malformed or unwelcome so far.
    uint32_t GetDroppedCount() const { return m_dropped; }

private:
    enum { kMaxRefusedIds = 1024 };
    Replica3* FindReplica(NetworkID id) const;
    void Refused(Connection_RM3* source, NetworkID id);
    void Drop(const Packet* packet, const char* why);
    void SendTo(Connection_RM3* connection, const BitStream& message, PacketPriority priority,
                PacketReliability reliability, char orderingChannel);
    void ReceiveConstruction(Connection_RM3* source, BitStream& in, const Packet* packet);
    void ReceiveConstructionExisting(Connection_RM3* source, BitStream& in, const Packet* packet);
    void ReceiveDestruction(Connection_RM3* source, BitStream& in, const Packet* packet);
    void ReceiveSerialization(Connection_RM3* source, BitStream& in, const Packet* packet);
    void Forget(Replica3* replica);

    NetworkIDManager* m_idManager = nullptr;
    std::vector<Replica3*> m_replicas;
    std::vector<Connection_RM3*> m_connections;
    bool m_replicating = true;
    RakNetGUID m_myGuid;
    uint32_t m_dropped = 0;
};

}  // namespace RakNet
