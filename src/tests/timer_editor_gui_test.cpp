// The timer editor with real widgets, a real database in a temporary folder and the program's
// channels: opening, the property form, the lists and their commands, versions, the service
// messages and test runs.
#include "dov_azu_support/shared_utils.hpp"
#include "editors/timer_action_editor.hpp"
#include "editors/timer_editor.hpp"
#include "editors/timer_lists.hpp"
#include "editors/timer_versions.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "fltk_simple_widgets/float_input.hpp"
#include "platform/record_id.hpp"
#include "testkit/work_area.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>

#include "support/completion_words.hpp"
#include "support/geometry.hpp"
#include "support/name_dialog.hpp"
#include "support/stored_account.hpp"
#include "support/tab_session.hpp"  // last: these bring in X11 macros
#include "custom_widgets/code_editor.hpp"
#include "custom_widgets/editor_highlight.hpp"
#include "windows/timer_editor_text.hpp"
#include <X11/keysym.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using dov::db::TimerGroupItem;
using dov::db::TimerInfoEntity;
using dov::db::TimerType;

test::TabSession& timer_session() { return test::tab_session(); }

TimerInfoEntity timer(const std::string& name, std::optional<std::string> action = "debug('x')") {
    TimerInfoEntity t;
    t.name = name;
    t.action = std::move(action);
    t.timer_type = TimerType::Repeat;
    t.interval = 3000;
    t.delay = 10;
    t.enable = 1;
    return t;
}

TimerGroupItem group(std::int64_t account, const std::string& name, std::vector<TimerInfoEntity> timers,
                     std::uint8_t enable = 1) {
    TimerGroupItem g;
    g.a_id = account;
    g.group = dov::db::new_timer_group(account, name, enable);
    g.timers = std::move(timers);
    for (std::size_t i = 0; i < g.timers.size(); ++i) {
        g.timers[i].a_id = account;
        g.timers[i].ord = static_cast<std::uint8_t>(i);
    }
    return g;
}

std::string buffer_text(const Fl_Text_Display& display) {
    char* raw = display.buffer()->text();
    std::string text(raw);
    std::free(raw);
    return text;
}

std::string notice_texts() {
    std::string out;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (!dynamic_cast<NoticeWindowWidget*>(w)) continue;
        for (int i = 0; i < w->children(); ++i) {
            if (w->child(i)->label()) out += std::string(w->child(i)->label()) + "\n";
        }
    }
    return out;
}

void close_notices() {
    for (Fl_Window* w = Fl::first_window(); w;) {
        Fl_Window* next = Fl::next_window(w);
        if (auto* notice = dynamic_cast<NoticeWindowWidget*>(w)) destroy_notice_window(notice);
        w = next;
    }
    testkit::pump_for(20ms);
}

void type_into(HintInput& field, const std::string& text) { set_hint_input_value(field, text); }

// One editor per test, on an account of its own, opened as the menu opens it.
class TimerEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        timer_session();
        account.id = next_id();
        account.profile = "测试账号";
        tab.account = account;
        tab.tab_id = static_cast<std::uint64_t>(next_id());
        tab.running_package = std::make_shared<dov::PackageTree>();
        tab.running_package->package.timer_groups = {
            group(*account.id, "采集", {timer("挖矿"), timer("钓鱼", "debug(1)")}),
            group(*account.id, "战斗", {timer("回血")}, 0),
        };
        for (std::size_t i = 0; i < 2; ++i) tab.running_package->package.timer_groups[i].group->ord = static_cast<std::uint8_t>(i);
        tab.runner = std::shared_ptr<RunnerSlot>(new RunnerSlot{{}, dov::prepare_runner_handles()});
        tab.runner->value.timer_service_on = dov::make_flag(false);
        tab.command_sender = tab.runner->value.command_sender;
        tab.echo = dov::make_flag(false);
        open_timer_editor(tab, registry);
        editor = registry.at(*account.id).get();
        ui = &timer_editor_ui(*editor);
        ASSERT_TRUE(testkit::pump_until([&] { return ui->window->shown(); }));
    }

    void TearDown() override {
        close_notices();
        ASSERT_TRUE(timer_session().pump_until([&] { return editor->state.test_runs->load() == 0; }));
        ui->window->hide();
        testkit::pump_for(10ms);
    }

    dov::db::VersionPackage working() { return copy_package(*editor->state.working_copy); }

    void select_timer(int group_line, int timer_line) {
        ui->group_list->deselect();
        ui->group_list->select(group_line);
        ui->group_list->do_callback();
        ui->item_list->deselect();
        ui->item_list->select(timer_line);
        ui->item_list->do_callback();
    }

    bool pump(const std::function<bool()>& done) { return timer_session().pump_until(done); }

    // The action editor's style letters as the last highlighting left them.
    std::string letters() const {
        char* raw = editor->action_highlight_state->style.text();
        std::string text(raw);
        std::free(raw);
        return text;
    }
    // The action editor holding `text`, focused, its cursor at `cursor`: ready for keys.
    ScriptEditor& focused_action(const std::string& text, int cursor) {
        ScriptEditor& script = *ui->script_editor;
        set_action_text(*ui, text);
        script.take_focus();
        testkit::pump_for(30ms);
        // A focus change an earlier step posted may still arrive: the editor takes it back.
        pump([&] {
            if (Fl::focus() != &script) script.take_focus();
            return Fl::focus() == &script;
        });
        script.insert_position(cursor);
        return script;
    }
    // Whether the letters cover the editor's text again, after the changes so far.
    bool restyled() {
        return pump([&] { return letters().size() == buffer_text(*ui->script_editor).size(); });
    }

    dov::db::AccountInfoEntity account;
    TimerEditorTab tab;
    TimerEditorRegistry& registry = *timer_session().context.timer_editor_registry;  // the one the UI loop serves
    TimerEditor* editor = nullptr;
    TimerEditorUi* ui = nullptr;
};

// Panels leave 1600 x 960 of the screen: the editor, moved aside from its design's place as it
// opens, still opens inside that, its buttons on the screen.
class TimerEditorOnASmallWorkArea : public TimerEditorTest {
protected:
    void SetUp() override {
        area.emplace(0, 40, 1600, 960);
        TimerEditorTest::SetUp();
    }
    void TearDown() override {
        TimerEditorTest::TearDown();
        area.reset();
    }
    std::optional<testkit::ScopedWorkArea> area;
};

TEST_F(TimerEditorOnASmallWorkArea, OpensInsideTheWorkArea) {
    testkit::pump_for(50ms);
    const Fl_Window& window = *ui->window;
    EXPECT_GE(window.y(), 40);
    EXPECT_LE(window.x() + window.w(), 1600);
    EXPECT_LE(window.y() + window.h(), 1000);
}

TEST_F(TimerEditorTest, FirstOpenShowsTheWorkingCopyWithTheFirstTimerInTheForm) {
    EXPECT_EQ(std::string(ui->window->label()), "Orvane 定时器设置 - 测试账号");
    ASSERT_EQ(ui->group_list->size(), 2);
    EXPECT_STREQ(ui->group_list->text(2), "战斗");
    EXPECT_EQ(ui->group_list->value(), 1);
    ASSERT_EQ(ui->item_list->size(), 2);
    EXPECT_EQ(ui->item_list->value(), 1);
    EXPECT_TRUE(ui->repeat_radio->value());
    EXPECT_EQ(locked_text_trimmed(ui->interval_input), "3000");
    EXPECT_EQ(locked_text_trimmed(ui->delay_input), "10");
    EXPECT_EQ(locked_text_trimmed(ui->duration_input), std::nullopt);
    EXPECT_EQ(buffer_text(*ui->script_editor), "debug('x')");
    EXPECT_EQ(working(), tab.running_package->package);
    EXPECT_EQ(ui->totals_box->label(), nullptr);  // written at the first list event
    EXPECT_STREQ(ui->group_list->tooltip(), "请先创建组！");
}

// A tab of the same account whose running package holds one group of that name.
TimerEditorTab next_tab(const TimerEditorTab& tab, const std::string& group_name) {
    TimerEditorTab next = tab;
    next.tab_id = tab.tab_id + 1;
    next.running_package = std::make_shared<dov::PackageTree>();
    next.running_package->package.timer_groups = {group(*tab.account.id, group_name, {timer("新定时器")})};
    return next;
}

TEST_F(TimerEditorTest, OpeningForAnotherTabKeepsUnsavedEditsAndOtherwiseShowsWhatThatTabHolds) {
    const std::size_t editors = registry.size();  // the earlier tests' editors stay registered
    // An edit in the form only: the copy stays as the user left it, bound to the new tab.
    select_timer(1, 2);
    type_into(ui->delay_input, "77");
    TimerEditorTab edited = next_tab(tab, "导入的组");
    open_timer_editor(edited, registry);
    EXPECT_EQ(registry.size(), editors);
    EXPECT_EQ(&timer_editor_ui(*editor), ui);
    EXPECT_EQ(editor->tab.tab_id, edited.tab_id);
    EXPECT_EQ(ui->group_list->size(), 2);
    EXPECT_EQ(ui->item_list->value(), 2);
    EXPECT_EQ(locked_text_trimmed(ui->delay_input), "77");

    // Saved, the edits are what the account holds: the next tab's timers show.
    save_timer_version(*editor);
    ASSERT_TRUE(pump([&] { return ui->version_choice->size() > 0 && ui->window->active(); }));
    close_notices();
    const TimerEditorTab after_save = next_tab(edited, "保存后的组");
    open_timer_editor(after_save, registry);
    ASSERT_EQ(ui->group_list->size(), 1);
    EXPECT_STREQ(ui->group_list->text(1), "保存后的组");
    EXPECT_EQ(ui->item_list->value(), 1);
    EXPECT_EQ(working(), after_save.running_package->package);

    // Untouched since: the same again, and reopening through the same tab changes nothing.
    const TimerEditorTab untouched = next_tab(after_save, "再下一个组");
    open_timer_editor(untouched, registry);
    EXPECT_STREQ(ui->group_list->text(1), "再下一个组");
    untouched.running_package->package.timer_groups.clear();
    open_timer_editor(untouched, registry);
    EXPECT_STREQ(ui->group_list->text(1), "再下一个组");

    TimerEditorTab no_id = tab;
    no_id.account.id.reset();
    no_id.account.profile.reset();
    open_timer_editor(no_id, registry);
    ASSERT_TRUE(registry.count(0));
    EXPECT_EQ(std::string(timer_editor_ui(*registry.at(0)).window->label()), "Orvane 定时器设置 - 哪里出错了?");
    timer_editor_ui(*registry.at(0)).window->hide();
}

TEST_F(TimerEditorTest, CommittingTheFormFollowsTheFieldRules) {
    const std::string longest = std::to_string(dov::longest_timer_wait_ms);
    struct Case {
        std::string text;
        std::uint64_t interval;  // the timer's interval before was 3000
        std::uint64_t delay;     // and its delay 10
        bool refused;
    };
    const Case cases[] = {
        {"0", 60000, 0, false},
        {"", 60000, 10, false},
        {"+5", 5, 5, false},
        {" 7 ", 7, 7, false},
        {longest, dov::longest_timer_wait_ms, dov::longest_timer_wait_ms, false},
        {"abc", 3000, 10, true},
        {"-5", 3000, 10, true},
        {std::to_string(dov::longest_timer_wait_ms + 1), 3000, 10, true},
        {"18446744073709551615", 3000, 10, true},
        {"18446744073709551616", 3000, 10, true},
    };
    const std::string notice = "间隔、启动延迟须为 0 到 " + longest + " 之间的整数（毫秒），未保存！";
    for (const Case& c : cases) {
        TimerInfoEntity record = timer("t");
        show_timer_form(*ui, record);
        if (!c.text.empty()) {
            type_into(ui->interval_input, c.text);
            type_into(ui->delay_input, c.text);
        } else {
            reset_hint_input(ui->interval_input);
            reset_hint_input(ui->delay_input);
        }
        const auto refused = commit_timer_form(*ui, record);
        EXPECT_EQ(record.interval, c.interval) << c.text;
        EXPECT_EQ(record.delay, c.delay) << c.text;
        EXPECT_EQ(refused, c.refused ? std::optional(notice) : std::nullopt) << c.text;
    }

    TimerInfoEntity record = timer("t");
    record.timer_type.reset();
    record.cron = "  0 * * * *  ";
    show_timer_form(*ui, record);
    EXPECT_TRUE(ui->once_radio->value());
    commit_timer_form(*ui, record);
    EXPECT_EQ(record.timer_type, TimerType::Once);
    EXPECT_EQ(record.cron, "  0 * * * *  ");
    reset_timer_form(*ui);
    commit_timer_form(*ui, record);
    EXPECT_EQ(record.cron, std::nullopt);
    EXPECT_EQ(record.action, "");
}

TEST_F(TimerEditorTest, MovingToAnotherTimerOrHidingCommitsTheForm) {
    type_into(ui->delay_input, "1234");
    select_timer(1, 2);
    EXPECT_EQ(working().timer_groups[0].timers[0].delay, 1234u);
    EXPECT_EQ(buffer_text(*ui->script_editor), "debug(1)");

    ui->script_editor->buffer()->text("cmd('look')");
    ui->window->hide();
    ASSERT_TRUE(pump([&] { return working().timer_groups[0].timers[1].action == "cmd('look')"; }));
    open_timer_editor(tab, registry);
    EXPECT_EQ(buffer_text(*ui->script_editor), "cmd('look')");

    // Edits made in the form of a timer left for an empty group are lost.
    on_new_timer_group_name(*editor, "空组");
    type_into(ui->delay_input, "999");
    select_timer(3, 1);
    select_timer(1, 1);
    EXPECT_EQ(working().timer_groups[0].timers[1].delay, 10u);
}

TEST_F(TimerEditorTest, AWaitTheTimerCannotKeepIsRefusedWithANoticeAndNeverSaved) {
    const std::string notice =
        "启动延迟须为 0 到 " + std::to_string(dov::longest_timer_wait_ms) + " 之间的整数（毫秒），未保存！";
    type_into(ui->delay_input, "10000000000000");
    save_timer_version(*editor);
    save_and_restart_timers(*editor);
    EXPECT_NE(notice_texts().find(notice), std::string::npos);
    EXPECT_TRUE(ui->window->active());  // no storage job started
    const auto versions = dov::db::list_versions(*account.id);
    ASSERT_TRUE(versions);
    EXPECT_TRUE(versions->empty());
    EXPECT_TRUE(tab.runner->value.package->package.timer_groups.empty());
    EXPECT_EQ(working().timer_groups[0].timers[0].delay, 10u);
    close_notices();

    select_timer(1, 2);
    EXPECT_NE(notice_texts().find(notice), std::string::npos);
    EXPECT_EQ(working().timer_groups[0].timers[0].delay, 10u);
    select_timer(1, 1);
    EXPECT_EQ(locked_text_trimmed(ui->delay_input), "10");
}

TEST_F(TimerEditorTest, DiscardingRestoresTheRunningPackageAndSelectsTheFirstTimer) {
    select_timer(2, 1);
    on_new_timer_name(*editor, "新项");
    on_rename_timer_group(*editor, 1, "改名");
    type_into(ui->delay_input, "5");
    discard_timer_changes(*editor);
    EXPECT_EQ(working(), tab.running_package->package);
    EXPECT_EQ(*editor->state.selected_group, 1);
    EXPECT_EQ(*editor->state.selected_timer, 1);
    EXPECT_STREQ(ui->group_list->text(1), "采集");
    EXPECT_EQ(locked_text_trimmed(ui->delay_input), "10");
}

TEST_F(TimerEditorTest, NewGroupsAndTimersAreDisabledSelectedAndCounted) {
    on_new_timer_group_name(*editor, "  空格");
    auto package = working();
    ASSERT_EQ(package.timer_groups.size(), 3u);
    EXPECT_EQ(package.timer_groups[2].group->group_name, "  空格");
    EXPECT_EQ(package.timer_groups[2].group->enable, 0);
    EXPECT_EQ(package.timer_groups[2].group->ord, 2);
    EXPECT_EQ(package.timer_groups[2].group->a_id, account.id);
    EXPECT_EQ(ui->group_list->value(), 3);
    EXPECT_EQ(ui->item_list->size(), 0);
    EXPECT_STREQ(ui->totals_box->label(), "总计:3个定时器组,3个定时器\n当前组内定时器:0个");

    on_new_timer_name(*editor, "第一项");
    on_new_timer_name(*editor, "第二项");
    package = working();
    ASSERT_EQ(package.timer_groups[2].timers.size(), 2u);
    const TimerInfoEntity& made = package.timer_groups[2].timers[1];
    EXPECT_EQ(made.enable, 0);
    EXPECT_EQ(made.ord, 1);
    EXPECT_EQ(made.delay, 1000u);
    EXPECT_EQ(made.action, std::nullopt);
    // The first one got the form's defaults when the second was added.
    EXPECT_EQ(package.timer_groups[2].timers[0].interval, 60000u);
    EXPECT_EQ(package.timer_groups[2].timers[0].action, "");
    EXPECT_EQ(*editor->state.selected_timer, 2);
    EXPECT_STREQ(ui->totals_box->label(), "总计:3个定时器组,5个定时器\n当前组内定时器:2个");
}

// The editor of an account without timers, opened as the menu opens it; it leaves the registry
// with its windows at the end.
class EmptyTimerEditor {
public:
    EmptyTimerEditor(TimerEditorRegistry& registry, TimerEditorTab tab) : registry_(registry) {
        // A name dialog an earlier test left up would take every click and key.
        while (Fl_Window* modal = Fl::modal()) {
            modal->hide();
            testkit::pump_for(20ms);
        }
        // The action editor takes the keys when the pointer enters it: the window opens away from
        // the pointer.
        testkit::park_pointer();
        tab.account.id = id_;
        tab.tab_id = static_cast<std::uint64_t>(next_id());
        tab.running_package = std::make_shared<dov::PackageTree>();
        open_timer_editor(tab, registry_);
        editor = registry_.at(id_).get();
        ui = &timer_editor_ui(*editor);
    }
    ~EmptyTimerEditor() {
        close_notices();
        ui->window->hide();
        testkit::pump_for(20ms);
        registry_.erase(id_);
    }

    TimerEditor* editor = nullptr;
    TimerEditorUi* ui = nullptr;

private:
    testkit::KeptPointer pointer_;
    TimerEditorRegistry& registry_;
    std::int64_t id_ = next_id();
};

// A new line in an empty list as a player makes it: by the list's menu or by Ctrl+N after a
// click, then the name typed into the dialog.
void make_line_in(Fl_Browser& list, bool by_menu, const std::string& name) {
    if (by_menu) {
        test::choose_popup_entry(list, 30, 30);
    } else {
        testkit::click(list);
        testkit::press_key(*list.window(), XK_n, ControlMask);
    }
    ASSERT_TRUE(testkit::pump_until(test::name_dialog_open)) << test::name_dialog_state();
    test::type_into_name_dialog(name);
    ASSERT_TRUE(testkit::pump_until([&] { return list.size() == 1 && list.value() == 1; }));
}

TEST_F(TimerEditorTest, AnAccountWithoutTimersMakesItsFirstGroupAndTimerByMenuAndKeys) {
    struct Route {
        const char* name;
        bool group_by_menu;
    };
    for (const Route& route : {Route{"group by the menu, timer by Ctrl+N", true}, Route{"group by Ctrl+N, timer by the menu", false}}) {
        SCOPED_TRACE(route.name);
        EmptyTimerEditor empty(registry, tab);
        ASSERT_TRUE(pump([&] { return empty.ui->window->shown(); }));
        ASSERT_EQ(empty.ui->group_list->size(), 0);
        ASSERT_NO_FATAL_FAILURE(make_line_in(*empty.ui->group_list, route.group_by_menu, "g1"));
        ASSERT_NO_FATAL_FAILURE(make_line_in(*empty.ui->item_list, !route.group_by_menu, "t1"));
        const auto package = copy_package(*empty.editor->state.working_copy);
        ASSERT_EQ(package.timer_groups.size(), 1u);
        EXPECT_EQ(package.timer_groups[0].group->group_name, "g1");
        ASSERT_EQ(package.timer_groups[0].timers.size(), 1u);
        EXPECT_EQ(package.timer_groups[0].timers[0].name, "t1");
        EXPECT_STREQ(empty.ui->totals_box->label(), "总计:1个定时器组,1个定时器\n当前组内定时器:1个");
    }
}

TEST_F(TimerEditorTest, NameDialogsTakeOnlyCommittedNonBlankNames) {
    Fl::focus(ui->group_list);
    prompt_new_timer_group(*editor);
    const fsw::FloatInput* dialog = fsw::shared_float_input();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pump([&] { return dialog->window->shown(); }));
    EXPECT_STREQ(dialog->window->label(), "输入组名称");
    dialog->input->value("   ");
    dialog->commit_button->do_callback();
    ASSERT_TRUE(pump([&] { return !dialog->window->shown(); }));
    testkit::pump_for(20ms);
    EXPECT_EQ(working().timer_groups.size(), 2u);

    prompt_rename_timer_group(*editor);
    ASSERT_TRUE(pump([&] { return dialog->window->shown(); }));
    EXPECT_STREQ(dialog->input->value(), "采集");
    dialog->input->value("采集2");
    dialog->commit_button->do_callback();
    ASSERT_TRUE(pump([&] { return working().timer_groups[0].group->group_name == "采集2"; }));
    EXPECT_STREQ(ui->group_list->text(1), "采集2");
    // The modal dialog would take the next test's keys.
    EXPECT_TRUE(pump([&] { return !dialog->window->shown(); }));
}

TEST_F(TimerEditorTest, LimitsAndAMissingGroupAreRefusedWithANotice) {
    {
        std::unique_lock lock(editor->state.working_copy->mutex);
        auto& groups = editor->state.working_copy->package.timer_groups;
        while (groups.size() < 255) groups.push_back(group(*account.id, "g" + std::to_string(groups.size()), {}));
        std::vector<TimerInfoEntity> many;
        for (int i = 0; i < 255; ++i) many.push_back(timer("t" + std::to_string(i)));
        groups[0].timers = many;
    }
    fill_timer_lists(*editor);
    // The keys reach the commands while the list has the focus.
    Fl::focus(ui->group_list);
    Fl::e_keysym = 'n';
    Fl::e_state = FL_CTRL;
    ui->group_list->handle(FL_KEYDOWN);
    Fl::focus(ui->item_list);
    ui->item_list->handle(FL_KEYDOWN);
    Fl::e_state = 0;
    EXPECT_NE(notice_texts().find("最多允许 255 个组！"), std::string::npos);
    EXPECT_NE(notice_texts().find("每组最多允许 255 个定时器！"), std::string::npos);
    close_notices();

    delete_timer_group(*editor, [] {
        std::vector<int> all;
        for (int line = 1; line <= 255; ++line) all.push_back(line);
        return all;
    }());
    EXPECT_EQ(ui->group_list->size(), 0);
    EXPECT_EQ(*editor->state.selected_group, 0);
    prompt_new_timer(*editor);
    EXPECT_NE(notice_texts().find("请先选择一个已有组，或创建一个新组！"), std::string::npos);
}

TEST_F(TimerEditorTest, DeletingSelectsTheLastLineLeft) {
    delete_timer_item(*editor, {2});
    EXPECT_EQ(working().timer_groups[0].timers.size(), 1u);
    EXPECT_EQ(ui->item_list->value(), 1);
    EXPECT_EQ(buffer_text(*ui->script_editor), "debug('x')");
    delete_timer_item(*editor, {1});
    EXPECT_EQ(ui->item_list->size(), 0);
    delete_timer_item(*editor, {});  // nothing selected: nothing removed
    EXPECT_EQ(working().timer_groups.size(), 2u);

    delete_timer_group(*editor, {1});
    ASSERT_EQ(working().timer_groups.size(), 1u);
    EXPECT_EQ(working().timer_groups[0].group->group_name, "战斗");
    EXPECT_EQ(ui->group_list->value(), 1);
    EXPECT_STREQ(ui->totals_box->label(), "总计:1个定时器组,1个定时器\n当前组内定时器:1个");
}

TEST_F(TimerEditorTest, SwitchesSendRunControlsToTheFirstTabAndMarkTheWorkingCopy) {
    auto listener = dov::control_channel()->subscribe();
    ui->group_list->select(2);
    set_timer_groups_enabled(*editor, 0);
    select_timer(1, 1);
    ui->item_list->select(2);
    control_selected_timers(*editor, dov::RunControl::Pause);

    std::vector<dov::control::ControlRunningTimer> sent;
    while (auto message = listener.try_recv()) {
        if (auto* m = message ? std::get_if<dov::control::ControlRunningTimer>(&*message) : nullptr) sent.push_back(*m);
    }
    const std::vector<dov::control::ControlRunningTimer> expected = {
        {tab.tab_id, "timer@采集@", dov::RunControl::Terminate},
        {tab.tab_id, "timer@战斗@", dov::RunControl::Terminate},
        {tab.tab_id, "timer@采集@挖矿", dov::RunControl::Pause},
        {tab.tab_id, "timer@采集@钓鱼", dov::RunControl::Pause},
    };
    EXPECT_EQ(sent, expected);
    auto package = working();
    EXPECT_EQ(package.timer_groups[0].group->enable, 0);
    EXPECT_EQ(package.timer_groups[0].timers[0].enable, 0);
    EXPECT_EQ(package.timer_groups[0].timers[1].enable, 0);
}

TEST_F(TimerEditorTest, ReopeningRebindsToTheLiveTabAndAClosedTabLeavesItsServiceSwitchesInactive) {
    const std::vector<Fl_Widget*> tab_controls = {ui->service_on_button, ui->service_off_button};
    tab.closing = dov::make_flag(false);
    open_timer_editor(tab, registry);
    for (Fl_Widget* control : tab_controls) EXPECT_TRUE(control->active());
    tab.closing->store(true);
    dov::send_ui_message(dov::ui::CloseTab{tab.tab_id});
    ASSERT_TRUE(pump([&] { return !ui->service_on_button->active(); }));
    for (Fl_Widget* control : tab_controls) EXPECT_FALSE(control->active());
    EXPECT_TRUE(ui->save_restart_button->active());  // it still saves

    // The account connects again, in a tab of its own.
    TimerEditorTab reconnected = tab;
    reconnected.tab_id = tab.tab_id + 100;
    reconnected.closing = dov::make_flag(false);
    reconnected.runner = std::shared_ptr<RunnerSlot>(new RunnerSlot{{}, dov::prepare_runner_handles()});
    reconnected.runner->value.timer_service_on = dov::make_flag(false);
    open_timer_editor(reconnected, registry);
    for (Fl_Widget* control : tab_controls) EXPECT_TRUE(control->active());
    auto listener = dov::control_channel()->subscribe();
    ui->service_on_button->do_callback();
    ui->save_restart_button->do_callback();
    ASSERT_TRUE(pump([&] {
        std::shared_lock lock(reconnected.runner->value.package->mutex);
        return !reconnected.runner->value.package->package.timer_groups.empty();
    }));
    ASSERT_TRUE(pump([&] { return ui->window->active(); }));
    std::vector<dov::ControlMessage> sent;
    while (auto message = listener.try_recv()) {
        if (std::holds_alternative<dov::control::ToggleTimerService>(*message) ||
            std::holds_alternative<dov::control::ReloadVersionPackageForTimer>(*message)) {
            sent.push_back(*message);
        }
    }
    const std::vector<dov::ControlMessage> expected = {dov::control::ToggleTimerService{reconnected.tab_id, true},
                                                       dov::control::ReloadVersionPackageForTimer{reconnected.tab_id}};
    EXPECT_EQ(sent, expected);
    std::shared_lock lock(tab.runner->value.package->mutex);
    EXPECT_TRUE(tab.runner->value.package->package.timer_groups.empty());  // the closed tab's runner is left alone
}

TEST_F(TimerEditorTest, SavedVersionsAreListedNewestFirstAndLoadBackIntoTheWorkingCopy) {
    type_into(ui->delay_input, "4321");
    save_timer_version(*editor);
    ASSERT_TRUE(pump([&] { return ui->version_choice->size() > 0 && ui->window->active(); }));
    EXPECT_NE(notice_texts().find("保存版本成功！"), std::string::npos);
    on_new_timer_group_name(*editor, "第三组");
    save_timer_version(*editor);
    auto versions = dov::db::list_versions(*account.id);
    ASSERT_TRUE(pump([&] {
        versions = dov::db::list_versions(*account.id);
        return versions && versions->size() == 2 && ui->window->active();
    }));
    ASSERT_TRUE(pump([&] { return ui->version_choice->size() == 4; }));  // also within one second
    EXPECT_STREQ(ui->version_choice->text(0), "请选择历史版本...");
    auto stored = dov::db::load_version_package(*account.id, *versions->back().ctime);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->timer_groups.size(), 2u);
    EXPECT_EQ(stored->timer_groups[0].timers[0].delay, 4321u);

    // Choosing the older entry loads it; the running package stays as it was.
    ui->version_choice->picked(&ui->version_choice->menu()[ui->version_choice->size() - 2]);
    ASSERT_TRUE(pump([&] { return working().timer_groups.size() == 2 && ui->window->active(); }));
    EXPECT_EQ(working().timer_groups[0].timers[0].delay, 4321u);
    EXPECT_EQ(tab.running_package->package.timer_groups[0].timers[0].delay, 10u);
    ui->version_choice->picked(&ui->version_choice->menu()[0]);  // the prompt loads nothing
    testkit::pump_for(50ms);
    EXPECT_EQ(working().timer_groups.size(), 2u);
}

TEST_F(TimerEditorTest, WhileASaveRunsNeitherSaveButtonTakesAPress) {
    const struct {
        const char* name;
        Fl_Button* first;
        Fl_Button* second;
    } cases[] = {{"save and restart, then save", ui->save_restart_button, ui->save_button},
                 {"save, then save and restart", ui->save_button, ui->save_restart_button}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = dov::db::list_versions(*account.id);
        ASSERT_TRUE(before);
        {
            auto held = dov::db::db_pool()->begin();  // the save waits for this write lock
            ASSERT_TRUE(held) << held.error().message;
            testkit::click(*c.first);
            EXPECT_FALSE(ui->save_button->active_r());
            EXPECT_FALSE(ui->save_restart_button->active_r());
            testkit::click(*c.second);
            ASSERT_TRUE(held->rollback());
        }
        ASSERT_TRUE(pump([&] {
            const auto after = dov::db::list_versions(*account.id);
            return ui->window->active() && after && after->size() > before->size();
        }));
        testkit::pump_for(100ms);  // a second save would have been under way by now
        EXPECT_EQ(dov::db::list_versions(*account.id)->size(), before->size() + 1);
        close_notices();
    }
}

TEST_F(TimerEditorTest, SaveAndRestartRunsTheSavedVersionInTheTab) {
    auto listener = dov::control_channel()->subscribe();
    type_into(ui->interval_input, "250");
    save_and_restart_timers(*editor);
    ASSERT_TRUE(pump([&] {
        std::shared_lock lock(tab.runner->value.package->mutex);
        return !tab.runner->value.package->package.timer_groups.empty();
    }));
    {
        std::shared_lock lock(tab.runner->value.package->mutex);
        EXPECT_EQ(tab.runner->value.package->package.timer_groups[0].timers[0].interval, 250u);
    }
    ASSERT_TRUE(pump([&] { return ui->window->active(); }));
    bool reload_sent = false;
    while (auto message = listener.try_recv()) {
        if (message && *message == dov::ControlMessage{dov::control::ReloadVersionPackageForTimer{tab.tab_id}}) {
            reload_sent = true;
        }
    }
    EXPECT_TRUE(reload_sent);
    EXPECT_EQ(ui->version_choice->size(), 0);  // not refilled
}

TEST_F(TimerEditorTest, SavingKeepsTheTriggersTheOtherEditorSavedMeanwhile) {
    test::store_account_row(*account.id);
    // The trigger editor saves after this editor took its working copy.
    dov::db::TriggerSetItem sets;
    sets.a_id = *account.id;
    sets.set = dov::db::new_trigger_set(*account.id, "后存的", 0, 0, 1);
    sets.set_name = "后存的";
    ASSERT_TRUE(dov::db::save_version_triggers({sets}, *account.id));
    dov::db::TriggerSetItem running_set = sets;
    running_set.set_name = "运行中";
    {
        std::unique_lock lock(tab.runner->value.package->mutex);
        tab.runner->value.package->package.trigger_sets = {running_set};
    }

    auto stored_sets = [&] {
        std::vector<std::string> names;
        for (const auto& set : test::current_version(*account.id).trigger_sets) names.push_back(set.set_name);
        return names;
    };
    const std::int64_t before = test::current_version_id(*account.id);
    type_into(ui->interval_input, "250");
    ui->save_button->do_callback();
    ASSERT_TRUE(pump([&] { return ui->window->active() && test::current_version_id(*account.id) != before; }));
    EXPECT_EQ(stored_sets(), std::vector<std::string>{"后存的"});

    ui->save_restart_button->do_callback();
    ASSERT_TRUE(pump([&] {
        std::shared_lock lock(tab.runner->value.package->mutex);
        return !tab.runner->value.package->package.timer_groups.empty();
    }));
    ASSERT_TRUE(pump([&] { return ui->window->active(); }));
    EXPECT_EQ(stored_sets(), std::vector<std::string>{"后存的"});
    std::shared_lock lock(tab.runner->value.package->mutex);
    EXPECT_EQ(tab.runner->value.package->package.timer_groups[0].timers[0].interval, 250u);
    ASSERT_EQ(tab.runner->value.package->package.trigger_sets.size(), 1u);  // the engine's own, untouched
    EXPECT_EQ(tab.runner->value.package->package.trigger_sets[0].set_name, "运行中");
}

TEST_F(TimerEditorTest, UiMessagesRefreshTheListsIconsAndIndicatorOfTheirAccountsEditor) {
    dov::db::VersionPackage fresh;
    fresh.timer_groups = {group(*account.id, "新组", {timer("新项")})};
    dov::send_ui_message(dov::ui::RefreshTimerEditor{*account.id, fresh});
    dov::send_ui_message(dov::ui::RefreshTimerEditor{*account.id + 1, {}});  // no such editor: dropped
    ASSERT_TRUE(timer_session().pump_until([&] { return ui->group_list->size() == 1; }));
    EXPECT_EQ(working().timer_groups, fresh.timer_groups);

    const Fl_Image* enabled = ui->item_list->icon(1);
    {
        std::unique_lock lock(editor->state.working_copy->mutex);
        editor->state.working_copy->package.timer_groups[0].timers[0].enable = 0;
    }
    dov::send_ui_message(dov::ui::TimerRunStateChanged{*account.id});
    ASSERT_TRUE(timer_session().pump_until([&] { return ui->item_list->icon(1) != enabled; }));

    tab.runner->value.timer_service_on->store(true);
    dov::send_ui_message(dov::ui::TimerServiceState{*account.id, true});
    EXPECT_TRUE(timer_session().pump_until(
        [&] { return std::string(ui->service_indicator->bar()->label()).find("运行中") != std::string::npos; }));
}

TEST_F(TimerEditorTest, TestRunsWriteToTheLogAndStopAtTheNextLine) {
    const auto log_has = [&](const std::string& text) {
        const bool found =
            timer_session().pump_until([&] { return buffer_text(*ui->test_log).find(text) != std::string::npos; });
        if (!found) ADD_FAILURE() << buffer_text(*ui->test_log);
        return found;
    };
    ui->script_editor->buffer()->text("debug('你好')");
    start_timer_test_run(*editor);
    ASSERT_TRUE(log_has(" - \"你好\"\n"));
    EXPECT_EQ(buffer_text(*ui->test_log).rfind("开始测试脚本：采集/挖矿\n", 0), 0u);
    EXPECT_EQ(working().timer_groups[0].timers[0].action, "debug('你好')");  // only the action is stored

    ui->clear_log_button->do_callback();
    ui->script_editor->buffer()->text("local = 1");
    start_timer_test_run(*editor);
    ASSERT_TRUE(log_has("\"挖矿\"]:1:"));
    EXPECT_EQ(buffer_text(*ui->test_log).find("开始测试脚本"), std::string::npos);

    ui->script_editor->buffer()->text("clear_console()\nwhile true do end");
    start_timer_test_run(*editor);
    start_timer_test_run(*editor);
    ASSERT_TRUE(timer_session().pump_until([&] { return editor->state.test_runs->load() == 2; }));
    testkit::pump_for(100ms);
    on_timer_test_stop(*editor);
    ASSERT_TRUE(timer_session().pump_until(
        [&] { return editor->state.test_runs->load() == 0 && editor->state.test_run_flag->load() == 0; }));
    ASSERT_TRUE(log_has("用户终止脚本运行！"));
}

TEST_F(TimerEditorTest, MemoryStatisticsRunOnlyWhileTheEditorShows) {
    const auto statistics_on = [&] {
        std::shared_lock lock(tab.runner->mutex);
        return tab.runner->value.memory_stats_on->load();
    };
    ui->memory_check->value(1);
    ui->memory_check->do_callback();
    EXPECT_TRUE(statistics_on());
    ui->window->hide();
    EXPECT_FALSE(statistics_on());
    ui->memory_check->value(1);
    open_timer_editor(tab, registry);
    ASSERT_TRUE(pump([&] { return ui->window->shown() && statistics_on(); }));
}

TEST_F(TimerEditorTest, FontButtonsChangeTheEditorSizeAndLineNumbersBackAndForth) {
    const int size = ui->script_editor->textsize();
    for (int i = 0; i < 5; ++i) ui->font_bigger_button->do_callback();
    EXPECT_EQ(ui->script_editor->textsize(), size + 5);
    const int wide = ui->script_editor->linenumber_width();
    for (int i = 0; i < 5; ++i) ui->font_smaller_button->do_callback();
    EXPECT_EQ(ui->script_editor->textsize(), size);
    EXPECT_LT(ui->script_editor->linenumber_width(), wide);
    EXPECT_EQ(editor->action_highlight_state->table.back().size, size);
    ui->font_bigger_button->do_callback();
    EXPECT_EQ(editor->action_highlight_state->table.front().size, size + 1);
    apply_editor_font_choice(*editor, "no such font");
    EXPECT_EQ(ui->script_editor->textfont(), 0);
}

TEST_F(TimerEditorTest, ChoosingAFontKeepsTheBoldStylesBold) {
    const auto& table = editor->action_highlight_state->table;
    const auto style = [&](char letter) { return table[static_cast<std::size_t>(letter - 'A')]; };
    ASSERT_TRUE(dov::is_bold_font(style('K').font));  // function.builtin
    ASSERT_FALSE(dov::is_bold_font(style('A').font));
    apply_editor_font_choice(*editor, Fl::get_font(FL_COURIER));
    EXPECT_EQ(ui->script_editor->textfont(), FL_COURIER);
    EXPECT_EQ(style('A').font, FL_COURIER);
    EXPECT_EQ(style('K').font, FL_COURIER_BOLD);
    EXPECT_EQ(style('^').font, FL_COURIER_BOLD);
}

TEST_F(TimerEditorTest, TheActionIsHighlightedAsLuaOneLetterPerByte) {
    const std::string text = "local n = 1 -- 中\nfor i in pairs(t) do end\nreturn n";
    set_action_text(*ui, text);
    ASSERT_TRUE(pump([&] { return letters().size() == text.size(); })) << letters();
    const struct {
        std::size_t at;
        std::size_t length;
        char letter;
    } spans[] = {{0, 5, 'M'},                           // local
                 {text.find(" in ") + 1, 2, 'M'},       // in
                 {text.find("return"), 6, 'P'},         // return
                 {text.find("--"), 6, 'D'},             // the comment, its three-byte character too
                 {text.find('1'), 1, 'T'},              // a number
                 {5, 1, 'A'}};                          // the blank after local
    const std::string styled = letters();
    for (const auto& span : spans) {
        EXPECT_EQ(styled.substr(span.at, span.length), std::string(span.length, span.letter)) << span.at;
    }
    // The letters are made again from the new text: the deleted keyword leaves no trace.
    ui->script_editor->buffer()->remove(0, 6);
    ui->script_editor->do_callback();
    ASSERT_TRUE(pump([&] { return letters().size() == text.size() - 6; }));
    EXPECT_EQ(letters().substr(0, 5).find('M'), std::string::npos);
}

TEST_F(TimerEditorTest, EditorKeysCloseBracketsBreakLinesOnceAndCtrlEnterRunsTheAction) {
    ScriptEditor& script = focused_action("x", 1);
    testkit::press_key(*ui->window, XK_parenleft, ShiftMask);
    testkit::pump_for(30ms);
    EXPECT_EQ(buffer_text(script), "x()");
    EXPECT_TRUE(restyled());  // the closing bracket too
    script.insert_position(3);
    testkit::press_key(*ui->window, XK_Return);
    testkit::pump_for(30ms);
    EXPECT_EQ(buffer_text(script), "x()\n");
    EXPECT_TRUE(restyled());
    testkit::press_key(*ui->window, XK_Return, ControlMask);
    ASSERT_TRUE(pump([&] { return buffer_text(*ui->test_log).find("开始测试脚本：采集/挖矿\n") != std::string::npos; }));
    EXPECT_EQ(buffer_text(script), "x()\n");
    EXPECT_EQ(working().timer_groups[0].timers[0].action, "x()\n");
}

TEST_F(TimerEditorTest, AltSlashOffersTheKnownWordsAndTabTakesOne) {
    const test::CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function}});
    ScriptEditor& script = focused_action("pri", 3);
    testkit::press_key(*ui->window, XK_slash, Mod1Mask);
    ASSERT_TRUE(pump([&] { return popup_shown(ui->completion_list); }));
    EXPECT_EQ(std::string(ui->completion_list->text(1)).rfind("print", 0), 0u);
    Fl::focus(&script);
    testkit::press_key(*ui->window, XK_Tab);
    ASSERT_TRUE(pump([&] { return buffer_text(script) == "print()"; })) << buffer_text(script);
    EXPECT_FALSE(popup_shown(ui->completion_list));
    EXPECT_TRUE(restyled());
}

TEST_F(TimerEditorTest, TipsShowTheirAtSignsAsTheyAre) {
    std::string tip = ui->hint_box->tooltip();
    EXPECT_TRUE(tip.starts_with("小提示\n"));
    EXPECT_NE(tip.find("\"@@\""), std::string::npos) << tip;
    for (auto at = tip.find("@@"); at != std::string::npos; at = tip.find("@@", at)) tip.erase(at, 2);
    EXPECT_EQ(tip.find('@'), std::string::npos) << "a lone @ starts a symbol";
}

TEST_F(TimerEditorTest, TheWindowWithAFewTimers) {
    select_timer(1, 2);
    update_timer_totals(*editor);
    ui->test_log->buffer()->text("开始测试脚本：采集/钓鱼\n");
    testkit::pump_for(200ms);
    const auto shot = testkit::screenshot(*ui->window, "timer_editor");
    EXPECT_EQ(testkit::png_size(shot), std::pair(ui->window->w(), ui->window->h()));
    // The action's editor below its one line: the editor's own background.
    const Fl_Widget& script = *ui->script_editor;
    EXPECT_EQ(testkit::pixel_at(shot, script.x() + script.w() - 30, script.y() + script.h() - 30),
              testkit::rgb_of(script.color()));
    // The log's line and the lists of groups and timers are drawn where they stand.
    EXPECT_GT(testkit::ink_on(shot, *ui->test_log), 100);
    EXPECT_GT(testkit::ink_on(shot, *ui->group_list), 100);
    EXPECT_GT(testkit::ink_on(shot, *ui->item_list), 100);
}

// The layout alone.
TEST(TimerEditorLayout, BuildsTheDesignedWindow) {
    timer_session();
    TimerEditorUi ui = build_timer_editor_window();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.window->shown(); }));
    EXPECT_STREQ(ui.window->label(), "Orvane 定时器设置");
    EXPECT_EQ(ui.window->w(), 1000);
    EXPECT_EQ(ui.window->h(), 720);
    EXPECT_TRUE(ui.once_radio->value());
    EXPECT_FALSE(ui.repeat_radio->value());
    EXPECT_FALSE(ui.cron_input.input->parent()->visible());
    EXPECT_FALSE(ui.completion_list->Fl_Widget::visible());
    EXPECT_EQ(ui.save_button->shortcut(), FL_CTRL | 's');
    EXPECT_STREQ(ui.interval_input.input->value(), "60000");  // the hint
    EXPECT_EQ(locked_text_trimmed(ui.interval_input), std::nullopt);
    EXPECT_STREQ(ui.cron_input.input->label(), "cron:");
    EXPECT_STREQ(ui.cron_input.input->value(), "");
    EXPECT_EQ(ui.totals_box->h(), 25);
    // The filler takes the cron row's place until that row shows.
    Fl_Group* first_row = ui.delay_input.input->parent()->parent();
    Fl_Widget* filler = first_row->child(3);
    const int filler_w = filler->w();
    ui.cron_input.input->parent()->show();
    static_cast<Flex*>(first_row)->layout();
    EXPECT_EQ(filler->w(), filler_w - 200 - 20);
    ui.window->size(600, 400);
    EXPECT_EQ(ui.tile->w(), 600);
    ui.window->hide();
    delete ui.window;
}

// The layout alone at the window's designed size.
TEST(TimerEditorLayout, WidgetsSitAndReadAsTheDesignGivesThem) {
    timer_session();
    TimerEditorUi ui = build_timer_editor_window();
    std::unique_ptr<Fl_Double_Window> window(ui.window);
    ASSERT_EQ(test::rect_of(ui.window), (test::Rect{462, 323, 1000, 720}));
    Fl_Group* properties = ui.type_row->parent()->parent();
    Fl_Group* first_row = ui.type_row->parent();
    Fl_Group* action_row = ui.editor_toolbar->parent();
    Fl_Group* command_row = ui.service_on_button->parent()->parent()->parent();
    // name, widget, place; label font, label size, align, colour, label colour
    EXPECT_EQ(test::undesigned({
                  {"group_list", ui.group_list, {0, 20, 200, 160}, {}, {}, 1, {}, {}},
                  {"item_list", ui.item_list, {0, 200, 200, 495}, {}, {}, 1, {}, {}},
                  {"totals_box", ui.totals_box, {0, 695, 200, 25}, {}, 10, 84, {}, {}},
                  {"right_column", ui.right_column, {200, 0, 800, 564}, 1, 15, 21, 54, {}},
                  {"header_box", ui.header_box, {207, 6, 541, 28}, {}, {}, {}, {}, {}},
                  {"version_choice", ui.version_choice, {818, 6, 155, 28}, {}, {}, {}, 53, {}},
                  {"properties group", properties, {207, 41, 786, 78}, 1, 15, 21, 53, {}},
                  {"type_row", ui.type_row, {213, 62, 180, 23}, {}, 13, 20, {}, {}},
                  {"once_radio", ui.once_radio, {263, 62, 65, 23}, {}, 12, {}, {}, {}},
                  {"repeat_radio", ui.repeat_radio, {328, 62, 65, 23}, {}, 12, {}, {}, {}},
                  {"delay_row", ui.delay_row, {413, 62, 150, 23}, {}, {}, {}, {}, {}},
                  {"delay_input", ui.delay_input.input, {483, 62, 80, 23}, {}, 12, {}, {}, {}},
                  {"cron_input", ui.cron_input.input, {623, 62, 160, 23}, 2, 12, {}, {}, 43},
                  {"filler", first_row->child(3), {583, 62, 404, 23}, {}, {}, {}, {}, {}},
                  {"repeat_row", ui.repeat_row, {213, 90, 774, 23}, {}, 12, 20, {}, {}},
                  {"interval_input", ui.interval_input.input, {353, 90, 106, 23}, {}, 12, {}, {}, {}},
                  {"duration_input", ui.duration_input.input, {529, 90, 106, 23}, {}, 12, {}, {}, {}},
                  {"max_times_input", ui.max_count_input.input, {705, 90, 106, 23}, {}, 12, {}, {}, {}},
                  {"action row", action_row, {207, 124, 786, 32}, 1, 15, 21, {}, {}},
                  {"editor_toolbar", ui.editor_toolbar, {287, 124, 227, 32}, {}, {}, {}, {}, {}},
                  {"font_button", ui.font_button, {292, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"font_bigger_button", ui.font_bigger_button, {329, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"font_smaller_button", ui.font_smaller_button, {366, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"run_test_button", ui.test_button, {403, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"stop_test_button", ui.stop_test_button, {440, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"tips_box", ui.hint_box, {477, 124, 32, 32}, {}, {}, {}, {}, {}},
                  {"script_editor", ui.script_editor, {207, 161, 786, 396}, 13, {}, {}, {}, {}},
                  {"log row", ui.test_log->parent(), {202, 571, 791, 79}, {}, {}, {}, {}, {}},
                  {"test_log", ui.test_log, {252, 571, 679, 79}, {}, {}, 4, {}, {}},
                  {"clear_log_button", ui.clear_log_button, {933, 601, 60, 20}, {}, {}, {}, 53, {}},
                  {"command row", command_row, {202, 655, 791, 58}, {}, {}, {}, 54, {}},
                  {"service_on_button", ui.service_on_button, {368, 662, 95, 20}, {}, {}, 288, 53, {}},
                  {"service_off_button", ui.service_off_button, {473, 662, 95, 20}, {}, {}, 288, 53, {}},
                  {"service_indicator", ui.service_indicator->bar(), {368, 687, 145, 19}, {}, {}, {}, 53, {}},
                  {"memory_check", ui.memory_check, {518, 687, 50, 19}, {}, {}, {}, {}, {}},
                  {"discard_button", ui.discard_button, {753, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"save_button", ui.save_button, {833, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"save_restart_button", ui.save_restart_button, {913, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"completion_list", ui.completion_list, {405, 305, 300, 200}, 13, {}, {}, 247, {}},
              }),
              std::vector<std::string>{});
    EXPECT_EQ(ui.script_editor->textfont(), 13);
    EXPECT_EQ(ui.script_editor->textsize(), 16);
    for (const HintInput* field : {&ui.delay_input, &ui.cron_input, &ui.interval_input, &ui.duration_input,
                                   &ui.max_count_input})
        EXPECT_EQ(field->input->textsize(), 12) << field->input->label();
}

}  // namespace
}  // namespace orvane
