/*
 * Implements LuaArgs' rounding, on which ToInteger rests, and the message reader that turns a null
 * ToString into "".
 */
#include "script/LuaArgs.h"

#include <cmath>
#include <cstdint>

s32 LuaArgs::RoundToInteger(f64 value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<f64>(INT32_MAX))
        return INT32_MAX;
    if (value <= static_cast<f64>(INT32_MIN))
        return INT32_MIN;
    // Both the floor and the fraction are exact in this range.
    const f64 below = std::floor(value);
    const f64 fraction = value - below;
    s64 result = static_cast<s64>(below);
    // On an exact half, rounds up only from an odd floor: -2.5 floors to -3, odd, giving -2; 2.5
    // stays 2.
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0))
        ++result;
    return static_cast<s32>(result);
}

s32 LuaArgs::ToInteger(lua_State* state, int index) { return RoundToInteger(lua_tonumber(state, index)); }

const char* LuaArgs::ToReportText(lua_State* state, int index)
{
    const char* text = ToString(state, index);
    return text ? text : "";
}
