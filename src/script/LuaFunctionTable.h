// LuaFunctionTable: the game's Lua functions in their registration order.
// Each row gives the order number (1 to kFunctionCount), the global's name
// and the C function; the rows of a family are added to the table in
// LuaFunctionTable.cpp where their order numbers fall, so the table is
// always sorted by order. Orders whose family is not built yet are simply
// absent.
//
// Game thread only.
#pragma once

#include <lua.hpp>

#include "base/qmTypes.h"

struct LuaFunctionRow {
    u16 order;
    const char* name;
    lua_CFunction function;
};

class LuaFunctionTable {
public:
    static constexpr u16 kFunctionCount = 315;

    // The table's rows (count through count), in registration order.
    static const LuaFunctionRow* GetRows(u32* count);
    // The index of the first row that breaks the table's rules (order
    // outside 1 .. kFunctionCount or not above the previous row's, no name,
    // a name used before, no function), or -1 for a sound table.
    static s32 FindBadRow(const LuaFunctionRow* rows, u32 count);
};
