#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/qmGameFlow.h"
#include "gsb/GsbWriter.h"
#include "script/LuaBindings.h"

namespace {

typedef std::vector<std::pair<std::string, s32>> Integers;

void Collect(const char* name, s32 value, void* user)
{
    static_cast<Integers*>(user)->push_back(std::make_pair(std::string(name), value));
}

}  // namespace

TEST(LuaBindings, GameFlowIntegersAreTheWorldTypesAndOneGlobalPerState)
{
    std::vector<bvtools::GsbState> states(2);
    states[0].name = "BlankState";
    states[0].worldType = 9;
    states[1].name = "Hub";
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(bvtools::BuildGsb(states, &table, &error)) << error;
    qmGameFlow gameFlow;
    ASSERT_TRUE(gameFlow.InitFromMemory(table.data(), static_cast<u32>(table.size()), nullptr));

    Integers integers;
    LuaBindings::RegisterGameFlowIntegers(gameFlow, &Collect, &integers);
    ASSERT_EQ(integers.size(), 15u);
    EXPECT_EQ(integers[0], std::make_pair(std::string("GAMESTATETYPE_QMFLASHWORLD"), 0));
    EXPECT_EQ(integers[9], std::make_pair(std::string("GAMESTATETYPE_QMBLANKWORLD"), 9));
    EXPECT_EQ(integers[11], std::make_pair(std::string("GAMESTATETYPE_COUNT"), 11));
    EXPECT_EQ(integers[12], std::make_pair(std::string("GAMESTATETYPE_INVALID"), 12));
    EXPECT_EQ(integers[13], std::make_pair(std::string("BlankState"), 0));
    EXPECT_EQ(integers[14], std::make_pair(std::string("Hub"), 1));
}
