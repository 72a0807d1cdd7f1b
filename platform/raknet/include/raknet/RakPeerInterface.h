// RakPeerInterface: one network peer over ENet. It listens on loopback only
// unless remote peers are switched on, keeps at most ten connections, greets
// each new connection with its id (the first message on the wire, which
// carries the wire version) and hands received messages to its plugins first
// and then to Receive. Sends name a priority, a reliability and an ordering
// channel: reliable messages travel on the ENet channel of their ordering
// channel, unreliable ones on a channel of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "raknet/BitStream.h"
#include "raknet/RakNetTypes.h"

struct _ENetHost;
struct _ENetPeer;

namespace RakNet {

class RakPeerInterface;

enum PluginReceiveResult { RR_STOP_PROCESSING_AND_DEALLOCATE = 0, RR_CONTINUE_PROCESSING = 1 };

// A peer's plugin: sees every received message before the application and
// hears of connections as their greeting arrives and as they close.
class PluginInterface2 {
public:
    virtual ~PluginInterface2() = default;
    virtual void OnAttach(RakPeerInterface* peer) { m_peer = peer; }
    virtual void OnDetach() { m_peer = nullptr; }
    virtual PluginReceiveResult OnReceive(Packet*) { return RR_CONTINUE_PROCESSING; }
    virtual void OnNewConnection(const SystemAddress&, RakNetGUID, bool /*incoming*/) {}
    virtual void OnClosedConnection(const SystemAddress&, RakNetGUID) {}
    RakPeerInterface* GetPeer() const { return m_peer; }

protected:
    RakPeerInterface* m_peer = nullptr;
};

// One message as it leaves for one connection (what a send hook sees).
struct SendRecord {
    SystemAddress address;
    const uint8_t* data = nullptr;  // the message, without the version byte
    uint32_t length = 0;
    PacketPriority priority = IMMEDIATE_PRIORITY;
    PacketReliability reliability = UNRELIABLE;
    uint8_t orderingChannel = 0;
    uint8_t enetChannel = 0;
};
typedef void (*SendHook)(const SendRecord& record, void* user);

class RakPeerInterface {
public:
    static RakPeerInterface* GetInstance();
    static void DestroyInstance(RakPeerInterface* peer);

    RakPeerInterface();
    ~RakPeerInterface();
    RakPeerInterface(const RakPeerInterface&) = delete;
    RakPeerInterface& operator=(const RakPeerInterface&) = delete;

    // Binds the peer: on 127.0.0.1, or on every interface with allowRemote
    // (then connections from other machines are accepted too). Port 0 takes
    // any free port (GetInternalID tells which). maxConnections is capped at
    // kMaxConnections.
    bool Startup(unsigned short maxConnections, uint16_t port, bool allowRemote = false);
    void Shutdown();
    bool IsActive() const { return m_host != nullptr; }

    // Starts connecting to host:port (a dotted IPv4 address or a name);
    // ID_CONNECTION_REQUEST_ACCEPTED arrives once the other peer has greeted.
    bool Connect(const char* host, uint16_t port);
    void CloseConnection(const SystemAddress& address);

    // Sends length bytes (data[0] being the message id) to address, or with
    // broadcast to every connection except address. 0 when nothing was
    // queued (no such connection, bad channel, empty or oversized message).
    uint32_t Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                  char orderingChannel, const SystemAddress& address, bool broadcast);
    uint32_t Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                  char orderingChannel, const SystemAddress& address, bool broadcast);

    // Services the connection and returns the next message for the
    // application (null when none); hand it back with DeallocatePacket.
    Packet* Receive();
    void DeallocatePacket(Packet* packet);

    // Copies at most *count greeted connections into out (when given) and
    // sets *count to the number copied (all of them when out is null).
    bool GetConnectionList(SystemAddress* out, unsigned short* count) const;
    unsigned short NumberOfConnections() const;

    RakNetGUID GetMyGUID() const { return m_guid; }
    // The address this peer is bound to.
    SystemAddress GetInternalID() const;
    RakNetGUID GetGuidFromSystemAddress(const SystemAddress& address) const;

    void AttachPlugin(PluginInterface2* plugin);
    void DetachPlugin(PluginInterface2* plugin);

    // Sends one datagram exactly as given, version byte included (tests
    // speak a hostile peer's part with it).
    bool SendRawDatagram(const SystemAddress& address, const uint8_t* bytes, uint32_t count, bool reliable);
    // Sees every message Send queues (tests read priorities and channels).
    void SetSendHook(SendHook hook, void* user)
    {
        m_sendHook = hook;
        m_sendHookUser = user;
    }

private:
    struct Connection {
        _ENetPeer* peer = nullptr;
        SystemAddress address;
        RakNetGUID guid;
        bool greeted = false;
        bool incoming = false;
    };

    void Service();
    void OnConnect(_ENetPeer* peer);
    void OnDatagram(_ENetPeer* peer, const uint8_t* bytes, uint32_t count);
    void OnDisconnect(_ENetPeer* peer);
    Connection* FindByPeer(_ENetPeer* peer);
    const Connection* FindGreeted(const SystemAddress& address) const;
    void Queue(const Connection& from, const uint8_t* bytes, uint32_t count);
    void QueueNotice(const Connection& from, uint8_t id);
    bool SendTo(_ENetPeer* peer, const uint8_t* bytes, uint32_t count, PacketReliability reliability, uint8_t channel);

    _ENetHost* m_host = nullptr;
    bool m_allowRemote = false;
    RakNetGUID m_guid;
    std::vector<Connection> m_connections;
    std::deque<Packet*> m_incoming;
    std::vector<PluginInterface2*> m_plugins;
    SendHook m_sendHook = nullptr;
    void* m_sendHookUser = nullptr;
};

}  // namespace RakNet
