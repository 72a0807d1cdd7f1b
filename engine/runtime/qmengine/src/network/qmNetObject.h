// qmNetObject: the replication object of a networked entity, held by the
// entity as an owned component. The entity's NetPack writes its messages into
// the two outgoing channels and NetUnpack reads the two incoming ones; the
// construction message (written once by the authority, read by the replica's
// constructor) describes the entity to the peers that create a replica.
//
// The network layer moves the outgoing bytes to the peers and fills the
// incoming channels (SetIncomingChannel); everything read from them is
// untrusted and is checked by its reader.
#pragma once

#include <vector>

#include "base/qmTypes.h"
#include "component/qmComponent.h"

class qmNetObject : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)

public:
    enum { kChannelCount = 2 };
    // Bytes a channel or the construction message may hold.
    enum { kMaxStreamBytes = 64 * 1024 };

    qmNetObject() {}
    explicit qmNetObject(qmComponentContainer* owner) : qmComponent(owner) {}
    // The object of an entity created here: owner id -1 = this peer; join
    // hands it to the replica manager when a network interface runs.
    qmNetObject(qmComponentContainer* owner, u32 classValue, s32 ownerId, bool join);

    // The replica the network layer is building an entity for while it
    // constructs that entity (null otherwise); the entity's replica
    // constructor adopts it.
    static qmNetObject* GetReplicaUnderConstruction() { return s_pReplicaUnderConstruction; }
    static void SetReplicaUnderConstruction(qmNetObject* replica) { s_pReplicaUnderConstruction = replica; }

    // Lowers the correction time (not below 0); peers without authority
    // count the time since the last update.
    void Update(f32 seconds) override;

    // ------------------------------------------------------------ channels
    // Appends to the outgoing channel; bytes now in it (a full channel or a
    // bad channel takes nothing).
    u32 WriteToChannel(const void* bytes, u32 count, u32 channel);
    u32 GetChannelByteCount(u32 channel) const;
    // Reads from the incoming channel; false (nothing read) when it has fewer
    // bytes left.
    bool ReadFromChannel(void* out, u32 count, u32 channel);
    // The network layer's side: the outgoing bytes, emptied once sent, and
    // the bytes received from the authority.
    const std::vector<u8>& GetOutgoingChannel(u32 channel) const;
    void ClearOutgoingChannels();
    void SetIncomingChannel(u32 channel, const void* bytes, u32 count);

    // ------------------------------------------------------------ construction message
    u32 WriteToMessage(const void* bytes, u32 count);
    bool ReadFromMessage(void* out, u32 count);
    // Overwrites count bytes at offset when they have been written already;
    // the write position stays.
    void PatchMessage(const void* bytes, u32 count, u32 offset);
    const std::vector<u8>& GetOutgoingMessage() const { return m_messageOut; }
    void SetIncomingMessage(const void* bytes, u32 count);

    // ------------------------------------------------------------ ownership
    // True on the peer that owns the object (always without a network).
    bool IsAuthority() const { return m_authority; }
    void SetAuthority(bool authority) { m_authority = authority; }
    void SetActive(bool active, bool notify);
    bool IsActive() const { return m_active; }

    f32 GetCorrectionTime() const { return m_correctionTime; }
    void SetCorrectionTime(f32 seconds) { m_correctionTime = seconds; }
    f32 GetTimeSinceLastUpdate() const { return m_timeSinceUpdate; }
    void SetTimeSinceLastUpdate(f32 seconds) { m_timeSinceUpdate = seconds; }

    u32 GetClassValue() const { return m_classValue; }
    s32 GetOwnerId() const { return m_ownerId; }

private:
    static inline qmNetObject* s_pReplicaUnderConstruction = nullptr;

    std::vector<u8> m_channelOut[kChannelCount];
    std::vector<u8> m_channelIn[kChannelCount];
    u32 m_channelInPos[kChannelCount] = {0, 0};
    std::vector<u8> m_messageOut;
    std::vector<u8> m_messageIn;
    u32 m_messageInPos = 0;
    u32 m_classValue = 0;
    s32 m_ownerId = -1;
    bool m_authority = true;
    bool m_active = false;
    f32 m_correctionTime = -1.0f;
    f32 m_timeSinceUpdate = 0.0f;
};

// Selects the entity constructor used for a remote replica.
struct qmNetReplicaTag {};
