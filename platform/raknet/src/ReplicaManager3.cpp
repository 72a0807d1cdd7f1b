/*
 * Replicates objects between peers as a peer plugin. The manager holds referenced Replica3
 * pointers, and for each connection it records which replicas were constructed there (m_sent),
 * never will be (m_never) or never serialize (m_neverSerialize). Update walks every connection and
 * replica, asking each replica whether to send construction, then serialization, and sends
 * messages made of an id byte, a 64-bit network id and length-prefixed blocks. OnReceive parses
 * these messages back and dispatches them to the Receive methods, which create, update or destroy
 * replicas. Connections are allocated and freed as the peer reports them, and each replica's pop
 * action decides what happens when its peer leaves.
 */
#include "raknet/ReplicaManager3.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "RakReport.h"

namespace RakNet {

namespace {

// A u32 length and that many bytes, which must all be there.
bool ReadBlock(BitStream& in, BitStream& out)
{
    // A declared length larger than the unread data fails before anything is copied. Otherwise the
    // bytes are copied and then skipped one at a time to advance the read offset. For example, a
    // length of 3 followed by 5 bytes copies 3 and leaves 2 unread.
    uint32_t count = 0;
    if (!in.Read(count) || count > in.GetNumberOfUnreadBytes())
        return false;
    out.Write(in.GetData() + in.GetReadOffset(), count);
    uint8_t skip;
    for (uint32_t i = 0; i < count; ++i)
        in.Read(skip);
    return true;
}

// The writing counterpart of ReadBlock: byte count, then the bytes.
void WriteBlock(BitStream& out, const BitStream& block)
{
    out.Write(block.GetNumberOfBytesUsed());
    out.Write(block.GetData(), block.GetNumberOfBytesUsed());
}

}  // namespace

// ---------------------------------------------------------------- Replica3

Replica3::~Replica3()
{
    // Removes the replica from its manager so no list or per-connection set keeps a pointer to a
    // destroyed object.
    if (replicaManager)
        replicaManager->Dereference(this);
}

// Only the creating system constructs the replica on others; copies received from elsewhere are
// never constructed onward.
RM3ConstructionState Replica3::QueryConstruction_PeerToPeer(Connection_RM3*) const
{
    if (replicaManager && creatingSystemGUID == replicaManager->GetMyGUID())
        return RM3CS_SEND_CONSTRUCTION;
    return RM3CS_NEVER_CONSTRUCT;
}

bool Replica3::QueryRemoteConstruction_PeerToPeer(Connection_RM3*) const
{
    return true;
}

RM3QuerySerializationResult Replica3::QuerySerialization_PeerToPeer(Connection_RM3*) const
{
    if (replicaManager && creatingSystemGUID == replicaManager->GetMyGUID())
        return RM3QSR_CALL_SERIALIZE;
    return RM3QSR_NEVER_CALL_SERIALIZE;
}

// When the creator's connection drops, the local copy is deleted without notifying anyone.
RM3ActionOnPopConnection Replica3::QueryActionOnPopConnection_PeerToPeer(Connection_RM3* dropped) const
{
    if (dropped && creatingSystemGUID == dropped->GetRakNetGUID())
        return RM3AOPC_DELETE_REPLICA;
    return RM3AOPC_DO_NOTHING;
}

// ---------------------------------------------------------------- ReplicaManager3

ReplicaManager3::~ReplicaManager3()
{
    // Replicas are detached, not deleted, so their destructors later skip Dereference. Connections
    // are freed through DeallocConnection.
    for (Replica3* replica : m_replicas)
        replica->replicaManager = nullptr;
    m_replicas.clear();
    for (Connection_RM3* connection : m_connections)
        DeallocConnection(connection);
    m_connections.clear();
}

RakNetGUID ReplicaManager3::GetMyGUID() const
{
    // The attached peer's GUID if there is one, else m_myGuid.
    return m_peer ? m_peer->GetMyGUID() : m_myGuid;
}

// Repeated calls do nothing. The creator GUID is filled in only when unassigned, so a preset
// creator is kept.
void ReplicaManager3::Reference(Replica3* replica)
{
    if (!replica || IsReferenced(replica))
        return;
    replica->replicaManager = this;
    replica->SetNetworkIDManager(m_idManager);
    replica->GetNetworkID();
    if (replica->creatingSystemGUID == UNASSIGNED_RAKNET_GUID)
        replica->creatingSystemGUID = GetMyGUID();
    m_replicas.push_back(replica);
}

// Clears the replica from every connection's sets so that no stale pointer stays there.
void ReplicaManager3::Forget(Replica3* replica)
{
    for (Connection_RM3* connection : m_connections) {
        connection->m_sent.erase(replica);
        connection->m_never.erase(replica);
        connection->m_neverSerialize.erase(replica);
    }
}

void ReplicaManager3::Dereference(Replica3* replica)
{
    auto it = std::find(m_replicas.begin(), m_replicas.end(), replica);
    if (it == m_replicas.end())
        return;
    m_replicas.erase(it);
    Forget(replica);
    replica->replicaManager = nullptr;
}

bool ReplicaManager3::IsReferenced(const Replica3* replica) const
{
    return std::find(m_replicas.begin(), m_replicas.end(), replica) != m_replicas.end();
}

// A targeted, non-broadcast send; it does nothing when no peer is attached.
void ReplicaManager3::SendTo(Connection_RM3* connection, const BitStream& message, PacketPriority priority,
                             PacketReliability reliability, char orderingChannel)
{
    if (m_peer)
        m_peer->Send(&message, priority, reliability, orderingChannel, connection->GetSystemAddress(), false);
}

// Destruction goes only to connections that got the construction (m_sent). The replica is then
// dereferenced but not freed.
void ReplicaManager3::BroadcastDestruction(Replica3* replica)
{
    if (!replica || !IsReferenced(replica))
        return;
    for (Connection_RM3* connection : m_connections) {
        if (!connection->m_sent.count(replica))
            continue;
        BitStream body;
        replica->SerializeDestruction(&body, connection);
        BitStream message;
        message.Write(static_cast<uint8_t>(ID_REPLICA_MANAGER_DESTRUCTION));
        message.Write(static_cast<uint64_t>(replica->GetNetworkID()));
        WriteBlock(message, body);
        SendTo(connection, message, HIGH_PRIORITY, RELIABLE_ORDERED, 0);
    }
    Dereference(replica);
}

void ReplicaManager3::Update()
{
    struct Serialized {
        RM3SerializationResult result;
        std::unique_ptr<SerializeParameters> parameters;
    };
    std::map<Replica3*, Serialized> identical;
    // Iterating a copy, with the IsReferenced check below, tolerates replicas being dereferenced
    // by callbacks during the pass.
    const std::vector<Replica3*> replicas = m_replicas;
    for (Connection_RM3* connection : m_connections) {
        for (Replica3* replica : replicas) {
            if (!IsReferenced(replica) || connection->m_never.count(replica))
                continue;
            // Until a replica is in m_sent for this connection, only construction is attempted.
            // RM3CS_NO_ACTION leaves it to be asked again on the next Update.
            if (!connection->m_sent.count(replica)) {
                switch (replica->QueryConstruction(connection, this)) {
                case RM3CS_SEND_CONSTRUCTION: {
                    BitStream allocation, construction, message;
                    replica->WriteAllocationID(connection, &allocation);
                    replica->SerializeConstruction(&construction, connection);
                    message.Write(static_cast<uint8_t>(ID_REPLICA_MANAGER_CONSTRUCTION));
                    message.Write(static_cast<uint64_t>(replica->GetNetworkID()));
                    WriteBlock(message, allocation);
                    WriteBlock(message, construction);
                    SendTo(connection, message, HIGH_PRIORITY, RELIABLE_ORDERED, 0);
                    connection->m_sent.insert(replica);
                    break;
                }
                case RM3CS_ALREADY_EXISTS_REMOTELY: {
                    BitStream body, message;
                    replica->SerializeConstructionExisting(&body, connection);
                    message.Write(static_cast<uint8_t>(ID_REPLICA_MANAGER_CONSTRUCTION_EXISTING));
                    message.Write(static_cast<uint64_t>(replica->GetNetworkID()));
                    WriteBlock(message, body);
                    SendTo(connection, message, HIGH_PRIORITY, RELIABLE_ORDERED, 0);
                    connection->m_sent.insert(replica);
                    break;
                }
                case RM3CS_ALREADY_EXISTS_REMOTELY_DO_NOT_CONSTRUCT:
                    connection->m_sent.insert(replica);
                    break;
                case RM3CS_NEVER_CONSTRUCT:
                    connection->m_never.insert(replica);
                    break;
                case RM3CS_NO_ACTION:
                    break;
                }
                // Serialization waits until construction has been sent or is known to exist
                // remotely.
                if (!connection->m_sent.count(replica))
                    continue;
            }
            if (connection->m_neverSerialize.count(replica))
                continue;
            const RM3QuerySerializationResult query = replica->QuerySerialization(connection);
            if (query == RM3QSR_NEVER_CALL_SERIALIZE)
                connection->m_neverSerialize.insert(replica);
            if (query != RM3QSR_CALL_SERIALIZE)
                continue;
            // Results that promise identical output are cached per replica for this call only. The
            // first connection's Serialize output is then reused for every other connection
            // instead of calling Serialize again.
            SerializeParameters* parameters = nullptr;
            std::unique_ptr<SerializeParameters> unique;
            RM3SerializationResult result;
            auto cached = identical.find(replica);
            if (cached != identical.end()) {
                result = cached->second.result;
                parameters = cached->second.parameters.get();
            } else {
                unique = std::make_unique<SerializeParameters>();
                unique->destinationConnection = connection;
                result = replica->Serialize(unique.get());
                parameters = unique.get();
                if (result == RM3SR_SERIALIZED_ALWAYS_IDENTICALLY || result == RM3SR_BROADCAST_IDENTICALLY ||
                    result == RM3SR_BROADCAST_IDENTICALLY_FORCE_SERIALIZATION)
                    identical[replica] = Serialized{result, std::move(unique)};
            }
            if (result == RM3SR_DO_NOT_SERIALIZE || result == RM3SR_NEVER_SERIALIZE_FOR_THIS_CONNECTION)
                continue;
            // Each non-empty output channel becomes its own message, tagged with its index and
            // sent with that channel's priority, reliability and ordering channel from
            // parameters->pro.
            for (int i = 0; i < RM3_NUM_OUTPUT_BITSTREAM_CHANNELS; ++i) {
                const BitStream& stream = parameters->outputBitstream[i];
                if (!stream.GetNumberOfBytesUsed())
                    continue;
                BitStream message;
                message.Write(static_cast<uint8_t>(ID_REPLICA_MANAGER_SERIALIZE));
                message.Write(static_cast<uint64_t>(replica->GetNetworkID()));
                message.Write(static_cast<uint8_t>(i));
                WriteBlock(message, stream);
                SendTo(connection, message, parameters->pro[i].priority, parameters->pro[i].reliability,
                       parameters->pro[i].orderingChannel);
            }
        }
    }
}

Connection_RM3* ReplicaManager3::GetConnectionByGUID(RakNetGUID guid) const
{
    for (Connection_RM3* connection : m_connections)
        if (connection->GetRakNetGUID() == guid)
            return connection;
    return nullptr;
}

// Takes ownership: a null connection or one whose GUID is already present is refused, and a
// refused non-null connection is freed here.
bool ReplicaManager3::PushConnection(Connection_RM3* connection)
{
    if (!connection || GetConnectionByGUID(connection->GetRakNetGUID())) {
        if (connection)
            DeallocConnection(connection);
        return false;
    }
    m_connections.push_back(connection);
    return true;
}

// Each replica's pop action runs while the connection still exists. The connection is unlisted and
// freed last.
void ReplicaManager3::PopConnection(RakNetGUID guid)
{
    Connection_RM3* connection = GetConnectionByGUID(guid);
    if (!connection)
        return;
    const std::vector<Replica3*> replicas = m_replicas;
    for (Replica3* replica : replicas) {
        if (!IsReferenced(replica))
            continue;
        switch (replica->QueryActionOnPopConnection(connection)) {
        case RM3AOPC_DELETE_REPLICA_AND_BROADCAST_DESTRUCTION:
            // Removing the dropped connection from m_sent first keeps the destruction from being
            // sent to the peer that is leaving.
            connection->m_sent.erase(replica);
            BroadcastDestruction(replica);
            replica->DeallocReplica(connection);
            break;
        case RM3AOPC_DELETE_REPLICA:
            Dereference(replica);
            replica->DeallocReplica(connection);
            break;
        case RM3AOPC_DO_NOTHING:
            break;
        }
    }
    m_connections.erase(std::find(m_connections.begin(), m_connections.end(), connection));
    DeallocConnection(connection);
}

void ReplicaManager3::OnNewConnection(const SystemAddress& address, RakNetGUID guid, bool)
{
    PushConnection(AllocConnection(address, guid));
}

void ReplicaManager3::OnClosedConnection(const SystemAddress&, RakNetGUID guid)
{
    PopConnection(guid);
}

// Remembers network ids whose construction was refused, so later messages for them are ignored
// instead of reported as unknown.
void ReplicaManager3::Refused(Connection_RM3* source, NetworkID id)
{
    // Bounded: a peer that sends endless refused constructions only makes
    // their updates reported again.
    if (source->m_refused.size() >= kMaxRefusedIds)
        source->m_refused.clear();
    source->m_refused.insert(id);
}

// Linear search by PeekNetworkID over referenced replicas.
Replica3* ReplicaManager3::FindReplica(NetworkID id) const
{
    for (Replica3* replica : m_replicas)
        if (replica->PeekNetworkID() == id)
            return replica;
    return nullptr;
}

// Counts the drop and reports the message id, or 0 for an empty packet.
void ReplicaManager3::Drop(const Packet* packet, const char* why)
{
    ++m_dropped;
    char from[32];
    packet->systemAddress.ToString(from, sizeof(from));
    Report("ReplicaManager3::OnReceive(ERROR) message %u of %u bytes from %s dropped: %s\n",
              packet->length ? packet->data[0] : 0u, packet->length, from, why);
}

// Ids outside CONSTRUCTION..SERIALIZE pass on to other plugins and the queue. Ids in range are
// always consumed, even when malformed or from an unknown connection. Any in-range id not matched
// by the first three cases goes to ReceiveSerialization.
PluginReceiveResult ReplicaManager3::OnReceive(Packet* packet)
{
    if (!packet || !packet->data || packet->length < 1)
        return RR_CONTINUE_PROCESSING;
    const uint8_t id = packet->data[0];
    if (id < ID_REPLICA_MANAGER_CONSTRUCTION || id > ID_REPLICA_MANAGER_SERIALIZE)
        return RR_CONTINUE_PROCESSING;
    Connection_RM3* source = GetConnectionByGUID(packet->guid);
    if (!source) {
        Drop(packet, "unknown connection");
        return RR_STOP_PROCESSING_AND_DEALLOCATE;
    }
    BitStream in(packet->data + 1, packet->length - 1);
    switch (id) {
    case ID_REPLICA_MANAGER_CONSTRUCTION:
        ReceiveConstruction(source, in, packet);
        break;
    case ID_REPLICA_MANAGER_CONSTRUCTION_EXISTING:
        ReceiveConstructionExisting(source, in, packet);
        break;
    case ID_REPLICA_MANAGER_DESTRUCTION:
        ReceiveDestruction(source, in, packet);
        break;
    default:
        ReceiveSerialization(source, in, packet);
        break;
    }
    return RR_STOP_PROCESSING_AND_DEALLOCATE;
}

void ReplicaManager3::ReceiveConstruction(Connection_RM3* source, BitStream& in, const Packet* packet)
{
    uint64_t id = 0;
    BitStream allocation, construction;
    // Parsing is strict: trailing bytes make the message malformed.
    if (!in.Read(id) || !ReadBlock(in, allocation) || !ReadBlock(in, construction) || in.GetNumberOfUnreadBytes())
        return Drop(packet, "malformed construction");
    if (id == UNASSIGNED_NETWORK_ID || FindReplica(id) || (m_idManager && m_idManager->GetObjectFromID(id)))
        return Drop(packet, "the network id is unassigned or in use");
    // A null allocation refuses the id, so later messages for it are ignored.
    Replica3* replica = source->AllocReplica(&allocation, this);
    if (!replica) {
        Refused(source, id);
        return Drop(packet, "the allocation id was refused");
    }
    // The replica is registered and marked as constructed for its source before the queries run,
    // so Update never sends a construction back to its creator. On refusal it is unregistered and
    // freed.
    replica->SetNetworkIDManager(m_idManager);
    replica->SetNetworkID(id);
    replica->creatingSystemGUID = source->GetRakNetGUID();
    replica->replicaManager = this;
    m_replicas.push_back(replica);
    source->m_sent.insert(replica);
    if (!replica->QueryRemoteConstruction(source) || !replica->DeserializeConstruction(&construction, source)) {
        Refused(source, id);
        Dereference(replica);
        replica->DeallocReplica(source);
    }
}

void ReplicaManager3::ReceiveConstructionExisting(Connection_RM3* source, BitStream& in, const Packet* packet)
{
    uint64_t id = 0;
    BitStream body;
    if (!in.Read(id) || !ReadBlock(in, body) || in.GetNumberOfUnreadBytes())
        return Drop(packet, "malformed existing-object construction");
    Replica3* replica = FindReplica(id);
    if (!replica)
        return Drop(packet, "unknown network id");
    // Marking the replica as sent stops Update from constructing it on the source peer.
    source->m_sent.insert(replica);
    replica->DeserializeConstructionExisting(&body, source);
}

void ReplicaManager3::ReceiveDestruction(Connection_RM3* source, BitStream& in, const Packet* packet)
{
    uint64_t id = 0;
    BitStream body;
    if (!in.Read(id) || !ReadBlock(in, body) || in.GetNumberOfUnreadBytes())
        return Drop(packet, "malformed destruction");
    Replica3* replica = FindReplica(id);
    // A destruction for a refused id ends the tracking of that id quietly.
    if (!replica && source->m_refused.erase(id))
        return;
    if (!replica)
        return Drop(packet, "unknown network id");
    // Only the creating peer may destroy a replica. If DeserializeDestruction returns false, the
    // replica is kept.
    if (replica->creatingSystemGUID != source->GetRakNetGUID())
        return Drop(packet, "the replica was not created by that peer");
    if (!replica->DeserializeDestruction(&body, source))
        return;
    Dereference(replica);
    replica->DeallocReplica(source);
}

void ReplicaManager3::ReceiveSerialization(Connection_RM3* source, BitStream& in, const Packet* packet)
{
    uint64_t id = 0;
    uint8_t stream = 0;
    auto parameters = std::make_unique<DeserializeParameters>();
    if (!in.Read(id) || !in.Read(stream) || stream >= RM3_NUM_OUTPUT_BITSTREAM_CHANNELS ||
        !ReadBlock(in, parameters->serializationBitstream[stream]) || in.GetNumberOfUnreadBytes())
        return Drop(packet, "malformed serialization");
    Replica3* replica = FindReplica(id);
    // count, not erase, because a refused id may receive many serializations before its
    // destruction.
    if (!replica && source->m_refused.count(id))
        return;
    if (!replica)
        return Drop(packet, "unknown network id");
    // Only the channel that arrived is marked as written; the others stay empty.
    parameters->bitstreamWrittenTo[stream] = true;
    parameters->sourceConnection = source;
    replica->Deserialize(parameters.get());
}

}  // namespace RakNet
