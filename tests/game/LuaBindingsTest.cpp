/*
 * Checks the registration side of the bindings without a Lua state: callbacks receive each name
 * and value and append it to a vector passed through the user pointer, so a test can read back the
 * exact order. The game state type integers come first, then one integer per game flow state
 * numbered by position. RegisterAllTo emits every row of LuaFunctionTable in table order before
 * any integer. LuaFunctionTable::FindBadRow reports the first invalid row of a table, or -1 when
 * all rows are valid.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "script/LuaBindings.h"
#include "script/LuaFunctionTable.h"
#include "support/GameFlowStates.h"

namespace {

typedef std::vector<std::pair<std::string, s32>> Integers;

// Integer callback for the registration calls; the user pointer must be an Integers vector.
void Collect(const char* name, s32 value, void* user)
{
    static_cast<Integers*>(user)->push_back(std::make_pair(std::string(name), value));
}

}  // namespace

TEST(LuaBindings, GameFlowIntegersAreTheWorldTypesAndOneGlobalPerState)
{
    GameFlowStates flow({"BlankState", "Hub"});
    ASSERT_TRUE(flow.IsLoaded());
    const qmGameFlow& gameFlow = flow.Get();

    Integers integers;
    LuaBindings::RegisterGameStateTypeIntegers(&Collect, &integers);
    LuaBindings::RegisterGameStateIntegers(gameFlow, &Collect, &integers);
    // Thirteen type integers (GAMESTATETYPE_QMFLASHWORLD as 0 up to GAMESTATETYPE_INVALID as 12,
    // with GAMESTATETYPE_COUNT as 11) plus the two states make 15.
    ASSERT_EQ(integers.size(), 15u);
    EXPECT_EQ(integers[0], std::make_pair(std::string("GAMESTATETYPE_QMFLASHWORLD"), 0));
    EXPECT_EQ(integers[9], std::make_pair(std::string("GAMESTATETYPE_QMBLANKWORLD"), 9));
    EXPECT_EQ(integers[11], std::make_pair(std::string("GAMESTATETYPE_COUNT"), 11));
    EXPECT_EQ(integers[12], std::make_pair(std::string("GAMESTATETYPE_INVALID"), 12));
    EXPECT_EQ(integers[13], std::make_pair(std::string("BlankState"), 0));
    EXPECT_EQ(integers[14], std::make_pair(std::string("Hub"), 1));
}

namespace {

// Every registration in the order it came: kind 'f' (function) or 'i'.
struct Registration {
    char kind;
    std::string name;
    s32 value;
};
typedef std::vector<Registration> Registrations;

// The function pointer is dropped; a function row is recorded with value 0 since only its name and
// order are checked.
void RecordFunction(const char* name, lua_CFunction, void* user)
{
    static_cast<Registrations*>(user)->push_back({'f', name, 0});
}

void RecordInteger(const char* name, s32 value, void* user)
{
    static_cast<Registrations*>(user)->push_back({'i', name, value});
}

}  // namespace

TEST(LuaBindings, RegisterAllRunsFunctionsThenConstantsThenStatesWithNoNameTwiceBeforeTheStates)
{
    GameFlowStates flow({"BlankState", "Hub"});
    ASSERT_TRUE(flow.IsLoaded());

    Registrations all;
    LuaBindings::RegisterAllTo(flow.Get(), &RecordFunction, &RecordInteger, &all);
    u32 rowCount = 0;
    const LuaFunctionRow* rows = LuaFunctionTable::GetRows(&rowCount);
    // At least the function rows plus the two states, which are the last two entries.
    ASSERT_GE(all.size(), rowCount + 2u);
    // The first rowCount registrations must match the table's rows one for one in order.
    for (u32 i = 0; i < rowCount; ++i) {
        EXPECT_EQ(all[i].kind, 'f') << i;
        EXPECT_EQ(all[i].name, rows[i].name) << i;
    }
    for (size_t i = rowCount; i < all.size(); ++i)
        EXPECT_EQ(all[i].kind, 'i') << all[i].name;
    EXPECT_EQ(all[rowCount].name, "GAMESTATETYPE_QMFLASHWORLD");
    EXPECT_EQ(all[all.size() - 2].name, "BlankState");
    EXPECT_EQ(all[all.size() - 2].value, 0);
    EXPECT_EQ(all.back().name, "Hub");
    EXPECT_EQ(all.back().value, 1);
    std::set<std::string> names;
    // The bound stops before the last two entries, so only the names registered ahead of the
    // states must be unique.
    for (size_t i = 0; i + 2 < all.size(); ++i)
        EXPECT_TRUE(names.insert(all[i].name).second) << all[i].name << " registered twice";
}

// FindBadRow returns the index of the first row that breaks a rule, or -1 when none does.
TEST(LuaFunctionTable, TheTableIsSortedByOrderWithUniqueNamesAndBadTablesAreCaught)
{
    u32 count = 0;
    const LuaFunctionRow* rows = LuaFunctionTable::GetRows(&count);
    EXPECT_EQ(LuaFunctionTable::FindBadRow(rows, count), -1);

    // Any non-null function serves here, since only the rows' order, names and pointers are
    // checked.
    lua_CFunction f = &LuaBindings::PlayTitleCard;
    const struct {
        const char* what;
        std::vector<LuaFunctionRow> rows;
        s32 bad;
    } cases[] = {
        {"sorted", {{1, "a", f}, {2, "b", f}, {315, "c", f}}, -1},
        {"order 0", {{0, "a", f}}, 0},
        {"order past the table", {{1, "a", f}, {316, "b", f}}, 1},
        {"order falling", {{5, "a", f}, {4, "b", f}}, 1},
        {"order repeated", {{5, "a", f}, {5, "b", f}}, 1},
        {"name repeated", {{1, "a", f}, {2, "b", f}, {3, "a", f}}, 2},
        {"no name", {{1, nullptr, f}}, 0},
        {"empty name", {{1, "", f}}, 0},
        {"no function", {{1, "a", nullptr}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LuaFunctionTable::FindBadRow(c.rows.data(), static_cast<u32>(c.rows.size())), c.bad) << c.what;
}
