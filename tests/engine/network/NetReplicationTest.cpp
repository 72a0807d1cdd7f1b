// Two network games in one process over loopback ENet: an entity stand-in the
// host creates is constructed on the client, follows the host's updates, and
// goes when the host destroys it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "support/DebugOutputCapture.h"
#include "support/NetTestOwner.h"

namespace {

// Registered only on the client, which builds copies; the host never needs a creator for this
// type.
const u32 kWalkerType = 17;

class NetReplication : public testing::Test {
protected:
    // The host listens on port 0 and GetPort supplies the actual port to the client. The creator
    // must be registered before the join so the first construction finds it. Pumping stops once
    // both sides see the connection.
    void SetUp() override
    {
        NetTestOwner::InstallOwnerCalls();
        ASSERT_TRUE(m_host.StartHost(0));
        ASSERT_TRUE(m_client.StartClient("127.0.0.1", m_host.GetPort()));
        m_client.GetInterface()->RegisterCreator(kWalkerType, &NetTestOwner::Create, &m_clientWorld);
        ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] {
            return m_client.JoinedRoom() && m_host.GetInterface()->GetReplicaManager()->GetConnectionCount() == 1;
        }));
    }
    // Each side's owners are released while their own network is current, the host's first and
    // then the client's.
    void TearDown() override
    {
        {
            CurrentNetworkScope host(&m_host);
            m_hostOwners.clear();
        }
        CurrentNetworkScope client(&m_client);
        m_clientWorld.owners.clear();
    }
    // Creating the owner inside the host's scope ties its net object to the host; m_hostOwners
    // keeps the owner alive until it is cleared.
    NetTestOwner* HostOwner(u32 type, s32 creationId, const char* name, s32 kind = kqmNetObjectKind_Entity)
    {
        CurrentNetworkScope host(&m_host);
        m_hostOwners.emplace_back(new NetTestOwner(type, creationId, true, name, kind));
        return m_hostOwners.back().get();
    }

    qmNetwork m_host;
    qmNetwork m_client;
    NetTestWorld m_clientWorld;
    std::vector<std::unique_ptr<NetTestOwner>> m_hostOwners;
};

TEST_F(NetReplication, ConstructsFollowsAndDestroysTheHostsEntity)
{
    NetTestOwner* walker = HostOwner(kWalkerType, -1, "walker");
    walker->m_x = -250;
    walker->m_health = 80;
    // Pumping stops only once the copy exists and both values have arrived, so construction and
    // the first update are both covered.
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] {
        NetTestOwner* copy = m_clientWorld.Find("walker");
        return copy && copy->m_health == 80 && copy->m_x == -250;
    }));
    NetTestOwner* copy = m_clientWorld.Find("walker");
    EXPECT_EQ(m_clientWorld.owners.size(), 1u);
    EXPECT_EQ(copy->m_net->GetCreationValue(), kWalkerType);
    EXPECT_EQ(copy->m_net->GetKind(), kqmNetObjectKind_Entity);
    // The copy takes the host's network id, and only the host is the authority for it.
    EXPECT_EQ(copy->m_net->PeekNetworkID(), walker->m_net->PeekNetworkID());
    {
        CurrentNetworkScope client(&m_client);
        EXPECT_FALSE(copy->m_net->IsAuthority());
    }
    {
        CurrentNetworkScope host(&m_host);
        EXPECT_TRUE(walker->m_net->IsAuthority());
    }

    // Updates: the position every tick, the health when it changes.
    walker->m_x = 1234;
    walker->m_health = 7;
    // Health is sent only when this flag is set, while the position goes out every tick.
    walker->m_sendHealth = true;
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [copy] { return copy->m_x == 1234 && copy->m_health == 7; }));
    // Only the authority packs, so the copy only unpacks.
    EXPECT_EQ(copy->m_packs, 0u) << "the copy never packs";
    EXPECT_GT(copy->m_unpacks, 0u);

    // Destruction: the host's object goes, the client's copy is killed.
    EXPECT_FALSE(copy->m_killed);
    {
        CurrentNetworkScope host(&m_host);
        // Destroying the host's owners inside the host's scope sends the destruction to the
        // client.
        m_hostOwners.clear();
    }
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [copy] { return copy->m_killed; }));
    // The killed copy stays in the client's list, so a size of one also rules out a rebuilt copy.
    EXPECT_EQ(m_clientWorld.owners.size(), 1u) << "no second copy was made";
    EXPECT_EQ(m_client.GetInterface()->GetRejectedCount(), 0u);
}

TEST_F(NetReplication, AnotherWorldOrAnUnknownTypeBuildsNothing)
{
    // The client is now in world 3 and the host's world id differs, so the next construction is
    // refused after the creator has run.
    m_client.GetInterface()->SetWorldId(3);
    NetTestOwner* elsewhere = HostOwner(kWalkerType, -1, "elsewhere");
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] { return m_client.GetInterface()->GetRejectedCount() >= 1; }));
    ASSERT_EQ(m_clientWorld.owners.size(), 1u) << "the creator ran before the world id was read";
    EXPECT_TRUE(m_clientWorld.owners[0]->m_killed) << "and the copy was deallocated at once";
    {
        // The host goes on updating its object; the refused copy's updates
        // are dropped without another report.
        DebugOutputCapture output;
        int rounds = 0;
        elsewhere->m_sendHealth = true;
        // Twenty rounds of updates for the refused copy must leave the count at 1 and print no
        // error.
        PumpNetworks(m_host, m_client, [&rounds] { return ++rounds == 20; });
        EXPECT_EQ(m_client.GetInterface()->GetRejectedCount(), 1u);
        EXPECT_EQ(output.Text().find("(ERROR)"), std::string::npos) << output.Text();
    }

    // Back in the host's world, the construction is now refused because type 18 has no creator on
    // the client; that is the second rejection.
    m_client.GetInterface()->SetWorldId(0);
    HostOwner(kWalkerType + 1, -1, "unknown");
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [this] { return m_client.GetInterface()->GetRejectedCount() >= 2; }));
    EXPECT_EQ(m_clientWorld.Find("unknown"), nullptr);
}

TEST_F(NetReplication, ObjectsWithACreationIdExistOnBothPeersAndFollowTheHost)
{
    // Creation id 40 marks an object that each peer builds for itself; the client's copy is not
    // the authority and only follows the host.
    NetTestOwner* hostEnv = HostOwner(0, 40, "env", kqmNetObjectKind_Environment);
    std::unique_ptr<NetTestOwner> clientEnv;
    {
        CurrentNetworkScope client(&m_client);
        clientEnv.reset(new NetTestOwner(0, 40, true, "env", kqmNetObjectKind_Environment));
        EXPECT_FALSE(clientEnv->m_net->IsAuthority());
    }
    hostEnv->m_x = 77;
    ASSERT_TRUE(PumpNetworks(m_host, m_client, [&] { return clientEnv->m_x == 77; }));
    EXPECT_TRUE(m_clientWorld.owners.empty()) << "nothing is constructed for an existing object";
    char name[NetTestOwner::kNameSize] = {};
    // No construction is sent for such an object, yet the host's construction message still
    // reaches the existing copy, which is why the name can be read back.
    EXPECT_TRUE(clientEnv->m_net->ReadFromMessage(name, sizeof(name))) << "the host's message arrived with it";
    EXPECT_STREQ(name, "env");
    {
        // The client's copy is released under the client's scope, in the same way TearDown
        // releases owners.
        CurrentNetworkScope client(&m_client);
        clientEnv.reset();
    }
}

}  // namespace
