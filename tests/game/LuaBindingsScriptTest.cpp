/*
 * Checks that LuaBindings::Register publishes the game state type constants, entity type
 * constants, path-end constants and one number per game flow state as globals of the script
 * system's Lua state, and that a game flow state named like a built-in global replaces it. Each
 * test starts the script system with qmScript::Init, registers, reads globals back through
 * qmScript::GetGlobalNumber and ends with qmScript::Shutdown.
 */
#include <gtest/gtest.h>

#include "framework/qmScript.h"
#include "script/LuaBindings.h"
#include "support/GameFlowStates.h"

TEST(LuaBindings, RegisterMakesTheConstantsAndStatesGlobalsOfTheScriptState)
{
    // Game flow states are numbered by their position in this list, so BlankState reads 0 and
    // GrooveDemo reads 1 below.
    GameFlowStates flow({"BlankState", "GrooveDemo"});
    ASSERT_TRUE(flow.IsLoaded());
    const qmGameFlow& gameFlow = flow.Get();

    // Nothing to register into before the script system starts.
    LuaBindings::Register(gameFlow);
    qmScript::Init();
    // Only this second call, made after Init, has a Lua state to write into; the expected values
    // below come from it.
    LuaBindings::Register(gameFlow);
    const struct {
        const char* name;
        f32 value;
    } globals[] = {
        {"GAMESTATETYPE_GEWORLD", 2.0f}, {"GAMESTATETYPE_INVALID", 12.0f}, {"BlankState", 0.0f},
        {"GrooveDemo", 1.0f},            {"ENTITYTYPE_FRSCRIPT", 9.0f},    {"ENTITYTYPE_FRSKYDOME", 19.0f},
        {"ENTITYTYPE_QMENTITY", 3.0f},   {"kPathEnd_Reverse", 2.0f},       {"kPathEnd_Invalid", 3.0f},
    };
    for (const auto& global : globals)
        EXPECT_EQ(qmScript::GetGlobalNumber(global.name), global.value) << global.name;
    // playTitleCard takes anything and returns nothing.
    lua_State* state = qmScript::GetState();
    // select('#', ...) counts the call's results, so a zero on the stack shows playTitleCard
    // returned nothing even for mixed arguments; luaL_dostring returns 0 when the chunk ran
    // without error.
    ASSERT_EQ(luaL_dostring(state, "return select('#', playTitleCard(1, 'x', {}, nil))"), 0);
    EXPECT_EQ(lua_tonumber(state, -1), 0.0);
    lua_pop(state, 1);
    qmScript::Shutdown();
}

TEST(LuaBindings, AStateNamedLikeAConstantOrAFunctionReplacesIt)
{
    // The constant ENTITYTYPE_FRSCRIPT is 9.
    GameFlowStates flow({"BlankState", "ENTITYTYPE_FRSCRIPT", "playTitleCard"});
    ASSERT_TRUE(flow.IsLoaded());
    const qmGameFlow& gameFlow = flow.Get();

    qmScript::Init();
    LuaBindings::Register(gameFlow);
    // The state list's second name becomes 1 and overwrites the constant's 9; the third name
    // becomes 2 and takes the place of the playTitleCard function.
    EXPECT_EQ(qmScript::GetGlobalNumber("ENTITYTYPE_FRSCRIPT", -1.0f), 1.0f);
    EXPECT_EQ(qmScript::GetGlobalNumber("playTitleCard", -1.0f), 2.0f);
    EXPECT_EQ(qmScript::GetGlobalNumber("ENTITYTYPE_FRSKYDOME", -1.0f), 19.0f) << "other constants stay";
    qmScript::Shutdown();
}
