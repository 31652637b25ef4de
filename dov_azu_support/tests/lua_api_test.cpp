#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_api.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/runtime.hpp"
#include "support/process_database.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 20s;  // against hanging, not a measure of speed

db::TimerGroupItem group(const std::string& name, const std::string& timer) {
    db::TimerGroupItem item;
    item.group = db::new_timer_group(1, name, 0);
    item.timers.push_back(db::new_timer_info(1, {}, timer, "", {}, {}, 0));
    return item;
}

class LuaApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() { create_control_channel(); }

    void SetUp() override {
        orvane::install_runtime(runtime);
        install_ui_channel(&ui);
        package->package.timer_groups = {group("g", "t")};
        auto ends = telnet::OutgoingQueue::make(16);
        outgoing.emplace(std::move(ends.receiver));
        context.command_sender = std::make_shared<CommandSenderSlot>(telnet::TelnetSender(std::move(ends.sender)));
        L = luaL_newstate();
        lua_pushcfunction(L, open_machine_libraries);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
        register_lua_api(L, context);
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        saved_vars = table.vars;
    }

    // set() fills the process-wide table; later tests' machines would see these globals.
    void TearDown() override {
        lua_close(L);
        install_ui_channel(nullptr);
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        table.vars = std::move(saved_vars);
    }

    // Runs a script; its failure as a script error.
    std::optional<ScriptError> run(const std::string& script) {
        const int top = lua_gettop(L);
        int status = luaL_loadstring(L, script.c_str());
        if (status == LUA_OK) status = lua_pcall(L, 0, 0, 0);
        if (status == LUA_OK) return std::nullopt;
        ScriptError error = run_error(L, status);
        lua_settop(L, top);
        return error;
    }

    std::vector<UiMessage> take_ui() {
        std::vector<UiMessage> out;
        while (auto message = ui.try_take()) out.push_back(std::move(*message));
        return out;
    }

    std::vector<vistra::DisplayItem> items_of(const std::vector<UiMessage>& messages) {
        std::vector<vistra::DisplayItem> out;
        for (const auto& message : messages) {
            if (const auto* items = std::get_if<ui::DisplayItems>(&message)) {
                EXPECT_EQ(items->tab_id, context.tab_id);
                for (const auto& packet : items->packets) out.push_back(*std::get<vistra::packet::Data>(packet).item);
            }
        }
        return out;
    }

    void wait_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(done());
    }

    orvane::Runtime runtime{2};
    UiChannel ui;
    SharedVersionPackage package = std::make_shared<PackageTree>();
    SharedFlag echo_flag = make_flag(false);
    LuaApiContext context{7, 4242, nullptr, package, echo_flag};
    std::optional<telnet::OutgoingQueue::Receiver> outgoing;
    lua_State* L = nullptr;
    std::map<std::string, db::GlobalVar> saved_vars;
};

// The innermost cause of a failure raised by an API function.
const ScriptError& innermost(const ScriptError& error) {
    if (const auto* callback = std::get_if<script_error::CallbackError>(&error.kind)) return innermost(*callback->cause);
    if (const auto* bad = std::get_if<script_error::BadArgument>(&error.kind)) return innermost(*bad->cause);
    return error;
}

std::optional<std::string> conversion_message(const ScriptError& error) {
    const auto& cause = innermost(error);
    if (const auto* from = std::get_if<script_error::FromLuaConversionError>(&cause.kind)) return from->message;
    return std::nullopt;
}

TEST_F(LuaApi, EveryFunctionIsDefined) {
    for (const char* name : {"echo", "echo_async", "debug", "debug_async", "sleep", "cmd", "tm",
                             "trg", "timer", "timers", "trigger", "triggers", "set", "get"}) {
        lua_getglobal(L, name);
        EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION) << name;
        lua_pop(L, 1);
    }
}

TEST_F(LuaApi, EchoShowsTheFirstValueAndReturnsIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"assert(echo() == nil)", "nil"},
        {"echo(1, 2)", "1"},
        {"echo('a\\\\nb')", "a\nb"},
        {"echo({})", "{}"},
        {"echo({10, 20})", "{\n  [1] = 10,\n  [2] = 20,\n}"},
        {"echo(3.0)", "3"},
        {"echo(true)", "true"},
        {"local t = {} assert(echo(t) == t)", "{}"},
    };
    for (const auto& [script, shown] : cases) {
        ASSERT_FALSE(run(script)) << script;
        const auto items = items_of(take_ui());
        ASSERT_EQ(items.size(), 1u) << script;
        EXPECT_EQ(items[0].text, shown) << script;
        EXPECT_EQ(items[0].font, 2);
        EXPECT_EQ(items[0].size, 16);
        EXPECT_TRUE(items[0].custom_font);
        EXPECT_FALSE(items[0].custom_color);
    }
}

TEST_F(LuaApi, DebugLinesCarryATimeStamp) {
    ASSERT_FALSE(run("debug('hi') debug({1})"));
    const auto items = items_of(take_ui());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(std::regex_match(items[0].text, std::regex("\r\n\\d\\d:\\d\\d:\\d\\d\\.\\d{6} - hi")));
    EXPECT_TRUE(items[1].text.ends_with(" - {\n  [1] = 1,\n}"));
    EXPECT_EQ(items[0].font, 2);
}

TEST_F(LuaApi, AsyncOutputArrivesBatchedInCallOrder) {
    ASSERT_FALSE(run("for i = 1, 1000 do echo_async(i) end debug_async('d')"));
    std::vector<std::string> texts;
    std::size_t messages = 0;
    std::optional<vistra::DisplayItem> debug_item;
    wait_until([&] {
        for (auto& message : take_ui()) {
            ++messages;
            for (auto& item : items_of({message})) {
                if (item.text.find(" - d") != std::string::npos) {
                    debug_item = item;
                } else {
                    texts.push_back(item.text);
                }
            }
        }
        return texts.size() == 1000 && debug_item;
    });
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], std::to_string(i + 1));
    EXPECT_LT(messages, 500u);  // batches, not one message per call
    EXPECT_EQ(debug_item->font, 2);
}

int tostring_calling_echo(lua_State* L) {
    lua_getglobal(L, "echo");
    lua_pushinteger(L, 1);
    const int status = lua_pcall(L, 1, 0, 0);
    lua_pushboolean(L, status == LUA_OK);
    lua_setglobal(L, "inner_ok");
    if (status != LUA_OK) {
        ScriptError error = run_error(L, status);
        lua_pushboolean(L, std::holds_alternative<script_error::RecursiveMutCallback>(innermost(error).kind));
        lua_setglobal(L, "inner_refused");
    }
    lua_pushliteral(L, "shown");
    return 1;
}

TEST_F(LuaApi, EchoEnteredAgainWhileFormattingIsRefused) {
    lua_newuserdatauv(L, 0, 0);
    lua_newtable(L);
    lua_pushcfunction(L, tostring_calling_echo);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "odd");
    ASSERT_FALSE(run("echo({odd})"));
    const auto items = items_of(take_ui());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "{\n  [1] = shown,\n}");
    ASSERT_FALSE(run("assert(inner_ok == false and inner_refused == true)"));
}

TEST_F(LuaApi, SleepArguments) {
    struct Case {
        const char* argument;  // Lua expression, empty for none
        std::optional<std::uint64_t> milliseconds;
        const char* refusal;
    };
    const Case cases[] = {
        {"0", 0, nullptr},
        {"1.9", 1, nullptr},
        {"'250'", 250, nullptr},
        {"'2.5'", 2, nullptr},
        {"-0.5", 0, nullptr},
        {"-1", {}, "out of range"},
        {"1e30", {}, "out of range"},
        {"'soon'", {}, "expected number or string coercible to number"},
        {"", {}, "expected number or string coercible to number"},
        {"{}", {}, "expected number or string coercible to number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        lua_State* thread = lua_newthread(L);
        lua_getglobal(thread, "sleep");
        int count = 0;
        if (*c.argument) {
            ASSERT_EQ(luaL_dostring(thread, (std::string("return ") + c.argument).c_str()), LUA_OK);
            count = 1;
        }
        int results = 0;
        const int status = lua_resume(thread, L, count, &results);
        if (c.milliseconds) {
            ASSERT_EQ(status, LUA_YIELD);
            ASSERT_TRUE(is_sleep_request(thread, results));
            EXPECT_EQ(take_sleep_request(thread), *c.milliseconds);
        } else {
            ASSERT_NE(status, LUA_YIELD);
            const ScriptError error = run_error(thread, status);
            const auto& callback = std::get<script_error::CallbackError>(error.kind);
            const auto& bad = std::get<script_error::BadArgument>(callback.cause->kind);
            EXPECT_EQ(bad.pos, 1u);
            const auto& cause = std::get<script_error::FromLuaConversionError>(bad.cause->kind);
            EXPECT_EQ(cause.to, "u64");
            EXPECT_EQ(cause.message, c.refusal);
        }
        lua_pop(L, 1);
    }
}

TEST_F(LuaApi, CmdSendsTheProcessedLinesAndEchoesThem) {
    echo_flag->store(true);
    ASSERT_FALSE(run("assert(cmd(42) == '42') assert(cmd('look') == 'look')"));
    for (const char* line : {"42\r\n", "look\r\n"}) {
        auto sent = outgoing->try_recv();
        ASSERT_TRUE(sent);
        EXPECT_EQ(std::string(sent->begin(), sent->end()), line);
    }
    const auto items = items_of(take_ui());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "42\r\n");
    EXPECT_EQ(items[1].text, "look\r\n");
    EXPECT_FALSE(items[0].custom_font);

    echo_flag->store(false);
    ASSERT_FALSE(run("cmd('quiet')"));
    EXPECT_TRUE(outgoing->try_recv());
    EXPECT_TRUE(items_of(take_ui()).empty());

    const auto refused = run("cmd()");
    ASSERT_TRUE(refused);
    EXPECT_EQ(conversion_message(*refused), "expected string or number");
    EXPECT_FALSE(outgoing->try_recv());

    outgoing.reset();  // the connection's writer is gone
    const auto closed = run("cmd('lost')");
    ASSERT_TRUE(closed);
    const auto* external = std::get_if<script_error::ExternalError>(&innermost(*closed).kind);
    ASSERT_TRUE(external);
    EXPECT_EQ(std::get<orvane::GeneralError>(*external->error).message, "channel closed");
}

TEST_F(LuaApi, SwitchesFromScripts) {
    auto listener = control_channel()->subscribe();
    ASSERT_FALSE(run("assert(tm(1, 'g') == true) assert(tm(nil, 'nope') == false)"));
    EXPECT_EQ(package->package.timer_groups[0].group->enable, 1);
    auto sent = listener.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, ControlMessage(control::ControlRunningTimer{4242, "timer@g@t", RunControl::Continue}));
    take_ui();

    const auto refused = run("tm(true)");
    ASSERT_TRUE(refused);
    const auto& callback = std::get<script_error::CallbackError>(refused->kind);
    EXPECT_EQ(std::get<script_error::BadArgument>(callback.cause->kind).pos, 2u);
    EXPECT_TRUE(take_ui().empty());

    ASSERT_FALSE(run("assert(timers('g', false) == true) assert(trigger('s', 't', true) == false)"));
    EXPECT_EQ(package->package.timer_groups[0].group->enable, 0);
    const auto items = items_of(take_ui());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text.rfind("timer 函数已经作废", 0), 0u);
    EXPECT_EQ(items[1].text.rfind("trigger 函数已经作废", 0), 0u);
    EXPECT_EQ(items[0].font, 14);
    EXPECT_EQ(items[0].size, 32);
    EXPECT_EQ(items[0].fg_color, 92);
    EXPECT_TRUE(items[0].custom_font && items[0].custom_color);
}

TEST_F(LuaApi, SetAndGetShareVariablesAndSaveOncePerPeriod) {
    auto* database = db::testing::shared_db();
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(database->execute({"delete from global_var where var_name in ('7', 'n')", {}}));
    auto listener = control_channel()->subscribe();
    ASSERT_FALSE(run("set('n', 5) assert(n == 5) set('n', 6) set(7, {x = 2.0})"));
    ASSERT_FALSE(run("assert(get('n') == 6) assert(get('7').x == 2) assert(get('never') == nil)"));
    EXPECT_EQ(*listener.try_recv(), ControlMessage(control::GlobalVarChanged{"n"}));

    const auto refused = run("set('f', print)");
    ASSERT_TRUE(refused);
    EXPECT_EQ(conversion_message(*refused), "不支持的类型转换");

    std::vector<db::Row> rows;
    wait_until([&] {
        rows = *database->query({"select * from global_var where var_name in ('7', 'n') order by var_name", {}});
        return rows.size() == 2;
    });
    const auto n = db::decode_global_var(rows[1]);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->var_value, "6");
    EXPECT_EQ(n->ctime, n->utime);  // written once, never updated

    // Another state sees the stored variables as its globals.
    lua_State* other = luaL_newstate();
    register_lua_api(other, context);
    lua_getglobal(other, "n");
    EXPECT_EQ(lua_tointeger(other, -1), 6);
    lua_close(other);
}

}  // namespace
}  // namespace dov
