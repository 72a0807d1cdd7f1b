// A bound function of the game called from a Lua loop with an entity
// reference and a number (count check, the reference checked through the
// entity handle table, the number read, one result), against a bare C
// function of the same signature that takes the entity's address straight
// from the number and checks nothing. Both run 10,000 calls a loop in
// qmScript's state. Goal: the bound function within 1.5x of the bare one.
#include <benchmark/benchmark.h>

#include "support/LuaLoop.h"
#include "support/RatioReporter.h"

#include <cstdint>
#include <cstdio>

#include "framework/frEntity.h"
#include "framework/qmScript.h"
#include "memory/qmMemory.h"
#include "script/LuaArgs.h"
#include "script/LuaBindings.h"

namespace {

const int kCalls = 10000;

const char kLoop[] =
    "local n, entity = ...\n"
    "local sum = 0\n"
    "for i = 1, n do sum = sum + touch(entity, i) end\n"
    "return sum\n";

int BoundTouch(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return LuaBindings::Fail(state, "Lua Error: touch() expected 2 arguments.");
    qmEntity* entity = LuaBindings::GetEntityArg(state, 1);
    if (!entity)
        return LuaBindings::FailEntityNotFound(state, "touch", 1);
    lua_pushnumber(state, LuaArgs::ToNumber(state, 2) + static_cast<f32>(entity->GetId()));
    return 1;
}

int BareTouch(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    qmEntity* entity = reinterpret_cast<qmEntity*>(static_cast<uintptr_t>(lua_tointeger(state, 1)));
    if (!entity)
        return 0;
    lua_pushnumber(state, static_cast<f32>(lua_tonumber(state, 2)) + static_cast<f32>(entity->GetId()));
    return 1;
}

// Runs the loop kCalls times a benchmark iteration with touch bound to
// function and the entity passed as number.
void RunLoop(benchmark::State& state, lua_CFunction function, bool byReference)
{
    qmScript::Init();
    lua_State* lua = qmScript::GetState();
    if (!lua) {
        state.SkipWithError("no script state");
        return;
    }
    frEntity* entity = QM_NEW(g_engineHeap) frEntity();
    entity->SetId(7);
    qmScript::RegisterFunction("touch", function);
    if (byReference)
        LuaBindings::PushEntity(lua, entity);
    else
        lua_pushinteger(lua, static_cast<lua_Integer>(reinterpret_cast<uintptr_t>(entity)));
    const int entityArg = luaL_ref(lua, LUA_REGISTRYINDEX);
    LuaLoop::Run(state, lua, LuaLoop::Load(lua, kLoop, sizeof(kLoop) - 1), kCalls, entityArg);
    qmScript::Shutdown();
    QM_DELETE(entity);
}

void BM_BoundFunctionCalls(benchmark::State& state) { RunLoop(state, &BoundTouch, true); }
BENCHMARK(BM_BoundFunctionCalls)->Unit(benchmark::kMicrosecond);

void BM_BareFunctionCalls(benchmark::State& state) { RunLoop(state, &BareTouch, false); }
BENCHMARK(BM_BareFunctionCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        PrintRatio(reporter, "Bound Lua function with an entity reference and a number", "BM_BoundFunctionCalls",
                   "BM_BareFunctionCalls", "a bare C function taking the address", "within 1.50x");
    });
}
