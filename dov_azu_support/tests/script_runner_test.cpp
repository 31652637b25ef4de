#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "support/runner_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;

using testing::patience;

int write_chunk(lua_State*, const void* bytes, std::size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

std::string bytecode_of(const char* source) {
    lua_State* L = luaL_newstate();
    std::string out;
    if (luaL_loadstring(L, source) == LUA_OK) lua_dump(L, write_chunk, &out, 0);
    lua_close(L);
    return out;
}

class ScriptRunnerTest : public testing::RunnerTest {
protected:
    ScriptRunnerTest() : RunnerTest(77) {}

    void job(std::string script, std::string name = "set/trg",
             std::optional<std::vector<std::vector<std::string>>> captures = std::nullopt) {
        ASSERT_TRUE(runner->script_jobs.send({std::move(name), std::move(script), std::move(captures)}));
    }

    void wait_until(const std::function<bool()>& done) { EXPECT_TRUE(eventually(done)); }

    ui::TriggerServiceState next_service_state() {
        return next<ui::TriggerServiceState>(
            [](UiMessage& m) -> std::optional<ui::TriggerServiceState> {
                if (auto* state = std::get_if<ui::TriggerServiceState>(&m)) return *state;
                return std::nullopt;
            });
    }

    // Everything shown so far, after the machine had a moment to post.
    std::vector<std::string> shown_after(std::chrono::milliseconds settle) {
        std::this_thread::sleep_for(settle);
        std::vector<std::string> texts;
        while (auto message = ui.try_take()) {
            if (auto* items = std::get_if<ui::DisplayItems>(&*message)) {
                texts.push_back(std::get<vistra::packet::Data>(items->packets.at(0)).item->text);
            }
        }
        return texts;
    }
};

TEST_F(ScriptRunnerTest, EchoShowsItsValueInTheTabAndReturnsIt) {
    job(R"(local v = echo("hello") echo(v == "hello") echo())");
    const auto item = next_item();
    EXPECT_EQ(item.text, "hello");
    EXPECT_EQ(item.font, 2);
    EXPECT_EQ(item.size, 16);
    EXPECT_TRUE(item.custom_font);
    EXPECT_FALSE(item.custom_color);
    EXPECT_EQ(next_text(), "true");
    EXPECT_EQ(next_text(), "nil");

    job(R"(local c = ... echo(c[1][2] .. c[2][1] .. #c))", "set/caps",
        std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}});
    EXPECT_EQ(next_text(), "bc2");
    job(R"(echo(#...))");
    EXPECT_EQ(next_text(), "0");
    // A value the chunk yields itself is passed over.
    job(R"(coroutine.yield(1) echo("resumed"))");
    EXPECT_EQ(next_text(), "resumed");
}

TEST_F(ScriptRunnerTest, FailedScriptsShowTheirTexts) {
    const std::string at = R"([string \"set/trg\"]:1: )";
    struct Case {
        std::string script;
        std::string text;
        vistra::Font font;
        vistra::Color colour;
    };
    const Case cases[] = {
        {R"(error("x"))", "2执行脚本失败，运行时错误：\"" + at + "x\"\r\n", 13, 52},
        {"local t = nil; t.x = 1",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to index a nil value (local 't')\"\r\n", 13, 52},
        {"error({})", "2执行脚本失败，运行时错误：\"(error object is a table value)\"\r\n", 13, 52},
        {R"(error("a\nb", 0))", "2执行脚本失败，运行时错误：\"a\\nb\"\r\n", 13, 52},
        {R"(package.loadlib("x", "y"))",
         "2执行脚本失败，运行时错误：\"" + at + "package.loadlib is disabled in safe mode\"\r\n", 13,
         52},
        {"local f, e = load(string.dump(function() end)) error(e)",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to load a binary chunk (mode is 't')\"\r\n",
         13, 52},
        {"local p = os.tmpname() local o = io.open(p, 'wb') o:write(string.dump(function() end)) o:close() "
         "local f, e = loadfile(p, 'b') os.remove(p) error(e)",
         "2执行脚本失败，运行时错误：\"" + at + "attempt to load a binary chunk (mode is 't')\"\r\n",
         13, 52},
        {"for i = 1, 2",
         "\r\n\nSyntaxError { message: \"" + at + "'do' expected near <eof>\", incomplete_input: true }\r\n",
         2, 95},
        {"x = = 1",
         "\r\n\nSyntaxError { message: \"" + at + "unexpected symbol near '='\", incomplete_input: false }\r\n",
         2, 95},
        {bytecode_of("return 1"),
         "\r\n\nSyntaxError { message: \"attempt to load a binary chunk (mode is 't')\", "
         "incomplete_input: false }\r\n",
         2, 95},
    };
    for (const auto& c : cases) {
        job(c.script);
        const auto item = next_item();
        EXPECT_EQ(item.text, c.text) << c.script;
        EXPECT_EQ(item.font, c.font) << c.script;
        EXPECT_EQ(item.fg_color, c.colour) << c.script;
        EXPECT_EQ(item.size, 14);
        EXPECT_TRUE(item.custom_font && item.custom_color);
    }
    job(R"(echo("still running"))");
    EXPECT_EQ(next_text(), "still running");
}

TEST_F(ScriptRunnerTest, LoopWithoutCallsStopsSilently) {
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"terminated", [this] { runner->run_controls->set("set/loop", RunControl::Terminate); }},
        {"control removed", [this] { runner->run_controls->remove("set/loop"); }},
        {"trigger service off",
         [this] {
             send_control_message(control::ToggleTriggerService{tab, false});
             EXPECT_EQ(next_service_state().running, false);
             // Back on only once the script has seen it off.
             wait_until([this] { return !runner->run_controls->get("set/loop"); });
             send_control_message(control::ToggleTriggerService{tab, true});
             EXPECT_EQ(next_service_state().running, true);
         }},
    };
    for (const auto& [name, stop] : stops) {
        job(R"(echo("start") while true do end)", "set/loop");
        ASSERT_EQ(next_text(), "start") << name;
        stop();
        job(R"(echo("after"))");
        EXPECT_EQ(next_text(), "after") << name;
        EXPECT_EQ(runner->run_controls->get("set/loop"), std::nullopt) << name;
    }
}

TEST_F(ScriptRunnerTest, RunningLoopPausesResumesAndTerminates) {
    set_memory_stats_enabled(*runner, true);
    job(R"(
        local n = 0
        while true do
            n = n + 1
            if n % 20000 == 0 then echo("tick") end
        end)",
        "set/loop");
    ASSERT_EQ(next_text(), "tick");
    EXPECT_GT(total_lua_memory(*runner), 0u);

    runner->run_controls->set("set/loop", RunControl::Pause);
    shown_after(200ms);  // a tick already on its way
    EXPECT_EQ(shown_after(300ms), std::vector<std::string>{}) << "a paused script went on";

    runner->run_controls->set("set/loop", RunControl::Continue);
    EXPECT_EQ(next_text(), "tick");

    runner->run_controls->set("set/loop", RunControl::Terminate);
    job(R"(echo("after"))");
    std::string text;
    do {
        text = next_text();
    } while (text == "tick");
    EXPECT_EQ(text, "after");
}

TEST_F(ScriptRunnerTest, ActsOnlyOnMessagesForItsOwnTab) {
    send_control_message(control::QuitScriptRunner{tab + 1});
    send_control_message(control::ToggleTriggerService{tab + 1, false});
    send_control_message(control::GlobalVarChanged{"hp"});
    send_control_message(control::ToggleTriggerService{tab, true});
    const auto state = next_service_state();
    EXPECT_EQ(state.key, account);
    EXPECT_TRUE(state.running);
    EXPECT_TRUE(triggers_on->load());
    EXPECT_NE(runner->ended.wait_for(0s), std::future_status::ready);
}

TEST_F(ScriptRunnerTest, ChangedGlobalFunctionsArriveAfterAQuietSecond) {
    const auto define = [](std::optional<std::string> value) {
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        if (!value) {
            table.vars.erase("runner_test_f");
            return;
        }
        auto& var = table.vars["runner_test_f"];
        var.var_type = db::VarType::Function;
        var.var_value = std::move(value);
    };
    // Jobs keep the machine busy, so the change is looked at only between quiet spells.
    const auto shows_after_quiet = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1500ms);
            job(R"(echo(tostring(runner_test_f and runner_test_f())))");
            if (next_text() == wanted) return true;
        }
        return false;
    };
    job(R"(echo("ready"))");  // the machine listens from here on
    ASSERT_EQ(next_text(), "ready");

    define("  return 'new'\n");
    send_control_message(control::GlobalVarChanged{"runner_test_f"});
    EXPECT_TRUE(shows_after_quiet("new"));

    define(std::nullopt);
    send_control_message(control::GlobalVarChanged{"runner_test_f"});
    EXPECT_TRUE(shows_after_quiet("nil"));
}

TEST_F(ScriptRunnerTest, QuitStopsARunningScriptAndEndsTheRunner) {
    job(R"(echo("start") while true do end)", "set/loop");
    ASSERT_EQ(next_text(), "start");
    send_control_message(control::QuitScriptRunner{tab});
    ASSERT_EQ(runner->ended.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(runner->quit_flag->load());
    EXPECT_FALSE(runner->script_jobs.send({"set/late", "echo(1)", std::nullopt}));
    EXPECT_EQ(shown_after(0ms), std::vector<std::string>{});
}

TEST_F(ScriptRunnerTest, RunnerThatFellBehindGoesOn) {
    std::promise<void> blocked, release;
    boost::asio::post(runtime.executor(), [&] {
        blocked.set_value();
        release.get_future().wait();
    });
    blocked.get_future().wait();
    for (std::size_t i = 0; i < control_channel_slots + 100; ++i) {
        send_control_message(control::GlobalVarChanged{"flood"});
    }
    release.set_value();
    send_control_message(control::ToggleTriggerService{tab, true});
    EXPECT_TRUE(next_service_state().running);
}

boost::asio::awaitable<orvane::SendResult> send_command(const ScriptRunner& runner) {
    const telnet::TelnetSender sender = [&] {
        std::shared_lock lock(runner.command_sender->mutex);
        return runner.command_sender->sender;
    }();
    telnet::Bytes look{'l', 'o', 'o', 'k'};
    co_return co_await telnet::send_bytes(sender, std::move(look));
}

TEST(ScriptRunnerPlaceholder, RefusesEveryJobAndCommand) {
    auto placeholder = prepare_runner_handles();
    EXPECT_FALSE(placeholder.script_jobs.send({"a", "echo(1)", std::nullopt}));
    boost::asio::io_context loop;
    auto sent = boost::asio::co_spawn(loop, send_command(placeholder), boost::asio::use_future);
    loop.run();
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(placeholder.tab_id, 0u);
    EXPECT_FALSE(placeholder.trigger_service_on->load());
}

}  // namespace
}  // namespace dov
