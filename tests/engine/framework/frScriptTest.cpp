#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FrameworkTestSupport.h"
#include "base/qmConsole.h"
#include "framework/frEnvironment.h"
#include "framework/frScript.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmScript.h"
#include "framework/qmScriptFunctions.h"
#include "network/qmNetObject.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/LogCapture.h"

namespace {

qmRenderPass* const kScriptTestOpaque = reinterpret_cast<qmRenderPass*>(0x1000);
qmRenderPass* const kScriptTestTranslucent = reinterpret_cast<qmRenderPass*>(0x2000);
const f32 kScriptFrame = 1.0f / 60.0f;

// A script state, a gameplay environment and two players that start far
// from the origin, where the script entities stand.
class frScriptTest : public testing::Test {
protected:
    void SetUp() override
    {
        qmScript::Init();
        qmScriptFunctions::RegisterEngineFunctions();
        m_env.SetFullTeardown(true);
        for (u32 i = 0; i < 2; ++i) {
            m_players[i] = QM_NEW(s_miscHeap) qmEntity(nullptr, nullptr);
            m_players[i]->SetPosition(qmVec(10.0f, 0.0f, 0.0f));
            m_env.SetPlayerEntity(i, m_players[i]);
            m_env.SetPlayerFlag(i, true);
        }
    }
    void TearDown() override
    {
        for (frScript* script : m_scripts)
            QM_DELETE(script);
        for (u32 i = 0; i < 2; ++i) {
            m_env.SetPlayerEntity(i, nullptr);
            QM_DELETE(m_players[i]);
        }
        qmScript::Shutdown();
        qmConsole::SetOpen(false);
    }

    // A script entity at the origin (scale 1: a 1 x 1 x 1 trigger box) with
    // radius 2.
    frScript* NewScript(const char* text, s32 kind)
    {
        frScript* script = QM_NEW(s_miscHeap) frScript(text, kind, nullptr, &m_env, 0);
        script->SetRadius(2.0f);
        m_scripts.push_back(script);
        return script;
    }

    void MovePlayer(u32 player, f32 x) { m_players[player]->SetPosition(qmVec(x, 0.0f, 0.0f)); }

    LogCapture m_log;
    frEnvironment m_env{kScriptTestOpaque, kScriptTestTranslucent, nullptr, nullptr};
    qmEntity* m_players[2] = {};
    std::vector<frScript*> m_scripts;
};

}  // namespace

TEST_F(frScriptTest, EntriesStartTheScriptByTriggerKind)
{
    // Player 0 enters, leaves, enters again; then player 1 enters. Hand-counted
    // runs of a script that ends at once.
    const struct {
        s32 kind;
        f32 inside;  // x of a position inside the radius (kinds 2-4) or the unit box (5-7)
        f32 runs;
        bool slotsFinished[2];
    } cases[] = {
        {2, 1.0f, 3.0f, {false, false}},  // every entry, slot 0
        {3, 1.0f, 1.0f, {true, false}},   // the first entry only
        {4, 1.0f, 2.0f, {true, true}},    // once for each player, in its own slot
        {5, 0.4f, 3.0f, {false, false}},
        {6, 0.4f, 1.0f, {true, false}},
        {7, 0.4f, 2.0f, {true, true}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(qmScript::GetState(), "runs = 0"), 0);
        MovePlayer(0, 10.0f);
        MovePlayer(1, 10.0f);
        frScript* script = NewScript("runs = runs + 1", c.kind);
        const f32 steps[][2] = {{10.0f, 10.0f}, {c.inside, 10.0f}, {10.0f, 10.0f}, {c.inside, 10.0f}, {c.inside, c.inside}};
        for (const auto& step : steps) {
            MovePlayer(0, step[0]);
            MovePlayer(1, step[1]);
            script->Update(kScriptFrame);
        }
        EXPECT_EQ(qmScript::GetGlobalNumber("runs"), c.runs) << "kind " << c.kind;
        for (u32 slot = 0; slot < 2; ++slot)
            EXPECT_EQ(script->GetSlot(slot).m_finished != 0, c.slotsFinished[slot]) << "kind " << c.kind << " slot " << slot;
        EXPECT_FALSE(script->IsDead());
    }
}

TEST_F(frScriptTest, APerPlayerScriptRunsInThePlayersOwnSlotAndThread)
{
    // Each player's script waits in its own thread; the slot's thread is the
    // current one while it runs.
    ASSERT_EQ(luaL_dostring(qmScript::GetState(), "entries = 0"), 0);
    frScript* script = NewScript("entries = entries + 1 sleep(1) entries = entries + 10", 4);
    MovePlayer(0, 1.0f);
    script->Update(kScriptFrame);
    MovePlayer(1, -1.0f);
    script->Update(kScriptFrame);
    EXPECT_EQ(qmScript::GetGlobalNumber("entries"), 2.0f);
    lua_State* first = script->GetSlot(0).m_thread;
    lua_State* second = script->GetSlot(1).m_thread;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(frScript::GetCurrentThread(), nullptr);
    EXPECT_EQ(frScript::GetCurrentScript(), nullptr);

    // A second later both wake and end, each once.
    qmScript::AdvanceClock(1.0f);
    script->Update(kScriptFrame);
    EXPECT_EQ(qmScript::GetGlobalNumber("entries"), 22.0f);
    EXPECT_EQ(script->GetSlot(0).m_thread, nullptr);
    EXPECT_EQ(script->GetSlot(1).m_thread, nullptr);
    EXPECT_TRUE(script->GetSlot(0).m_finished && script->GetSlot(1).m_finished);
    EXPECT_EQ(m_log.Text().find("ERROR"), std::string::npos) << m_log.Text();
}

TEST_F(frScriptTest, RunOnceKindsEndTheEntityAndScriptlessEntitiesEndAtOnce)
{
    const std::string longName = "level:" + std::string(60, 'x') + ".lua";
    const struct {
        const char* text;
        s32 kind;
        s32 length;
        bool dead;
    } cases[] = {
        {"x = 1", 0, 0, false},            // stays started, the entity stays
        {"x = 1", 1, 0, true},             // kills itself once finished
        {"x = 1 -- more", 1, 5, true},     // a text of a given length
        {"error('late', 0)", 1, 0, true},  // a failed script counts as finished
        {nullptr, 0, 0, true},             // no script
        // A file name too long for its field is refused before any copy.
        {longName.c_str(), 0, -1, true},
    };
    for (const auto& c : cases) {
        AssertRecorder recorder;
        frScript* script = QM_NEW(s_miscHeap) frScript(c.text, c.kind, nullptr, &m_env, c.length);
        m_scripts.push_back(script);
        script->Update(kScriptFrame);
        EXPECT_EQ(script->IsDead(), c.dead) << (c.text ? c.text : "(none)");
        // Kill from outside does nothing.
        script->Kill();
        EXPECT_EQ(script->IsDead(), c.dead);
        EXPECT_FALSE(script->GetDespawnWhenOffscreen());
    }
    EXPECT_NE(m_log.Text().find("qmScript::ResumeThread( LUA ERROR ) : late"), std::string::npos);
}

TEST_F(frScriptTest, AReplicaRunsOnlyALayoutScriptNamedByAValidSpawnPoint)
{
    const auto makeReplica = [](const std::vector<u8>& creation) {
        std::vector<u8> message(frEntity::kNetConstructionSize, 0);
        message.insert(message.end(), creation.begin(), creation.end());
        qmNetObject* replica = QM_NEW(s_miscHeap) qmNetObject();
        replica->SetAuthority(false);
        replica->SetIncomingMessage(message.data(), static_cast<u32>(message.size()));
        qmNetObject::SetReplicaUnderConstruction(replica);
        frScript* script = QM_NEW(s_miscHeap) frScript(qmNetReplicaTag(), nullptr, nullptr);
        qmNetObject::SetReplicaUnderConstruction(nullptr);
        return script;
    };
    std::vector<u8> named = {0};
    const char peerName[] = "autoload:common.lua";
    named.insert(named.end(), peerName, peerName + sizeof(peerName));
    named.resize(1 + frScript::kScriptNameSize, 0);

    const struct {
        std::vector<u8> creation;
        const char* report;
    } cases[] = {
        {named, "a replica runs only the level's own scripts"},
        // No spawn controller, so no spawn point 7.
        {{1, 7, 0}, "spawnPoint"},
        {{1, 7}, "ends before the spawn point index"},
        {{}, "creation data of the replica is missing"},
    };
    for (const auto& c : cases) {
        AssertRecorder recorder;
        m_log.Clear();
        DebugOutputCapture capture;
        frScript* script = makeReplica(c.creation);
        m_scripts.push_back(script);
        EXPECT_FALSE(script->HasScript());
        EXPECT_EQ(script->GetTriggerKind(), 1);
        EXPECT_TRUE(recorder.Saw(c.report) || capture.Text().find(c.report) != std::string::npos)
            << capture.Text();
        // Without a script it ends at its first update.
        script->Update(kScriptFrame);
        EXPECT_TRUE(script->IsDead());
    }
}

TEST_F(frScriptTest, TheDescriptionGivesKindNamesAndTheTriggerBox)
{
    frScriptDesc desc = {};
    desc.base.entity.position[0] = 3.0f;
    desc.base.entity.scale[0] = -4.0f;  // facing left
    desc.base.entity.scale[1] = 2.0f;
    desc.base.entity.scale[2] = 6.0f;
    desc.base.radius = 5.0f;
    desc.base.grooveIndex = -1;
    desc.triggerKind = 6;
    frScript* script = QM_NEW(s_miscHeap) frScript(&desc, nullptr, &m_env);
    m_scripts.push_back(script);
    EXPECT_EQ(script->GetTypeId(), ENTITYTYPE_FRSCRIPT);
    EXPECT_EQ(script->GetTriggerKind(), 6);
    EXPECT_EQ(script->GetRadius(), 5.0f);
    EXPECT_FALSE(script->HasScript());
    ExpectVecNear(script->GetTriggerBox().GetCentre(), qmVec(3.0f, 0.0f, 0.0f));
    ExpectVecNear(script->GetTriggerBox().GetExtents(), qmVec(2.0f, 1.0f, 3.0f));

    // A kind past 7 never starts.
    DebugOutputCapture capture;
    desc.triggerKind = 8;
    frScript* unknown = QM_NEW(s_miscHeap) frScript(&desc, nullptr, &m_env);
    m_scripts.push_back(unknown);
    EXPECT_NE(capture.Text().find("Trigger kind 8 is not one of 0 to 7"), std::string::npos) << capture.Text();
}
