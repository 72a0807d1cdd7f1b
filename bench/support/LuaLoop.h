// A Lua chunk that makes `calls` calls in a loop, loaded once into the
// registry and run once per benchmark iteration: the chunk gets the count,
// then the registry value `argRef` when one is given, and returns a number.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

#include "framework/qmScript.h"

namespace LuaLoop {

// The chunk's registry reference, or LUA_NOREF when it does not load.
inline int Load(lua_State* lua, const char* chunk, size_t size)
{
    if (luaL_loadbuffer(lua, chunk, size, "=loop") != 0) {
        lua_pop(lua, 1);
        return LUA_NOREF;
    }
    return luaL_ref(lua, LUA_REGISTRYINDEX);
}

inline void Run(benchmark::State& state, lua_State* lua, int loop, int calls, int argRef = LUA_NOREF)
{
    if (loop == LUA_NOREF) {
        state.SkipWithError("loop not loaded");
        return;
    }
    const int args = argRef == LUA_NOREF ? 1 : 2;
    for (auto _ : state) {
        lua_rawgeti(lua, LUA_REGISTRYINDEX, loop);
        lua_pushinteger(lua, calls);
        if (argRef != LUA_NOREF)
            lua_rawgeti(lua, LUA_REGISTRYINDEX, argRef);
        if (lua_pcall(lua, args, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(lua, -1));
            lua_pop(lua, 1);
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    state.SetItemsProcessed(state.iterations() * calls);
}

}  // namespace LuaLoop
