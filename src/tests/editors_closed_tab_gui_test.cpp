// The editors of an account whose tab the player closed while they stayed open: what was made
// in them is still saved, and they say what could not reach the tab.
#include "app/menu.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "editors/global_var_editor.hpp"
#include "editors/timer_editor.hpp"
#include "platform/record_id.hpp"
#include "support/notice_on_screen.hpp"
#include "support/stored_account.hpp"
#include "widgets/notice.hpp"

#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "support/name_dialog.hpp"  // last: these bring in X11 macros
#include "support/tab_session.hpp"
#include "support/telnet_peer.hpp"
#include "editors/trigger_editor.hpp"
#include "windows/small_windows.hpp"
#include <FL/Fl_Tree.H>
#include <X11/keysym.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace db = dov::db;

// A click into the list or tree, Ctrl+N, and the name typed into the dialog.
void make_by_keys(Fl_Widget& list, const std::string& name) {
    testkit::click(list);
    testkit::press_key(*list.window(), XK_n, ControlMask);
    ASSERT_TRUE(testkit::pump_until(test::name_dialog_open)) << test::name_dialog_state();
    test::type_into_name_dialog(name);
}

// The page's close button on the tab strip, pressed and released.
void click_close_button(Tabs& strip, Fl_Widget& page) {
    const Tabs::Header close = strip.close_button(strip.find(page));
    ASSERT_GT(close.w, 0);
    const int dx = close.x - strip.x() + close.w / 2;
    const int dy = close.y - strip.y() + close.h / 2;
    testkit::button_down(strip, dx, dy);
    testkit::button_up(strip, dx, dy);
}

std::optional<std::string> stored_var_value(const std::string& name) {
    auto rows = db::db_pool()->query({"select var_value from global_var where var_name = ?", {name}});
    if (!rows || rows->empty()) return std::nullopt;
    const auto* value = std::get_if<std::string>(&rows->front().front().second);
    return value ? std::optional(*value) : std::nullopt;
}

// The variable leaves storage, the scripts' table and the completion list.
void forget_var(const std::string& name) {
    {
        auto& table = dov::global_var_table();
        std::unique_lock lock(table.mutex);
        if (auto found = table.vars.find(name); found != table.vars.end()) {
            EXPECT_TRUE(db::remove_global_var(found->second));
            table.vars.erase(found);
        }
    }
    auto& words = dov::completion_words();
    std::unique_lock lock(words.mutex);
    std::erase_if(words.words, [&](const dov::CompletionWord& word) { return word.word == name; });
}

// The player's windows for one account, and what the test leaves behind them when it ends.
class EditorsAfterTheirTabClosed : public testing::Test {
protected:
    void SetUp() override {
        set_notice_timer([](double, std::function<void()>) {});  // notices stay until closed
        account.id = next_id();
        account.profile = "closing";
        account.server_address = "127.0.0.1";
        account.server_port = peer.port();
        test::store_account_row(*account.id);
        s.context.main.main_window->show();
    }

    void TearDown() override {
        test::close_notices();
        forget_var(kVar);  // later tests run scripts with the globals
        if (const auto& vars = global_var_editor_registry()) vars->ui().globals_window->hide();
        s.context.timer_editor_registry->erase(*account.id);
        if (auto found = s.context.trigger_editor_registry.find(*account.id); found != s.context.trigger_editor_registry.end()) {
            fsw::loop_progress_set_running(*found->second.ui->service_progress, false);
            delete found->second.ui->window;
            s.context.trigger_editor_registry.erase(found);
        }
        s.context.main.main_window->hide();
        set_notice_timer({});
        testkit::pump_for(50ms);
    }

    static constexpr const char* kVar = "closingvar";
    test::TabSession& s = test::tab_session();
    testkit::KeptPointer pointer;
    test::TelnetPeer peer;
    db::AccountInfoEntity account;
};

TEST_F(EditorsAfterTheirTabClosed, SaveAndApplyStillSavesAndSaysNothingReachedTheTab) {
    TermTab& tab = s.open(account);
    const std::uint64_t tab_id = tab.tab_id;
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));

    // A set with a trigger, a group with a timer and a variable, each made by the player.
    testkit::park_pointer();
    on_menu_item(s.context, "触发器");
    TriggerEditorState& triggers = s.context.trigger_editor_registry.at(*account.id);
    Fl_Tree& tree = *triggers.ui->trigger_tree;
    ASSERT_TRUE(s.pump_until([&] { return triggers.ui->window->shown(); }));
    ASSERT_NO_FATAL_FAILURE(make_by_keys(tree, "first"));
    ASSERT_TRUE(s.pump_until([&] { return tree.first_selected_item() && tree.first_selected_item() == tree.find_item("first"); }));
    testkit::press_key(*triggers.ui->window, XK_n, ControlMask);  // a trigger in the selected set
    ASSERT_TRUE(testkit::pump_until(test::name_dialog_open)) << test::name_dialog_state();
    test::type_into_name_dialog("hp");
    ASSERT_TRUE(s.pump_until([&] { return tree.find_item("first/hp") != nullptr; }));

    testkit::park_pointer();
    on_menu_item(s.context, "定时器");
    TimerEditor& timers = *s.context.timer_editor_registry->at(*account.id);
    const TimerEditorUi& timer_ui = timer_editor_ui(timers);
    ASSERT_TRUE(s.pump_until([&] { return timer_ui.window->shown(); }));
    ASSERT_NO_FATAL_FAILURE(make_by_keys(*timer_ui.group_list, "g1"));
    ASSERT_TRUE(s.pump_until([&] { return timer_ui.group_list->size() == 1 && timer_ui.group_list->value() == 1; }));
    ASSERT_NO_FATAL_FAILURE(make_by_keys(*timer_ui.item_list, "t1"));
    ASSERT_TRUE(s.pump_until([&] { return timer_ui.item_list->size() == 1 && timer_ui.item_list->value() == 1; }));

    on_menu_item(s.context, "全局变量");
    GlobalVarEditorState& vars = *global_var_editor_registry();
    const GlobalVarsUi& vars_ui = vars.ui();
    ASSERT_TRUE(s.pump_until([&] { return vars_ui.globals_window->shown(); }));
    testkit::click(*vars_ui.add_var_button);
    ASSERT_TRUE(testkit::pump_until(test::name_dialog_open)) << test::name_dialog_state();
    test::type_into_name_dialog(kVar);
    ASSERT_TRUE(s.pump_until([&] { return vars.selected_var_name() == kVar; }));
    testkit::click(*vars_ui.value_editor);
    for (char c : std::string("42")) testkit::press_key(*vars_ui.globals_window, static_cast<unsigned char>(c));

    ASSERT_NO_FATAL_FAILURE(click_close_button(*s.context.main.tab_strip, *tab.ui.tab_group));
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(tab_id); }));

    const struct {
        const char* name;
        Fl_Widget* button;
        std::string notice;
    } presses[] = {
        {"保存并应用", triggers.ui->save_apply_button, "保存版本成功！标签页已关闭，触发器未能应用。"},
        {"保存并重启", timer_ui.save_restart_button, "保存版本成功！标签页已关闭，定时器未能重启。"},
        {"保存变量", vars_ui.save_var_button, std::string("保存变量成功：") + kVar},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        testkit::click(*press.button);
        EXPECT_TRUE(s.pump_until([&] { return test::notice_texts() == std::vector{press.notice}; }))
            << testing::PrintToString(test::notice_texts());
        test::close_notices();
    }

    const db::VersionPackage stored = test::current_version(*account.id);
    ASSERT_EQ(stored.trigger_sets.size(), 1u);
    EXPECT_EQ(stored.trigger_sets[0].set_name, "first");
    ASSERT_EQ(stored.trigger_sets[0].triggers.size(), 1u);
    EXPECT_EQ(stored.trigger_sets[0].triggers[0].name, "hp");
    ASSERT_EQ(stored.timer_groups.size(), 1u);
    EXPECT_EQ(stored.timer_groups[0].group->group_name, "g1");
    ASSERT_EQ(stored.timer_groups[0].timers.size(), 1u);
    EXPECT_EQ(stored.timer_groups[0].timers[0].name, "t1");
    EXPECT_EQ(stored_var_value(kVar), "42");

}

}  // namespace
}  // namespace orvane
