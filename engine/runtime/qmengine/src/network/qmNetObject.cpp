/*
 * Implements a component that is also a replica of the replica manager. The owner's registered
 * pack call fills two byte send channels that Serialize hands to the manager, and Deserialize
 * fills two receive channels that the owner's unpack call reads. A construction message travels in
 * the allocation id for new replicas, or in the existing-object construction for objects with a
 * creation id. Authority sets the direction: the authority packs and sends, other peers only
 * receive, and peer data is checked for its sender, world id and sizes before it is kept. The
 * network game is looked up on every call, so objects also work without one.
 */
#include "network/qmNetObject.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"

namespace {

// GetOutgoingChannel returns this for an out-of-range channel, so it can always hand back a
// reference.
const std::vector<u8> s_noBytes;
// Indexed directly by kind, so slot 0 stays unused; only the entity (1) and environment (2) slots
// are ever set.
const qmNetOwnerCalls* s_ownerCalls[3] = {nullptr, nullptr, nullptr};

// The count is checked against the bytes left after position, so a failed read leaves both the
// position and the destination unchanged; position only advances by checked counts and is reset at
// each refill.
bool TakeBytes(const std::vector<u8>& stream, u32& position, void* out, u32 count)
{
    if ((!out && count) || count > stream.size() - position)
        return false;
    if (count)
        memcpy(out, stream.data() + position, count);
    position += count;
    return true;
}

u32 AppendBytes(std::vector<u8>& stream, const void* bytes, u32 count)
{
    // An append that would take the stream past kMaxStreamBytes adds none of its bytes, not just a
    // part of them; the returned size shows the caller whether its bytes went in: with 65530 bytes
    // held, appending 10 returns 65530 again.
    if (bytes && count && count <= qmNetObject::kMaxStreamBytes - stream.size()) {
        const u8* in = static_cast<const u8*>(bytes);
        stream.insert(stream.end(), in, in + count);
    }
    return static_cast<u32>(stream.size());
}

qmNetObjectInterface* InterfaceOf(qmNetwork* network)
{
    return network ? network->GetInterface() : nullptr;
}

// Reports a peer message the object refuses (counted by the interface).
void RefusePeerData(const char* why)
{
    // Going through the interface counts the refusal in its rejected total; without a game it is
    // only printed.
    if (qmNetObjectInterface* netInterface = InterfaceOf(qmNetwork::FindInstance()))
        netInterface->Reject("qmNetObject::Deserialize(ERROR) %s\n", why);
    else
        qmSystem::DebugPrint("qmNetObject::Deserialize(ERROR) %s\n", why);
}

}  // namespace

qmNetwork* qmNetObject::GetNetwork()
{
    return qmNetwork::FindInstance();
}

qmNetObject::qmNetObject()
{
    Init(nullptr);
}

qmNetObject::qmNetObject(qmComponentContainer* owner) : qmComponent(owner)
{
    Init(owner);
}

qmNetObject::qmNetObject(qmComponentContainer* owner, u32 creationValue, s32 creationId, bool add, s32 kind)
    : qmComponent(owner)
{
    Init(owner);
    m_creationValue = creationValue;
    // Any negative id is stored as -1, the value meaning the replica manager assigns the network
    // id.
    m_creationId = creationId < 0 ? -1 : creationId;
    m_kind = kind;
    qmNetwork* network = GetNetwork();
    qmNetObjectInterface* netInterface = InterfaceOf(network);
    if (!add || !netInterface)
        return;
    RakNet::ReplicaManager3* manager = netInterface->GetReplicaManager();
    RakNet::NetworkIDManager* networkIDManager = netInterface->GetNetworkIDManager();
    QM_ASSERT(networkIDManager);
    // The id manager is set before SetNetworkID, which uses it to register the requested id.
    SetNetworkIDManager(networkIDManager);
    // A taken id is only reported; the object is still referenced by the manager below.
    if (m_creationId != -1 && !SetNetworkID(static_cast<RakNet::NetworkID>(m_creationId)))
        qmSystem::DebugPrint("qmNetObject::qmNetObject(ERROR) creation id %d is taken by another object\n",
                             (int)m_creationId);
    manager->Reference(this);
    // Records that the manager holds the object; the destructor and SetReplicated rely on this
    // flag.
    m_inList = true;
}

void qmNetObject::Init(qmComponentContainer*)
{
    qmNetwork* network = GetNetwork();
    // Without a game the object is its own authority; with one the host starts as authority, but
    // IsAuthority reads this flag only for objects with a creation id or when no game runs.
    m_authority = network ? network->IsHost() : true;
    if (network)
        creatingSystemGUID = network->GetMyGUID();
}

qmNetObject::~qmNetObject()
{
    qmNetwork* network = GetNetwork();
    // Destruction is broadcast only for manager-assigned objects this peer owns that are still
    // listed; objects with a creation id send nothing.
    if (network && m_creationId == -1 && m_inList && replicaManager && IsAuthority())
        replicaManager->BroadcastDestruction(this);
    // Dereferenced whenever a manager was set, so the manager stops holding this object.
    if (replicaManager)
        replicaManager->Dereference(this);
    m_inList = false;
}

void qmNetObject::SetOwnerCalls(s32 kind, const qmNetOwnerCalls* calls)
{
    QM_ASSERT_MSG(kind == kqmNetObjectKind_Entity || kind == kqmNetObjectKind_Environment,
                  "qmNetObject::SetOwnerCalls(ERROR) unknown object kind %d", (int)kind);
    // The test repeats the assert so that, in builds without asserts, other kinds are ignored
    // instead of indexing outside the three-slot table.
    if (kind == kqmNetObjectKind_Entity || kind == kqmNetObjectKind_Environment)
        s_ownerCalls[kind] = calls;
}

const qmNetOwnerCalls* qmNetObject::OwnerCalls() const
{
    return (m_kind == kqmNetObjectKind_Entity || m_kind == kqmNetObjectKind_Environment) ? s_ownerCalls[m_kind]
                                                                                         : nullptr;
}

bool qmNetObject::IsAuthority() const
{
    qmNetwork* network = GetNetwork();
    // Objects with a creation id use the stored flag; a manager-assigned object belongs to the
    // peer whose GUID created it, so a replica built by AllocReplica, which carries the sender's
    // GUID, is never authority here.
    if (!network || m_creationId != -1)
        return m_authority;
    return creatingSystemGUID == network->GetMyGUID();
}

void qmNetObject::SetReplicated(bool replicated, bool apply)
{
    m_replicated = replicated;
    qmNetObjectInterface* netInterface = InterfaceOf(GetNetwork());
    // Without apply, without a game, or on a peer that is not the authority, only the flag
    // changes; QueryConstruction still reads it.
    if (!apply || !netInterface || !IsAuthority())
        return;
    RakNet::ReplicaManager3* manager = netInterface->GetReplicaManager();
    if (replicated) {
        QM_ASSERT(!m_inList);
        if (m_inList)
            return;
        SetNetworkIDManager(netInterface->GetNetworkIDManager());
        manager->Reference(this);
        m_inList = true;
    } else {
        QM_ASSERT(m_inList);
        if (!m_inList)
            return;
        manager->Dereference(this);
        m_inList = false;
    }
}

void qmNetObject::Update(f32 seconds)
{
    // A negative timer means unlimited sending and is left alone; a positive one stops at exactly
    // 0, the value QuerySerialization tests for.
    if (m_sendTimer > 0.0f) {
        m_sendTimer -= seconds;
        if (m_sendTimer < 0.0f)
            m_sendTimer = 0.0f;
    }
    // The authority measures time since it last sent; other peers age their receive channels
    // instead.
    if (IsAuthority()) {
        m_timeSinceSend += seconds;
    } else {
        m_receiveAge[0] += seconds;
        m_receiveAge[1] += seconds;
    }
}

f32 qmNetObject::GetTimeSinceLastUpdate() const
{
    // The smaller age is that of the channel heard from most recently.
    return m_receiveAge[0] < m_receiveAge[1] ? m_receiveAge[0] : m_receiveAge[1];
}

void qmNetObject::Pack()
{
    // Channels are emptied first so each pack starts from nothing; without an owner or pack call
    // they stay empty and Serialize sends nothing.
    ClearOutgoingChannels();
    const qmNetOwnerCalls* calls = OwnerCalls();
    if (GetOwner() && calls && calls->pack)
        calls->pack(GetOwner(), this);
}

void qmNetObject::Unpack()
{
    // The authority never reads peer data, so unpack runs only on receiving peers.
    if (IsAuthority() || !GetOwner())
        return;
    const qmNetOwnerCalls* calls = OwnerCalls();
    if (calls && calls->unpack)
        calls->unpack(GetOwner(), this);
}

// ---------------------------------------------------------------- channels

u32 qmNetObject::WriteToChannel(const void* bytes, u32 count, u32 channel)
{
    // An out-of-range channel returns 0, the same as an empty channel.
    if (channel >= kChannelCount)
        return 0;
    return AppendBytes(m_send[channel], bytes, count);
}

u32 qmNetObject::GetChannelByteCount(u32 channel) const
{
    return channel < kChannelCount ? static_cast<u32>(m_send[channel].size()) : 0;
}

bool qmNetObject::ReadFromChannel(void* out, u32 count, u32 channel)
{
    if (channel >= kChannelCount)
        return false;
    return TakeBytes(m_receive[channel], m_receivePos[channel], out, count);
}

const std::vector<u8>& qmNetObject::GetOutgoingChannel(u32 channel) const
{
    return channel < kChannelCount ? m_send[channel] : s_noBytes;
}

void qmNetObject::ClearOutgoingChannels()
{
    for (u32 i = 0; i < kChannelCount; ++i)
        m_send[i].clear();
}

void qmNetObject::SetIncomingChannel(u32 channel, const void* bytes, u32 count)
{
    if (channel >= kChannelCount)
        return;
    // Refilling replaces the previous contents entirely, including any bytes the owner had not yet
    // read.
    m_receive[channel].clear();
    m_receivePos[channel] = 0;
    AppendBytes(m_receive[channel], bytes, count);
    // The age is reset even when no bytes were stored.
    m_receiveAge[channel] = 0.0f;
}

// ---------------------------------------------------------------- construction message

u32 qmNetObject::WriteToMessage(const void* bytes, u32 count)
{
    return AppendBytes(m_message, bytes, count);
}

bool qmNetObject::ReadFromMessage(void* out, u32 count)
{
    return TakeBytes(m_messageIn, m_messageInPos, out, count);
}

void qmNetObject::WriteMessageAt(const void* bytes, u32 count, u32 offset)
{
    // Only bytes already written can be overwritten: offset 4 with count 4 patches an 8-byte
    // message but does nothing on a 7-byte one.
    if (!bytes || offset > m_message.size() || count > m_message.size() - offset)
        return;
    memcpy(m_message.data() + offset, bytes, count);
}

void qmNetObject::SetIncomingMessage(const void* bytes, u32 count)
{
    m_messageIn.clear();
    m_messageInPos = 0;
    AppendBytes(m_messageIn, bytes, count);
}

// ---------------------------------------------------------------- replica callbacks

void qmNetObject::WriteAllocationID(RakNet::Connection_RM3*, RakNet::BitStream* allocationId) const
{
    // Kind, creation value, message size and message bytes, in the order AllocReplica reads them
    // back; it refuses the id unless the size equals the bytes that follow.
    allocationId->Write(static_cast<u32>(m_kind));
    allocationId->Write(m_creationValue);
    allocationId->Write(static_cast<u32>(m_message.size()));
    allocationId->Write(m_message.data(), static_cast<u32>(m_message.size()));
}

RakNet::RM3ConstructionState qmNetObject::QueryConstruction(RakNet::Connection_RM3*, RakNet::ReplicaManager3* manager)
{
    // Objects with a creation id are told to exist remotely already, so only their existing-object
    // construction is exchanged.
    if (m_creationId != -1)
        return RakNet::RM3CS_ALREADY_EXISTS_REMOTELY;
    if (!IsAuthority())
        return RakNet::RM3CS_NEVER_CONSTRUCT;
    if (!manager || !manager->IsReplicating() || !m_replicated)
        return RakNet::RM3CS_NO_ACTION;
    // Packing here and setting m_packed lets the next Serialize reuse these bytes; if the pack
    // wrote nothing, this query constructs nothing.
    m_packed = true;
    Pack();
    return (m_send[0].empty() && m_send[1].empty()) ? RakNet::RM3CS_NO_ACTION : RakNet::RM3CS_SEND_CONSTRUCTION;
}

bool qmNetObject::QueryRemoteConstruction(RakNet::Connection_RM3* source)
{
    return QueryRemoteConstruction_PeerToPeer(source);
}

void qmNetObject::SerializeConstruction(RakNet::BitStream* stream, RakNet::Connection_RM3*)
{
    qmNetObjectInterface* netInterface = InterfaceOf(GetNetwork());
    // A single world-id byte; DeserializeConstruction accepts exactly that byte and nothing more.
    stream->Write(static_cast<u8>(netInterface ? netInterface->GetWorldId() : 0));
}

bool qmNetObject::DeserializeConstruction(RakNet::BitStream* stream, RakNet::Connection_RM3*)
{
    qmNetObjectInterface* netInterface = InterfaceOf(GetNetwork());
    u8 worldId = 0;
    // Trailing bytes after the world id are refused as well as a missing one.
    if (!stream->Read(worldId) || stream->GetNumberOfUnreadBytes()) {
        RefusePeerData("construction without its world id, refused");
        return false;
    }
    // Without a game, both sides compare against 0.
    const u8 own = netInterface ? netInterface->GetWorldId() : 0;
    if (worldId != own) {
        RefusePeerData("construction for another world, refused");
        return false;
    }
    return true;
}

void qmNetObject::SerializeConstructionExisting(RakNet::BitStream* stream, RakNet::Connection_RM3*)
{
    qmNetObjectInterface* netInterface = InterfaceOf(GetNetwork());
    stream->Write(static_cast<u8>(netInterface ? netInterface->GetWorldId() : 0));
    // Layout: world-id byte, u32 message size, then the message; DeserializeConstructionExisting
    // checks it in that order.
    stream->Write(static_cast<u32>(m_message.size()));
    stream->Write(m_message.data(), static_cast<u32>(m_message.size()));
}

// Whether a peer may write to an object that every peer creates under its
// creation id: only the host may.
static bool FromTheHost(RakNet::Connection_RM3* source)
{
    qmNetwork* network = qmNetObject::GetNetwork();
    return network && source && network->IsHostGUID(source->GetRakNetGUID());
}

void qmNetObject::DeserializeConstructionExisting(RakNet::BitStream* stream, RakNet::Connection_RM3* source)
{
    // Every peer announces its objects with a creation id; the authority
    // takes nothing from the others.
    if (m_creationId != -1 && IsAuthority())
        return;
    if (m_creationId == -1)
        return RefusePeerData("existing-object construction for an object without a creation id, refused");
    if (!FromTheHost(source))
        return RefusePeerData("existing-object construction from a peer that is not the host, refused");
    qmNetObjectInterface* netInterface = InterfaceOf(GetNetwork());
    u8 worldId = 0;
    u32 count = 0;
    // The stated size must equal the unread bytes exactly, so count 12 with 10 bytes left is
    // refused.
    if (!stream->Read(worldId) || !stream->Read(count) || count > kMaxStreamBytes ||
        count != stream->GetNumberOfUnreadBytes()) {
        RefusePeerData("malformed existing-object construction, refused");
        return;
    }
    if (worldId != (netInterface ? netInterface->GetWorldId() : 0)) {
        RefusePeerData("existing-object construction for another world, refused");
        return;
    }
    SetIncomingMessage(stream->GetData() + stream->GetReadOffset(), count);
}

// Destruction carries no data and is always accepted.
void qmNetObject::SerializeDestruction(RakNet::BitStream*, RakNet::Connection_RM3*) {}

bool qmNetObject::DeserializeDestruction(RakNet::BitStream*, RakNet::Connection_RM3*)
{
    return true;
}

RakNet::RM3ActionOnPopConnection qmNetObject::QueryActionOnPopConnection(RakNet::Connection_RM3* dropped) const
{
    // A dropped connection never acts on an object with a creation id; others follow the base
    // class's peer-to-peer rule.
    if (m_creationId != -1)
        return RakNet::RM3AOPC_DO_NOTHING;
    return QueryActionOnPopConnection_PeerToPeer(dropped);
}

void qmNetObject::DeallocReplica(RakNet::Connection_RM3*)
{
    // The flag is cleared before the owner's deallocate call, since the manager no longer holds
    // the replica; only entity owners get the call.
    m_inList = false;
    if (m_kind != kqmNetObjectKind_Entity || !GetOwner())
        return;
    const qmNetOwnerCalls* calls = OwnerCalls();
    if (calls && calls->deallocate)
        calls->deallocate(GetOwner(), this);
}

RakNet::RM3QuerySerializationResult qmNetObject::QuerySerialization(RakNet::Connection_RM3* destination)
{
    // Objects with a creation id ignore the send timer: the authority serializes on every query,
    // others skip.
    if (m_creationId != -1)
        return IsAuthority() ? RakNet::RM3QSR_CALL_SERIALIZE : RakNet::RM3QSR_DO_NOT_CALL_SERIALIZE;
    // A timer that ran down to exactly 0 stops sending; a negative one sends without limit.
    if (m_sendTimer == 0.0f)
        return RakNet::RM3QSR_DO_NOT_CALL_SERIALIZE;
    if (IsAuthority())
        return QuerySerialization_PeerToPeer(destination);
    // A non-authority peer is told never to serialize this replica.
    return RakNet::RM3QSR_NEVER_CALL_SERIALIZE;
}

RakNet::RM3SerializationResult qmNetObject::Serialize(RakNet::SerializeParameters* parameters)
{
    // Skips packing when QueryConstruction has just packed; clearing the flag makes later sends
    // pack fresh.
    if (!m_packed)
        Pack();
    m_packed = false;
    if (m_send[0].empty() && m_send[1].empty())
        return RakNet::RM3SR_DO_NOT_SERIALIZE;
    // Stream 0 carries send channel 1 unreliably and stream 1 carries channel 0 reliable and
    // ordered; Deserialize maps them back the same way.
    parameters->outputBitstream[0].Write(m_send[1].data(), static_cast<u32>(m_send[1].size()));
    parameters->pro[0].reliability = RakNet::UNRELIABLE;
    parameters->outputBitstream[1].Write(m_send[0].data(), static_cast<u32>(m_send[0].size()));
    parameters->pro[1].reliability = RakNet::RELIABLE_ORDERED;
    // The unused streams are still given reliable ordered delivery.
    for (int i = 2; i < RakNet::RM3_NUM_OUTPUT_BITSTREAM_CHANNELS; ++i)
        parameters->pro[i].reliability = RakNet::RELIABLE_ORDERED;
    m_timeSinceSend = 0.0f;
    // Resetting the time since the last send here counts only sends that carried bytes.
    return RakNet::RM3SR_SERIALIZED_ALWAYS_IDENTICALLY;
}

void qmNetObject::Deserialize(RakNet::DeserializeParameters* parameters)
{
    // The authority accepts no serialization from peers.
    if (IsAuthority())
        return RefusePeerData("serialization of an object this peer is the authority of, refused");
    // (The replica manager always names the source; a direct call does not.)
    RakNet::Connection_RM3* source = parameters->sourceConnection;
    // A manager-assigned replica takes data only from its creator, an object with a creation id
    // only from the host; without a source, both sender checks are skipped.
    if (m_creationId == -1 && source && source->GetRakNetGUID() != creatingSystemGUID)
        return RefusePeerData("serialization from a peer that did not create the object, refused");
    if (m_creationId != -1 && source && !FromTheHost(source))
        return RefusePeerData("serialization from a peer that is not the host, refused");
    // Data on any stream beyond the two channels refuses the whole message before any channel is
    // filled.
    for (int i = kChannelCount; i < RakNet::RM3_NUM_OUTPUT_BITSTREAM_CHANNELS; ++i)
        if (parameters->bitstreamWrittenTo[i] && parameters->serializationBitstream[i].GetNumberOfUnreadBytes())
            return RefusePeerData("serialization on a stream the object does not have, refused");
    bool arrived = false;
    for (int stream = 0; stream < kChannelCount; ++stream) {
        RakNet::BitStream& in = parameters->serializationBitstream[stream];
        if (!parameters->bitstreamWrittenTo[stream] || !in.GetNumberOfUnreadBytes())
            continue;
        // A stream already copied earlier in this loop stays in its channel when a later one is
        // refused.
        if (in.GetNumberOfUnreadBytes() > kMaxStreamBytes)
            return RefusePeerData("serialization longer than a channel, refused");
        // Stream 0 carries channel 1 (unreliable), stream 1 channel 0.
        const u32 channel = stream == 0 ? 1 : 0;
        SetIncomingChannel(channel, in.GetData() + in.GetReadOffset(), in.GetNumberOfUnreadBytes());
        arrived = true;
    }
    // Unpack runs only when a channel got bytes and the timer is not exactly 0; a negative timer
    // counts as nonzero.
    if (arrived && m_sendTimer != 0.0f)
        Unpack();
}
