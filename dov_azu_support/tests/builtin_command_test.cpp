#include "dov_azu_support/builtin_command.hpp"

#include <gtest/gtest.h>

#include "dov_azu_support/alias_table.hpp"
#include "dov_azu_support/command_help.hpp"
#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/db_support/table.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/record_id.hpp"
#include "support/process_database.hpp"
#include "testkit/child_test.hpp"
#include "testkit/testkit.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace {

using Texts = std::vector<std::string>;

constexpr std::uint64_t tab = 4242;

dov::db::DbHandle& database() {
    return *dov::db::testing::shared_db();
}

// Waits for a background task's effect on the database.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::optional<std::string> stored_alias(std::int64_t account, const std::string& name) {
    auto rows = dov::db::account_aliases(account, &database());
    if (!rows) return std::nullopt;
    for (const auto& row : *rows)
        if (row.alias_name == name) return row.alias_value;
    return std::nullopt;
}

Texts texts_of(const std::vector<vistra::DisplayItem>& items) {
    Texts out;
    for (const auto& item : items) out.push_back(item.text);
    return out;
}

class BuiltinCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dov::install_ui_channel(&channel);
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"dz", "dazuo 10"}, {"seq", "#w;2e"}, {"rmx", "/rm_alias x"}, {"x", "xx"}, {"echoer", "/echo hi"}})
            ASSERT_TRUE(dov::db::save_alias(name, value, account, &database()));
        ASSERT_TRUE(dov::load_account_aliases(account, &database()));
    }
    void TearDown() override { dov::install_ui_channel(nullptr); }

    Texts run(const std::string& line, std::int64_t on_account) {
        Texts sent;
        for (const auto& bytes : dov::run_builtin_command(line, on_account, tab, package))
            sent.emplace_back(bytes.begin(), bytes.end());
        return sent;
    }
    Texts run(const std::string& line) { return run(line, account); }

    // Every item posted since the last call, in order; each post is one message for our tab.
    std::vector<vistra::DisplayItem> shown_items() {
        std::vector<vistra::DisplayItem> items;
        while (auto message = channel.try_take()) {
            // The timer switches post their own editor refresh.
            const auto* output = std::get_if<dov::ui::DisplayCommandOutput>(&*message);
            if (!output) continue;
            EXPECT_EQ(output->tab_id, tab);
            for (const auto& packet : output->packets) {
                const auto* data = std::get_if<vistra::packet::Data>(&packet);
                EXPECT_NE(data, nullptr);
                if (data) items.push_back(*data->item);
            }
        }
        return items;
    }
    Texts shown() { return texts_of(shown_items()); }

    dov::UiChannel channel;
    dov::SharedVersionPackage package = std::make_shared<dov::PackageTree>();
    std::int64_t account = orvane::next_id();
};

struct CommandCase {
    std::string line;
    Texts sent;
    Texts shown;
};

TEST_F(BuiltinCommand, LinesGiveTheBytesSentAndTheOutputShown) {
    const auto help = [](std::optional<std::string> topic) { return texts_of(dov::command_help_items(topic)); };
    const std::string too_many = "\r\n命令序列展开后超过 1000 行，已拒绝执行\r\n";
    const std::vector<CommandCase> cases = {
        // plain lines: trimmed of Unicode white space, nothing else done
        {"", {"\r\n"}, {}},
        {"   look  ", {"look\r\n"}, {}},
        {"   ", {"\r\n"}, {}},
        {" #w;e", {"#w;e\r\n"}, {}},
        {"\u3000say 中文\u00A0", {"say 中文\r\n"}, {}},
        {"say \\n ${x}", {"say \\n ${x}\r\n"}, {}},
        // sequences
        {"#w;2e;n", {"w\r\n", "e\r\n", "e\r\n", "n\r\n"}, {}},
        {"#w;#2e", {"w\r\n", "e\r\n", "e\r\n"}, {}},
        {"##w", {"w\r\n"}, {}},
        {"#;;", {}, {}},
        {"#", {}, {}},
        {"# w ; ;e ", {"w\r\n", "e\r\n"}, {}},
        {"#0e;w", {"w\r\n"}, {}},
        {"#300e;w", {"w\r\n"}, {}},
        {"#２e;w", {"w\r\n"}, {}},
        {"#3 kill rat", {"kill rat\r\n", "kill rat\r\n", "kill rat\r\n"}, {}},
        {"#get 2 coin;w2", {"get 2 coin\r\n", "w2\r\n"}, {}},
        {"#22", {"2\r\n", "2\r\n"}, {}},
        {"#2#e", {"e\r\n", "e\r\n"}, {}},
        {"#2#w;2e", {"w\r\n", "w\r\n", "e\r\n", "e\r\n"}, {}},
        {"#@dz", {"@dz\r\n"}, {}},
        {"#w;/echo hi;e", {"w\r\n", "e\r\n"}, {"hi"}},
        {"#2/echo hi", {}, {"hi", "hi"}},
        {"#250e;#250e;#250e;#251e", {}, {too_many}},
        {"#255 #255 /echo no", {}, {too_many}},
        {"#" + std::string(40, '#') + "w", {"w\r\n"}, {}},
        // aliases
        {"@dz", {"dazuo 10\r\n"}, {}},
        {"@dz   ", {"dazuo 10\r\n"}, {}},
        {"@@dz", {"dazuo 10\r\n"}, {}},
        {"@ dz", {}, {}},
        {"@nope", {}, {}},
        {"@seq", {"w\r\n", "e\r\n", "e\r\n"}, {}},
        {"@echoer", {}, {"hi"}},
        // built-in commands never send
        {"/", {}, help(std::nullopt)},
        {"///  ", {}, help(std::nullopt)},
        {"/?", {}, help(std::string())},
        {"/??  ", {}, help(std::string())},
        {"/? #", {}, help(std::string("#"))},
        {"/?#", {}, help(std::string("#"))},
        {"/? /tm", {}, help(std::string("/tm"))},
        {"/? tm", {}, {}},
        {"/echo hello", {}, {"hello"}},
        {"/echo  two  spaces ", {}, {" two  spaces"}},
        {"/echo echo echo hi", {}, {"hi"}},
        {"//echo hi", {}, {"hi"}},
        {"/echo", {}, {}},
        {"/ECHO hi", {}, {}},
        {"/TM true,g", {}, {}},
        {"/nonsense here", {}, {}},
        {"/rm_alias", {}, {}},
        {"/rm_alias   ", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: '" + c.line + "'");
        EXPECT_EQ(run(c.line), c.sent);
        EXPECT_EQ(shown(), c.shown);
    }
}

TEST_F(BuiltinCommand, ABoundedSequenceUpToTheLimitRuns) {
    const auto sent = run("#250e;#250e;#250e;#250e");
    EXPECT_EQ(sent.size(), dov::max_sequence_lines);
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const auto& s) { return s == "e\r\n"; }));
    EXPECT_TRUE(shown().empty());
    // Too deep a nesting is refused before anything runs.
    std::string deep;
    for (std::size_t i = 0; i <= dov::max_sequence_depth + 1; ++i) deep += "#1";
    EXPECT_TRUE(run(deep + "/echo x").empty());
    EXPECT_EQ(shown(), Texts{"\r\n命令序列嵌套超过 32 层，已拒绝执行\r\n"});
}

TEST_F(BuiltinCommand, OutputStyles) {
    run("/echo hi");
    auto items = shown_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].font, 2);
    EXPECT_EQ(items[0].size, 16);
    EXPECT_TRUE(items[0].custom_font);
    EXPECT_EQ(items[0].custom_color, vistra::new_text_item("").custom_color);
    EXPECT_EQ(items[0].fg_color, vistra::new_text_item("").fg_color);

    run("/debug  hi ${x}");
    items = shown_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(std::regex_match(items[0].text, std::regex("\r\n([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\\.[0-9]{6} -  hi .*")))
        << items[0].text;
    EXPECT_TRUE(items[0].custom_font);

    // The listing is plain, in the map's own order.
    EXPECT_TRUE(run("@").empty());
    items = shown_items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text, "\n");
    Texts listed = texts_of(items);
    std::sort(listed.begin() + 1, listed.end());
    EXPECT_EQ(listed, (Texts{"\n", "dz = dazuo 10\n", "echoer = /echo hi\n", "rmx = /rm_alias x\n",
                             "seq = #w;2e\n", "x = xx\n"}));
    for (const auto& item : items) EXPECT_FALSE(item.custom_font);
}

TEST_F(BuiltinCommand, DefiningAndRemovingAliasesReachesTableAndDatabase) {
    EXPECT_EQ(run("@w1 xue guxu for force 2"), Texts{"xue guxu for force 2\r\n"});
    EXPECT_EQ(run("@w1"), Texts{"xue guxu for force 2\r\n"});
    EXPECT_TRUE(eventually([&] { return stored_alias(account, "w1") == "xue guxu for force 2"; }));
    // A definition replaces the earlier value, and runs a sequence value at once.
    EXPECT_EQ(run("@w1\t#2n"), (Texts{"n\r\n", "n\r\n"}));
    EXPECT_EQ(run("@w1"), (Texts{"n\r\n", "n\r\n"}));
    EXPECT_TRUE(eventually([&] { return stored_alias(account, "w1") == "#2n"; }));

    // An alias that removes another: gone from the table at once, from the database soon.
    EXPECT_TRUE(run("@rmx").empty());
    EXPECT_TRUE(run("@x").empty());
    EXPECT_TRUE(eventually([&] { return !stored_alias(account, "x"); }));
    EXPECT_TRUE(run("/rm_alias  dz ").empty());
    EXPECT_TRUE(run("@dz").empty());
    EXPECT_TRUE(eventually([&] { return !stored_alias(account, "dz"); }));
    EXPECT_TRUE(shown().empty());

    // A reload takes the stored aliases again.
    ASSERT_TRUE(dov::load_account_aliases(account, &database()));
    EXPECT_EQ(run("@w1"), (Texts{"n\r\n", "n\r\n"}));
    EXPECT_TRUE(run("@dz").empty());
}

TEST_F(BuiltinCommand, AccountsWithoutAMapListNothingAndSaveDefinitionsOnly) {
    const auto unloaded = orvane::next_id();
    EXPECT_TRUE(run("@", unloaded).empty());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(run("@look l", unloaded), Texts{"l\r\n"});
    EXPECT_TRUE(run("@look", unloaded).empty());
    EXPECT_TRUE(eventually([&] { return stored_alias(unloaded, "look") == "l"; }));
    // Other accounts' aliases stay their own.
    EXPECT_TRUE(run("@dz", unloaded).empty());

    const auto empty = orvane::next_id();
    ASSERT_TRUE(dov::load_account_aliases(empty, &database()));
    EXPECT_TRUE(run("@", empty).empty());
    EXPECT_EQ(shown(), Texts{"\n"});

    ASSERT_TRUE(dov::load_account_aliases(unloaded, &database()));
    EXPECT_EQ(run("@look", unloaded), Texts{"l\r\n"});
}

TEST_F(BuiltinCommand, RemoteWatcherLinesRunNoBuiltinCommandAtAnyLevel) {
    const auto remote = [&](const std::string& line) {
        Texts sent;
        for (const auto& bytes : dov::run_builtin_command(line, account, tab, package, dov::CommandOrigin::RemoteWatcher))
            sent.emplace_back(bytes.begin(), bytes.end());
        return sent;
    };
    EXPECT_TRUE(remote("/echo hi").empty());
    EXPECT_EQ(remote("#w;/echo hi;2e"), (Texts{"w\r\n", "e\r\n", "e\r\n"}));
    EXPECT_TRUE(remote("@echoer").empty());
    EXPECT_TRUE(remote("@rmx").empty());
    EXPECT_TRUE(remote("/rm_alias dz").empty());
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(run("@x"), Texts{"xx\r\n"});
    EXPECT_EQ(remote("@dz"), Texts{"dazuo 10\r\n"});
    EXPECT_EQ(remote("look"), Texts{"look\r\n"});
    // Defining from the watcher sends the value and stores nothing, new name or old.
    EXPECT_EQ(remote("@w9 kill rat"), Texts{"kill rat\r\n"});
    EXPECT_EQ(remote("@dz #2w"), (Texts{"w\r\n", "w\r\n"}));
    EXPECT_FALSE(dov::alias_table().find(account, "w9"));
    EXPECT_EQ(dov::alias_table().find(account, "dz"), "dazuo 10");
    EXPECT_EQ(run("@dz"), Texts{"dazuo 10\r\n"});
}

// The control channel, once made, lives as long as the process: this runs in a process of its own.
TEST_F(BuiltinCommand, DISABLED_SetDoesNothingBeforeTheControlChannelExists) {
    ASSERT_FALSE(dov::control_channel());
    for (const std::string line : {"/set early = 1", "/set early = 中文"}) {
        EXPECT_TRUE(run(line).empty());
        EXPECT_TRUE(shown().empty());
    }
    auto& table = dov::global_var_table();
    std::shared_lock lock(table.mutex);
    EXPECT_FALSE(table.vars.contains("early"));
}

TEST(BuiltinCommandAlone, SetDoesNothingBeforeTheControlChannelExists) {
    EXPECT_TRUE(testkit::run_test_in_child("BuiltinCommand", "DISABLED_SetDoesNothingBeforeTheControlChannelExists", {}));
}

std::optional<dov::db::GlobalVar> stored_var(const std::string& name) {
    auto rows = dov::db::select<dov::db::GlobalVar>(database(), {"select * from global_var where var_name = ?", {name}});
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
}

class BuiltinGlobalVars : public BuiltinCommand {
protected:
    void SetUp() override {
        BuiltinCommand::SetUp();
        dov::create_control_channel();
        auto& table = dov::global_var_table();
        std::unique_lock lock(table.mutex);
        table.vars.clear();
    }
    dov::ControlListener listener = (dov::create_control_channel(), dov::control_channel()->subscribe());
};

TEST_F(BuiltinGlobalVars, SetGetAndReferences) {
    const std::vector<CommandCase> cases = {
        {"/get", {}, {"\r\n\r\n"}},
        {"/set max_hp = 500", {}, {}},
        {"/set my name = \"张无忌\"", {}, {}},
        {"/set a = 1 = 2", {}, {}},
        {"/set f = 2.5", {}, {}},
        // The value ends at a second "=": no keyed tables here.
        {"/set t = {1, {x = 2}}", {}, {"设置全局变量时出错: SyntaxError { message: \"data:1: unexpected symbol near '{'\", incomplete_input: false }"}},
        {"/set t = {1, {2, 'a\\tb'}}", {}, {}},
        {"/set copy = '${my name}${myname}'", {}, {}},
        {"/get", {}, {"\r\na    copy    f    max_hp    myname    t\r\n"}},
        {"/get max_hp", {}, {"\r\n500\r\n"}},
        {"/get get myname", {}, {"\r\n张无忌\r\n"}},
        {"/get a", {}, {"\r\n1\r\n"}},
        {"/get copy", {}, {"\r\nnil张无忌\r\n"}},
        {"/get f", {}, {"\r\n2.5\r\n"}},
        {"/get t", {}, {"\r\n{\n  [1] = 1,\n  [2] = {\n    [1] = 2,\n    [2] = \"a\\tb\",\n  },\n}\r\n"}},
        {"/get nope", {}, {"\r\nnil\r\n"}},
        {"/get  max_hp", {}, {"\r\nnil\r\n"}},
        {"/echo hp=${max_hp} ${myname}${nope}${ max_hp }", {}, {"hp=500 张无忌nilnil"}},
        {"/echo ${}$myname", {}, {"${}$myname"}},
        {"@greet say ${myname}", {"say 张无忌\r\n"}, {}},
        {"@greet", {"say 张无忌\r\n"}, {}},
        {"#say ${myname}", {"say ${myname}\r\n"}, {}},
        {"say ${myname}", {"say ${myname}\r\n"}, {}},
        {"/set max_hp = ${max_hp} + 1", {}, {}},
        {"/get max_hp", {}, {"\r\n501\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line: '" + c.line + "'");
        EXPECT_EQ(run(c.line), c.sent);
        EXPECT_EQ(shown(), c.shown);
    }
    // Each change is announced, in order.
    Texts announced;
    while (auto message = listener.try_recv())
        if (const auto* changed = std::get_if<dov::control::GlobalVarChanged>(&*message)) announced.push_back(changed->var_name);
    EXPECT_EQ(announced, (Texts{"max_hp", "myname", "a", "f", "t", "copy", "max_hp"}));
    // And saved at once by a background task.
    EXPECT_TRUE(eventually([] {
        const auto var = stored_var("max_hp");
        return var && var->var_value == "501" && var->var_type == dov::db::VarType::Integer;
    }));
    EXPECT_TRUE(eventually([] {
        const auto var = stored_var("myname");
        return var && var->var_value == "张无忌" && var->var_type == dov::db::VarType::String;
    }));
}

TEST_F(BuiltinGlobalVars, TheLastOfQuickChangesIsTheOneStored) {
    for (int i = 1; i <= 200; ++i) run("/set burst = " + std::to_string(i));
    // The saves run on several threads; an older one must not land after the newest.
    EXPECT_TRUE(eventually([] {
        const auto var = stored_var("burst");
        return var && var->var_value == "200";
    }));
}

TEST_F(BuiltinGlobalVars, BadOrRunawayValuesShowTheirErrorAndChangeNothing) {
    run("/set keep = 1");
    for (const std::string value : {"中文", "(function() while true do end end)()", "os.exit(1)",
                                    "load('return 1')()", "string.rep('x', 1 << 30)", "1 +"}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(run("/set keep = " + value).empty());
        const auto texts = shown();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].starts_with("设置全局变量时出错: ")) << texts[0];
        EXPECT_GT(texts[0].size(), std::string("设置全局变量时出错: ").size());
        run("/get keep");
        EXPECT_EQ(shown(), Texts{"\r\n1\r\n"});
    }
}

TEST_F(BuiltinGlobalVars, TimerAndTriggerSwitches) {
    dov::db::TimerGroupItem group;
    group.group = dov::db::new_timer_group(account, "健康", 0);
    group.timers.push_back(dov::db::new_timer_info(account, {}, "定时喝水", "", {}, {}, 0));
    dov::db::TriggerSetItem set;
    set.set_name = "个人状态";
    set.set = dov::db::new_trigger_set(account, "个人状态", {}, {}, 0);
    dov::db::TriggerItem trigger;
    trigger.name = "饿了";
    trigger.info = dov::db::new_trigger_info(account, {}, "饿了", {}, 0, "", 0);
    set.triggers.push_back(std::move(trigger));
    package->package.timer_groups = {group};
    package->package.trigger_sets = {set};
    const auto state = [&] {
        const auto& p = package->package;
        return std::vector<int>{*p.timer_groups[0].group->enable, *p.timer_groups[0].timers[0].enable,
                                *p.trigger_sets[0].set->enable, *p.trigger_sets[0].triggers[0].info->enable};
    };
    const std::vector<std::pair<std::string, std::vector<int>>> cases = {
        {"/tm true，健康，定时喝水", {1, 1, 0, 0}},
        {"/tm false,健康", {0, 1, 0, 0}},
        {"/tm ,健康", {1, 1, 0, 0}},
        {"/tm  false , 健康 , 定时喝水 ", {1, 0, 0, 0}},
        {"/tm tm false,健康", {0, 0, 0, 0}},
        {"/TM true,健康", {0, 0, 0, 0}},
        // An empty timer name is a name: not found, but switching on reaches the group.
        {"/tm true,健康,", {1, 0, 0, 0}},
        {"/trg true,个人状态,饿了", {1, 0, 1, 1}},
        {"/trg false,个人状态,饿了", {1, 0, 1, 0}},
        {"/trg false，个人状态", {1, 0, 0, 0}},
        {"/trg no,个人状态", {1, 0, 1, 0}},
        {"#/trg false,个人状态;/tm true,健康", {1, 0, 0, 0}},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(run(line).empty());
        EXPECT_EQ(state(), expected);
    }
    EXPECT_TRUE(shown().empty());
}

TEST(AliasTable, LoadingFailsWithoutADatabase) {
    const auto loaded = dov::load_account_aliases(orvane::next_id(), nullptr);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "查询所有别名时异常!");
}

}  // namespace
