#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "framework/frEntityHandle.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "game/DemoNetEntity.h"
#include "memory/qmMemory.h"
#include "network/qmNetObject.h"
#include "network/qmNetObjectInterface.h"
#include "network/qmNetwork.h"
#include "support/DebugOutputCapture.h"
#include "support/NetTestOwner.h"

namespace {

const f32 kWalkerStep = 1.0f / 60.0f;

// A host and a client over loopback, each with the root its entities live
// under; the client's walker replicas are made under its root.
class DemoNetPeers : public testing::Test {
protected:
    void SetUp() override
    {
        qmMemory::Init();
        DemoNetEntity::RegisterNetCalls(m_host.GetInterface(), &m_hostRoot);
        DemoNetEntity::RegisterNetCalls(m_client.GetInterface(), &m_clientRoot);
        ASSERT_TRUE(m_host.StartHost(0));
        ASSERT_TRUE(m_client.StartClient("127.0.0.1", m_host.GetPort()));
        ASSERT_TRUE(PumpUntil([&] { return m_client.JoinedRoom() && m_host.GetPeer()->NumberOfConnections() == 1; }));
    }
    void TearDown() override { qmNetObject::SetOwnerCalls(kqmNetObjectKind_Entity, nullptr); }

    // One frame of each peer: its entities under its own network game, then
    // the game's update (a bounded number of frames, never a time limit).
    bool PumpUntil(const std::function<bool()>& done, int frames = 3000)
    {
        for (int i = 0; i < frames; ++i) {
            {
                CurrentNetworkScope scope(&m_host);
                m_hostRoot.Update(kWalkerStep);
                m_hostRoot.ReapDeadChildren();
            }
            m_host.Update(kWalkerStep);
            {
                CurrentNetworkScope scope(&m_client);
                m_clientRoot.Update(kWalkerStep);
                m_clientRoot.ReapDeadChildren();
            }
            m_client.Update(kWalkerStep);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    DemoNetEntity* ClientWalker()
    {
        return static_cast<DemoNetEntity*>(m_clientRoot.FindByTypeId(static_cast<s32>(DemoNetEntity::kTypeId)));
    }

    qmNetwork m_host;
    qmNetwork m_client;
    // Declared after the games: the entities go first.
    qmEntity m_hostRoot{nullptr, nullptr};
    qmEntity m_clientRoot{nullptr, nullptr};
};

TEST_F(DemoNetPeers, ClientBuildsTheHostsWalkerFollowsItAndLosesItWhenTheHostRemovesIt)
{
    DebugOutputCapture output;
    DemoNetEntity* walker = nullptr;
    {
        CurrentNetworkScope scope(&m_host);
        walker = QM_NEW(g_engineHeap) DemoNetEntity(&m_hostRoot, nullptr, "net walker 1", qmVec(-2.5f, 0.3f, -1.0f), -1.0f);
        m_hostRoot.AddChild(walker);
        walker->Share();
    }
    ASSERT_NE(walker->GetNetObject(), nullptr);
    {
        CurrentNetworkScope scope(&m_host);
        EXPECT_TRUE(walker->GetNetObject()->IsAuthority());
    }

    // Constructed from the allocation id: type, name and starting place.
    ASSERT_TRUE(PumpUntil([&] { return ClientWalker() != nullptr; }));
    DemoNetEntity* replica = ClientWalker();
    EXPECT_TRUE(replica->IsReplica());
    EXPECT_STREQ(replica->GetName(), "net walker 1");
    {
        // Authority is each peer's own view.
        CurrentNetworkScope scope(&m_client);
        EXPECT_FALSE(replica->GetNetObject()->IsAuthority());
    }
    qmVec at;
    replica->GetPosition(at);
    EXPECT_NEAR(at.x, -2.5f, 0.01f);
    EXPECT_NEAR(at.y, 0.3f, 0.01f);
    EXPECT_NEAR(at.z, -1.0f, 0.01f);
    EXPECT_NE(output.Text().find("DemoNetEntity: \"net walker 1\" constructed from the host's allocation id (type 200)"),
              std::string::npos);

    // It follows the host across the level: the host walks right (1.5 units a
    // second) and the replica stays within a step of it, in the same state
    // and facing.
    frEntityHandle watch;
    watch.SetTarget(replica);
    ASSERT_TRUE(PumpUntil([&] { return replica->GetDistanceMoved() > 1.5f; }, 600));
    qmVec host;
    ASSERT_TRUE(PumpUntil(
        [&] {
            walker->GetPosition(host);
            replica->GetPosition(at);
            return std::fabs(host.x - at.x) < 0.1f;
        },
        600));
    EXPECT_GT(host.x, -1.0f);
    EXPECT_EQ(replica->GetState(), static_cast<s32>(DemoNetEntity::kState_Walk));
    EXPECT_TRUE(replica->IsFacingRight());
    EXPECT_FALSE(replica->IsDead());

    // The host removes it: the replica is killed and reaped.
    {
        CurrentNetworkScope scope(&m_host);
        walker->Remove();
    }
    ASSERT_TRUE(PumpUntil([&] { return watch.GetTarget() == nullptr; }, 600));
    EXPECT_EQ(ClientWalker(), nullptr);
    EXPECT_EQ(m_hostRoot.GetFirstChild(), nullptr);
    const std::string text = output.Text();
    EXPECT_NE(text.find("DemoNetEntity: the host removes \"net walker 1\""), std::string::npos);
    EXPECT_NE(text.find("DemoNetEntity: \"net walker 1\" killed: the host removed it"), std::string::npos);
    // Nothing of the walker's traffic was refused.
    EXPECT_EQ(m_client.GetInterface()->GetRejectedCount(), 0u);
    EXPECT_EQ(m_host.GetInterface()->GetRejectedCount(), 0u);
}

TEST_F(DemoNetPeers, OnlyTheWalkerTypeCanBeBuiltByAPeerNeverTheScriptEntity)
{
    // Every engine type, the script entity among them, has no creator.
    for (u32 type = 0; type < ENTITYTYPE_COUNT; ++type)
        EXPECT_FALSE(m_client.GetInterface()->HasCreator(type)) << type;
    EXPECT_TRUE(m_client.GetInterface()->HasCreator(DemoNetEntity::kTypeId));

    // A host entity that announces itself as a script entity is refused by
    // the client and makes nothing there.
    DebugOutputCapture output;
    frEntity* script = nullptr;
    {
        CurrentNetworkScope scope(&m_host);
        script = QM_NEW(g_engineHeap) frEntity(nullptr, &m_hostRoot, nullptr);
        script->WriteName("pretend script");
        m_hostRoot.AddChild(script);
        script->SetNetMessageKinds(frEntity::kNetMsg_Position + 1);
        ASSERT_NE(script->CreateNetObject(ENTITYTYPE_FRSCRIPT, -1, true), nullptr);
    }
    ASSERT_TRUE(PumpUntil([&] { return m_client.GetInterface()->GetRejectedCount() != 0; }, 600));
    EXPECT_EQ(m_clientRoot.GetFirstChild(), nullptr);
    EXPECT_NE(output.Text().find("no replicable entity type has creation value 9"), std::string::npos);
}

TEST(DemoNetWalker, WalksBetweenItsEndsTurnsAndIsRemovedAfterItsLifetime)
{
    qmMemory::Init();
    qmEntity root(nullptr, nullptr);
    DemoNetEntity* walker =
        QM_NEW(g_engineHeap) DemoNetEntity(&root, nullptr, "walker", qmVec(-2.5f, 0.3f, -1.0f), 10.0f);
    root.AddChild(walker);
    frEntityHandle watch;
    watch.SetTarget(walker);

    // Frame by hand-worked frame, 1/60 s each, at 1.5 units a second: the
    // right end (x 2.5, 5 units away) after 200 frames, half a second's
    // turn there (30 frames), then back to the left from frame 231 or so.
    struct Expect {
        int frame;
        f32 x;
        s32 state;
        f32 velocityX;
        bool facingRight;
    };
    const Expect expected[] = {
        {60, -1.0f, DemoNetEntity::kState_Walk, 1.5f, true},
        {160, 1.5f, DemoNetEntity::kState_Walk, 1.5f, true},
        {215, 2.5f, DemoNetEntity::kState_Turn, 0.0f, true},
        {300, 0.75f, DemoNetEntity::kState_Walk, -1.5f, false},
    };
    int frame = 0;
    for (const Expect& e : expected) {
        for (; frame < e.frame; ++frame) {
            root.Update(kWalkerStep);
            qmVec at;
            walker->GetPosition(at);
            ASSERT_GE(at.x, DemoNetEntity::kLeftX) << frame;
            ASSERT_LE(at.x, DemoNetEntity::kRightX) << frame;
        }
        qmVec at, velocity;
        walker->GetPosition(at);
        walker->GetVelocity(velocity);
        EXPECT_NEAR(at.x, e.x, 0.06f) << e.frame;
        EXPECT_FLOAT_EQ(at.y, 0.3f) << e.frame;
        EXPECT_EQ(walker->GetState(), e.state) << e.frame;
        EXPECT_FLOAT_EQ(velocity.x, e.velocityX) << e.frame;
        EXPECT_EQ(walker->IsFacingRight(), e.facingRight) << e.frame;
    }

    // Removed after its ten seconds (600 frames), not before.
    DebugOutputCapture output;
    for (; frame < 590; ++frame) {
        root.Update(kWalkerStep);
        root.ReapDeadChildren();
    }
    EXPECT_EQ(watch.GetTarget(), walker);
    for (; frame < 610; ++frame) {
        root.Update(kWalkerStep);
        root.ReapDeadChildren();
    }
    EXPECT_EQ(watch.GetTarget(), nullptr);
    EXPECT_EQ(root.GetFirstChild(), nullptr);
    EXPECT_NE(output.Text().find("DemoNetEntity: the host removes \"walker\""), std::string::npos);
}

}  // namespace
