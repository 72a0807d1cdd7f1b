/*
 * Holds the registration table of Lua functions and checks a table against its rules: order
 * numbers strictly rising within 1 .. kFunctionCount, and a non-empty name used once with a
 * function.
 */
#include "script/LuaFunctionTable.h"

#include <cstring>

#include "script/LuaBindings.h"

namespace {

const LuaFunctionRow kRows[] = {
    {24, "playTitleCard", &LuaBindings::PlayTitleCard},
};

}  // namespace

const LuaFunctionRow* LuaFunctionTable::GetRows(u32* count)
{
    if (count)
        *count = static_cast<u32>(sizeof(kRows) / sizeof(kRows[0]));
    return kRows;
}

s32 LuaFunctionTable::FindBadRow(const LuaFunctionRow* rows, u32 count)
{
    // A null table passes only when it is empty; otherwise row 0 is reported.
    if (!rows)
        return count == 0 ? -1 : 0;
    for (u32 i = 0; i < count; ++i) {
        const LuaFunctionRow& row = rows[i];
        // Strictly rising orders also rule out repeated orders: rows ordered 24, 24 fail at index
        // 1.
        if (row.order < 1 || row.order > kFunctionCount || (i > 0 && row.order <= rows[i - 1].order))
            return static_cast<s32>(i);
        if (!row.name || !row.name[0] || !row.function)
            return static_cast<s32>(i);
        for (u32 j = 0; j < i; ++j)
            if (std::strcmp(rows[j].name, row.name) == 0)
                return static_cast<s32>(i);
    }
    return -1;
}
