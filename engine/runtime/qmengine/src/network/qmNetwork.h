// qmNetwork: the network game of this process: the peer, the room, whether
// this peer hosts, and the replica interface. The host listens (on loopback
// unless remote peers are switched on); a client connects to it and is in the
// room once the host has greeted it. Update, once a frame on the game thread,
// takes the peer's messages and runs the replica manager's constructions and
// serializations.
//
// No message from a peer reaches the console or chooses a script: the one
// application message this peer takes (kMemberMessage) is only counted.
//
// A process runs one network game; GetInstance reaches it. Tests that play
// two peers in one process switch between them with SetInstance (Update makes
// its own game current while it runs).
#pragma once

#include <memory>

#include "base/qmTypes.h"
#include "raknet/RakPeerInterface.h"

class qmNetObjectInterface;

class qmNetwork {
public:
    enum { kRoomState_None = 0, kRoomState_InRoom = 6 };
    enum { kMemberMessage = 129 };
    enum : u16 { kDefaultPort = 27960 };

    static qmNetwork* GetInstance();
    // Null without a network game.
    static qmNetwork* FindInstance() { return s_singleton; }
    static void SetInstance(qmNetwork* network) { s_singleton = network; }

    // Becomes the instance when there is none.
    qmNetwork();
    ~qmNetwork();
    qmNetwork(const qmNetwork&) = delete;
    qmNetwork& operator=(const qmNetwork&) = delete;

    // Listens on port (0: any free port; GetPort tells which).
    bool StartHost(u16 port, bool allowRemote = false);
    // Connects to a host (an address on this machine unless allowRemote).
    bool StartClient(const char* host, u16 port, bool allowRemote = false);
    // The command line's network mode: "host" hosts on port, any other mode
    // joins the host on this machine at port.
    bool Start(const char* mode, u16 port = kDefaultPort, bool allowRemote = false);
    void Update(f32 seconds);
    void Shutdown();

    bool IsHost() const { return m_host; }
    bool JoinedRoom() const { return m_roomState == kRoomState_InRoom; }
    s32 GetRoomState() const { return m_roomState; }
    u16 GetPort() const;

    // Entry index of the peer's connection list (at most 10 entries); false
    // when index is not below the count.
    bool GetMemberAddress(u32 index, RakNet::SystemAddress* address) const;
    // Host only: sends the one-byte member message to member (1-based),
    // immediate, reliable ordered on channel 0; nothing for a missing member.
    void SendToMember(u32 member);

    RakNet::RakPeerInterface* GetPeer() const { return m_peer.get(); }
    qmNetObjectInterface* GetInterface() const { return m_interface.get(); }
    // This peer's id (a fixed one before the peer starts).
    RakNet::RakNetGUID GetMyGUID() const;
    u32 GetMemberMessageCount() const { return m_memberMessages; }
    // True on a client for the connection to its host.
    bool IsHostGUID(RakNet::RakNetGUID guid) const { return !m_host && m_roomState == kRoomState_InRoom && guid == m_hostGuid; }

private:
    bool StartPeer(u16 port, bool allowRemote);

    static inline qmNetwork* s_singleton = nullptr;

    std::unique_ptr<RakNet::RakPeerInterface> m_peer;
    std::unique_ptr<qmNetObjectInterface> m_interface;
    s32 m_roomState = kRoomState_None;
    bool m_host = false;
    RakNet::SystemAddress m_hostAddress;
    RakNet::RakNetGUID m_hostGuid;
    u32 m_memberMessages = 0;
};
