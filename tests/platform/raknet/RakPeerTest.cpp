/*
 * Tests a peer transport over loopback sockets. Drain copies every packet a peer has queued into a
 * Received log and hands the packet back, while PumpPeers drains both peers until a condition
 * holds or a bound runs out. The RakPeerLoopback fixture starts a host and a client, connects
 * them, and clears the handshake's messages so each test sees only its own traffic. The tests
 * cover binding, connection lists with GUIDs, the enet channel that each reliability and ordering
 * channel chooses (seen through a send hook), send results, and rejection of forged or
 * wrong-version datagrams. The last test routes the transport's allocations through counting
 * hooks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "raknet/RakMemoryHooks.h"
#include "raknet/RakPeerInterface.h"

using namespace RakNet;

namespace {

// Packets kept in arrival order, whole, with the packet's guid at the same index; Has matches on
// the first byte, the message id, and skips empty packets.
struct Received {
    std::vector<std::vector<uint8_t>> messages;
    std::vector<RakNetGUID> guids;
    bool Has(uint8_t id) const
    {
        for (const auto& m : messages)
            if (!m.empty() && m[0] == id)
                return true;
        return false;
    }
};

void Drain(RakPeerInterface& peer, Received& into)
{
    // Receive returns null once the queue is empty. Each packet is copied first and then given
    // back with DeallocatePacket, so the log holds no memory of the peer's.
    while (Packet* packet = peer.Receive()) {
        into.messages.emplace_back(packet->data, packet->data + packet->length);
        into.guids.push_back(packet->guid);
        peer.DeallocatePacket(packet);
    }
}

// Runs both peers until done() holds (bounded rounds, a millisecond apart).
bool PumpPeers(RakPeerInterface& a, Received& ra, RakPeerInterface& b, Received& rb, const std::function<bool()>& done)
{
    // At most 3000 rounds of at least a millisecond each, so a condition that never holds fails
    // the caller's ASSERT instead of hanging the test.
    for (int i = 0; i < 3000; ++i) {
        Drain(a, ra);
        Drain(b, rb);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class RakPeerLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        // The host accepts up to 10 connections and the client 1; port 0 has the system pick a
        // free port, which GetInternalID then reports.
        ASSERT_TRUE(m_host.Startup(10, 0));
        ASSERT_TRUE(m_client.Startup(1, 0));
        ASSERT_TRUE(m_client.Connect("127.0.0.1", m_host.GetInternalID().port));
        ASSERT_TRUE(PumpPeers(m_host, m_hostIn, m_client, m_clientIn, [this] {
            return m_hostIn.Has(ID_NEW_INCOMING_CONNECTION) && m_clientIn.Has(ID_CONNECTION_REQUEST_ACCEPTED);
        }));
        // Drops the connection notices so that checks like Has(ID_NEW_INCOMING_CONNECTION) in
        // later tests see only new traffic.
        m_hostIn = Received();
        m_clientIn = Received();
    }
    SystemAddress ClientAsSeenByHost() const
    {
        // count goes in as the capacity of list and comes back as the number of connections; 10
        // matches the host's maximum.
        SystemAddress list[10];
        unsigned short count = 10;
        m_host.GetConnectionList(list, &count);
        return count ? list[0] : UNASSIGNED_SYSTEM_ADDRESS;
    }

    RakPeerInterface m_host;
    RakPeerInterface m_client;
    Received m_hostIn;
    Received m_clientIn;
};

TEST(RakPeer, BindsToLoopbackUnlessRemotePeersAreOn)
{
    RakPeerInterface peer;
    ASSERT_TRUE(peer.Startup(4, 0));
    const SystemAddress own = peer.GetInternalID();
    EXPECT_TRUE(own.IsLoopback());
    EXPECT_NE(own.port, 0) << "port 0 takes a free port and tells which";
    char text[32];
    own.ToString(text, sizeof(text));
    // rfind with position 0 only matches at the start, so this checks that the text begins with
    // the loopback address.
    EXPECT_EQ(std::string(text).rfind("127.0.0.1:", 0), 0u) << text;
    // A non-loopback address is refused while the peer is bound to loopback.
    EXPECT_FALSE(peer.Connect("10.1.2.3", 4000)) << "another machine needs remote peers switched on";
    EXPECT_FALSE(peer.Startup(4, 0)) << "a running peer does not start twice";
    EXPECT_NE(peer.GetMyGUID(), UNASSIGNED_RAKNET_GUID);
}

TEST_F(RakPeerLoopback, ConnectionsAreListedWithThePeersIds)
{
    unsigned short count = 0;
    ASSERT_TRUE(m_host.GetConnectionList(nullptr, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(m_client.NumberOfConnections(), 1);
    const SystemAddress client = ClientAsSeenByHost();
    EXPECT_TRUE(client.IsLoopback());
    EXPECT_EQ(m_host.GetGuidFromSystemAddress(client), m_client.GetMyGUID());
    SystemAddress hostSeen;
    unsigned short one = 1;
    m_client.GetConnectionList(&hostSeen, &one);
    EXPECT_EQ(hostSeen.port, m_host.GetInternalID().port);
    EXPECT_EQ(m_client.GetGuidFromSystemAddress(hostSeen), m_host.GetMyGUID());
}

struct SendLog {
    std::vector<SendRecord> records;
    // Clears data in the copy so that the log keeps no pointer into the sender's message buffer;
    // only the channel, reliability and address are checked.
    static void Hook(const SendRecord& record, void* user)
    {
        SendRecord copy = record;
        copy.data = nullptr;
        static_cast<SendLog*>(user)->records.push_back(copy);
    }
};

TEST_F(RakPeerLoopback, ReliabilitiesAndOrderingChannelsChooseTheEnetChannel)
{
    struct Case {
        PacketReliability reliability;
        char ordering;
        bool accepted;
        uint8_t enetChannel;
    };
    // In these cases the reliable kinds send on the enet channel equal to their ordering channel
    // (0 to 3), while the unreliable kinds always use channel 4, even with ordering 9. Reliable
    // ordered on ordering channel 4 is refused, and nothing reaches the hook.
    const Case cases[] = {
        {RELIABLE_ORDERED, 0, true, 0}, {RELIABLE_ORDERED, 3, true, 3}, {RELIABLE, 2, true, 2},
        {RELIABLE_SEQUENCED, 1, true, 1}, {UNRELIABLE, 0, true, 4}, {UNRELIABLE_SEQUENCED, 2, true, 4},
        {UNRELIABLE, 9, true, 4},       {RELIABLE_ORDERED, 4, false, 0},
    };
    SendLog log;
    m_host.SetSendHook(&SendLog::Hook, &log);
    const SystemAddress client = ClientAsSeenByHost();
    // Gives each accepted message its own second byte; it advances only when a send is accepted.
    uint8_t tag = ID_USER_PACKET_ENUM + 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reliability " << c.reliability << " ordering " << int(c.ordering));
        const size_t before = log.records.size();
        const char message[2] = {static_cast<char>(ID_USER_PACKET_ENUM), static_cast<char>(tag)};
        const uint32_t sent = m_host.Send(message, 2, HIGH_PRIORITY, c.reliability, c.ordering, client, false);
        EXPECT_EQ(sent != 0, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(log.records.size(), before);
            continue;
        }
        ++tag;
        ASSERT_EQ(log.records.size(), before + 1);
        EXPECT_EQ(log.records.back().enetChannel, c.enetChannel);
        EXPECT_EQ(log.records.back().reliability, c.reliability);
        EXPECT_EQ(log.records.back().address, client);
    }
    // The reliable ones arrive for certain (loopback carries the rest too).
    ASSERT_TRUE(PumpPeers(m_host, m_hostIn, m_client, m_clientIn, [this] { return m_clientIn.messages.size() >= 4; }));
    for (const auto& m : m_clientIn.messages) {
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0], ID_USER_PACKET_ENUM);
    }
}

TEST_F(RakPeerLoopback, SendsNothingToAnUnknownAddressAndBroadcastsToTheOthers)
{
    const char message[1] = {static_cast<char>(ID_USER_PACKET_ENUM)};
    SystemAddress nobody = m_host.GetInternalID();
    // The host's own address with port 1 names no connection.
    nobody.port = 1;
    EXPECT_EQ(m_host.Send(message, 1, IMMEDIATE_PRIORITY, RELIABLE_ORDERED, 0, nobody, false), 0u);
    // With broadcast on, the named address is the one left out, so an unknown address leaves the
    // one client and the send reports 1.
    EXPECT_EQ(m_host.Send(message, 1, IMMEDIATE_PRIORITY, RELIABLE_ORDERED, 0, nobody, true), 1u);
    EXPECT_EQ(m_host.Send(message, 1, IMMEDIATE_PRIORITY, RELIABLE_ORDERED, 0, ClientAsSeenByHost(), true), 0u)
        << "a broadcast leaves out the address it names";
    // An empty message sends nothing, even to a connected address.
    EXPECT_EQ(m_host.Send(message, 0, IMMEDIATE_PRIORITY, RELIABLE_ORDERED, 0, ClientAsSeenByHost(), false), 0u);
}

TEST_F(RakPeerLoopback, HostileDatagramsAreDroppedBeforeTheApplication)
{
    SystemAddress host;
    unsigned short one = 1;
    m_client.GetConnectionList(&host, &one);
    // Each datagram starts with the wire version byte, then the message id.
    const std::vector<std::vector<uint8_t>> hostile = {
        {kWireVersion},                                     // no message id
        {kWireVersion, ID_NEW_INCOMING_CONNECTION},         // a peer-side notice forged on the wire
        {kWireVersion, ID_DISCONNECTION_NOTIFICATION},
    };
    for (const auto& datagram : hostile)
        ASSERT_TRUE(m_client.SendRawDatagram(host, datagram.data(), static_cast<uint32_t>(datagram.size()), true));
    const uint8_t marker[2] = {kWireVersion, ID_USER_PACKET_ENUM};
    // The pump below waits for this marker; by then none of the hostile datagrams may have reached
    // the host's application.
    ASSERT_TRUE(m_client.SendRawDatagram(host, marker, 2, true));
    // A second greeting, last: it closes the connection.
    const uint8_t hello[10] = {kWireVersion, ID_PEER_HELLO, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(m_client.SendRawDatagram(host, hello, sizeof(hello), true));
    ASSERT_TRUE(PumpPeers(m_host, m_hostIn, m_client, m_clientIn, [this] { return m_hostIn.Has(ID_USER_PACKET_ENUM); }));
    EXPECT_FALSE(m_hostIn.Has(ID_NEW_INCOMING_CONNECTION));
    EXPECT_FALSE(m_hostIn.Has(ID_PEER_HELLO));
    // The second greeting was refused by closing the connection.
    ASSERT_TRUE(PumpPeers(m_host, m_hostIn, m_client, m_clientIn, [this] { return m_host.NumberOfConnections() == 0; }));
}

TEST_F(RakPeerLoopback, AnotherWireVersionClosesTheConnection)
{
    SystemAddress host;
    unsigned short one = 1;
    m_client.GetConnectionList(&host, &one);
    // A version byte one above the one this peer speaks.
    const uint8_t future[2] = {static_cast<uint8_t>(kWireVersion + 1), ID_USER_PACKET_ENUM};
    ASSERT_TRUE(m_client.SendRawDatagram(host, future, 2, true));
    ASSERT_TRUE(PumpPeers(m_host, m_hostIn, m_client, m_clientIn, [this] {
        return m_host.NumberOfConnections() == 0 && m_clientIn.Has(ID_DISCONNECTION_NOTIFICATION);
    }));
    // The message carried after the wrong version byte is never delivered.
    EXPECT_FALSE(m_hostIn.Has(ID_USER_PACKET_ENUM));
}

}  // namespace

namespace {

// Globals, because the hook functions take no user pointer to count into.
int s_hookAllocs = 0;
int s_hookFrees = 0;
void* CountingAllocate(size_t size)
{
    ++s_hookAllocs;
    return std::malloc(size);
}
void CountingFree(void* block)
{
    // A null free releases no block, so it is not counted, which keeps frees comparable with
    // allocations.
    if (block)
        ++s_hookFrees;
    std::free(block);
}

// Two peers connect, exchange their greeting and go; the number of blocks
// the hooks saw made and freed.
std::pair<int, int> HookCountsOfOneConnection(const AllocationHooks& hooks)
{
    // Counters are zeroed and the hooks installed before the peers exist, so every allocation the
    // peers make is seen.
    s_hookAllocs = s_hookFrees = 0;
    SetAllocationHooks(hooks);
    {
        // The peers are destroyed at the end of this block, before the hooks are removed, so their
        // frees are counted too.
        RakPeerInterface host;
        RakPeerInterface client;
        Received hostIn, clientIn;
        EXPECT_TRUE(host.Startup(2, 0));
        EXPECT_TRUE(client.Startup(1, 0));
        EXPECT_TRUE(client.Connect("127.0.0.1", host.GetInternalID().port));
        EXPECT_TRUE(PumpPeers(host, hostIn, client, clientIn, [&] { return clientIn.Has(ID_CONNECTION_REQUEST_ACCEPTED); }));
    }
    // A default AllocationHooks goes back to the built-in allocator for later tests.
    SetAllocationHooks(AllocationHooks());
    return {s_hookAllocs, s_hookFrees};
}

}  // namespace

TEST(RakPeer, TransportAllocationsGoThroughTheHooksInPairs)
{
    AllocationHooks hooks;
    hooks.allocate = &CountingAllocate;
    hooks.free = &CountingFree;
    const auto [allocs, frees] = HookCountsOfOneConnection(hooks);
    EXPECT_GT(allocs, 0) << "the transport's hosts, peers and packets come from the hooks";
    EXPECT_EQ(frees, allocs) << "every block went back to the allocator that made it";

    // An allocate hook without its free would mix allocators: neither is used.
    AllocationHooks halfHooks;
    halfHooks.allocate = &CountingAllocate;
    // With allocate set but free left empty, the hooks are not used at all, so both counts stay
    // zero.
    const auto [halfAllocs, halfFrees] = HookCountsOfOneConnection(halfHooks);
    EXPECT_EQ(halfAllocs, 0);
    EXPECT_EQ(halfFrees, 0);
}
