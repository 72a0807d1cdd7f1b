// The plain argument readers on a real Lua state: integers round to the
// nearest with ties to even (the library's own conversion truncates on this
// platform), booleans are false only for nil and false, and non-numbers read
// as empty values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "script/LuaArgs.h"
#include "script/LuaBindings.h"

namespace {

// Each test gets a fresh Lua state from luaL_newstate, closed in TearDown, so values pushed in one
// test never reach the next.
class LuaArgsTest : public testing::Test {
protected:
    void SetUp() override { m_state = luaL_newstate(); }
    void TearDown() override { lua_close(m_state); }
    lua_State* m_state = nullptr;
};

}  // namespace

TEST_F(LuaArgsTest, IntegersRoundToTheNearestWithTiesToEven)
{
    // NaN has no nearest integer and is expected to read as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        s32 expected;
    } cases[] = {
        {0.5, 0},          {1.5, 2},         {2.5, 2},          {3.5, 4},          {-0.5, 0},
        {-1.5, -2},        {-2.5, -2},       {-3.5, -4},        {0.49999999, 0},   {0.50000001, 1},
        {2.6, 3},          {-2.6, -3},       {-2.4, -2},        {7.0, 7},          {-7.0, -7},
        {147.5, 148},      {2147483646.5, 2147483646},          {1e12, INT_MAX},   {-1e12, INT_MIN},
        {nan, 0},
    };
    // Each case goes through both paths: RoundToInteger directly and ToInteger on a pushed number.
    // For example, 2.5 ties and goes to the even 2, 2147483646.5 ties to the even 2147483646, and
    // 1e12 is clamped to INT_MAX.
    for (const auto& c : cases) {
        EXPECT_EQ(LuaArgs::RoundToInteger(c.value), c.expected) << c.value;
        lua_pushnumber(m_state, c.value);
        EXPECT_EQ(LuaArgs::ToInteger(m_state, -1), c.expected) << c.value << " through the stack";
        // Popping keeps the stack empty between cases, so index -1 is always the value just
        // pushed.
        lua_pop(m_state, 1);
    }
}

TEST_F(LuaArgsTest, NonNumbersReadAsZeroAndNumericStringsConvert)
{
    lua_pushnil(m_state);
    lua_pushboolean(m_state, 1);
    lua_newtable(m_state);
    lua_pushstring(m_state, "name");
    lua_pushstring(m_state, "2.5");
    lua_pushstring(m_state, "-1.5");
    // Indices 1 to 4 hold nil, true, a table and the non-numeric string "name"; each must read as
    // 0 both as an integer and as a float.
    for (int index = 1; index <= 4; ++index) {
        EXPECT_EQ(LuaArgs::ToInteger(m_state, index), 0) << index;
        EXPECT_EQ(LuaArgs::ToNumber(m_state, index), 0.0f) << index;
    }
    // The string "2.5" is converted to 2.5 and then rounded half to even, giving 2; "-1.5" at
    // index 6 gives -2 the same way.
    EXPECT_EQ(LuaArgs::ToInteger(m_state, 5), 2);
    EXPECT_EQ(LuaArgs::ToInteger(m_state, 6), -2);
    // Only six values are on the stack.
    EXPECT_EQ(LuaArgs::ToInteger(m_state, 7), 0);  // missing
}

TEST_F(LuaArgsTest, BooleansAreFalseOnlyForNilFalseAndMissing)
{
    lua_pushnumber(m_state, 0);
    lua_pushstring(m_state, "");
    lua_pushboolean(m_state, 0);
    lua_pushnil(m_state);
    // Only nil and false read false, so 0 and the empty string at index 2 both read true.
    EXPECT_TRUE(LuaArgs::ToBoolean(m_state, 1)) << "the number 0 counts as true";
    EXPECT_TRUE(LuaArgs::ToBoolean(m_state, 2));
    EXPECT_FALSE(LuaArgs::ToBoolean(m_state, 3));
    EXPECT_FALSE(LuaArgs::ToBoolean(m_state, 4));
    // Index 5 is past the four pushed values.
    EXPECT_FALSE(LuaArgs::ToBoolean(m_state, 5));
}

TEST_F(LuaArgsTest, StringsNumbersAndVectors)
{
    lua_pushnil(m_state);
    lua_pushnumber(m_state, 12);
    lua_pushnumber(m_state, 0.1);
    lua_pushstring(m_state, "x");
    EXPECT_EQ(LuaArgs::ToString(m_state, 1), nullptr);
    // Unlike ToString, ToReportText gives an empty string rather than null for nil.
    EXPECT_STREQ(LuaArgs::ToReportText(m_state, 1), "");
    EXPECT_STREQ(LuaArgs::ToString(m_state, 2), "12");
    // The double 0.1 is narrowed to the nearest float, which equals the literal 0.1f.
    EXPECT_EQ(LuaArgs::ToNumber(m_state, 3), 0.1f);  // narrowed to a float

    // Three consecutive numbers; a non-number reads as 0.
    lua_settop(m_state, 0);
    lua_pushnumber(m_state, 1.5);
    lua_pushnumber(m_state, -2);
    lua_pushstring(m_state, "z");
    // Reads indices 1, 2 and 3; the string at index 3 gives z = 0.
    const qmVec v = LuaBindings::GetVectorArgs(m_state, 1);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 0.0f);
}
