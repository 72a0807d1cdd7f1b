// The replica manager of a network game and its connections: a construction
// from a connection is handed to the interface, which checks the allocation
// id and runs the creator.
#pragma once

#include "network/qmNetObjectInterface.h"
#include "raknet/ReplicaManager3.h"

class qmNetConnection : public RakNet::Connection_RM3 {
public:
    qmNetConnection(const RakNet::SystemAddress& address, RakNet::RakNetGUID guid, qmNetObjectInterface* netInterface)
        : Connection_RM3(address, guid), m_interface(netInterface)
    {
    }
    RakNet::Replica3* AllocReplica(RakNet::BitStream* allocationId, RakNet::ReplicaManager3*) override
    {
        return m_interface->AllocReplica(allocationId, this);
    }

private:
    qmNetObjectInterface* m_interface;
};

class qmNetReplicaManager : public RakNet::ReplicaManager3 {
public:
    explicit qmNetReplicaManager(qmNetObjectInterface* netInterface) : m_interface(netInterface) {}
    RakNet::Connection_RM3* AllocConnection(const RakNet::SystemAddress& address, RakNet::RakNetGUID guid) const override
    {
        return new qmNetConnection(address, guid, m_interface);
    }

private:
    qmNetObjectInterface* m_interface;
};
