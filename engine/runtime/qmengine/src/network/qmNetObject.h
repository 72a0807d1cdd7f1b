// qmNetObject: the replication object of a networked entity or environment,
// held by its owner as an owned component and shared with the peers as a
// replica of the replica manager. The owner's pack operation writes its
// messages into the two send channels (channel 0 goes reliable and ordered,
// channel 1 unreliable) and its unpack operation reads the two receive
// channels; the construction message (written once by the authority, read by
// the replica's constructor on the other peers) describes the owner to the
// peers that create a replica.
//
// The owner's pack, unpack and kill are reached through the calls registered
// for its object kind (SetOwnerCalls), since owners live in higher layers.
// Everything that arrives from a peer is untrusted: Deserialize and the
// construction callbacks check it, and its readers check it again.
#pragma once

#include <vector>

#include "base/qmTypes.h"
#include "component/qmComponent.h"
#include "raknet/ReplicaManager3.h"

class qmNetwork;

enum { kqmNetChannel_Count = 2 };

enum qmNetObjectKind : s32 {
    kqmNetObjectKind_None = -1,
    kqmNetObjectKind_Entity = 1,
    kqmNetObjectKind_Environment = 2,
};

class qmNetObject;

// The owner's side of one object kind.
struct qmNetOwnerCalls {
    void (*pack)(qmComponentContainer* owner, qmNetObject* netObject);
    void (*unpack)(qmComponentContainer* owner, qmNetObject* netObject);
    // The remote copy must go (entities are killed; may be null).
    void (*deallocate)(qmComponentContainer* owner, qmNetObject* netObject);
};

class qmNetObject : public qmComponent, public RakNet::Replica3 {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kChannelCount = kqmNetChannel_Count };
    // Bytes a channel or the construction message may hold; longer peer data
    // is refused.
    enum { kMaxStreamBytes = 64 * 1024 };

    qmNetObject();
    explicit qmNetObject(qmComponentContainer* owner);
    // An object created on this peer. creationId -1: the replica manager
    // assigns its network id; otherwise that id names it on every peer (and
    // it already exists on each). add: joins the replica manager's list when
    // a network game runs.
    qmNetObject(qmComponentContainer* owner, u32 creationValue, s32 creationId, bool add,
                s32 kind = kqmNetObjectKind_Entity);
    ~qmNetObject() override;

    // Registers the owner calls of a kind (null clears them).
    static void SetOwnerCalls(s32 kind, const qmNetOwnerCalls* calls);

    // The replica the network layer is building an owner for while it runs
    // the owner's creator (null otherwise); the owner's replica constructor
    // adopts it.
    static qmNetObject* GetReplicaUnderConstruction() { return s_pReplicaUnderConstruction; }
    static void SetReplicaUnderConstruction(qmNetObject* replica) { s_pReplicaUnderConstruction = replica; }

    // A positive send timer falls by the frame time (not below 0); the
    // authority counts the time since its last send, other peers the age of
    // each receive channel.
    void Update(f32 seconds) override;
    // Empties the send channels, then runs the owner's pack.
    virtual void Pack();
    // Runs the owner's unpack, on a peer that is not the authority.
    virtual void Unpack();

    // ------------------------------------------------------------ channels
    // Appends to a send channel; bytes now in it (a full or bad channel takes
    // nothing).
    u32 WriteToChannel(const void* bytes, u32 count, u32 channel);
    u32 GetChannelByteCount(u32 channel) const;
    // Reads from a receive channel; false (nothing read, destination
    // unchanged) when it holds fewer bytes.
    bool ReadFromChannel(void* out, u32 count, u32 channel);
    const std::vector<u8>& GetOutgoingChannel(u32 channel) const;
    void ClearOutgoingChannels();
    // Fills a receive channel (read position at its start) and resets its age.
    void SetIncomingChannel(u32 channel, const void* bytes, u32 count);

    // ------------------------------------------------------------ construction message
    u32 WriteToMessage(const void* bytes, u32 count);
    bool ReadFromMessage(void* out, u32 count);
    // Overwrites count bytes at offset when the message is long enough; the
    // write position stays.
    void WriteMessageAt(const void* bytes, u32 count, u32 offset);
    const std::vector<u8>& GetOutgoingMessage() const { return m_message; }
    void SetIncomingMessage(const void* bytes, u32 count);

    // ------------------------------------------------------------ ownership
    // Without a network game: the authority flag (set, true unless a test or
    // the network layer cleared it). With one: the flag for an object with a
    // creation id, else whether this peer created the replica.
    bool IsAuthority() const;
    void SetAuthority(bool authority) { m_authority = authority; }
    // Stores the flag; with apply, a network game and authority, joins or
    // leaves the replica manager's list.
    void SetReplicated(bool replicated, bool apply);
    bool IsReplicated() const { return m_replicated; }
    bool IsActive() const { return m_replicated; }
    bool IsInList() const { return m_inList; }

    // Negative: send without limit; positive: counts down to 0, where sending
    // stops.
    f32 GetSendTimer() const { return m_sendTimer; }
    void SetSendTimer(f32 seconds) { m_sendTimer = seconds; }
    f32 GetCorrectionTime() const { return m_sendTimer; }
    void SetCorrectionTime(f32 seconds) { m_sendTimer = seconds; }
    f32 GetTimeSinceLastSend() const { return m_timeSinceSend; }
    f32 GetReceiveAge(u32 channel) const { return channel < kChannelCount ? m_receiveAge[channel] : 0.0f; }
    // The age of the newest receive channel.
    f32 GetTimeSinceLastUpdate() const;
    void SetTimeSinceLastUpdate(f32 seconds) { m_receiveAge[0] = m_receiveAge[1] = seconds; }

    s32 GetKind() const { return m_kind; }
    u32 GetCreationValue() const { return m_creationValue; }
    u32 GetClassValue() const { return m_creationValue; }
    s32 GetCreationId() const { return m_creationId; }
    s32 GetOwnerId() const { return m_creationId; }
    // The network game (null without one).
    static qmNetwork* GetNetwork();

    // ------------------------------------------------------------ replica callbacks
    void WriteAllocationID(RakNet::Connection_RM3* destination, RakNet::BitStream* allocationId) const override;
    RakNet::RM3ConstructionState QueryConstruction(RakNet::Connection_RM3* destination,
                                                   RakNet::ReplicaManager3* manager) override;
    bool QueryRemoteConstruction(RakNet::Connection_RM3* source) override;
    void SerializeConstruction(RakNet::BitStream* stream, RakNet::Connection_RM3* destination) override;
    bool DeserializeConstruction(RakNet::BitStream* stream, RakNet::Connection_RM3* source) override;
    void SerializeConstructionExisting(RakNet::BitStream* stream, RakNet::Connection_RM3* destination) override;
    void DeserializeConstructionExisting(RakNet::BitStream* stream, RakNet::Connection_RM3* source) override;
    void SerializeDestruction(RakNet::BitStream* stream, RakNet::Connection_RM3* destination) override;
    bool DeserializeDestruction(RakNet::BitStream* stream, RakNet::Connection_RM3* source) override;
    RakNet::RM3ActionOnPopConnection QueryActionOnPopConnection(RakNet::Connection_RM3* dropped) const override;
    void DeallocReplica(RakNet::Connection_RM3* source) override;
    RakNet::RM3QuerySerializationResult QuerySerialization(RakNet::Connection_RM3* destination) override;
    RakNet::RM3SerializationResult Serialize(RakNet::SerializeParameters* parameters) override;
    void Deserialize(RakNet::DeserializeParameters* parameters) override;

private:
    friend class qmNetObjectInterface;
    void Init(qmComponentContainer* owner);
    const qmNetOwnerCalls* OwnerCalls() const;

    static inline qmNetObject* s_pReplicaUnderConstruction = nullptr;

    std::vector<u8> m_message;
    std::vector<u8> m_messageIn;
    u32 m_messageInPos = 0;
    std::vector<u8> m_send[kChannelCount];
    std::vector<u8> m_receive[kChannelCount];
    u32 m_receivePos[kChannelCount] = {0, 0};
    s32 m_creationId = -1;
    s32 m_kind = kqmNetObjectKind_None;
    u32 m_creationValue = 0;
    bool m_packed = false;
    bool m_replicated = true;
    f32 m_sendTimer = -1.0f;
    f32 m_timeSinceSend = 0.0f;
    f32 m_receiveAge[kChannelCount] = {0.0f, 0.0f};
    bool m_authority = true;
    bool m_inList = false;
};

// Selects the entity constructor used for a remote replica.
struct qmNetReplicaTag {};
