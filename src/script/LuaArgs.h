// LuaArgs: the plain argument readers every Lua function of the game uses.
// They read a value of the calling thread's stack by index and never raise a
// Lua error: a value of another type reads as the type's empty value.
//
// Integers are rounded to the nearest (ties to even), whatever the Lua
// library's own number-to-integer conversion does; a value outside the
// 32-bit range saturates and NaN reads as 0.
//
// Game thread only.
#pragma once

#include <lua.hpp>

#include "base/qmTypes.h"

class LuaArgs {
public:
    // The nearest 32-bit integer, ties to even (0.5 -> 0, 1.5 -> 2,
    // -2.5 -> -2); NaN gives 0, values past the range the range's end.
    static s32 RoundToInteger(f64 value);

    // A number (numeric strings converted), narrowed to a float; else 0.
    static f32 ToNumber(lua_State* state, int index) { return static_cast<f32>(lua_tonumber(state, index)); }
    // A number rounded as RoundToInteger; else 0.
    static s32 ToInteger(lua_State* state, int index);
    // nil, false and a missing argument are false; everything else (0 too)
    // is true.
    static bool ToBoolean(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }
    // The text of a string, or of a number (the stack value becomes that
    // text); null for anything else.
    static const char* ToString(lua_State* state, int index) { return lua_tolstring(state, index, nullptr); }
    // ToString for messages: "" where ToString gives null.
    static const char* ToReportText(lua_State* state, int index);
    // Whether the argument exists (index <= lua_gettop).
    static bool Has(lua_State* state, int index) { return lua_gettop(state) >= index; }
};
