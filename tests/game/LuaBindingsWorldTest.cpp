// The bindings' argument readers and failure path in a loaded level, on the
// script system's real Lua state: a level script (an frScript entity of the
// game environment) makes wrong calls of a bound function and goes on; names
// and references reach the same entity; a marker name wins over an entity
// of the same name; a destroyed entity's reference names nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/qmConsole.h"
#include "component/qmComponent.h"
#include "framework/frEntity.h"
#include "framework/frScript.h"
#include "framework/qmEntity.h"
#include "framework/qmEntityDesc.h"
#include "framework/qmEntityFactory.h"
#include "framework/qmScript.h"
#include "game/CinematicMarkerManager.h"
#include "game/geEnv.h"
#include "game/geWorld.h"
#include "memory/qmMemory.h"
#include "script/LuaArgs.h"
#include "script/LuaBindings.h"
#include "support/ConsoleLineCapture.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"
#include "support/GlobalLevelPackage.h"
#include "support/WorldTestSteps.h"

namespace {

// One marker that shares its name with an entity the tests place, one alone.
const char* const kLayout = "entity 142\nno_spawn_point\nname \"shared\"\nposition 1 2 3\nscale 2 2 2\n"
                            "entity 142\nno_spawn_point\nname \"lone mark\"\nposition -4 0 0\n";

// probe(entity, n): the shape of a bound function. Exactly two arguments;
// the entity must resolve; returns its reference and n as an integer.
int LuaProbe(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return LuaBindings::Fail(state, "Lua Error: probe() expected 2 arguments.");
    qmEntity* entity = LuaBindings::GetEntityArg(state, 1);
    if (!entity)
        return LuaBindings::FailEntityNotFound(state, "probe", 1);
    LuaBindings::PushEntity(state, entity);
    lua_pushinteger(state, LuaArgs::ToInteger(state, 2));
    return 2;
}

// Two component classes for the typed lookups.
class ShakeProbe : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
};
class LightProbe : public qmComponent {
    QM_COMPONENT_TYPE(qmComponent)
};

u32 s_openHookCalls = 0;
void CountOpenHook() { ++s_openHookCalls; }

class LuaBindingsWorldTest : public FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_FALSE(qmConsole::IsInitialised()) << "console lines are read through the log";
        GlobalLevelPackage::Files files;
        ASSERT_NO_FATAL_FAILURE(GlobalLevelPackage::TemplateFiles(files));
        WritePak("autoload.pak", files);
        ASSERT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
        files.clear();
        ASSERT_NO_FATAL_FAILURE(GlobalLevelPackage::LevelFiles(kLayout, files));
        WritePak("Global.pak", files);
        WriteFile("Global.ltb", {});
        ASSERT_EQ(Load("Global.pak"), qmFileSystemJob::ePackageState_Loaded);
        CinematicMarkerManager::GetInstance().Clear();

        m_desc.assign(geWorld::kDescSize, 0);
        std::strcpy(reinterpret_cast<char*>(m_desc.data()), "Global:Global");
        std::strcpy(reinterpret_cast<char*>(m_desc.data() + geWorld::kDescEnvNameOffset), "Global");
        std::strcpy(reinterpret_cast<char*>(m_desc.data() + geWorld::kDescLevelNameOffset), "Global");
        m_world = QM_NEW(g_engineHeap) geWorld(m_desc.data(), nullptr, nullptr);
        ASSERT_NE(m_world, nullptr);
        m_world->Init();
        DebugOutputCapture output;
        ASSERT_TRUE(WorldTestSteps::LoadUntilReady(m_world, 2000)) << output.Text();
        ASSERT_NE(m_world->GetGameEnv(), nullptr);
        m_root = m_world->GetGameEnv()->GetRootEntity();
        ASSERT_NE(m_root, nullptr);

        qmConsole::SetOpen(false);
        s_openHookCalls = 0;
        qmConsole::SetOpenHook(&CountOpenHook);
        qmScript::Init();
        ASSERT_NE(qmScript::GetState(), nullptr);
        qmScript::RegisterFunction("probe", &LuaProbe);
        m_lua = qmScript::GetState();
    }
    void TearDown() override
    {
        qmScript::Shutdown();
        qmConsole::SetOpenHook(nullptr);
        qmConsole::SetOpen(false);
        WorldTestSteps::DeleteWorld(m_world);
        FileSystemTest::TearDown();
    }

    // A gameplay entity under the game environment's root.
    frEntity* Place(const char* name, const qmVec& position)
    {
        frEntity* entity = QM_NEW(g_engineHeap) frEntity(nullptr, m_root, m_world->GetGameEnv());
        entity->WriteName(name);
        entity->SetPosition(position);
        m_root->AddChild(entity);
        return entity;
    }

    // Runs text as the level's script: a script entity of the game
    // environment, updated once (the text runs to its end or first wait).
    void RunLevelScript(const char* text)
    {
        frScript* script = QM_NEW(g_engineHeap) frScript(text, 0, m_root, m_world->GetGameEnv(), 0);
        m_root->AddChild(script);
        script->Update(1.0f / 60.0f);
        m_root->RemoveChild(script, true);
    }

    f64 Global(const char* name)
    {
        lua_getglobal(m_lua, name);
        const f64 value = lua_isnumber(m_lua, -1) ? lua_tonumber(m_lua, -1) : -999.0;
        lua_pop(m_lua, 1);
        return value;
    }

    std::vector<u8> m_desc;
    geWorld* m_world = nullptr;
    qmEntity* m_root = nullptr;
    lua_State* m_lua = nullptr;
};

}  // namespace

TEST_F(LuaBindingsWorldTest, AWrongCallInTheLevelScriptPrintsTheRedLineAndTheTracebackAndTheScriptGoesOn)
{
    Place("crate", qmVec(3, 0, 0));
    ConsoleLineCapture console;
    RunLevelScript("tooFew = select('#', probe('crate'))\n"
                   "tooMany = select('#', probe('crate', 1, 2))\n"
                   "missing = select('#', probe('nobody', 1))\n"
                   "missingNil = select('#', probe(nil, 1))\n"
                   "local ref, n = probe('crate', 2.5)\n"
                   "rounded = n\n"
                   "sameByRef = select(2, probe(ref, -1.5))\n"
                   "finished = 1\n");

    // The script ran to its end; each failed call returned no results.
    EXPECT_EQ(Global("finished"), 1.0) << console.Text();
    EXPECT_EQ(Global("tooFew"), 0.0);
    EXPECT_EQ(Global("tooMany"), 0.0);
    EXPECT_EQ(Global("missing"), 0.0);
    EXPECT_EQ(Global("missingNil"), 0.0);
    EXPECT_EQ(Global("rounded"), 2.0);
    EXPECT_EQ(Global("sameByRef"), -2.0) << "the reference reaches the entity the name did";

    const char* const reports[] = {
        "Lua Error: probe() expected 2 arguments.",
        "Lua Error: probe() expected 2 arguments.",
        "LuaBindings::probe() -- entity \"nobody\" not found.",
        "LuaBindings::probe() -- entity \"\" not found.",
    };
    int at = 0;
    for (const char* report : reports) {
        at = ConsoleLineCapture::Find(report, static_cast<size_t>(at));
        ASSERT_GE(at, 0) << report << "\n" << console.Text();
        const auto& lines = ConsoleLineCapture::Lines();
        EXPECT_EQ(lines[at].text, report);
        EXPECT_EQ(lines[at].colour, qmConsole::kRed) << report;
        ASSERT_LT(static_cast<size_t>(at + 2), lines.size());
        EXPECT_EQ(lines[at + 1].text, "Lua callstack traceback:");
        EXPECT_NE(lines[at + 2].text.find("probe"), std::string::npos) << "the failing call's level";
        ++at;
    }
    EXPECT_TRUE(qmConsole::IsOpen());
    EXPECT_EQ(s_openHookCalls, 4u) << "the keyboard is cleared once per report";
}

TEST_F(LuaBindingsWorldTest, AMarkerNameWinsOverAnEntityOfTheSameName)
{
    Place("shared", qmVec(7, 0, 0));
    Place("crate", qmVec(3, 1, 0));
    const struct {
        const char* name;
        bool found;
        qmVec position;
    } cases[] = {
        {"shared", true, qmVec(1, 2, 3)},     // marker and entity: the marker
        {"lone mark", true, qmVec(-4, 0, 0)},  // a marker alone
        {"crate", true, qmVec(3, 1, 0)},       // an entity alone
        {"nothing", false, qmVec(9, 9, 9)},    // neither: outputs untouched
    };
    for (const auto& c : cases) {
        lua_pushstring(m_lua, c.name);
        qmVec position(9, 9, 9);
        qmQuaternion orientation;
        qmVec scale(9, 9, 9);
        EXPECT_EQ(LuaBindings::GetTransformArg(m_lua, -1, position, orientation, scale), c.found) << c.name;
        EXPECT_EQ(position.x, c.position.x) << c.name;
        EXPECT_EQ(position.y, c.position.y) << c.name;
        EXPECT_EQ(position.z, c.position.z) << c.name;
        lua_pop(m_lua, 1);
    }
    lua_pushstring(m_lua, "shared");
    qmVec position, scale;
    qmQuaternion orientation;
    ASSERT_TRUE(LuaBindings::GetTransformArg(m_lua, -1, position, orientation, scale));
    EXPECT_EQ(scale.x, 2.0f) << "the marker's scale";
    lua_pop(m_lua, 1);
}

TEST_F(LuaBindingsWorldTest, EntityArgumentsByNameAndReference)
{
    frEntity* first = Place("twin", qmVec(1, 0, 0));
    Place("twin", qmVec(2, 0, 0));
    const struct {
        const char* chunk;
        qmEntity* expected;
    } cases[] = {
        {"return 'twin'", first},  // two of a name: the first in tree order
        {"return 'Twin'", nullptr},  // names are case-sensitive
        {"return ''", nullptr},
        {"return 0", nullptr},
        {"return nil", nullptr},
        {"return true", nullptr},
        {"return {}", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(luaL_dostring(m_lua, c.chunk), 0) << c.chunk;
        EXPECT_EQ(LuaBindings::GetEntityArg(m_lua, -1), c.expected) << c.chunk;
        lua_pop(m_lua, 1);
    }
    // The root entity is a plain entity: found by name, but it has no
    // reference to give.
    m_root->WriteName("root");
    lua_pushstring(m_lua, "root");
    EXPECT_EQ(LuaBindings::GetEntityArg(m_lua, -1), m_root);
    LuaBindings::PushEntity(m_lua, m_root);
    EXPECT_EQ(lua_tonumber(m_lua, -1), 0.0);
    lua_pop(m_lua, 2);
}

TEST_F(LuaBindingsWorldTest, ADestroyedEntitysReferenceGivesTheNotFoundText)
{
    frEntity* crate = Place("crate", qmVec(3, 0, 0));
    LuaBindings::PushEntity(m_lua, crate);
    lua_setglobal(m_lua, "crateRef");
    ASSERT_NE(Global("crateRef"), 0.0);
    RunLevelScript("before = select(2, probe(crateRef, 4))\n");
    EXPECT_EQ(Global("before"), 4.0);

    // Killed and reaped: the reference no longer resolves, nor does it
    // come back for a new entity of the same name.
    crate->Kill();
    m_root->ReapDeadChildren();
    frEntity* next = Place("crate", qmVec(5, 0, 0));
    ConsoleLineCapture console;
    RunLevelScript("after = select('#', probe(crateRef, 4))\nnextRef = probe('crate', 0)\n");
    EXPECT_EQ(Global("after"), 0.0);
    char text[96];
    snprintf(text, sizeof(text), "LuaBindings::probe() -- entity \"%.14g\" not found.", Global("crateRef"));
    EXPECT_GE(ConsoleLineCapture::Find(text), 0) << console.Text();
    EXPECT_NE(Global("nextRef"), Global("crateRef"));
    lua_getglobal(m_lua, "nextRef");
    EXPECT_EQ(LuaBindings::GetEntityArg(m_lua, -1), next);
    lua_pop(m_lua, 1);
}

TEST_F(LuaBindingsWorldTest, TypedComponentLookupsOfAnEntityArgument)
{
    frEntity* crate = Place("crate", qmVec(3, 0, 0));
    ShakeProbe* shake = QM_NEW(g_engineHeap) ShakeProbe;
    ASSERT_TRUE(crate->AddComponent(shake, true));
    lua_pushstring(m_lua, "crate");
    lua_pushstring(m_lua, "nobody");
    EXPECT_EQ(LuaBindings::GetComponentArg<ShakeProbe>(m_lua, 1), shake);
    EXPECT_EQ(LuaBindings::GetComponentArg<LightProbe>(m_lua, 1), nullptr) << "a component of another class";
    EXPECT_EQ(LuaBindings::GetComponentArg<ShakeProbe>(m_lua, 2), nullptr) << "no entity";
    lua_pop(m_lua, 2);
}

TEST(LuaBindingsSpawnType, OnlyTypeIdsInTheTableWithACreatorCanBeSpawned)
{
    lua_State* lua = luaL_newstate();
    const struct {
        double value;
        bool ok;
        s32 type;
    } cases[] = {
        {ENTITYTYPE_FRENTITY, true, ENTITYTYPE_FRENTITY},
        {9.4, true, ENTITYTYPE_FRSCRIPT},  // rounded to frScript (9)
        {-1, false, -7},
        {ENTITYTYPE_COUNT, false, -7},
        {ENTITYTYPE_INVALID, false, -7},
        {1e9, false, -7},
    };
    for (const auto& c : cases) {
        lua_pushnumber(lua, c.value);
        s32 type = -7;
        EXPECT_EQ(LuaBindings::GetSpawnTypeArg(lua, -1, &type), c.ok) << c.value;
        EXPECT_EQ(type, c.type) << c.value;
        lua_pop(lua, 1);
    }
    // In range but without a creator in the current table.
    for (u32 id = 0; id < ENTITYTYPE_COUNT; ++id) {
        if (qmFactory::GetCreator(id))
            continue;
        lua_pushinteger(lua, id);
        EXPECT_FALSE(LuaBindings::GetSpawnTypeArg(lua, -1, nullptr)) << id;
        lua_pop(lua, 1);
        break;
    }
    lua_close(lua);
}
