// Types shared by the peer, the bit streams and the replica manager: system
// addresses and peer ids, send priorities and reliabilities, received packets
// and the message ids of our own wire format.
#pragma once

#include <cstdint>

namespace RakNet {

// Every datagram opens with this byte; a peer refuses any other version.
const uint8_t kWireVersion = 1;

// Ordering channels a reliable send may name (each is its own ENet channel);
// unreliable sends travel on one further channel.
const uint8_t kOrderingChannels = 4;

// Connections a peer keeps at most.
const unsigned short kMaxConnections = 10;

// Bytes one message may carry (the datagram after its version byte).
const uint32_t kMaxMessageBytes = 256 * 1024;

struct SystemAddress {
    uint32_t host = 0;  // IPv4 address in network byte order
    uint16_t port = 0;  // host byte order

    bool operator==(const SystemAddress& o) const { return host == o.host && port == o.port; }
    bool operator!=(const SystemAddress& o) const { return !(*this == o); }
    bool IsLoopback() const;
    // "a.b.c.d:port" into out (at least 22 bytes).
    void ToString(char* out, unsigned size) const;
};
extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;

struct RakNetGUID {
    uint64_t g = 0;
    bool operator==(const RakNetGUID& o) const { return g == o.g; }
    bool operator!=(const RakNetGUID& o) const { return g != o.g; }
};
extern const RakNetGUID UNASSIGNED_RAKNET_GUID;

enum PacketPriority { IMMEDIATE_PRIORITY = 0, HIGH_PRIORITY, MEDIUM_PRIORITY, LOW_PRIORITY, NUMBER_OF_PRIORITIES };

enum PacketReliability {
    UNRELIABLE = 0,
    UNRELIABLE_SEQUENCED = 1,
    RELIABLE = 2,
    RELIABLE_ORDERED = 3,
    RELIABLE_SEQUENCED = 4,
    NUMBER_OF_RELIABILITIES
};

// First byte of a received packet. Ids below ID_USER_PACKET_ENUM belong to
// the peer and its plugins; the application's own messages use the rest.
enum DefaultMessageIDTypes : uint8_t {
    ID_CONNECTION_REQUEST_ACCEPTED = 16,
    ID_CONNECTION_ATTEMPT_FAILED = 17,
    ID_NEW_INCOMING_CONNECTION = 19,
    ID_DISCONNECTION_NOTIFICATION = 21,
    ID_CONNECTION_LOST = 22,
    ID_INCOMPATIBLE_PROTOCOL_VERSION = 25,
    // Internal: the greeting that carries a peer's id (never handed out).
    ID_PEER_HELLO = 40,
    ID_REPLICA_MANAGER_CONSTRUCTION = 90,
    ID_REPLICA_MANAGER_CONSTRUCTION_EXISTING = 91,
    ID_REPLICA_MANAGER_DESTRUCTION = 92,
    ID_REPLICA_MANAGER_SERIALIZE = 93,
    ID_USER_PACKET_ENUM = 128,
};

// A received message: data[0] is its message id. Owned by the peer until
// handed back with DeallocatePacket.
struct Packet {
    SystemAddress systemAddress;
    RakNetGUID guid;
    uint32_t length = 0;
    uint8_t* data = nullptr;
};

}  // namespace RakNet
