// qmNetObjectInterface: the replica manager of a network game, its network id
// manager, the world id byte every construction carries, and the table of
// creators through which a peer's construction becomes a local owner.
//
// A construction from a peer is accepted only when its allocation id is an
// entity object (kind 1) whose creation value has a registered creator, and
// its construction message fits the channel limit; anything else is dropped
// with a report. The game fills the creator table (one creator per
// replicable entity type); nothing else can be created from the network.
#pragma once

#include <memory>
#include <unordered_map>

#include "base/qmTypes.h"
#include "raknet/ReplicaManager3.h"

class qmComponentContainer;
class qmNetObject;
class qmNetwork;

// Makes the owner of a replica a peer constructed: the replica is the one
// GetReplicaUnderConstruction returns, and the creator must add it to the new
// owner as an owned component. False: nothing was made (the replica is freed).
typedef bool (*qmNetCreator)(qmNetObject* replica, u32 creationValue, void* context);

class qmNetObjectInterface {
public:
    explicit qmNetObjectInterface(qmNetwork* network);
    ~qmNetObjectInterface();
    qmNetObjectInterface(const qmNetObjectInterface&) = delete;
    qmNetObjectInterface& operator=(const qmNetObjectInterface&) = delete;

    RakNet::ReplicaManager3* GetReplicaManager() const;
    RakNet::NetworkIDManager* GetNetworkIDManager() const { return m_networkIDManager.get(); }
    qmNetwork* GetNetwork() const { return m_network; }

    u8 GetWorldId() const { return m_worldId; }
    void SetWorldId(u8 worldId) { m_worldId = worldId; }

    void RegisterCreator(u32 creationValue, qmNetCreator creator, void* context);
    void UnregisterCreator(u32 creationValue);
    bool HasCreator(u32 creationValue) const;

    // Constructions and serializations of this tick.
    void Update();

    // Peer messages dropped as malformed or unwelcome (by the replica manager
    // and by the net objects).
    u32 GetRejectedCount() const;
    void Reject(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The replica manager's side: the replica an allocation id asks for.
    RakNet::Replica3* AllocReplica(RakNet::BitStream* allocationId, RakNet::Connection_RM3* source);

private:
    struct Creator {
        qmNetCreator creator;
        void* context;
    };

    qmNetwork* m_network;
    std::unique_ptr<RakNet::NetworkIDManager> m_networkIDManager;
    std::unique_ptr<RakNet::ReplicaManager3> m_replicaManager;
    std::unordered_map<u32, Creator> m_creators;
    u8 m_worldId = 0;
    u32 m_rejected = 0;
};
