// The peer over ENet: connection bookkeeping, the greeting, the wire version
// check and the mapping of reliabilities and ordering channels onto ENet
// channels (0..kOrderingChannels-1 reliable, kOrderingChannels unreliable).
#include "raknet/RakPeerInterface.h"

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "RakMemory.h"
#include "RakReport.h"

namespace RakNet {

// Default-constructed sentinel returned by GetInternalID when no host is running.
const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;
// Default-constructed sentinel returned by GetGuidFromSystemAddress when no greeted connection has
// the address.
const RakNetGUID UNASSIGNED_RAKNET_GUID;

namespace {

// The ENet channel index just past the ordering channels. Startup and Connect request
// kOrderingChannels + 1 channels so that this last one exists for unreliable traffic.
const uint8_t kUnreliableChannel = kOrderingChannels;

// A Packet that owns its bytes: data points into the vector. DeallocatePacket casts back to this
// type, so every Packet placed in m_incoming must be created by Queue.
struct OwnedPacket : Packet {
    std::vector<uint8_t> bytes;
};

// ENet is initialised once per process, so peers share a use count under this mutex.
std::mutex s_enetMutex;
int s_enetUsers = 0;

// Only the first user latches the allocation hooks and initialises ENet with TransportAllocate and
// TransportFree. The latch therefore happens while no peer runs, and all of ENet's memory goes
// back through the same latched hooks. If initialisation fails, the count is left unchanged.
bool AcquireEnet()
{
    std::lock_guard<std::mutex> lock(s_enetMutex);
    if (s_enetUsers == 0) {
        LatchAllocationHooks();
        ENetCallbacks callbacks = {};
        callbacks.malloc = &TransportAllocate;
        callbacks.free = &TransportFree;
        if (enet_initialize_with_callbacks(ENET_VERSION, &callbacks) != 0)
            return false;
    }
    ++s_enetUsers;
    return true;
}

// The last user to release deinitialises ENet. Each successful AcquireEnet needs exactly one
// matching call.
void ReleaseEnet()
{
    std::lock_guard<std::mutex> lock(s_enetMutex);
    if (--s_enetUsers == 0)
        enet_deinitialize();
}

// Copies ENet's host and port fields unchanged. ENet keeps the host in network byte order and the
// port in host order, and IsLoopback and ToString read them that way.
SystemAddress ToSystemAddress(const ENetAddress& address)
{
    SystemAddress out;
    out.host = address.host;
    out.port = address.port;
    return out;
}

}  // namespace

// In network byte order the first byte in memory is the first octet, so any 127.x.x.x address
// counts as loopback.
bool SystemAddress::IsLoopback() const
{
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&host);
    return octets[0] == 127;
}

void SystemAddress::ToString(char* out, unsigned size) const
{
    if (!out || !size)
        return;
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&host);
    snprintf(out, size, "%u.%u.%u.%u:%u", o[0], o[1], o[2], o[3], port);
}

RakPeerInterface* RakPeerInterface::GetInstance()
{
    return new RakPeerInterface();
}

void RakPeerInterface::DestroyInstance(RakPeerInterface* peer)
{
    delete peer;
}

// Draws a random 64-bit GUID from two 32-bit draws, retrying on zero because OnDatagram refuses a
// greeting that carries a zero GUID.
RakPeerInterface::RakPeerInterface()
{
    std::random_device device;
    do {
        m_guid.g = (static_cast<uint64_t>(device()) << 32) | device();
    } while (m_guid.g == 0);
}

RakPeerInterface::~RakPeerInterface()
{
    // Shutdown runs first so that plugins receive OnClosedConnection for greeted links before
    // OnDetach.
    Shutdown();
    for (PluginInterface2* plugin : m_plugins)
        plugin->OnDetach();
}

// Fails if already running. A failed bind undoes the ENet acquisition. A maxConnections of 0 is
// clamped up to 1 peer, and values above kMaxConnections are clamped down. Without allowRemote the
// host binds to loopback only. The two zero bandwidth arguments leave ENet unthrottled.
bool RakPeerInterface::Startup(unsigned short maxConnections, uint16_t port, bool allowRemote)
{
    if (m_host) {
        Report("RakPeerInterface::Startup(ERROR) the peer is running already\n");
        return false;
    }
    if (!AcquireEnet()) {
        Report("RakPeerInterface::Startup(ERROR) ENet could not be initialised\n");
        return false;
    }
    ENetAddress address;
    address.host = allowRemote ? ENET_HOST_ANY : htonl(INADDR_LOOPBACK);
    address.port = port;
    const size_t peers = std::clamp<size_t>(maxConnections, 1, kMaxConnections);
    m_host = enet_host_create(&address, peers, kOrderingChannels + 1, 0, 0);
    if (!m_host) {
        Report("RakPeerInterface::Startup(ERROR) cannot bind port %u\n", port);
        ReleaseEnet();
        return false;
    }
    m_allowRemote = allowRemote;
    return true;
}

// enet_peer_disconnect_now produces no disconnect event, so plugins are told here, but only about
// greeted connections, matching OnDisconnect. The flush pushes the disconnect packets out before
// the host is destroyed. Packets nobody received are freed.
void RakPeerInterface::Shutdown()
{
    if (!m_host)
        return;
    for (Connection& c : m_connections)
        enet_peer_disconnect_now(c.peer, 0);
    enet_host_flush(m_host);
    for (const Connection& c : m_connections)
        if (c.greeted)
            for (PluginInterface2* plugin : m_plugins)
                plugin->OnClosedConnection(c.address, c.guid);
    m_connections.clear();
    enet_host_destroy(m_host);
    m_host = nullptr;
    ReleaseEnet();
    for (Packet* packet : m_incoming)
        DeallocatePacket(packet);
    m_incoming.clear();
}

// Resolves the host, refuses non-loopback targets when remote peers are off, and sends
// kWireVersion as ENet connect data. The connection is recorded ungreeted; OnConnect sends the
// greeting once ENet reports the link.
bool RakPeerInterface::Connect(const char* host, uint16_t port)
{
    if (!m_host || !host)
        return false;
    ENetAddress address;
    if (enet_address_set_host(&address, host) != 0) {
        Report("RakPeerInterface::Connect(ERROR) unknown host \"%s\"\n", host);
        return false;
    }
    address.port = port;
    if (!m_allowRemote && !ToSystemAddress(address).IsLoopback()) {
        Report("RakPeerInterface::Connect(ERROR) %s is not on this machine and remote peers are off\n", host);
        return false;
    }
    ENetPeer* peer = enet_host_connect(m_host, &address, kOrderingChannels + 1, kWireVersion);
    if (!peer) {
        Report("RakPeerInterface::Connect(ERROR) no free connection slot\n");
        return false;
    }
    Connection c;
    c.peer = peer;
    c.address = ToSystemAddress(address);
    m_connections.push_back(c);
    return true;
}

// disconnect_later lets queued packets go first. The Connection entry stays until the DISCONNECT
// event reaches OnDisconnect.
void RakPeerInterface::CloseConnection(const SystemAddress& address)
{
    for (Connection& c : m_connections)
        if (c.address == address)
            enet_peer_disconnect_later(c.peer, 0);
}

RakPeerInterface::Connection* RakPeerInterface::FindByPeer(ENetPeer* peer)
{
    for (Connection& c : m_connections)
        if (c.peer == peer)
            return &c;
    return nullptr;
}

const RakPeerInterface::Connection* RakPeerInterface::FindGreeted(const SystemAddress& address) const
{
    for (const Connection& c : m_connections)
        if (c.greeted && c.address == address)
            return &c;
    return nullptr;
}

// Reliable kinds map to ENET_PACKET_FLAG_RELIABLE and UNRELIABLE maps to unsequenced. Every other
// reliability gets flags 0, which ENet sends unreliable but sequenced within the channel.
// enet_packet_create copies the bytes. ENet does not keep a packet it failed to queue, so it is
// destroyed here.
bool RakPeerInterface::SendTo(ENetPeer* peer, const uint8_t* bytes, uint32_t count, PacketReliability reliability,
                              uint8_t channel)
{
    enet_uint32 flags = 0;
    if (reliability == RELIABLE || reliability == RELIABLE_ORDERED || reliability == RELIABLE_SEQUENCED)
        flags = ENET_PACKET_FLAG_RELIABLE;
    else if (reliability == UNRELIABLE)
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(bytes, count, flags);
    if (!packet)
        return false;
    if (enet_peer_send(peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

// Returns how many connections the message was queued for. With broadcast it goes to every greeted
// connection except address; without it, only to address. Each datagram is kWireVersion followed
// by the caller's bytes. Unreliable kinds ignore orderingChannel and use kUnreliableChannel. A
// negative orderingChannel becomes a large value after the cast, so reliable sends with it are
// rejected.
uint32_t RakPeerInterface::Send(const char* data, int length, PacketPriority priority, PacketReliability reliability,
                                char orderingChannel, const SystemAddress& address, bool broadcast)
{
    if (!m_host || !data || length <= 0 || static_cast<uint32_t>(length) > kMaxMessageBytes)
        return 0;
    if (reliability < UNRELIABLE || reliability >= NUMBER_OF_RELIABILITIES || priority < IMMEDIATE_PRIORITY ||
        priority >= NUMBER_OF_PRIORITIES) {
        Report("RakPeerInterface::Send(ERROR) bad reliability %d or priority %d\n", (int)reliability, (int)priority);
        return 0;
    }
    const bool reliable = reliability == RELIABLE || reliability == RELIABLE_ORDERED || reliability == RELIABLE_SEQUENCED;
    const uint8_t ordering = static_cast<uint8_t>(orderingChannel);
    if (reliable && ordering >= kOrderingChannels) {
        Report("RakPeerInterface::Send(ERROR) ordering channel %u (at most %u)\n", ordering, kOrderingChannels - 1u);
        return 0;
    }
    // One extra byte for the wire version that OnDatagram checks and strips.
    std::vector<uint8_t> datagram(static_cast<size_t>(length) + 1);
    datagram[0] = kWireVersion;
    memcpy(datagram.data() + 1, data, static_cast<size_t>(length));
    const uint8_t channel = reliable ? ordering : kUnreliableChannel;
    uint32_t sent = 0;
    for (const Connection& c : m_connections) {
        if (!c.greeted || (broadcast ? c.address == address : c.address != address))
            continue;
        if (!SendTo(c.peer, datagram.data(), static_cast<uint32_t>(datagram.size()), reliability, channel))
            continue;
        ++sent;
        if (m_sendHook) {
            SendRecord record;
            record.address = c.address;
            // The hook sees the caller's bytes without the version prefix, and the length as given
            // by the caller.
            record.data = datagram.data() + 1;
            record.length = static_cast<uint32_t>(length);
            record.priority = priority;
            record.reliability = reliability;
            record.orderingChannel = ordering;
            record.enetChannel = channel;
            m_sendHook(record, m_sendHookUser);
        }
    }
    // Only IMMEDIATE_PRIORITY flushes now; other priorities go out on the next enet_host_service
    // in Service.
    if (sent && priority == IMMEDIATE_PRIORITY)
        enet_host_flush(m_host);
    return sent;
}

uint32_t RakPeerInterface::Send(const BitStream* stream, PacketPriority priority, PacketReliability reliability,
                                char orderingChannel, const SystemAddress& address, bool broadcast)
{
    if (!stream)
        return 0;
    return Send(reinterpret_cast<const char*>(stream->GetData()), static_cast<int>(stream->GetNumberOfBytesUsed()),
                priority, reliability, orderingChannel, address, broadcast);
}

// Sends the bytes as given, with no version prefix. It needs only an ENet-connected peer, not a
// greeted one. Reliable data goes ordered on channel 0, anything else on kUnreliableChannel. The
// first matching connection is used and flushed at once.
bool RakPeerInterface::SendRawDatagram(const SystemAddress& address, const uint8_t* bytes, uint32_t count,
                                       bool reliable)
{
    if (!m_host || !bytes || !count)
        return false;
    for (const Connection& c : m_connections)
        if (c.address == address && c.peer->state == ENET_PEER_STATE_CONNECTED) {
            const bool ok = SendTo(c.peer, bytes, count, reliable ? RELIABLE_ORDERED : UNRELIABLE,
                                   reliable ? 0 : kUnreliableChannel);
            enet_host_flush(m_host);
            return ok;
        }
    return false;
}

// Copies the bytes into a new OwnedPacket and offers it to each plugin in attach order. A plugin
// that answers RR_STOP_PROCESSING_AND_DEALLOCATE consumes it; otherwise it waits in m_incoming for
// Receive.
void RakPeerInterface::Queue(const Connection& from, const uint8_t* bytes, uint32_t count)
{
    OwnedPacket* packet = new OwnedPacket();
    packet->bytes.assign(bytes, bytes + count);
    packet->data = packet->bytes.data();
    packet->length = count;
    packet->systemAddress = from.address;
    packet->guid = from.guid;
    for (PluginInterface2* plugin : m_plugins)
        if (plugin->OnReceive(packet) == RR_STOP_PROCESSING_AND_DEALLOCATE) {
            delete packet;
            return;
        }
    m_incoming.push_back(packet);
}

// A local one-byte notice carrying only the message id. It never touches the wire, so it has no
// version byte.
void RakPeerInterface::QueueNotice(const Connection& from, uint8_t id)
{
    Queue(from, &id, 1);
}

// Handles both outgoing links, already recorded by Connect, and incoming ones, recorded here with
// incoming set. The greeting is 10 bytes: version, ID_PEER_HELLO, then the GUID most significant
// byte first. For example, g = 0x0102030405060708 gives bytes 01 02 … 08. It is flushed at once.
void RakPeerInterface::OnConnect(ENetPeer* peer)
{
    const SystemAddress address = ToSystemAddress(peer->address);
    Connection* c = FindByPeer(peer);
    if (!m_allowRemote && !address.IsLoopback()) {
        char text[32];
        address.ToString(text, sizeof(text));
        Report("RakPeerInterface::Receive(ERROR) connection from %s refused: remote peers are off\n", text);
        enet_peer_disconnect_now(peer, 0);
        // The index is recovered from the pointer's distance from data() so the same element is
        // erased.
        if (c)
            m_connections.erase(m_connections.begin() + (c - m_connections.data()));
        return;
    }
    if (!c) {
        Connection incoming;
        incoming.peer = peer;
        incoming.address = address;
        incoming.incoming = true;
        m_connections.push_back(incoming);
    }
    uint8_t hello[2 + 8];
    hello[0] = kWireVersion;
    hello[1] = ID_PEER_HELLO;
    for (int i = 0; i < 8; ++i)
        hello[2 + i] = static_cast<uint8_t>(m_guid.g >> (56 - 8 * i));
    SendTo(peer, hello, sizeof(hello), RELIABLE_ORDERED, 0);
    enet_host_flush(m_host);
}

// Drops anything under 2 bytes (version plus id) and anything whose payload exceeds
// kMaxMessageBytes, the same limit Send enforces. A version mismatch disconnects gracefully, and
// the app hears of it only if the peer was already greeted.
void RakPeerInterface::OnDatagram(ENetPeer* peer, const uint8_t* bytes, uint32_t count)
{
    Connection* c = FindByPeer(peer);
    if (!c)
        return;
    char text[32];
    c->address.ToString(text, sizeof(text));
    if (count < 2 || count - 1 > kMaxMessageBytes) {
        Report("RakPeerInterface::Receive(ERROR) datagram of %u bytes from %s dropped\n", count, text);
        return;
    }
    if (bytes[0] != kWireVersion) {
        Report("RakPeerInterface::Receive(ERROR) wire version %u from %s (this peer speaks %u), disconnected\n",
               bytes[0], text, kWireVersion);
        if (c->greeted)
            QueueNotice(*c, ID_INCOMPATIBLE_PROTOCOL_VERSION);
        enet_peer_disconnect(peer, 0);
        return;
    }
    // The greeting is refused if it is not exactly 10 bytes, repeats on an already greeted link,
    // carries zero or this peer's own GUID, or matches the GUID of another greeted connection.
    // Bytes are folded most significant first, undoing OnConnect's layout.
    if (bytes[1] == ID_PEER_HELLO) {
        RakNetGUID guid;
        bool clash = count != 10;
        for (int i = 0; !clash && i < 8; ++i)
            guid.g = (guid.g << 8) | bytes[2 + i];
        clash = clash || c->greeted || guid.g == 0 || guid == m_guid;
        for (const Connection& other : m_connections)
            clash = clash || (other.greeted && other.guid == guid);
        if (clash) {
            Report("RakPeerInterface::Receive(ERROR) bad greeting from %s, disconnected\n", text);
            enet_peer_disconnect(peer, 0);
            return;
        }
        c->guid = guid;
        c->greeted = true;
        // Plugins get a copy because a callback that adds or removes connections could move the
        // vector and leave c dangling.
        const Connection greeted = *c;
        for (PluginInterface2* plugin : m_plugins)
            plugin->OnNewConnection(greeted.address, greeted.guid, greeted.incoming);
        QueueNotice(greeted, greeted.incoming ? ID_NEW_INCOMING_CONNECTION : ID_CONNECTION_REQUEST_ACCEPTED);
        return;
    }
    if (!c->greeted) {
        Report("RakPeerInterface::Receive(ERROR) message %u from %s before its greeting dropped\n", bytes[1], text);
        return;
    }
    // Ids below ID_REPLICA_MANAGER_CONSTRUCTION are reserved for local notices and the greeting,
    // so a peer cannot fake them.
    if (bytes[1] < ID_REPLICA_MANAGER_CONSTRUCTION) {
        Report("RakPeerInterface::Receive(ERROR) peer message id %u from %s dropped\n", bytes[1], text);
        return;
    }
    // The version byte is stripped, so the queued packet's data[0] is the message id.
    Queue(*c, bytes + 1, count - 1);
}

// The entry is copied and erased before plugins run. A greeted link reports a disconnection. An
// outgoing link that never greeted reports a failed attempt. An ungreeted incoming link disappears
// silently.
void RakPeerInterface::OnDisconnect(ENetPeer* peer)
{
    Connection* c = FindByPeer(peer);
    if (!c)
        return;
    const Connection closed = *c;
    m_connections.erase(m_connections.begin() + (c - m_connections.data()));
    if (closed.greeted) {
        for (PluginInterface2* plugin : m_plugins)
            plugin->OnClosedConnection(closed.address, closed.guid);
        QueueNotice(closed, ID_DISCONNECTION_NOTIFICATION);
    } else if (!closed.incoming) {
        QueueNotice(closed, ID_CONNECTION_ATTEMPT_FAILED);
    }
}

// Drains every pending ENet event without blocking (timeout 0). The loop rechecks m_host because a
// callback may shut the peer down. Received ENet packets are destroyed right after OnDatagram,
// since Queue keeps its own copy.
void RakPeerInterface::Service()
{
    if (!m_host)
        return;
    ENetEvent event;
    while (m_host && enet_host_service(m_host, &event, 0) > 0) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            OnConnect(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            OnDatagram(event.peer, event.packet->data, static_cast<uint32_t>(event.packet->dataLength));
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            OnDisconnect(event.peer);
            break;
        default:
            break;
        }
    }
}

// Pumps ENet, then hands out one queued packet, oldest first. The caller must return it with
// DeallocatePacket.
Packet* RakPeerInterface::Receive()
{
    Service();
    if (m_incoming.empty())
        return nullptr;
    Packet* packet = m_incoming.front();
    m_incoming.pop_front();
    return packet;
}

void RakPeerInterface::DeallocatePacket(Packet* packet)
{
    delete static_cast<OwnedPacket*>(packet);
}

// *count is the capacity on entry and the number of greeted connections written on return. With
// out null, it counts all of them. For example, 3 greeted connections and *count = 2 fill two
// slots and return 2.
bool RakPeerInterface::GetConnectionList(SystemAddress* out, unsigned short* count) const
{
    if (!count)
        return false;
    unsigned short n = 0;
    for (const Connection& c : m_connections) {
        if (!c.greeted)
            continue;
        if (out) {
            if (n >= *count)
                break;
            out[n] = c.address;
        }
        ++n;
    }
    *count = n;
    return true;
}

unsigned short RakPeerInterface::NumberOfConnections() const
{
    unsigned short n = 0;
    // With a null out the capacity is never checked, so starting at 0 still counts every greeted
    // link.
    GetConnectionList(nullptr, &n);
    return n;
}

SystemAddress RakPeerInterface::GetInternalID() const
{
    // The address the host was bound to in Startup.
    return m_host ? ToSystemAddress(m_host->address) : UNASSIGNED_SYSTEM_ADDRESS;
}

RakNetGUID RakPeerInterface::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    const Connection* c = FindGreeted(address);
    return c ? c->guid : UNASSIGNED_RAKNET_GUID;
}

// A null or already attached plugin is ignored. OnAttach runs after the plugin is in the list.
void RakPeerInterface::AttachPlugin(PluginInterface2* plugin)
{
    if (!plugin || std::find(m_plugins.begin(), m_plugins.end(), plugin) != m_plugins.end())
        return;
    m_plugins.push_back(plugin);
    plugin->OnAttach(this);
}

void RakPeerInterface::DetachPlugin(PluginInterface2* plugin)
{
    auto it = std::find(m_plugins.begin(), m_plugins.end(), plugin);
    if (it == m_plugins.end())
        return;
    m_plugins.erase(it);
    plugin->OnDetach();
}

}  // namespace RakNet
