// What the run-control hook costs a call-heavy script: the same loop of small Lua function
// calls on a bare state (without a hook, and with one that does nothing) and as a machine's
// script, whose hook runs at every call and every 1000 instructions.
#include <utility>

#include "dov_azu_support/script_runner/lua_machine.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>

namespace {

constexpr const char* call_heavy = R"(
    local function step(x) return x + 1 end
    local n = 0
    for i = 1, 100000 do n = step(n) end
    return n)";

void empty_hook(lua_State*, lua_Debug*) {}

// range(0): 1 sets a hook that does nothing, to tell Lua's own cost of calling a hook apart.
void BM_CallsWithoutHook(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    if (state.range(0) == 1) lua_sethook(L, empty_hook, LUA_MASKCALL | LUA_MASKCOUNT, dov::hook_instruction_count);
    luaL_openlibs(L);
    if (luaL_loadstring(L, call_heavy) != LUA_OK) state.SkipWithError("load failed");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) state.SkipWithError("run failed");
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
    lua_close(L);
}
BENCHMARK(BM_CallsWithoutHook)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CallsUnderTheHook(benchmark::State& state) {
    auto controls = std::make_shared<dov::RunControls>();
    dov::HookBinding binding{dov::make_flag(false), dov::make_flag(true), controls, dov::make_flag(false),
                             std::make_shared<dov::MemoryCounters>()};
    dov::LuaMachine machine(std::move(binding), dov::LuaApiContext{});
    auto chunk = machine.compile("bench", call_heavy);
    if (!chunk) {
        state.SkipWithError("compile failed");
        return;
    }
    controls->set("bench", dov::RunControl::Continue);
    boost::asio::io_context loop;
    for (auto _ : state) {
        bool ok = false;
        boost::asio::co_spawn(
            loop, [&]() -> boost::asio::awaitable<void> { ok = static_cast<bool>(co_await machine.run(*chunk, "bench", nullptr)); },
            boost::asio::detached);
        loop.run();
        loop.restart();
        if (!ok) state.SkipWithError("run failed");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_CallsUnderTheHook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
