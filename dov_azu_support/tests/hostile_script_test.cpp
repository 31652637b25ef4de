// Scripts written to break the client: each ends with an error line (or a bounded output) and
// the tab's machine runs the next script as before.
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "support/runner_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace dov {
namespace {

using testing::patience;

class HostileScriptTest : public testing::RunnerTest {
protected:
    HostileScriptTest() : RunnerTest(79) {}

    void job(std::string script, std::string name = "set/hostile") {
        ASSERT_TRUE(runner->script_jobs.send({std::move(name), std::move(script), std::nullopt}));
    }
    void expect_alive(const std::string& what) {
        job(R"(echo("alive"))", "set/alive");
        EXPECT_EQ(next_text(), "alive") << what;
    }
};

TEST_F(HostileScriptTest, EachEndsWithItsErrorAndTheMachineGoesOn) {
    const std::string at = R"([string \"set/hostile\"]:1: )";
    struct Case {
        const char* what;
        std::string script;
        std::string shown;  // a part of what the tab shows
    };
    const Case cases[] = {
        {"the error's finalizer called by hand",
         "local ok, e = pcall(set) getmetatable(e).__gc('x')",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to index a boolean value"},
        {"memory without end",
         "local s = string.rep('x', 1 << 20) local t = {} for i = 1, 1e6 do t[i] = s .. i end",
         "3执行脚本失败，内存错误：\"not enough memory\""},
        {"one string too large", "local s = string.rep('x', 1 << 30)",
         "3执行脚本失败，内存错误：\"not enough memory\""},
        {"a table too deep to keep",
         "local t = {} for i = 1, 300 do t = {t} end set('hostile_deep', t)",
         "表的层次过深或内容过大"},
    };
    for (const auto& c : cases) {
        job(c.script);
        const std::string shown = next_text();
        EXPECT_NE(shown.find(c.shown), std::string::npos) << c.what << "\n" << shown;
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

TEST_F(HostileScriptTest, EndlessFinalizerIsTerminated) {
    job(R"(echo("start") setmetatable({}, {__gc = function() while true do end end}) collectgarbage())",
        "set/finalizer");
    ASSERT_EQ(next_text(), "start");
    runner->run_controls->set("set/finalizer", RunControl::Terminate);
    expect_alive("finalizer");
}

TEST_F(HostileScriptTest, QuitEndsEndlessFinalizersAndMetamethods) {
    // A finalizer that loops when the state closes, and a loop in _G's __newindex that a changed
    // global variable sets off outside any script.
    job(R"(setmetatable({}, {__gc = function() while true do end end})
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
