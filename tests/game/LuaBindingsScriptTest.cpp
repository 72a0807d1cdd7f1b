#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/qmGameFlow.h"
#include "framework/qmScript.h"
#include "gsb/GsbWriter.h"
#include "script/LuaBindings.h"

TEST(LuaBindings, RegisterMakesTheConstantsAndStatesGlobalsOfTheScriptState)
{
    std::vector<bvtools::GsbState> states(2);
    states[0].name = "BlankState";
    states[0].worldType = 9;
    states[1].name = "GrooveDemo";
    states[1].worldType = 2;
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(bvtools::BuildGsb(states, &table, &error)) << error;
    qmGameFlow gameFlow;
    ASSERT_TRUE(gameFlow.InitFromMemory(table.data(), static_cast<u32>(table.size()), nullptr));

    // Nothing to register into before the script system starts.
    LuaBindings::Register(gameFlow);
    qmScript::Init();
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
    qmScript::Shutdown();
}
