/*
 * Tests qmNetwork with a real host and client on the loopback address. Each fixture test starts a
 * host, then a client on the host's port, and pumps both until the client is in the room and the
 * host has one connection. MemberSends records every send through the host peer's send hook, so
 * the test can check the exact bytes, priority, reliability and channels of SendToMember without
 * reading the wire. Other tests cover leaving the room, the "host" and "client" start modes, and
 * how the single instance is reported.
 */
#include <gtest/gtest.h>

#include <vector>

#include "network/qmNetwork.h"
#include "support/AssertRecorder.h"
#include "support/NetTestOwner.h"

using namespace RakNet;

namespace {

struct MemberSends {
    struct Sent {
        SystemAddress address;
        std::vector<u8> bytes;
        PacketPriority priority;
        PacketReliability reliability;
        u8 orderingChannel;
        u8 enetChannel;
    };
    std::vector<Sent> sent;
    // Copies each record's bytes into the log that the user pointer points at, so they can be
    // compared after the send returns.
    static void Hook(const SendRecord& record, void* user)
    {
        static_cast<MemberSends*>(user)->sent.push_back(Sent{record.address,
                                                            std::vector<u8>(record.data, record.data + record.length),
                                                            record.priority, record.reliability,
                                                            record.orderingChannel, record.enetChannel});
    }
};

class qmNetworkLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        // The host starts on port 0, and the client uses whatever GetPort then reports.
        ASSERT_TRUE(m_host.StartHost(0));
        EXPECT_TRUE(m_host.IsHost());
        EXPECT_TRUE(m_host.JoinedRoom()) << "the host's room opens with the game";
        ASSERT_TRUE(m_client.StartClient("127.0.0.1", m_host.GetPort()));
        EXPECT_FALSE(m_client.JoinedRoom());
        // Setup stops here if the pump gives up before the client is in the room and the host has
        // one connection.
        ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] {
            return m_client.JoinedRoom() && m_host.GetPeer()->NumberOfConnections() == 1;
        }));
    }

    qmNetwork m_host;
    qmNetwork m_client;
};

TEST_F(qmNetworkLoopback, SendToMemberSendsOneByte129ReliableOrderedOnChannel0)
{
    MemberSends log;
    m_host.GetPeer()->SetSendHook(&MemberSends::Hook, &log);
    SystemAddress member;
    ASSERT_TRUE(m_host.GetMemberAddress(0, &member));
    EXPECT_FALSE(m_host.GetMemberAddress(1, &member)) << "one member";

    // Members are numbered from 1 here, so member 1 is the address at index 0.
    m_host.SendToMember(1);
    ASSERT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(log.sent[0].bytes, std::vector<u8>{129});
    EXPECT_EQ(log.sent[0].priority, IMMEDIATE_PRIORITY);
    EXPECT_EQ(log.sent[0].reliability, RELIABLE_ORDERED);
    EXPECT_EQ(log.sent[0].orderingChannel, 0);
    EXPECT_EQ(log.sent[0].enetChannel, 0);
    EXPECT_EQ(log.sent[0].address, member);
    // The byte is also checked on arrival: the client counts exactly one member message.
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] { return m_client.GetMemberMessageCount() == 1; }));

    m_host.SendToMember(2);
    m_host.SendToMember(0);
    // Member 2 does not exist, and 0 is below the first member, so neither call sends anything.
    EXPECT_EQ(log.sent.size(), 1u) << "nothing for a member that does not exist";
    // Removes the hook before the log goes out of scope.
    m_host.GetPeer()->SetSendHook(nullptr, nullptr);
}

TEST_F(qmNetworkLoopback, SendToMemberIsTheHostsAlone)
{
    AssertRecorder reports;
    CurrentNetworkScope scope(&m_client);
    // A client that sends to a member trips the "IsHost()" check.
    m_client.SendToMember(1);
    EXPECT_TRUE(reports.Saw("IsHost()"));
}

TEST_F(qmNetworkLoopback, PeerMessagesOtherThanTheMemberMessageAreOnlyDropped)
{
    SystemAddress member;
    ASSERT_TRUE(m_host.GetMemberAddress(0, &member));
    // A longer member message and arbitrary application messages (such as a
    // console line) are dropped; a plain member message after them arrives.
    const std::vector<std::vector<u8>> datagrams = {
        {kWireVersion, 129, 'q', 'u', 'i', 't'},
        {kWireVersion, 130, 'e', 'x', 'e', 'c'},
        {kWireVersion, 255},
        {kWireVersion, 129},
    };
    for (const auto& d : datagrams)
        ASSERT_TRUE(m_host.GetPeer()->SendRawDatagram(member, d.data(), static_cast<u32>(d.size()), true));
    // The count reaching exactly 1 shows that the three other datagrams were dropped without
    // counting as member messages. The client also stays in the room.
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] { return m_client.GetMemberMessageCount() == 1; }));
    EXPECT_TRUE(m_client.JoinedRoom());
}

TEST_F(qmNetworkLoopback, TheClientLeavesTheRoomWhenTheHostGoes)
{
    // The host leaves its room at once. The client notices only once the networks are pumped.
    m_host.Shutdown();
    EXPECT_FALSE(m_host.JoinedRoom());
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] { return !m_client.JoinedRoom(); }));
}

TEST(qmNetwork, TheNetworkModeChoosesHostOrClient)
{
    qmNetwork host, client;
    ASSERT_TRUE(host.Start("host", 0));
    EXPECT_TRUE(host.IsHost());
    ASSERT_TRUE(client.Start("client", host.GetPort()));
    EXPECT_FALSE(client.IsHost());
    ASSERT_TRUE(PumpNetworks(host, client, [&client] { return client.JoinedRoom(); }));
    // A second Start on a running game returns false, and a null mode starts nothing.
    EXPECT_FALSE(client.Start("host", 0)) << "a running game does not start again";
    qmNetwork idle;
    EXPECT_FALSE(idle.Start(nullptr));
}

TEST(qmNetwork, GetInstanceReportsAMissingGame)
{
    ASSERT_EQ(qmNetwork::FindInstance(), nullptr);
    AssertRecorder reports;
    // GetInstance reports a missing game and returns null, while FindInstance returns null without
    // a report.
    EXPECT_EQ(qmNetwork::GetInstance(), nullptr);
    EXPECT_TRUE(reports.Saw("s_singleton != NULL"));
    {
        qmNetwork game;
        EXPECT_EQ(qmNetwork::GetInstance(), &game);
        EXPECT_FALSE(game.StartClient("10.9.8.7", 4000)) << "another machine needs remote peers switched on";
    }
    // Destroying the game clears the instance again.
    EXPECT_EQ(qmNetwork::FindInstance(), nullptr);
}

}  // namespace
