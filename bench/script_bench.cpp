// A Lua loop calling a C function 10,000 times, in qmScript's state (Lua
// heap allocator, the sandboxed libraries) and in a stock state of the same
// library (luaL_newstate, the same libraries), against a plain C++ loop
// making the same calls. Goal: qmScript's state within 1.2x of the stock one.
#include <benchmark/benchmark.h>

#include "support/LuaLoop.h"
#include "support/RatioReporter.h"

#include <cstdio>

#include "framework/qmScript.h"
#include "memory/qmMemory.h"

namespace {

// Passed to the chunk as its one vararg, n.
const int kCalls = 10000;

// Calls the global add n times. For n = 10000 it returns 1 + 2 + ... + 10000 = 50,005,000.
const char kLoop[] =
    "local n = ...\n"
    "local sum = 0\n"
    "for i = 1, n do sum = add(sum, i) end\n"
    "return sum\n";

int Add(lua_State* state)
{
    // Reads arguments 1 and 2 as numbers and pushes their sum. The return value of 1 tells Lua one
    // result is on the stack.
    lua_pushnumber(state, lua_tonumber(state, 1) + lua_tonumber(state, 2));
    return 1;
}

// noinline and ClobberMemory make the plain loop perform all 10,000 real calls rather than folding
// them into a constant.
__attribute__((noinline)) double AddPlain(double a, double b)
{
    benchmark::ClobberMemory();
    return a + b;
}

void BM_QmScriptStateCalls(benchmark::State& state)
{
    // Each benchmark run initialises its own qmScript state and shuts it down at the end, so each
    // run starts from a fresh state.
    qmScript::Init();
    lua_State* lua = qmScript::GetState();
    if (!lua) {
        state.SkipWithError("no script state");
        return;
    }
    qmScript::RegisterFunction("add", &Add);
    // sizeof(kLoop) - 1 leaves out the terminating null from the chunk length.
    LuaLoop::Run(state, lua, LuaLoop::Load(lua, kLoop, sizeof(kLoop) - 1), kCalls);
    qmScript::Shutdown();
}
BENCHMARK(BM_QmScriptStateCalls)->Unit(benchmark::kMicrosecond);

void BM_StockStateCalls(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    // The base library's name is empty. Each opener is called through lua_call with its name as
    // the one argument and no results kept.
    static const luaL_Reg kLibraries[] = {
        {"", luaopen_base},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    for (const luaL_Reg& library : kLibraries) {
        lua_pushcfunction(lua, library.func);
        lua_pushstring(lua, library.name);
        lua_call(lua, 1, 0);
    }
    // Registers Add as the global add, the name the chunk calls.
    lua_register(lua, "add", &Add);
    LuaLoop::Run(state, lua, LuaLoop::Load(lua, kLoop, sizeof(kLoop) - 1), kCalls);
    lua_close(lua);
}
BENCHMARK(BM_StockStateCalls)->Unit(benchmark::kMicrosecond);

void BM_PlainCppCalls(benchmark::State& state)
{
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 1; i <= kCalls; ++i)
            sum = AddPlain(sum, i);
        benchmark::DoNotOptimize(sum);
    }
    // Counts one item per C call, kCalls per iteration.
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PlainCppCalls)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qmMemory::Init();
    return RunRatioBenchmarks(argc, argv, [](const RatioReporter& reporter) {
        const double toStock = reporter.Ratio("BM_QmScriptStateCalls", "BM_StockStateCalls");
        // Both state benchmarks are also compared with the plain loop, giving the two figures
        // printed after the goal.
        const double toPlain = reporter.Ratio("BM_QmScriptStateCalls", "BM_PlainCppCalls");
        const double stockToPlain = reporter.Ratio("BM_StockStateCalls", "BM_PlainCppCalls");
        if (toStock > 0.0 && toPlain > 0.0)
            printf("C function called from a Lua loop: qmScript's state %.2fx the time of a stock state (goal: within "
                   "1.20x); %.1fx and %.1fx the time of a plain C++ call\n",
                   toStock, toPlain, stockToPlain);
    });
}
