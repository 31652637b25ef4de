// Scripts written to break the client: each ends with an error line (or a bounded output) and
// the tab's machine runs the next script as before.
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "support/runner_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

namespace dov {
namespace {

using testing::patience;

class HostileScriptTest : public testing::RunnerTest {
protected:
    HostileScriptTest() : RunnerTest(79) {}

    void job(std::string script, std::string name = "set/hostile") {
        ASSERT_TRUE(runner->script_jobs.send({std::move(name), std::move(script), std::nullopt}));
    }
    void restart_runner() {
        runner.emplace(start_script_runner(account, tab, prepare_runner_handles().command_sender, package,
                                           triggers_on, make_flag(false)));
    }
    void expect_alive(const std::string& what) {
        job(R"(echo("alive"))", "set/alive");
        EXPECT_EQ(next_text(), "alive") << what;
    }
};

TEST_F(HostileScriptTest, EachEndsWithItsErrorAndTheMachineGoesOn) {
    const std::string at = R"([string \"set/hostile\"]:1: )";
    const std::string out_of_memory =
        "3执行脚本失败，内存错误：\"not enough memory（脚本 set/hostile 超出了Lua内存上限 256 MiB）\"";
    struct Case {
        const char* what;
        std::string script;
        std::string shown;  // a part of what the tab shows
    };
    const Case cases[] = {
        {"the error's finalizer called by hand",
         "local ok, e = pcall(set) getmetatable(e).__gc('x')",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to index a boolean value"},
        {"a file handle's finalizer put in",
         "getmetatable(io.stdout).__gc = function() while true do end end io.tmpfile()",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to index a boolean value"},
        {"memory without end",
         "local s = string.rep('x', 1 << 20) local t = {} for i = 1, 1e6 do t[i] = s .. i end", out_of_memory},
        {"one string too large", "local s = string.rep('x', 1 << 30)", out_of_memory},
        {"a table too deep to keep",
         "local t = {} for i = 1, 300 do t = {t} end set('hostile_deep', t)",
         "表的层次过深或内容过大"},
        {"a table too large to keep",
         "local t = {} for i = 1, 600000 do t[i] = i end set('hostile_wide', t)",
         "表的层次过深或内容过大"},
    };
    for (const auto& c : cases) {
        job(c.script);
        const std::string shown = next_text();
        EXPECT_NE(shown.find(c.shown), std::string::npos) << c.what << "\n" << shown;
        expect_alive(c.what);
    }
    std::shared_lock lock(global_var_table().mutex);
    EXPECT_FALSE(global_var_table().vars.contains("hostile_deep"));
    EXPECT_FALSE(global_var_table().vars.contains("hostile_wide"));
}

TEST_F(HostileScriptTest, DeepTablesAreShownQuicklyWithTheirDepthCut) {
    job("local t = {} for i = 1, 50000 do t = {t} end echo(t)");
    const std::string shown = next_text();
    EXPECT_EQ(shown.rfind("{\n  [1] = {\n    [1] = {", 0), 0u);
    EXPECT_NE(shown.find("[1] = {...},"), std::string::npos);
    EXPECT_LT(shown.size(), 40'000u);  // 100 levels, each indented
    expect_alive("deep");
}

TEST_F(HostileScriptTest, WideTablesAreShownFromTheirFirstKeysCutAtTheSizeLimit) {
    // Sparse keys, put in backwards: the table's own order is not the keys' order.
    job("local t = {} for i = 600000, 1, -1 do t[i * 3] = i end echo(t)");
    const std::string shown = next_text();
    EXPECT_EQ(shown.rfind("{\n  [3] = 1,\n  [6] = 2,\n  [9] = 3,\n", 0), 0u) << shown.substr(0, 100);
    EXPECT_EQ(shown.size(), pretty_size_limit + pretty_cut_marker.size());
    EXPECT_EQ(shown.find("table: "), std::string::npos);
    expect_alive("wide");
}

// Code that loops for ever in each place where Lua would run it with hooks off: finalizers, a
// message handler of the error the hook raised, closers of to-be-closed variables that this
// error reaches, and long calls of the pattern functions.
TEST_F(HostileScriptTest, EndlessCodeOfEveryKindIsTerminated) {
    const std::string loop = "function() while true do end end";
    const std::string closing = "local x <close> = setmetatable({}, {__close = " + loop + "}) ";
    const std::string backtracking = "('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40)";
    struct Case {
        const char* what;
        std::string script;
    };
    const Case cases[] = {
        {"finalizer given with the metatable", "setmetatable({}, {__gc = " + loop + "})"},
        {"finalizer put in after setmetatable", "local mt = {__gc = true} setmetatable({}, mt) mt.__gc = " + loop},
        {"finalizer replacing the one given",
         "local mt = {__gc = print} setmetatable({}, mt) rawset(mt, '__gc', " + loop + ")"},
        {"finalizer as a callable table",
         "local mt = {__gc = true} setmetatable({}, mt) mt.__gc = setmetatable({}, {__call = " + loop + "})"},
        {"finalizer made in a coroutine",
         "coroutine.wrap(function() local mt = {__gc = true} setmetatable({}, mt) mt.__gc = " + loop + " end)()"},
        {"closer in a finalizer", "setmetatable({}, {__gc = function() " + closing + "while true do end end})"},
        {"message handler", "xpcall(" + loop + ", " + loop + ")"},
        {"message handler with a closer", "xpcall(" + loop + ", function() " + closing + "end)"},
        {"closer of the script", closing + "while true do end"},
        {"closer of a wrapped coroutine", "coroutine.wrap(function() " + closing + "while true do end end)()"},
        {"find", "string.find(" + backtracking + ")"},
        {"match", "string.match(" + backtracking + ")"},
        {"gmatch", "for m in string.gmatch(" + backtracking + ") do end"},
        {"gsub", "string.gsub(" + backtracking + ", '')"},
    };
    for (const auto& c : cases) {
        job(R"(echo("start") )" + c.script + " collectgarbage()", "set/finalizer");
        ASSERT_EQ(next_text(), "start") << c.what;
        runner->run_controls->set("set/finalizer", RunControl::Terminate);
        expect_alive(c.what);
    }
}

TEST_F(HostileScriptTest, FinalizersRunAsTheMetatableHasThemWhenTheTableGoes) {
    job(R"(
        local shown = {}
        local function note(o) shown[#shown + 1] = o.name end
        local a = setmetatable({name = "given"}, {__gc = note})
        local given = rawequal(getmetatable(a).__gc, note)
        local late = {__gc = true}
        setmetatable({name = "late"}, late)
        late.__gc = note
        local never = {}
        setmetatable({name = "never"}, never)
        never.__gc = note
        a = nil
        collectgarbage() collectgarbage()
        table.sort(shown)
        echo(tostring(given) .. " " .. table.concat(shown, " ")))");
    EXPECT_EQ(next_text(), "true given late");
}

TEST_F(HostileScriptTest, QuitEndsEndlessFinalizersAndMetamethods) {
    // Finalizers that loop when the state closes, one of them put in after setmetatable, and a
    // loop in _G's __newindex that a changed global variable sets off outside any script.
    job(R"(setmetatable({}, {__gc = function() while true do end end})
           local late = {__gc = true}
           kept = setmetatable({}, late)
           late.__gc = function() while true do end end
           setmetatable(_G, {__newindex = function() echo("looping") while true do end end})
           echo("armed"))");
    ASSERT_EQ(next_text(), "armed");
    {
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        auto& var = table.vars["hostile_f"];
        var.var_type = db::VarType::Function;
        var.var_value = "return 1";
    }
    send_control_message(control::GlobalVarChanged{"hostile_f"});
    EXPECT_EQ(next_text(), "looping");
    const auto left_behind = abandoned_machine_threads();
    send_control_message(control::QuitScriptRunner{tab});
    EXPECT_EQ(runner->ended.wait_for(patience), std::future_status::ready);
    EXPECT_EQ(abandoned_machine_threads(), left_behind);
    std::unique_lock lock(global_var_table().mutex);
    global_var_table().vars.erase("hostile_f");
}

TEST_F(HostileScriptTest, QuitEndsWhatARunningScriptRunsLast) {
    const std::string loop = "function() while true do end end";
    const std::string closing = "local x <close> = setmetatable({}, {__close = " + loop + "}) ";
    const std::string cases[] = {
        closing + "while true do end",
        "xpcall(" + loop + ", " + loop + ")",
        "coroutine.wrap(function() " + closing + "while true do end end)()",
        "kept = setmetatable({}, {__gc = function() " + closing + "end}) while true do end",
    };
    for (const auto& script : cases) {
        job(R"(echo("running") )" + script);
        ASSERT_EQ(next_text(), "running") << script;
        const auto left_behind = abandoned_machine_threads();
        send_control_message(control::QuitScriptRunner{tab});
        ASSERT_EQ(runner->ended.wait_for(patience), std::future_status::ready) << script;
        EXPECT_EQ(abandoned_machine_threads(), left_behind) << script;
        restart_runner();
    }
}

TEST(MachineClose, FinalizersThatWillNotEndAreStoppedAtTheCloseDeadline) {
    // A machine that closes while nothing tells it to end, as a timer's after its last run.
    HookBinding binding{make_flag(false), make_flag(true), std::make_shared<RunControls>(), make_flag(false),
                        std::make_shared<MemoryCounters>()};
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    std::thread closing([binding, closed] {
        {
            LuaMachine machine(binding, LuaApiContext{});
            lua_State* L = machine.state();
            const char* script = R"(local mt = {__gc = true} kept = setmetatable({}, mt)
                                    mt.__gc = function() while true do end end
                                    setmetatable({}, {__gc = function() while true do end end})
                                    also = setmetatable({}, {__gc = function()
                                        string.find(('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40))
                                    end}))";
            ASSERT_EQ(luaL_loadstring(L, script), LUA_OK);
            ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
        }
        closed->set_value();
    });
    const bool ended = done.wait_for(patience) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (ended) closing.join();
    else closing.detach();
}

// Runs `script` as `key` on the machine; what the tab would show, "" when it ran.
std::string run_on(LuaMachine& machine, const HookBinding& binding, const std::string& key,
                   const std::string& script) {
    binding.run_controls->set(key, RunControl::Continue);
    auto chunk = machine.compile(key, script);
    if (!chunk) return debug_form(chunk.error());
    std::string shown;
    boost::asio::io_context loop;
    boost::asio::co_spawn(
        loop,
        [&]() -> boost::asio::awaitable<void> {
            auto ran = co_await machine.run(*chunk, key, nullptr);
            if (!ran) shown = numbered_text(ran.error());
        },
        boost::asio::detached);
    loop.run();
    return shown;
}

TEST(MachineMemory, MachinesThatShareACapMeetItTogether) {
    HookBinding binding{.quit = make_flag(false),
                        .service_on = make_flag(true),
                        .run_controls = std::make_shared<RunControls>(),
                        .memory_stats_on = make_flag(false),
                        .memory_counters = std::make_shared<MemoryCounters>(),
                        .memory_cap = std::make_shared<LuaMemoryCap>(32u << 20)};
    LuaMachine holder(binding, LuaApiContext{});
    LuaMachine taker(binding, LuaApiContext{});
    // A text made by rep needs twice its size for a moment.
    const std::string take = "kept = ('y'):rep(1024):rep(12 * 1024)";
    ASSERT_EQ(run_on(holder, binding, "hold", "kept = ('x'):rep(1024):rep(12 * 1024)"), "");
    EXPECT_EQ(run_on(taker, binding, "take", take),
              "3执行脚本失败，内存错误：\"not enough memory（脚本 take 超出了Lua内存上限 32 MiB）\"");
    ASSERT_EQ(run_on(holder, binding, "hold", "kept = nil collectgarbage()"), "");
    EXPECT_EQ(run_on(taker, binding, "take", take), "");
}

TEST(MachineThreadEnd, AThreadThatWillNotEndIsLeftBehindAfterTheLimit) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto left_behind = abandoned_machine_threads();
    const auto started = std::chrono::steady_clock::now();
    {
        MachineThread stuck([release] { release->wait(false); }, std::make_shared<RunControls>());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, machine_join_limit);
    EXPECT_EQ(abandoned_machine_threads(), left_behind + 1);
    release->store(true);
    release->notify_all();
}

}  // namespace
}  // namespace dov
