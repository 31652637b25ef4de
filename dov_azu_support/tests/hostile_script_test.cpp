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
#include <filesystem>
#include <fstream>
#include <iterator>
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
    const std::string memory_full =
        "3执行脚本失败，内存错误：\"not enough memory（本标签页的Lua内存已满，上限 256 MiB；占用最多的脚本：set/hostile 25";
    const std::string too_large =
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
         "local s = string.rep('x', 1 << 20) local t = {} for i = 1, 1e6 do t[i] = s .. i end", memory_full},
        {"one string too large", "local s = string.rep('x', 1 << 30)", too_large},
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

TEST_F(HostileScriptTest, OsExitIsTheScriptsErrorAndTheClientGoesOn) {
    const char* exits[] = {"os.exit(0, true)", "os.exit()", "os.exit(false)", "pcall(os.exit, 1) os.exit(1)"};
    for (const auto* script : exits) {
        job(script);
        const std::string shown = next_text();
        EXPECT_EQ(shown.rfind("2执行脚本失败，运行时错误：", 0), 0u) << script << "\n" << shown;
        EXPECT_NE(shown.find("os.exit is disabled: a script cannot end the client"), std::string::npos) << shown;
        expect_alive(script);
    }
}

// What one job asks of the collector, and what the next job of the tab finds.
TEST_F(HostileScriptTest, EachJobStartsWithTheCollectorAsTheTabSetItUp) {
    // Garbage made while the collector keeps its usual pace never grows far past what is live;
    // a pause of 1000 lets it grow to ten times that.
    const std::string garbage_stays_near_live = R"(
        collectgarbage()
        local live = collectgarbage('count')
        local peak = live
        for i = 1, 200000 do
            local t = {i}
            peak = math.max(peak, collectgarbage('count'))
        end
        echo(peak < 4 * live))";
    struct Case {
        const char* asked;
        std::string then;
        const char* shown;
    };
    const Case cases[] = {
        {"collectgarbage('stop')", "echo(collectgarbage('isrunning'))", "true"},
        {"collectgarbage('generational')", "echo(collectgarbage('incremental'))", "incremental"},
        {"collectgarbage('incremental', 1000, 100, 0)", garbage_stays_near_live, "true"},
        {"collectgarbage('incremental', 1, 1000, 0)", garbage_stays_near_live, "true"},
    };
    for (const auto& c : cases) {
        job(std::string(c.asked) + " echo('asked')", "set/asks");
        ASSERT_EQ(next_text(), "asked") << c.asked;
        job(c.then, "set/later");
        EXPECT_EQ(next_text(), c.shown) << c.asked;
    }
}

TEST_F(HostileScriptTest, ATabsScriptsHoldABoundedNumberOfOpenFiles) {
    const auto path = std::filesystem::temp_directory_path() / ("orvane-held-" + std::to_string(tab));
    std::ofstream(path) << "line\n";
    const std::string name = path.string();
    const std::string full = "Too many open files";
    // Every place is taken, some by files a script keeps, some by a handle of io.popen.
    job("held = {} for i = 1, " + std::to_string(script_open_file_limit - 1) + " do held[i] = assert(io.open('" +
        name + "')) end held[#held + 1] = io.popen('true') echo('held')");
    ASSERT_EQ(next_text(), "held");
    EXPECT_EQ(runner->script_files->held(), script_open_file_limit);
    struct Case {
        const char* how;
        std::string script;
        std::string shown;
    };
    const Case cases[] = {
        {"io.open", "echo(select(2, io.open('" + name + "')))", name + ": " + full},
        {"io.open's errno", "echo(select(3, io.open('" + name + "')))", "24"},
        {"io.tmpfile", "echo(select(2, io.tmpfile()))", full},
        {"io.popen", "echo(select(2, io.popen('true')))", "true: " + full},
        {"io.lines", "echo(select(2, pcall(io.lines, '" + name + "')))",
         "cannot open file '" + name + "' (" + full + ")"},
        {"io.input", "echo(select(2, pcall(io.input, '" + name + "')))",
         "cannot open file '" + name + "' (" + full + ")"},
        {"io.output", "echo(select(2, pcall(io.output, '" + name + "')))",
         "cannot open file '" + name + "' (" + full + ")"},
        {"the default input, opened by no name", "echo(io.input() == io.stdin)", "true"},
    };
    for (const auto& c : cases) {
        job(c.script);
        EXPECT_EQ(next_text(), c.shown) << c.how;
    }
    // Closed, collected or read to their end, files give their places back.
    job("for i = 1, 10 do held[i]:close() end for i = 11, #held do held[i] = nil end collectgarbage() "
        "for line in io.lines('" + name + "') do end "
        "local f = io.tmpfile() f:close() io.input('" + name + "') io.input(io.stdin) collectgarbage() "
        "echo('given back')");
    EXPECT_EQ(next_text(), "given back");
    EXPECT_EQ(runner->script_files->held(), 0u);
    std::filesystem::remove(path);
}

// The collector may not have come round to the handles a script dropped when it reaches the
// bound: those give their places back, the handles it keeps do not.
TEST_F(HostileScriptTest, FilesAScriptDroppedMakeRoomAtTheBoundAndKeptOnesDoNot) {
    const auto path = std::filesystem::temp_directory_path() / ("orvane-dropped-" + std::to_string(tab));
    std::filesystem::remove(path);
    const std::string name = path.string();
    // Opens 100 files into `t`: the first that failed, or none.
    const std::string open_all = "function open_all(t) local first for i = 1, 100 do local f = io.open('" + name +
                                 "') if f then t[#t + 1] = f elseif not first then first = i end end return first end ";
    struct Case {
        const char* what;
        std::string script;
        std::string shown;
    };
    const Case cases[] = {
        {"5,000 handles dropped unclosed",
         "local failed = 0 for i = 1, 5000 do local f = io.open('" + name + "', 'a') "
         "if f then f:write(i, '\\n') else failed = failed + 1 end end collectgarbage() "
         "local lines, sum = 0, 0 for line in io.lines('" + name + "') do lines = lines + 1 sum = sum + line end "
         "echo(failed .. ' ' .. lines .. ' ' .. math.tointeger(sum))",
         "0 5000 12502500"},
        {"100 handles kept", open_all + "held = {} echo(open_all(held))", "65"},
        {"10 of them closed", "for i = 1, 10 do held[i]:close() end again = {} echo(open_all(again))", "11"},
    };
    for (const auto& c : cases) {
        job(c.script);
        EXPECT_EQ(next_text(), c.shown) << c.what;
    }
    job("held, again = nil collectgarbage() echo('dropped')");
    EXPECT_EQ(next_text(), "dropped");
    EXPECT_EQ(runner->script_files->held(), 0u);
    std::filesystem::remove(path);
}

TEST_F(HostileScriptTest, ACommandSequenceIsRefusedAtItsBoundBeforeItExpands) {
    struct Case {
        const char* what;
        std::string script;
        std::string shown;
    };
    const Case cases[] = {
        {"thirty million pieces", "cmd('#' .. ('a;'):rep(3e7))", "\r\n命令序列展开后超过 1000 行，已拒绝执行\r\n"},
        {"a long line many times", "cmd('#255 ' .. ('x'):rep(1 << 20))", "\r\n命令序列展开后超过 4 MiB，已拒绝执行\r\n"},
        {"nested repeats of a long line", "cmd('#3 #2 ' .. ('x'):rep(1 << 20))",
         "\r\n命令序列展开后超过 4 MiB，已拒绝执行\r\n"},
        {"one line past the bound", "cmd('#' .. ('x'):rep((4 << 20) + 1))", "\r\n命令序列展开后超过 4 MiB，已拒绝执行\r\n"},
    };
    for (const auto& c : cases) {
        job(c.script);
        const auto shown = next<std::string>([&](UiMessage& m) -> std::optional<std::string> {
            auto* output = std::get_if<ui::DisplayCommandOutput>(&m);
            if (!output || output->tab_id != tab) return std::nullopt;
            return std::get<vistra::packet::Data>(output->packets.at(0)).item->text;
        });
        EXPECT_EQ(shown, c.shown) << c.what;
        expect_alive(c.what);
    }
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
        {"a set of ten million characters", "string.find(('b'):rep(1000), '[' .. ('a'):rep(1e7) .. ']')"},
        {"rep of nothing", "string.rep('', math.maxinteger) string.rep('', math.maxinteger, '') while true do end"},
        {"move", "table.move({}, 1, 2^50, 1, {})"},
        {"move backwards", "local t = {} table.move(t, 1, 2^50, 2)"},
        {"insert", "table.insert(setmetatable({}, {__len = function() return 2^50 end}), 1, 'x')"},
        {"remove", "table.remove(setmetatable({}, {__len = function() return 2^50 end}), 1)"},
        {"os.execute", "os.execute('sleep 600')"},
        {"io.popen read", "io.popen('sleep 600'):read('a')"},
        {"io.popen read of a child that closed its output", "io.popen('exec >&-; sleep 600'):read('a')"},
        {"io.popen write", "local f = io.popen('sleep 600', 'w') f:write('x') f:close()"},
    };
    for (const auto& c : cases) {
        job(R"(echo("start") )" + c.script + " collectgarbage()", "set/finalizer");
        ASSERT_EQ(next_text(), "start") << c.what;
        runner->run_controls->set("set/finalizer", RunControl::Terminate);
        expect_alive(c.what);
    }
}

// A command is given what was written at its handle's close; a handle its script left open is
// collected later, perhaps while another script runs, and runs nothing then.
TEST_F(HostileScriptTest, AWriteHandleLeftOpenRunsNoCommandWhenCollected) {
    const auto marker = std::filesystem::temp_directory_path() / ("orvane-unclosed-" + std::to_string(tab));
    job("left = io.popen('sleep 600', 'w') left:write('x') "
        "touch = io.popen('cat > " + marker.string() + "', 'w') touch:write('x') echo('left open')");
    ASSERT_EQ(next_text(), "left open");
    job("left, touch = nil collectgarbage() collectgarbage() echo('collected')", "set/later");
    EXPECT_EQ(next_text(), "collected");
    EXPECT_FALSE(std::filesystem::exists(marker));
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
        "os.execute('sleep 600')",
        "table.move({}, 1, 2^50, 1, {})",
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

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gone, or a zombie that nobody reaps.
bool process_ended(const std::string& pid) {
    const std::string stat = file_text("/proc/" + pid + "/stat");
    const auto state = stat.find(") ");
    return stat.empty() || (state != std::string::npos && stat.compare(state + 2, 1, "Z") == 0);
}

TEST_F(HostileScriptTest, AStoppedScriptEndsEveryProcessItsCommandStarted) {
    const auto folder = std::filesystem::temp_directory_path() / ("orvane-children-" + std::to_string(tab));
    std::filesystem::create_directories(folder);
    const std::string starts[] = {"os.execute", "io.popen"};
    for (const auto& start : starts) {
        const auto pid_file = folder / (start + ".pid");
        job("echo('start') " + start + "('sleep 600 & echo $! > " + pid_file.string() + "; wait')", "set/children");
        ASSERT_EQ(next_text(), "start") << start;
        std::string pid;
        ASSERT_TRUE(eventually([&] {
            pid = file_text(pid_file);
            return pid.ends_with('\n');
        })) << start;
        pid.pop_back();
        runner->run_controls->set("set/children", RunControl::Terminate);
        expect_alive(start);
        EXPECT_TRUE(eventually([&] { return process_ended(pid); })) << start << " " << pid;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(HostileScriptTest, CommandsGiveWhatLuasOwnFunctionsGive) {
    const auto written = std::filesystem::temp_directory_path() / ("orvane-written-" + std::to_string(tab));
    job(R"(
        local results = {}
        local function note(...)
            local t = table.pack(...)
            for i = 1, t.n do t[i] = tostring(t[i]) end
            results[#results + 1] = table.concat(t, ",")
        end
        note(os.execute())
        note(os.execute("exit 3"))
        note(os.execute("kill -9 $$"))
        note(io.popen("printf 'a\\nb'"):read("a"))
        local lines = io.popen("printf 'a\\nb'")
        for line in lines:lines() do note(line) end
        note(lines:close())
        note(io.popen("exit 2"):close())
        local f = io.popen("cat > )" + written.string() + R"(", "w")
        f:write("abc")
        note(f:close())
        note(io.open(")" + written.string() + R"("):read("a"))
        note(pcall(io.popen, "true", "rw"))
        echo(table.concat(results, ";")))");
    EXPECT_EQ(next_text(),
              "true;nil,exit,3;nil,signal,9;a\nb;a;b;true,exit,0;nil,exit,2;true,exit,0;abc;"
              "false,bad argument #2 to 'io.popen' (invalid mode)");
    std::filesystem::remove(written);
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

// Fills the cap with small blocks: what is left is less than one of them.
constexpr const char* fill_the_cap =
    "kept = {} pcall(function() while true do kept = {kept, ('x'):rep(1000)} end end) collectgarbage()";

TEST(MachineMemory, AFullCapIsEachScriptsErrorAndNamesWhoHoldsTheMost) {
    HookBinding binding{.quit = make_flag(false),
                        .service_on = make_flag(true),
                        .run_controls = std::make_shared<RunControls>(),
                        .memory_stats_on = make_flag(false),
                        .memory_counters = std::make_shared<MemoryCounters>(),
                        .memory_cap = std::make_shared<LuaMemoryCap>(32u << 20)};
    LuaMachine holder(binding, LuaApiContext{});
    LuaMachine taker(binding, LuaApiContext{});
    ASSERT_EQ(run_on(taker, binding, "small", "small = ('z'):rep(1 << 20)"), "");
    ASSERT_EQ(run_on(holder, binding, "hold", fill_the_cap), "");
    const std::string full = "3执行脚本失败，内存错误：\"not enough memory（本标签页的Lua内存已满，上限 32 MiB；占用最多的脚本：hold 3";
    const std::string then_small = " MiB、small 1.0 MiB";
    struct Case {
        const char* what;
        std::string shown;
    };
    const LuaMachine::Captures wide{{std::string(1 << 20, 'c')}};
    const Case cases[] = {
        {"a script that needs more", run_on(taker, binding, "take", "local t = {} for i = 1, 100 do t[i] = {} end")},
        {"captures that do not fit", [&] {
             binding.run_controls->set("take", RunControl::Continue);
             auto chunk = taker.compile("take", "return");
             std::string shown = chunk ? "" : debug_form(chunk.error());
             boost::asio::io_context loop;
             boost::asio::co_spawn(loop, taker.run(*chunk, "take", &wide), [&](std::exception_ptr, auto ran) {
                 if (!ran) shown = numbered_text(ran.error());
             });
             loop.run();
             return shown;
         }()},
        {"a machine that cannot be made", [&] {
             LuaMachine late(binding, LuaApiContext{}, "timer/late");
             if (!late.broken()) return std::string("made");
             const auto again = late.compile("timer/late", "return");
             EXPECT_FALSE(again);
             return numbered_text(*late.broken());
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown.rfind(full, 0), 0u) << c.what << "\n" << c.shown;
        EXPECT_NE(c.shown.find(then_small), std::string::npos) << c.what << "\n" << c.shown;
    }
    // Asked for more than the whole cap: that script's own.
    EXPECT_EQ(run_on(taker, binding, "huge", "local s = ('x'):rep(1 << 26)"),
              "3执行脚本失败，内存错误：\"not enough memory（脚本 huge 超出了Lua内存上限 32 MiB）\"");

    ASSERT_EQ(run_on(holder, binding, "hold", "kept = nil collectgarbage()"), "");
    EXPECT_EQ(run_on(taker, binding, "take", "local t = {} for i = 1, 100 do t[i] = {} end"), "");
    LuaMachine late(binding, LuaApiContext{}, "timer/late");
    EXPECT_FALSE(late.broken());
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
