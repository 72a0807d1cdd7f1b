/*
 * Runs one peer as host or client. The Start functions bring the peer up. Update drains its
 * packets into the room state and the member-message count, then lets the replica interface run,
 * and Shutdown brings the peer down. The replica manager is attached to the peer as a plugin at
 * construction and detached before the interface that owns it is destroyed. CurrentNetwork makes
 * this game the static instance around shutdown and each update, so code reached from them finds
 * this game even when a test has made another one current.
 */
#include "network/qmNetwork.h"

#include <cstring>

#include "base/qmAssert.h"
#include "base/qmSystem.h"
#include "network/qmNetObjectInterface.h"

namespace {

// Makes a network game the instance while it runs its update.
class CurrentNetwork {
public:
    // Saves whichever game is current, possibly null, so the destructor can put it back; nested
    // guards each restore their own predecessor.
    explicit CurrentNetwork(qmNetwork* network) : m_previous(qmNetwork::FindInstance())
    {
        qmNetwork::SetInstance(network);
    }
    ~CurrentNetwork() { qmNetwork::SetInstance(m_previous); }

private:
    qmNetwork* m_previous;
};

}  // namespace

qmNetwork* qmNetwork::GetInstance()
{
    QM_ASSERT_TEXT(s_singleton != nullptr, "s_singleton != NULL");
    return s_singleton;
}

// Only the first game constructed becomes the instance; a later one must be made current with
// SetInstance.
qmNetwork::qmNetwork() : m_peer(RakNet::RakPeerInterface::GetInstance()), m_interface(new qmNetObjectInterface(this))
{
    m_peer->AttachPlugin(m_interface->GetReplicaManager());
    if (!s_singleton)
        s_singleton = this;
}

qmNetwork::~qmNetwork()
{
    {
        // The guard's scope closes before the singleton check, so the previous instance is
        // restored first; if that was this game, the check below then clears it.
        CurrentNetwork current(this);
        Shutdown();
        // The replica manager belongs to the interface, so it is detached from the peer before the
        // interface is reset, and the peer outlives both.
        m_peer->DetachPlugin(m_interface->GetReplicaManager());
        m_interface.reset();
        m_peer.reset();
    }
    if (s_singleton == this)
        s_singleton = nullptr;
}

bool qmNetwork::StartPeer(u16 port, bool allowRemote)
{
    // A start on a running peer is refused with a report rather than restarting it.
    if (m_peer->IsActive()) {
        qmSystem::DebugPrint("qmNetwork::Start(ERROR) the network game is running already\n");
        return false;
    }
    return m_peer->Startup(RakNet::kMaxConnections, port, allowRemote);
}

bool qmNetwork::StartHost(u16 port, bool allowRemote)
{
    if (!StartPeer(port, allowRemote))
        return false;
    m_host = true;
    m_roomState = kRoomState_InRoom;
    qmSystem::DebugPrint("qmNetwork::StartHost() listening on port %u%s\n", (unsigned)GetPort(),
                         allowRemote ? " (remote peers accepted)" : " (this machine only)");
    return true;
}

bool qmNetwork::StartClient(const char* host, u16 port, bool allowRemote)
{
    if (!host || !StartPeer(0, allowRemote))
        return false;
    m_host = false;
    // A failed connect shuts the just-started peer down again, so a later start is not refused as
    // already running.
    if (!m_peer->Connect(host, port)) {
        m_peer->Shutdown();
        return false;
    }
    qmSystem::DebugPrint("qmNetwork::StartClient() connecting to %s:%u\n", host, (unsigned)port);
    return true;
}

bool qmNetwork::Start(const char* mode, u16 port, bool allowRemote)
{
    if (!mode) {
        qmSystem::DebugPrint("qmNetwork::Start(ERROR) no network mode\n");
        return false;
    }
    if (strcmp(mode, "host") == 0)
        return StartHost(port, allowRemote);
    // Every mode string other than "host" joins a host on loopback at the same port.
    return StartClient("127.0.0.1", port, allowRemote);
}

void qmNetwork::Shutdown()
{
    CurrentNetwork current(this);
    m_peer->Shutdown();
    m_roomState = kRoomState_None;
    m_host = false;
}

u16 qmNetwork::GetPort() const
{
    return m_peer->GetInternalID().port;
}

RakNet::RakNetGUID qmNetwork::GetMyGUID() const
{
    return m_peer->GetMyGUID();
}

void qmNetwork::Update(f32)
{
    CurrentNetwork current(this);
    while (RakNet::Packet* packet = m_peer->Receive()) {
        char from[32];
        packet->systemAddress.ToString(from, sizeof(from));
        // The first byte is the message id; every packet, whatever its id, is deallocated after
        // its case.
        switch (packet->data[0]) {
        case RakNet::ID_CONNECTION_REQUEST_ACCEPTED:
            // A host ignores acceptances; a client records the host's address and guid, which the
            // disconnection case and IsHostGUID compare against.
            if (!m_host) {
                m_hostAddress = packet->systemAddress;
                m_hostGuid = packet->guid;
                m_roomState = kRoomState_InRoom;
                qmSystem::DebugPrint("qmNetwork::Update() joined the host at %s\n", from);
            }
            break;
        case RakNet::ID_NEW_INCOMING_CONNECTION:
            qmSystem::DebugPrint("qmNetwork::Update() %s joined\n", from);
            break;
        case RakNet::ID_CONNECTION_ATTEMPT_FAILED:
            qmSystem::DebugPrint("qmNetwork::Update(ERROR) cannot reach the host at %s\n", from);
            break;
        case RakNet::ID_DISCONNECTION_NOTIFICATION:
        case RakNet::ID_CONNECTION_LOST:
        case RakNet::ID_INCOMPATIBLE_PROTOCOL_VERSION:
            qmSystem::DebugPrint("qmNetwork::Update() %s left\n", from);
            // Only losing the host's connection takes a client out of the room; other peers
            // leaving only reach the log.
            if (!m_host && packet->systemAddress == m_hostAddress)
                m_roomState = kRoomState_None;
            break;
        case kMemberMessage:
            // The member message has no payload: only a packet of exactly its one id byte is
            // counted.
            if (packet->length == 1)
                ++m_memberMessages;
            else
                qmSystem::DebugPrint("qmNetwork::Update(ERROR) member message of %u bytes from %s dropped\n",
                                     packet->length, from);
            break;
        default:
            qmSystem::DebugPrint("qmNetwork::Update(ERROR) message %u of %u bytes from %s dropped\n",
                                 (unsigned)packet->data[0], packet->length, from);
            break;
        }
        m_peer->DeallocatePacket(packet);
    }
    // Replica work runs after all packets of this tick have been taken.
    m_interface->Update();
}

bool qmNetwork::GetMemberAddress(u32 index, RakNet::SystemAddress* address) const
{
    RakNet::SystemAddress list[RakNet::kMaxConnections];
    // Passed in as the list's capacity; GetConnectionList overwrites it with the number of entries
    // it wrote.
    unsigned short count = RakNet::kMaxConnections;
    m_peer->GetConnectionList(list, &count);
    if (index >= count)
        return false;
    // address may be null to only test that the entry exists.
    if (address)
        *address = list[index];
    return true;
}

void qmNetwork::SendToMember(u32 member)
{
    QM_ASSERT(IsHost());
    QM_ASSERT(JoinedRoom());
    RakNet::SystemAddress address;
    // member is 1-based: member 1 maps to list entry 0, and member 0 or one past the connection
    // count sends nothing.
    if (member == 0 || !GetMemberAddress(member - 1, &address))
        return;
    const char message = static_cast<char>(kMemberMessage);
    m_peer->Send(&message, 1, RakNet::IMMEDIATE_PRIORITY, RakNet::RELIABLE_ORDERED, 0, address, false);
}
