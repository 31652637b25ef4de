#include <gtest/gtest.h>

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "fltk_simple_widgets/float_input.hpp"
#include "platform/fonts.hpp"
#include "testkit/real_input.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_clipboard.hpp"
#include "testkit/x_input.hpp"

#include "support/completion_words.hpp"
#include "support/geometry.hpp"
#include "support/name_dialog.hpp"
#include "support/stored_account.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "widgets/color_picker.hpp"
#include "widgets/notice.hpp"

// The editor headers bring in X11 macros.
#include "editors/editor_icons.hpp"
#include "editors/trigger_editor.hpp"
#include "editors/trigger_tree.hpp"
#include "editors/trigger_help_texts.hpp"
#include "editors/trigger_expression_pane.hpp"
#include "editors/trigger_trial_run.hpp"
#include "editors/trigger_tree_edit.hpp"
#include "editors/trigger_versions.hpp"
#include "custom_widgets/completion.hpp"

#include <FL/Fl_Tree.H>  // last: they bring in X11 macros
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/keysym.h>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;
namespace db = dov::db;

constexpr std::int64_t kAccount = 42;
constexpr std::uint64_t kTab = 7;

db::TriggerExpressionEntity expression(const char* name, const char* regex, std::optional<std::uint8_t> enable) {
    db::TriggerExpressionEntity e = db::new_trigger_expression(kAccount, 1, 0, regex, enable, name ? name : "");
    if (!name) e.expr_name.reset();
    return e;
}

db::TriggerItem trigger(const char* name, std::vector<db::TriggerExpressionEntity> expressions) {
    db::TriggerItem item = db::new_trigger_item(kAccount, std::nullopt, std::nullopt, name);
    item.info = db::new_trigger_info(kAccount, std::nullopt, name, 0, 0, std::string("echo('") + name + "')", 1);
    item.trg_id = item.info->id;
    item.expressions = std::move(expressions);
    return item;
}

db::TriggerSetItem set(const char* name, std::vector<db::TriggerItem> triggers) {
    db::TriggerSetItem s;
    s.a_id = kAccount;
    s.set = db::new_trigger_set(kAccount, name, 0, 0, 1);
    s.set_name = name;
    s.triggers = std::move(triggers);
    return s;
}

// Set "s" with the triggers "t" (expressions 1, 2 and 3 and one without a name) and "u";
// set "other" with the trigger "v" and its expression "x".
db::VersionPackage sample() {
    db::VersionPackage package;
    package.trigger_sets.push_back(set("s", {trigger("t", {expression("1", "abc", 1), expression("2", "d+", std::nullopt),
                                                          expression("3", "e", 0), expression(nullptr, "f", 1)}),
                                             trigger("u", {})}));
    package.trigger_sets.push_back(set("other", {trigger("v", {expression("x", "x", 1)})}));
    return package;
}

// Stored versions come back in their stored order: the sample's sets share one order.
const db::TriggerItem* find_trigger(const db::VersionPackage& package, const std::string& set, const std::string& name) {
    for (const auto& s : package.trigger_sets) {
        for (const auto& trigger : s.triggers) {
            if (s.set_name == set && trigger.name == name) return &trigger;
        }
    }
    return nullptr;
}

// The buffer's text; the toolkit hands out a copy the caller frees.
std::string text_of(const Fl_Text_Display& display) {
    char* raw = display.buffer()->text();
    std::string text = raw;
    free(raw);
    return text;
}

class TriggerEditor : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        static testkit::TempDir data;
        if (!db::db_pool()) { ASSERT_TRUE(db::init_database(data.path().string())); }
        dov::create_control_channel();
        runner.package = running;
        listener.emplace(dov::control_channel()->subscribe());
        running->package = sample();
        open_trigger_editor(editor_tab(kAccount, "abc"), registry);
        state = registry.at(kAccount);
        testkit::pump_for(100ms);
    }

    void TearDown() override {
        close_modal_windows();
        testkit::pump_for(150ms);  // pending refreshes run while the widgets are there
        dov::install_ui_channel(earlier_channel);
    }

    static void close_modal_windows() {
        while (Fl_Window* modal = Fl::modal()) {
            if (auto* notice = dynamic_cast<NoticeWindowWidget*>(modal)) destroy_notice_window(notice);
            else modal->hide();
            testkit::pump_for(20ms);
        }
    }

    // Test runs write to the log directly while no UI channel is installed; the channel of
    // another suite of the executable, which nobody drains here, would keep their lines.
    dov::UiChannel* earlier_channel = dov::install_ui_channel(nullptr);

    TriggerEditorTab editor_tab(std::int64_t account, std::optional<std::string> profile) {
        return {kTab, account, std::move(profile), running, [r = runner] { return r; }};
    }

    Fl_Tree& tree() { return *state.ui->trigger_tree; }
    Fl_Tree_Item* item(const char* path) { return tree().find_item(path); }

    // Selects one node the way a click does and waits for the debounced refresh.
    void select(const char* path) {
        tree().deselect_all(nullptr, 0);
        tree().select(path, 1);
        std::string shown = path;
        for (std::size_t at; (at = shown.find('/')) != std::string::npos;) shown.replace(at, 1, " > ");
        ASSERT_TRUE(testkit::pump_until(
            [&] { return state.ui->status_line->label() && state.ui->status_line->label() == shown; }));
    }

    // Stored rows need every switch and a name; the sample leaves them out for the tree.
    void make_storable() {
        std::unique_lock lock(state.working_copy->mutex);
        auto& expressions = state.working_copy->package.trigger_sets[0].triggers[0].expressions;
        expressions[1].enable = 1;
        expressions.pop_back();
    }

    db::VersionPackage copy() {
        std::shared_lock lock(state.working_copy->mutex);
        return state.working_copy->package;
    }

    std::vector<dov::ControlMessage> sent() {
        std::vector<dov::ControlMessage> out;
        while (auto m = listener->try_recv()) out.push_back(std::move(*m));
        return out;
    }

    dov::SharedVersionPackage running = std::make_shared<dov::PackageTree>();
    dov::ScriptRunner runner = dov::prepare_runner_handles();
    TriggerEditorRegistry registry;
    TriggerEditorState state;
    std::optional<dov::ControlListener> listener;
};

TEST_F(TriggerEditor, WindowShowsTheFirstPagesAndKeepsItsPlaceInTheRegistry) {
    const TriggerEditorUi& ui = *state.ui;
    EXPECT_STREQ(ui.window->label(), "Orvane 触发器设置 - abc");
    EXPECT_GE(ui.window->x(), 0);
    EXPECT_GE(ui.window->y(), 0);
    EXPECT_EQ(ui.main_tabs->value(), ui.config_tab);
    EXPECT_GT(ui.main_tabs->header_height(), 0);    // strip on top
    EXPECT_EQ(ui.action_tabs->value(), ui.success_tab);
    EXPECT_LT(ui.action_tabs->header_height(), 0);  // strip at the bottom
    EXPECT_FALSE(static_cast<Fl_Widget*>(ui.completion_list_1)->visible());
    EXPECT_FALSE(ui.trigger_tree->showroot());
    EXPECT_EQ(ui.combine_choice->size() - 1, 4);
    const auto shot = testkit::screenshot(*ui.window, "trigger_editor");
    EXPECT_GT(testkit::ink_on(shot, *ui.trigger_tree), 50);  // the set's item

    ui.window->hide();
    open_trigger_editor(editor_tab(kAccount, "other tab"), registry);
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_TRUE(ui.window->shown());
    EXPECT_STREQ(ui.window->label(), "Orvane 触发器设置 - abc");

    open_trigger_editor(editor_tab(0, std::nullopt), registry);
    EXPECT_STREQ(registry.at(0).ui->window->label(), "Orvane 触发器设置 - 哪里出错了?");
}

TEST_F(TriggerEditor, TextEffectWidgetsSitAndReadAsTheLayoutGivesThem) {
    const TriggerEditorUi& ui = *state.ui;
    EXPECT_EQ(test::misplaced({
                  {"use_fg_check", ui.effect_fg_check, {314, 509, 60, 24}},
                  {"use_bg_check", ui.effect_bg_check, {379, 509, 55, 24}},
                  {"use_size_check", ui.effect_size_check, {439, 509, 65, 24}},
                  {"use_strong_check", ui.effect_strong_check, {509, 509, 70, 24}},
                  {"use_blink_check", ui.effect_blink_check, {584, 509, 50, 24}},
                  {"use_underline_check", ui.effect_underline_check, {639, 509, 342, 24}},
                  {"fg_choice", ui.fg_choice, {274, 542, 117, 26}},
                  {"bg_choice", ui.bg_choice, {441, 542, 117, 26}},
                  {"size_choice", ui.size_choice, {618, 542, 117, 26}},
                  {"strong_check", ui.strong_check, {740, 542, 70, 26}},
                  {"blink_check", ui.blink_check, {815, 542, 50, 26}},
                  {"underline_check", ui.underline_check, {870, 542, 116, 26}},
              }),
              std::vector<std::string>{});
    for (const Fl_Check_Button* italic : {ui.effect_fg_check, ui.effect_bg_check, ui.effect_size_check, ui.effect_blink_check,
                                          ui.effect_underline_check, ui.strong_check, ui.blink_check,
                                          ui.underline_check}) {
        EXPECT_EQ(italic->labelfont(), FL_HELVETICA_ITALIC) << italic->label();
        EXPECT_EQ(italic->labelsize(), 11) << italic->label();
    }
    EXPECT_EQ(ui.effect_strong_check->labelfont(), FL_HELVETICA_BOLD_ITALIC);
    for (const Fl_Choice* choice : {ui.fg_choice, ui.bg_choice, ui.size_choice}) {
        EXPECT_EQ(choice->labelfont(), FL_HELVETICA_ITALIC) << choice->label();
        EXPECT_EQ(choice->textfont(), FL_HELVETICA_ITALIC) << choice->label();
    }
}

TEST_F(TriggerEditor, TipsShowTheirAtSignsAsTheyAre) {
    std::string tip = state.ui->tips_box->tooltip();
    EXPECT_TRUE(tip.starts_with("小提示\n"));
    EXPECT_NE(tip.find("\"@@\""), std::string::npos) << tip;
    for (auto at = tip.find("@@"); at != std::string::npos; at = tip.find("@@", at)) tip.erase(at, 2);
    EXPECT_EQ(tip.find('@'), std::string::npos) << "a lone @ starts a symbol";
}

TEST_F(TriggerEditor, TreeShowsNamedNodesWithTheirIconsAndTotals) {
    EXPECT_EQ(tree().root()->children(), 2);
    EXPECT_EQ(item("s/t")->children(), 3);  // the unnamed expression has no node
    EXPECT_FALSE(item("s")->is_open());
    const int side = tree().item_labelsize();
    EXPECT_EQ(item("s/t/2")->usericon(), svg_icon_image(icon::tree_level(3, true), side, side));  // no switch: enabled
    EXPECT_EQ(item("s/t/3")->usericon(), svg_icon_image(icon::tree_level(3, false), side, side));
    EXPECT_STREQ(state.ui->tree_status->label(), "总计:2个集合,3个触发器,4个表达式");

    select("s");
    EXPECT_STREQ(state.ui->tree_status->label(), "总计:2个集合,3个触发器,4个表达式\n当前:2个触发器,3个表达式");
    EXPECT_TRUE(state.selected_set->load());
    EXPECT_FALSE(state.selected_trigger->load());
}

TEST_F(TriggerEditor, SelectingAnExpressionSwitchesThePageAndLoadsItsTrigger) {
    select("other/v/x");
    const TriggerEditorUi& ui = *state.ui;
    EXPECT_EQ(ui.main_tabs->value(), ui.expression_tab);
    EXPECT_STREQ(ui.status_line->label(), "other > v > x");
    EXPECT_EQ(state.current_set_index->load(), 1u);
    EXPECT_TRUE(state.selected_expression->load());
    EXPECT_EQ(text_of(*ui.action_editor), "echo('v')");

    select("s/t");
    EXPECT_EQ(ui.main_tabs->value(), ui.config_tab);
    EXPECT_EQ(ui.test_expr_browser->size(), 4);
    EXPECT_STREQ(ui.test_expr_browser->text(4), " => f");
    // A missing switch shows as disabled in the test list, unlike the tree.
    const int side = ui.test_expr_browser->labelsize();
    EXPECT_EQ(ui.test_expr_browser->icon(2), svg_icon_image(icon::tree_level(3, false), side, side));
    EXPECT_EQ(ui.test_expr_browser->icon(1), svg_icon_image(icon::tree_level(3, true), side, side));
}

TEST_F(TriggerEditor, TestSampleGoesIntoTheTriggerSelectedWhenTypingStops) {
    select("s/u");
    state.ui->test_sample_editor->buffer()->text("a line");
    state.ui->test_sample_editor->do_callback();  // as typed
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[1].info->integration_sample == "a line"; }));
    EXPECT_FALSE(copy().trigger_sets[0].triggers[1].changed);
}

TEST_F(TriggerEditor, ConfirmedResetBringsTheRunningPackageBack) {
    select("s");
    on_rename_trigger_node(state, *item("s"), "renamed");
    confirm_reset_working_copy(state);
    ASSERT_NE(Fl::modal(), nullptr);
    testkit::press_key(*Fl::modal(), FL_Enter);  // Enter confirms
    ASSERT_TRUE(testkit::pump_until([&] { return item("s") != nullptr; }));
    EXPECT_EQ(copy(), running->package);
}

template <class M>
std::vector<M> only(const std::vector<dov::ControlMessage>& messages) {
    std::vector<M> out;
    for (const auto& m : messages) {
        if (auto* one = std::get_if<M>(&m)) out.push_back(*one);
    }
    return out;
}

TEST_F(TriggerEditor, SwitchingASetOffAsAWholeReachesEveryExpressionAndTheEngine) {
    sent();
    select("s");
    set_selected_nodes_enabled(state, false, true);
    const int side = tree().item_labelsize();
    EXPECT_EQ(item("s/t/1")->usericon(), svg_icon_image(icon::tree_level(3, false), side, side));
    EXPECT_EQ(item("s/u")->usericon(), svg_icon_image(icon::tree_level(2, false), side, side));
    const db::TriggerSetItem s = copy().trigger_sets[0];
    EXPECT_EQ(s.set->enable, 0);
    for (const auto& t : s.triggers) {
        EXPECT_EQ(t.info->enable, 0);
        EXPECT_TRUE(t.changed);
        for (const auto& e : t.expressions) EXPECT_EQ(e.enable, 0);
    }
    const auto messages = sent();
    ASSERT_EQ(only<dov::control::ToggleSingleTriggerSet>(messages).size(), 1u);
    EXPECT_EQ(only<dov::control::ToggleSingleTriggerSet>(messages)[0], (dov::control::ToggleSingleTriggerSet{kTab, "s", false}));
    EXPECT_EQ(only<dov::control::ToggleSingleTriggerExpression>(messages).size(), 4u);  // the unnamed one too
    EXPECT_EQ(only<dov::control::ToggleSingleTrigger>(messages),
              (std::vector{dov::control::ToggleSingleTrigger{kTab, "s", "t", false},
                           dov::control::ToggleSingleTrigger{kTab, "s", "u", false}}));

    select("other/v/x");
    set_selected_nodes_enabled(state, false, false);
    EXPECT_EQ(copy().trigger_sets[1].triggers[0].expressions[0].enable, 0);
    EXPECT_EQ(only<dov::control::ToggleSingleTriggerExpression>(sent()),
              (std::vector{dov::control::ToggleSingleTriggerExpression{kTab, "other", "v", "x", false}}));
}

TEST_F(TriggerEditor, DeletingAfterConfirmationRemovesNodesAndRecords) {
    tree().deselect_all(nullptr, 0);
    confirm_delete_selected_nodes(state);
    EXPECT_EQ(Fl::modal(), nullptr);  // nothing selected: no question

    select("s/t/2");
    tree().select("other", 0);
    confirm_delete_selected_nodes(state);
    ASSERT_NE(Fl::modal(), nullptr);
    testkit::press_key(*Fl::modal(), FL_Enter);  // Enter confirms
    ASSERT_TRUE(testkit::pump_until([&] { return item("s/t/2") == nullptr; }));
    EXPECT_EQ(item("other"), nullptr);
    const db::VersionPackage after = copy();
    ASSERT_EQ(after.trigger_sets.size(), 1u);
    EXPECT_EQ(after.trigger_sets[0].triggers[0].expressions.size(), 3u);
    EXPECT_TRUE(after.trigger_sets[0].triggers[0].changed);
    EXPECT_STREQ(state.ui->tree_status->label(), "总计:1个集合,2个触发器,2个表达式");
}

TEST_F(TriggerEditor, PastedTriggersTakeFreeNamesAndPastedSetsComeDisabled) {
    select("s/t");
    copy_selected_nodes(state);
    for (const char* expected : {"t_1", "t_2"}) {
        select("s");
        paste_nodes(state);
        ASSERT_NE(item((std::string("s/") + expected).c_str()), nullptr) << expected;
    }
    select("other");
    paste_nodes(state);
    ASSERT_NE(item("other/t"), nullptr);  // no namesake there: the name stays
    EXPECT_EQ(item("other/t")->children(), 3);
    select("other/v/x");
    paste_nodes(state);  // a trigger onto an expression: nothing
    EXPECT_EQ(item("other/v")->children(), 1);

    select("s");
    copy_selected_nodes(state);
    tree().deselect_all(nullptr, 0);
    paste_nodes(state);
    const db::VersionPackage after = copy();
    ASSERT_EQ(after.trigger_sets.size(), 3u);
    const db::TriggerSetItem& pasted = after.trigger_sets[2];
    EXPECT_EQ(pasted.set_name, "s_1");
    EXPECT_EQ(pasted.set->enable, 0);
    ASSERT_EQ(pasted.triggers.size(), 4u);
    EXPECT_EQ(pasted.triggers[0].name, "t");
    EXPECT_EQ(pasted.triggers[0].info->action, "echo('t')");
    EXPECT_EQ(pasted.triggers[0].expressions.size(), 3u);  // the unnamed one has no node to copy
    EXPECT_EQ(after.trigger_sets[0].triggers[2].info->trg_name, "t_1");
}

TEST_F(TriggerEditor, CutExpressionMovesToAnotherTrigger) {
    select("other/v/x");
    cut_selected_nodes(state);
    EXPECT_EQ(item("other/v/x")->labelfgcolor(), 50u);
    select("s/u");
    paste_nodes(state);
    EXPECT_EQ(item("other/v/x"), nullptr);
    ASSERT_NE(item("s/u/x"), nullptr);
    const db::VersionPackage after = copy();
    EXPECT_TRUE(after.trigger_sets[1].triggers[0].expressions.empty());
    EXPECT_TRUE(after.trigger_sets[1].triggers[0].changed);
    ASSERT_EQ(after.trigger_sets[0].triggers[1].expressions.size(), 1u);
    EXPECT_EQ(after.trigger_sets[0].triggers[1].expressions[0].expr, "x");
    EXPECT_TRUE(after.trigger_sets[0].triggers[1].changed);
    // The flash ends in black.
    EXPECT_TRUE(testkit::pump_until([&] { return item("s/u/x")->labelfgcolor() == 56; }, 10s));
}

TEST_F(TriggerEditor, TheClipboardAndDialogsFindTheirNodesAgainAfterTheTreeIsRebuilt) {
    select("other/v");
    copy_selected_nodes(state);
    reset_trigger_working_copy(state);
    rebuild_trigger_tree(state);  // every item anew
    select("s");
    paste_nodes(state);
    ASSERT_NE(item("s/v"), nullptr);
    EXPECT_NE(item("s/v/x"), nullptr);
    EXPECT_NE(item("other/v"), nullptr);
    ASSERT_EQ(copy().trigger_sets[0].triggers.size(), 3u);
    EXPECT_EQ(copy().trigger_sets[0].triggers[2].name, "v");

    select("other");
    confirm_delete_selected_nodes(state);
    auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    ASSERT_NE(dialog, nullptr);
    rebuild_trigger_tree(state);
    dialog->answer(true);
    testkit::pump_for(20ms);
    EXPECT_EQ(item("other"), nullptr);
    ASSERT_NE(item("s"), nullptr);
    ASSERT_EQ(copy().trigger_sets.size(), 1u);
    EXPECT_EQ(copy().trigger_sets[0].set_name, "s");
}

TEST_F(TriggerEditor, NewNodesFollowTheNameRuleAndStartDisabled) {
    on_new_trigger_set_name(state, "  ", 2);
    EXPECT_EQ(tree().root()->children(), 2);
    for (const char* blank : {"\u3000\u3000", "\u00a0", " \u2003 "}) {  // full-width and other Unicode spaces
        on_new_trigger_set_name(state, blank, 2);
        on_new_trigger_name(state, *item("s"), blank, 0);
        on_new_expression_name(state, *item("s/t"), blank, 9);
    }
    EXPECT_EQ(tree().root()->children(), 2);
    EXPECT_EQ(item("s")->children(), 2);
    EXPECT_EQ(item("s/t")->children(), 3);
    on_new_trigger_set_name(state, "s", 2);
    EXPECT_EQ(tree().root()->children(), 2);
    on_new_trigger_set_name(state, " s", 2);  // the duplicate test takes the text as typed
    ASSERT_NE(item(" s"), nullptr);
    on_new_trigger_name(state, *item(" s"), "n", 0);
    on_new_expression_name(state, *item(" s/n"), "256", 256);
    const db::VersionPackage after = copy();
    ASSERT_EQ(after.trigger_sets.size(), 3u);
    const db::TriggerSetItem& made = after.trigger_sets[2];
    EXPECT_EQ(made.set_order, 2);
    EXPECT_EQ(made.set->enable, 0);
    ASSERT_EQ(made.triggers.size(), 1u);
    EXPECT_EQ(made.triggers[0].info->enable, 0);
    EXPECT_EQ(made.triggers[0].info->s_id, made.set->id);
    ASSERT_EQ(made.triggers[0].expressions.size(), 1u);
    EXPECT_EQ(made.triggers[0].expressions[0].expr_order, 0);  // 256 keeps its low byte
    EXPECT_EQ(made.triggers[0].expressions[0].trg_id, made.triggers[0].trg_id);
    EXPECT_FALSE(made.triggers[0].changed);
    EXPECT_TRUE(testkit::pump_until([&] { return item(" s/n/256")->is_selected(); }));
}

TEST_F(TriggerEditor, RenamingAndMovingKeepTreeAndCopyInStep) {
    select("s");
    on_rename_trigger_node(state, *item("s"), "other");  // taken by a sibling: nothing
    EXPECT_NE(item("s"), nullptr);
    on_rename_trigger_node(state, *item("s"), "r");
    ASSERT_NE(item("r/t"), nullptr);
    EXPECT_EQ(copy().trigger_sets[0].set_name, "r");
    EXPECT_TRUE(copy().trigger_sets[0].triggers[1].changed);

    move_trigger_node_up(state);  // the first set cannot go up
    EXPECT_EQ(copy().trigger_sets[0].set_name, "r");
    move_trigger_node_down(state);
    EXPECT_STREQ(tree().root()->child(1)->label(), "r");
    const db::VersionPackage after = copy();
    EXPECT_EQ(after.trigger_sets[1].set_name, "r");
    EXPECT_EQ(after.trigger_sets[1].set_order, 1);
    EXPECT_EQ(after.trigger_sets[0].set->set_order, 0);
    EXPECT_TRUE(after.trigger_sets[0].triggers[0].changed);

    select("r/t/2");
    move_trigger_node_up(state);
    EXPECT_STREQ(item("r/t")->child(0)->label(), "2");
    EXPECT_EQ(copy().trigger_sets[1].triggers[0].expressions[0].expr_name, "2");
    EXPECT_EQ(copy().trigger_sets[1].triggers[0].expressions[0].expr_order, 0);
}

std::string log_text(const TriggerEditorState& state) {
    char* text = state.ui->test_log->buffer()->text();
    std::string out = text;
    free(text);
    return out;
}

TEST_F(TriggerEditor, SaveAndApplyStoresAVersionAndHandsTheChangedTriggersToTheEngine) {
    sent();
    make_storable();
    {
        std::unique_lock lock(state.working_copy->mutex);
        state.working_copy->package.trigger_sets[0].triggers[0].info->action = "echo('new')";
    }
    save_and_apply_trigger_version(state);
    EXPECT_FALSE(state.ui->save_button->active());
    ASSERT_TRUE(testkit::pump_until([&] {
        std::shared_lock lock(running->mutex);
        return !running->package.trigger_sets.empty() && running->package.trigger_sets[0].triggers[0].info->action == "echo('new')";
    }, 5s));
    EXPECT_TRUE(state.ui->save_button->active());
    {
        std::shared_lock lock(running->mutex);
        EXPECT_TRUE(running->package.trigger_sets[0].triggers[0].changed);   // differed from the running one
        EXPECT_FALSE(running->package.trigger_sets[0].triggers[1].changed);  // the same
    }
    EXPECT_FALSE(copy().trigger_sets[0].triggers[0].changed);  // the mark moved on
    std::vector<dov::ControlMessage> messages;
    ASSERT_TRUE(testkit::pump_until([&] {
        for (auto& message : sent()) messages.push_back(std::move(message));
        return !only<dov::control::ReloadVersionPackageForTrigger>(messages).empty();
    }));
    EXPECT_EQ(only<dov::control::ReloadVersionPackageForTrigger>(messages),
              (std::vector{dov::control::ReloadVersionPackageForTrigger{kTab}}));
    auto versions = db::list_versions(kAccount);
    ASSERT_TRUE(versions);
    EXPECT_FALSE(versions->empty());
    EXPECT_EQ(state.ui->version_choice->size(), 0);  // never opened: not loaded
}

TEST_F(TriggerEditor, WhileASaveRunsNeitherSaveButtonTakesAPress) {
    store_account_row(kAccount);
    make_storable();
    const TriggerEditorUi& ui = *state.ui;
    const struct {
        const char* name;
        Fl_Button* first;
        Fl_Button* second;
    } cases[] = {{"save and apply, then save", ui.save_apply_button, ui.save_button},
                 {"save, then save and apply", ui.save_button, ui.save_apply_button}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = db::list_versions(kAccount);
        ASSERT_TRUE(before);
        {
            auto held = db::db_pool()->begin();  // the save waits for this write lock
            ASSERT_TRUE(held) << held.error().message;
            testkit::click(*c.first);
            EXPECT_FALSE(ui.save_button->active());
            EXPECT_FALSE(ui.save_apply_button->active());
            testkit::click(*c.second);
            ASSERT_TRUE(held->rollback());
        }
        ASSERT_TRUE(testkit::pump_until([&] { return ui.save_button->active(); }, 5s));
        EXPECT_TRUE(ui.save_apply_button->active());
        const auto after = db::list_versions(kAccount);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->size(), before->size() + 1);
        close_modal_windows();
    }
}

TEST_F(TriggerEditor, SavingKeepsTheTimersTheOtherEditorSavedMeanwhile) {
    store_account_row(kAccount);
    make_storable();
    // The timer editor saves after this editor took its working copy.
    db::TimerGroupItem saved_group{kAccount, std::nullopt, db::new_timer_group(kAccount, "后存的", 1), {}};
    saved_group.group->ord = 0;
    auto saved = db::save_version_timers({saved_group}, kAccount);
    ASSERT_TRUE(saved) << saved.error().message;
    db::TimerGroupItem running_group{kAccount, std::nullopt, db::new_timer_group(kAccount, "运行中", 1), {}};
    {
        std::unique_lock lock(running->mutex);
        running->package.timer_groups = {running_group};
    }
    auto group_names = [](const db::VersionPackage& package) {
        std::vector<std::string> names;
        for (const auto& group : package.timer_groups) names.push_back(*group.group->group_name);
        return names;
    };

    std::int64_t before = current_version_id(kAccount);
    state.ui->save_button->do_callback();
    ASSERT_TRUE(testkit::pump_until([&] { return state.ui->save_button->active() && current_version_id(kAccount) != before; }, 5s));
    EXPECT_EQ(group_names(current_version(kAccount)), std::vector<std::string>{"后存的"});
    EXPECT_EQ(current_version(kAccount).trigger_sets.size(), 2u);

    {
        std::unique_lock lock(state.working_copy->mutex);
        state.working_copy->package.trigger_sets[0].triggers[0].info->action = "echo('applied')";
    }
    state.ui->save_apply_button->do_callback();
    ASSERT_TRUE(testkit::pump_until([&] {
        std::shared_lock lock(running->mutex);
        const db::TriggerItem* t = find_trigger(running->package, "s", "t");
        return t && t->info->action == "echo('applied')";
    }, 5s));
    EXPECT_EQ(group_names(current_version(kAccount)), std::vector<std::string>{"后存的"});
    std::shared_lock lock(running->mutex);
    EXPECT_EQ(group_names(running->package), std::vector<std::string>{"运行中"});  // the timer engine's own
}

TEST_F(TriggerEditor, ReopeningRebindsToTheLiveTabAndAClosedTabLeavesItsServiceSwitchesInactive) {
    const TriggerEditorUi& ui = *state.ui;
    const std::vector<Fl_Widget*> tab_controls = {ui.service_on_button, ui.service_off_button};
    TriggerEditorTab first = editor_tab(kAccount, "abc");
    first.closing = dov::make_flag(false);
    open_trigger_editor(first, registry);
    first.closing->store(true);
    on_trigger_editor_tab_closed(registry, kTab);
    for (Fl_Widget* control : tab_controls) EXPECT_FALSE(control->active());
    EXPECT_TRUE(ui.save_apply_button->active());  // it still saves

    // The account connects again, in a tab of its own.
    auto live = std::make_shared<dov::PackageTree>();
    live->package = sample();
    dov::ScriptRunner live_runner = dov::prepare_runner_handles();
    live_runner.package = live;
    open_trigger_editor({kTab + 1, kAccount, "abc", live, [live_runner] { return live_runner; }, dov::make_flag(false)},
                        registry);
    for (Fl_Widget* control : tab_controls) EXPECT_TRUE(control->active());
    sent();
    ui.service_on_button->do_callback();
    EXPECT_EQ(only<dov::control::ToggleTriggerService>(sent()),
              (std::vector{dov::control::ToggleTriggerService{kTab + 1, true}}));

    store_account_row(kAccount);
    make_storable();
    ui.save_apply_button->do_callback();
    ASSERT_TRUE(testkit::pump_until([&] {
        std::shared_lock lock(live->mutex);
        return !live->package.trigger_sets.empty();
    }, 5s));
    // The engine is told after the package is handed over.
    std::vector<dov::control::ReloadVersionPackageForTrigger> reloads;
    ASSERT_TRUE(testkit::pump_until([&] {
        for (const auto& reload : only<dov::control::ReloadVersionPackageForTrigger>(sent())) reloads.push_back(reload);
        return !reloads.empty();
    }, 5s));
    EXPECT_EQ(reloads, (std::vector{dov::control::ReloadVersionPackageForTrigger{kTab + 1}}));
    std::shared_lock lock(running->mutex);
    EXPECT_EQ(running->package.trigger_sets.size(), 2u);  // the closed tab's package is left alone
}

TEST_F(TriggerEditor, ReopenedFromAnotherTabAnEditorWithoutEditsShowsWhatTheAccountHoldsNow) {
    auto next_tab = [&](std::uint64_t tab_id, db::VersionPackage holds) {
        auto package = std::make_shared<dov::PackageTree>();
        package->package = std::move(holds);
        dov::ScriptRunner tab_runner = dov::prepare_runner_handles();
        tab_runner.package = package;
        return TriggerEditorTab{tab_id, kAccount, "abc", package, [tab_runner] { return tab_runner; }};
    };
    // Imported meanwhile, and loaded by the account's next tab.
    db::VersionPackage imported;
    imported.trigger_sets.push_back(set("imported", {trigger("w", {expression("1", "w", 1)})}));
    open_trigger_editor(next_tab(kTab + 1, imported), registry);
    ASSERT_NE(item("imported/w/1"), nullptr);
    EXPECT_EQ(item("s"), nullptr);
    EXPECT_EQ(copy(), imported);
    EXPECT_STREQ(state.ui->tree_status->label(), "总计:1个集合,1个触发器,1个表达式");

    // An unsaved edit keeps the copy as the user left it.
    on_rename_trigger_node(state, *item("imported"), "mine");
    open_trigger_editor(next_tab(kTab + 2, sample()), registry);
    EXPECT_NE(item("mine"), nullptr);
    EXPECT_EQ(item("s"), nullptr);

    // Saved, the copy holds no edit of its own again.
    store_account_row(kAccount);
    const std::int64_t before = current_version_id(kAccount);
    state.ui->save_button->do_callback();
    ASSERT_TRUE(testkit::pump_until([&] { return state.ui->save_button->active() && current_version_id(kAccount) != before; }, 5s));
    open_trigger_editor(next_tab(kTab + 3, sample()), registry);
    EXPECT_NE(item("s/t"), nullptr);
    EXPECT_EQ(item("mine"), nullptr);
}

TEST_F(TriggerEditor, AHistoryVersionComesBackIntoTheWorkingCopy) {
    make_storable();
    save_trigger_version(state);
    ASSERT_TRUE(testkit::pump_until([&] { return state.ui->save_button->active(); }, 5s));
    on_rename_trigger_node(state, *item("s"), "changed");
    fill_trigger_version_choice(state);
    Fl_Choice& choice = *state.ui->version_choice;
    ASSERT_TRUE(testkit::pump_until([&] { return choice.size() > 2; }, 5s));
    EXPECT_STREQ(choice.menu()[0].label(), "请选择历史版本...");
    const Fl_Menu_Item& newest = choice.menu()[1];
    newest.do_callback(&choice);
    ASSERT_TRUE(testkit::pump_until([&] { return item("s") != nullptr; }, 5s));
    EXPECT_EQ(item("changed"), nullptr);
    EXPECT_EQ(copy().trigger_sets[0].set_name, "s");
}

TEST_F(TriggerEditor, ActionRunsWriteTheirCourseIntoTheTestLogAndStopOnRequest) {
    {
        std::unique_lock lock(state.working_copy->mutex);
        state.working_copy->package.trigger_sets[0].triggers[0].info->action = "local n = select('#', ...)";
        state.working_copy->package.trigger_sets[0].triggers[1].info->action = "while true do end";
    }
    select("s/t");
    run_action_test(state);
    ASSERT_TRUE(testkit::pump_until(
        [&] { return log_text(state).find("测试结束！\n") != std::string::npos && state.test_run_control->load() == 0; }, 5s));
    EXPECT_EQ(log_text(state), "开始测试脚本：s/t\n测试结束！\n");

    state.ui->test_log->buffer()->text("");
    select("s/u");
    testkit::pump_for(120ms);  // past the throttle of the last start
    run_action_test(state);
    ASSERT_TRUE(testkit::pump_until([&] { return state.test_run_control->load() == 1; }, 5s));
    stop_test_run(state);
    ASSERT_TRUE(testkit::pump_until(
        [&] { return log_text(state).find("测试结束！\n") != std::string::npos && state.test_run_control->load() == 0; }, 5s));
    EXPECT_NE(log_text(state).find("测试脚本出错："), std::string::npos) << log_text(state);
}

TEST_F(TriggerEditor, TriggerTestNeedsAnEnabledExpressionAndASample) {
    select("s/u");  // no expressions
    test_trigger_merge(state);
    EXPECT_EQ(text_of(*state.ui->merge_result_display), "触发器无效！");
}

// The editor of an account that has no set yet, opened as the menu opens it; its window goes
// with it.
class EmptyAccountEditor {
public:
    explicit EmptyAccountEditor(std::int64_t account) {
        runner.package = running;
        open_trigger_editor({kTab, account, "new", running, [r = runner] { return r; }}, registry);
        state = registry.at(account);
    }
    ~EmptyAccountEditor() {
        while (Fl_Window* modal = Fl::modal()) {
            modal->hide();
            testkit::pump_for(20ms);
        }
        testkit::pump_for(150ms);  // pending refreshes run while the widgets are there
    }

    Fl_Window& window() { return *state.ui->window; }
    Fl_Tree& tree() { return *state.ui->trigger_tree; }
    db::VersionPackage copy() {
        std::shared_lock lock(state.working_copy->mutex);
        return state.working_copy->package;
    }

    testkit::KeptPointer pointer;
    dov::SharedVersionPackage running = std::make_shared<dov::PackageTree>();
    dov::ScriptRunner runner = dov::prepare_runner_handles();
    TriggerEditorRegistry registry;
    TriggerEditorState state;
};

struct FirstSetRoute {
    const char* name;
    void (*open_dialog)(EmptyAccountEditor&);
};

const FirstSetRoute kFirstSetRoutes[] = {
    {"right-click menu", [](EmptyAccountEditor& e) { choose_popup_entry(e.tree(), 60, 200); }},
    {"click, then Ctrl+N",
     [](EmptyAccountEditor& e) {
         testkit::click(e.tree());
         testkit::press_key(e.window(), XK_n, ControlMask);
     }},
    {"Shift+Tab from the page tabs to the tree, then Ctrl+N",
     [](EmptyAccountEditor& e) {
         Fl_Widget& tabs = *e.state.ui->main_tabs;
         testkit::button_down(tabs, 20, 8);
         testkit::button_up(tabs, 20, 8);
         for (int i = 0; i < 5 && Fl::focus() != &e.tree(); ++i) testkit::press_key(e.window(), XK_Tab, ShiftMask);
         testkit::press_key(e.window(), XK_n, ControlMask);
     }},
};

TEST_F(TriggerEditor, AnAccountWithoutASetMakesItsFirstSetByMenuAndByKeys) {
    std::int64_t account = 9000;
    for (const FirstSetRoute& route : kFirstSetRoutes) {
        SCOPED_TRACE(route.name);
        EmptyAccountEditor editor(++account);
        ASSERT_TRUE(testkit::pump_until([&] { return editor.window().shown(); }));
        route.open_dialog(editor);
        ASSERT_TRUE(testkit::pump_until(name_dialog_open));
        type_into_name_dialog("first");
        ASSERT_TRUE(testkit::pump_until([&] { return editor.tree().find_item("first") != nullptr; }));
        const db::VersionPackage made = editor.copy();
        ASSERT_EQ(made.trigger_sets.size(), 1u);
        EXPECT_EQ(made.trigger_sets[0].set_name, "first");
        EXPECT_EQ(made.trigger_sets[0].a_id, account);
        EXPECT_STREQ(editor.state.ui->tree_status->label(), "总计:1个集合,0个触发器,0个表达式");
    }
}

TEST_F(TriggerEditor, TheFirstSetTakesItsTriggerAndExpressionByKeys) {
    EmptyAccountEditor editor(9100);
    ASSERT_TRUE(testkit::pump_until([&] { return editor.window().shown(); }));
    testkit::click(editor.tree());
    testkit::press_key(editor.window(), XK_n, ControlMask);
    ASSERT_TRUE(testkit::pump_until(name_dialog_open));
    type_into_name_dialog("first");
    // The new set is selected: Ctrl+N now makes a trigger in it, then an expression in that.
    ASSERT_TRUE(testkit::pump_until([&] { return editor.tree().first_selected_item() == editor.tree().find_item("first"); }));
    testkit::press_key(editor.window(), XK_n, ControlMask);
    ASSERT_TRUE(testkit::pump_until(name_dialog_open));
    type_into_name_dialog("hp");
    ASSERT_TRUE(testkit::pump_until([&] { return editor.tree().first_selected_item() == editor.tree().find_item("first/hp"); }));
    testkit::press_key(editor.window(), XK_n, ControlMask);
    ASSERT_TRUE(testkit::pump_until(name_dialog_open));
    testkit::press_key(*fsw::shared_float_input()->window, XK_Return);  // the suggested number
    ASSERT_TRUE(testkit::pump_until([&] { return editor.tree().find_item("first/hp/1") != nullptr; }));
    const db::VersionPackage made = editor.copy();
    ASSERT_EQ(made.trigger_sets.size(), 1u);
    ASSERT_EQ(made.trigger_sets[0].triggers.size(), 1u);
    EXPECT_EQ(made.trigger_sets[0].triggers[0].name, "hp");
    ASSERT_EQ(made.trigger_sets[0].triggers[0].expressions.size(), 1u);
    EXPECT_EQ(made.trigger_sets[0].triggers[0].expressions[0].expr_name, "1");
}

TEST(TriggerEditorMerge, OutcomesMergeByMode) {
    using K = ExpressionOutcomeKind;
    auto outcomes = [](std::vector<K> kinds) {
        std::vector<ExpressionTestOutcome> out;
        for (K k : kinds) out.push_back({k, {}});
        return out;
    };
    struct Case {
        std::vector<K> kinds;
        std::uint8_t mode;
        bool success;
    };
    for (const Case& c : {Case{{K::Skipped, K::Matched}, 0, true}, Case{{K::Matched, K::NotMatched}, 0, false},
                          Case{{K::NotMatched, K::Captures}, 1, true}, Case{{K::Skipped}, 1, false},
                          Case{{K::Matched}, 2, false}, Case{{K::NotMatched, K::Matched}, 2, true},
                          Case{{K::NotMatched, K::NotMatched}, 3, true}, Case{{K::Captures}, 3, false}}) {
        EXPECT_EQ(merge_outcomes(outcomes(c.kinds), c.mode), c.success) << int(c.mode);
    }
}

TEST(TriggerEditorMerge, CapturesCollectEveryGroupOfEveryMatch) {
    auto e = db::new_trigger_expression(kAccount, 1, 0, "(a)(b)?", 1, "1");
    e.require_captures = 1;
    auto plain = db::new_trigger_expression(kAccount, 1, 1, "(?<=x)a", 1, "2");  // look-behind: not plain
    auto off = db::new_trigger_expression(kAccount, 1, 2, "a", 0, "3");
    const auto outcomes = evaluate_expressions_for_test({e, plain, off}, "a a");
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].kind, ExpressionOutcomeKind::Captures);
    EXPECT_EQ(outcomes[0].captures, (std::vector<std::string>{"a", "a", "", "a", "a", ""}));
    EXPECT_EQ(outcomes[1].kind, ExpressionOutcomeKind::NotMatched);
    EXPECT_EQ(outcomes[2].kind, ExpressionOutcomeKind::Skipped);
}

TEST(TriggerEditorRegexTest, ResultTextsListEveryMatchWithItsGroups) {
    struct Case {
        const char* pattern;
        const char* sample;
        bool extended;
        const char* text;
        std::optional<std::size_t> groups;
    };
    const Case cases[] = {
        {"abc", "xabcx", false, "检测到分组定义：[0]。\n\n第1次匹配，共有1个分组：\n(0)分组字符范围1..4，内容：abc", 1},
        {"(?<hp>\\d+)", "", false, "检测到分组定义：[0, hp]。\n\n匹配失败，无匹配结果！", 2},
        {"(a)|(b)", "b", false,
         "检测到分组定义：[0, 1, 2]。\n\n第1次匹配，共有3个分组：\n(0)分组字符范围0..1，内容：b\n(1)分组无结果！\n"
         "(2)分组字符范围0..1，内容：b",
         3},
        {"abc", "你好abc", false, "检测到分组定义：[0]。\n\n第1次匹配，共有1个分组：\n(0)分组字符范围2..5，内容：abc", 1},
    };
    for (const Case& c : cases) {
        const RegexTestResult result = regex_test_text(c.pattern, c.sample, c.extended);
        EXPECT_EQ(result.text, c.text) << c.pattern;
        EXPECT_EQ(result.groups, c.groups) << c.pattern;
    }
    const RegexTestResult refused = regex_test_text("(?<=a)b", "ab", false);
    EXPECT_FALSE(refused.compiled);
    EXPECT_EQ(refused.text.rfind("正则表达式有误：", 0), 0u);
    EXPECT_TRUE(regex_test_text("(?<=a)b", "ab", true).compiled);
}

TEST_F(TriggerEditor, RegexTestAdjustsCapturesAndKeepsCompileErrorsForTheExpression) {
    select("s/t/1");
    const TriggerEditorUi& ui = *state.ui;
    ui.expr_sample_editor->buffer()->text("a\\nb");  // escapes are expanded: two lines
    run_regex_test(state, "(?m)^(b)$");
    EXPECT_TRUE(ui.captures_check->value());
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].expressions[0].require_captures, 1);
    EXPECT_NE(text_of(*ui.expr_result_display).find("(1)分组字符范围2..3，内容：b"), std::string::npos);

    run_regex_test(state, "(");
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].expr_errors.count(0), 1u);
    select("s/t/2");
    select("s/t/1");
    EXPECT_EQ(text_of(*ui.expr_result_display).rfind("正则表达式有误：", 0), 0u);
    run_regex_test(state, "a");
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].expr_errors.count(0), 0u);
}

TEST_F(TriggerEditor, TypedRegexIsStagedIntoTheSelectedExpressionWithOnePrefix) {
    select("s/t/2");
    const TriggerEditorUi& ui = *state.ui;
    ui.line_start_button->do_callback();
    ui.line_start_button->do_callback();
    const std::string prefixed = std::string("(?m)^(>\\s+)?") + "d+";
    EXPECT_EQ(text_of(*ui.expr_editor), prefixed);
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[0].expressions[1].expr == prefixed; }, 3s));
    EXPECT_FALSE(copy().trigger_sets[0].triggers[0].changed);

    ui.bg_choice->value(2);
    ui.bg_choice->do_callback();
    EXPECT_EQ(ui.bg_choice->color(), FL_RED);
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].expressions[1].bg_color, 2);
    ui.effect_size_check->value(1);
    ui.effect_size_check->do_callback();
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].expressions[1].effects, 4);
}

// The text of a node named by its tree path ("set/trigger" or "set/trigger/expression").
using NodeText = std::optional<std::string> (*)(const db::VersionPackage& package, const std::string& path);

template <std::optional<std::string> db::TriggerInfoEntity::*Field>
std::optional<std::string> trigger_text(const db::VersionPackage& package, const std::string& path) {
    const std::size_t slash = path.find('/');
    const db::TriggerItem* t = find_trigger(package, path.substr(0, slash), path.substr(slash + 1));
    return t && t->info ? (*t->info).*Field : std::nullopt;
}

template <std::optional<std::string> db::TriggerExpressionEntity::*Field>
std::optional<std::string> expression_text(const db::VersionPackage& package, const std::string& path) {
    const std::size_t first = path.find('/'), last = path.rfind('/');
    const db::TriggerItem* t = find_trigger(package, path.substr(0, first), path.substr(first + 1, last - first - 1));
    for (const auto& e : t ? t->expressions : std::vector<db::TriggerExpressionEntity>{}) {
        if (e.expr_name == path.substr(last + 1)) return e.*Field;
    }
    return std::nullopt;
}

// Typed text goes into the node it was typed into: a click on another node whose refresh is
// still pending neither loses it nor moves it there, and a save at once after typing stores it.
TEST_F(TriggerEditor, TypedTextStaysWithTheNodeItWasTypedInto) {
    store_account_row(kAccount);
    make_storable();
    const TriggerEditorUi& ui = *state.ui;
    const struct {
        const char* name;
        EditorWidget* editor;
        const char* from;
        const char* to;
        NodeText text;
    } cases[] = {
        {"regex", ui.expr_editor, "s/t/1", "s/t/2", expression_text<&db::TriggerExpressionEntity::expr>},
        {"expression sample", ui.expr_sample_editor, "s/t/1", "s/t/2",
         expression_text<&db::TriggerExpressionEntity::test_sample>},
        {"action", ui.action_editor, "s/t", "s/u", trigger_text<&db::TriggerInfoEntity::action>},
        {"failure action", ui.fail_action_editor, "s/t", "s/u", trigger_text<&db::TriggerInfoEntity::fail_action>},
        {"trigger sample", ui.test_sample_editor, "s/t", "s/u",
         trigger_text<&db::TriggerInfoEntity::integration_sample>},
    };
    auto type = [](EditorWidget& editor, const char* text) {
        editor.buffer()->append(text);
        editor.do_callback();  // as typed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.from);
        const std::string from_before = c.text(copy(), c.from).value_or("");
        const std::string to_before = c.text(copy(), c.to).value_or("");
        // Clicked, then typed into what still shows the node clicked away from.
        tree().deselect_all(nullptr, 0);
        tree().select(c.to, 1);
        type(*c.editor, "z");
        ASSERT_NO_FATAL_FAILURE(select(c.to));
        EXPECT_EQ(c.text(copy(), c.from), from_before + "z");
        EXPECT_EQ(c.text(copy(), c.to), to_before);
        EXPECT_EQ(text_of(*c.editor), to_before);

        type(*c.editor, "y");
        const std::int64_t before = current_version_id(kAccount);
        ui.save_button->do_callback();
        ASSERT_TRUE(testkit::pump_until([&] { return ui.save_button->active() && current_version_id(kAccount) != before; }, 5s));
        EXPECT_EQ(c.text(current_version(kAccount), c.to), to_before + "y");
    }
}

TEST_F(TriggerEditor, ActionTextsAndOptionsGoIntoTheSelectedTrigger) {
    select("s/t/1");  // an expression: its trigger is written
    const TriggerEditorUi& ui = *state.ui;
    ui.combine_choice->value(3);
    ui.combine_choice->do_callback();
    EXPECT_EQ(copy().trigger_sets[0].triggers[0].info->result_combine_type, 3);
    select("s/u");
    ui.fail_action_editor->buffer()->text("echo('no')");
    ui.fail_action_editor->do_callback();
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[1].info->fail_action == "echo('no')"; }));
    EXPECT_EQ(copy().trigger_sets[0].triggers[1].info->action, "echo('u')");
    for (int i = 0; i < 3; ++i) ui.font_bigger_button->do_callback();
    for (int i = 0; i < 3; ++i) ui.font_smaller_button->do_callback();
    EXPECT_EQ(ui.action_editor->textsize(), 16);
    EXPECT_EQ(ui.fail_action_editor->textsize(), 16);
}

struct Stroke {
    unsigned keysym;
    unsigned state = 0;
};

TEST_F(TriggerEditor, ActionEditorsEditWithTheSharedKeys) {
    select("s/u");
    EditorWidget& editor = *state.ui->action_editor;
    editor.take_focus();
    testkit::pump_for(30ms);
    struct Row {
        const char* name;
        std::string text;
        int cursor;
        std::vector<Stroke> keys;
        std::string expected;
    };
    const Row rows[] = {
        {"bracket closes", "", 0, {{XK_parenleft, ShiftMask}}, "()"},
        {"tab is typed, not a focus move", "ab", 1, {{XK_Tab}}, "a\tb"},
        {"enter breaks once", "ab", 1, {{XK_Return}}, "a\nb"},
        {"keypad enter breaks once", "ab", 1, {{XK_KP_Enter}}, "a\nb"},
        {"indenting line break", "  x", 1, {{XK_Return, ShiftMask}}, "  x\n  "},
        {"line comment", "x", 0, {{XK_b, ControlMask}}, "-- x"},
    };
    for (const Row& row : rows) {
        editor.buffer()->text(row.text.c_str());
        editor.insert_position(row.cursor);
        for (const Stroke& k : row.keys) testkit::press_key(*state.ui->window, k.keysym, k.state);
        EXPECT_EQ(text_of(editor), row.expected) << row.name;
        EXPECT_EQ(Fl::focus(), &editor) << row.name;
    }
    // What the handler adds after the editor's own change is staged with it.
    editor.buffer()->text("");
    testkit::press_key(*state.ui->window, XK_parenleft, ShiftMask);
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[1].info->action == "()"; }));

    editor.buffer()->text("alpha beta");
    editor.insert_position(7);
    testkit::press_key(*state.ui->window, XK_w, ControlMask);
    int start = 0, end = 0;
    ASSERT_TRUE(editor.buffer()->selection_position(&start, &end));
    EXPECT_EQ((std::pair{start, end}), (std::pair{6, 10}));
}

TEST_F(TriggerEditor, EachActionEditorCompletesWordsInItsOwnList) {
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function}});
    select("s/u");
    const TriggerEditorUi& ui = *state.ui;
    ui.action_tabs->value(ui.fail_tab);
    ui.action_tabs->do_callback();
    ui.fail_action_editor->buffer()->text("");
    ui.fail_action_editor->take_focus();
    testkit::pump_for(30ms);
    for (unsigned key : {XK_p, XK_r, XK_i}) testkit::press_key(*ui.window, key);
    ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(ui.completion_list_2); }, 3s));
    EXPECT_FALSE(popup_shown(ui.completion_list_1));
    testkit::press_key(*ui.window, XK_Tab);
    ASSERT_TRUE(testkit::pump_until([&] { return text_of(*ui.fail_action_editor) == "print()"; }));
    EXPECT_EQ(ui.fail_action_editor->insert_position(), 6);
    EXPECT_FALSE(popup_shown(ui.completion_list_2));
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[1].info->fail_action == "print()"; }));

    // The pointer coming back into the editor takes the list away after the event.
    for (unsigned key : {XK_Return, XK_p, XK_r}) testkit::press_key(*ui.window, key);
    ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(ui.completion_list_2); }, 3s));
    ui.fail_action_editor->handle(FL_ENTER);
    EXPECT_TRUE(popup_shown(ui.completion_list_2));
    ASSERT_TRUE(testkit::pump_until([&] { return !popup_shown(ui.completion_list_2); }, 1s));
    EXPECT_EQ(Fl::focus(), ui.fail_action_editor);
}

// The X input focus on the window and the pointer over it, as a window manager leaves them after
// a click: keys made by XTest reach the focused widget as a player's do.
void take_x_focus(Fl_Window& window) {
    testkit::real_input::move_pointer(fl_display, window.x_root() + window.w() / 2, window.y_root() + window.h() / 2);
    XSetInputFocus(fl_display, fl_xid(&window), RevertToParent, CurrentTime);
    XSync(fl_display, False);
    testkit::pump_for(50ms);
}

// One thing a player does in an editor: text typed key by key, or a key with a modifier held.
struct PlayerStep {
    std::string typed;
    unsigned long key = 0;
    unsigned long modifier = 0;
};

void take_step(const PlayerStep& step) {
    if (!step.typed.empty()) {
        testkit::real_input::type_text(fl_display, step.typed);
    } else if (step.modifier) {
        testkit::real_input::press_key(fl_display, step.key, {step.modifier});
    } else {
        testkit::real_input::press_key(fl_display, step.key);
    }
    testkit::pump_for(40ms);
}

TEST_F(TriggerEditor, TypedClosersAfterAPasteASelectionOrAMoveInsideThePairStepOverTheEditorsOwn) {
    testkit::KeptPointer pointer;
    select("s/u");
    EditorWidget& editor = *state.ui->action_editor;
    editor.take_focus();
    take_x_focus(*state.ui->window);
    // Copied in another program: pasting goes through the X selection.
    const testkit::OtherClientClipboard clipboard("中");
    const PlayerStep paste{"", XK_v, XK_Control_L};
    const PlayerStep left{"", XK_Left}, right{"", XK_Right}, select_left{"", XK_Left, XK_Shift_L};
    const PlayerStep backspace{"", XK_BackSpace}, end{"", XK_End};
    const struct {
        const char* name;
        std::vector<PlayerStep> steps;
        std::string expected;
    } rows[] = {
        {"paste between quotes", {{"echo(\""}, paste, {"\")"}}, "echo(\"中\")"},
        {"paste over a selection", {{"echo(\"ab"}, select_left, select_left, paste, {"\")"}}, "echo(\"中\")"},
        {"moves inside the pair", {{"f(\"ab"}, left, left, right, right, {"\")"}}, "f(\"ab\")"},
        {"erased inside the pair", {{"f({1, 2"}, backspace, {"})"}}, "f({1, })"},
        // Past the pair and back: the closer left behind is the player's now.
        {"the cursor leaves the pair", {{"f("}, end, left, {")"}}, "f())"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        editor.buffer()->text("");
        for (const PlayerStep& step : row.steps) {
            const std::string before = text_of(editor);
            take_step(step);
            if (step.key == XK_v) {
                ASSERT_TRUE(testkit::pump_until([&] { return text_of(editor) != before; }, 5s));
            }
        }
        EXPECT_EQ(text_of(editor), row.expected);
    }
    // What the player typed is what the trigger is saved with.
    ASSERT_TRUE(testkit::pump_until([&] { return copy().trigger_sets[0].triggers[1].info->action == "f())"; }));
}

// A click on the page's tab, as a player chooses a page.
void click_tab(Tabs& tabs, Fl_Widget& page) {
    const Tabs::Header header = tabs.tab_header(tabs.find(page));
    Fl_Window& window = *tabs.window();
    testkit::real_input::click_at(fl_display, window.x_root() + header.x + header.w / 2,
                                  window.y_root() + header.y + header.h / 2);
    ASSERT_TRUE(testkit::pump_until([&] { return tabs.value() == &page; }, 5s));
}

TEST_F(TriggerEditor, TheCompletionListGoesWithItsEditorWhenAnotherPageOrPaneShows) {
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function}});
    testkit::KeptPointer pointer;
    select("s/u");
    const TriggerEditorUi& ui = *state.ui;
    const struct {
        const char* name;
        Tabs* tabs;
        Fl_Widget* page;
        bool list_shown_first;  // else the page changes before the list comes up
    } rows[] = {
        {"the test page", ui.main_tabs, ui.test_tab, true},
        {"the failure pane", ui.action_tabs, ui.fail_tab, true},
        {"the expression page, the list still to come", ui.main_tabs, ui.expression_tab, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        click_tab(*ui.main_tabs, *ui.config_tab);
        click_tab(*ui.action_tabs, *ui.success_tab);
        ui.action_editor->buffer()->text("");
        take_x_focus(*ui.window);
        // The page's own handling may move the focus after the click: the player clicks into the editor.
        testkit::real_input::click_at(fl_display, ui.window->x_root() + ui.action_editor->x() + 100,
                                      ui.window->y_root() + ui.action_editor->y() + 100);
        ASSERT_TRUE(testkit::pump_until([&] { return Fl::focus() == ui.action_editor; }, 5s));
        testkit::real_input::type_text(fl_display, "pri");
        if (row.list_shown_first) {
            ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(ui.completion_list_1); }, 3s));
        }
        click_tab(*row.tabs, *row.page);
        testkit::pump_for(800ms);  // past the completion's pause
        EXPECT_FALSE(static_cast<Fl_Widget*>(ui.completion_list_1)->visible());
    }
}

// How many pixels of each colour (0xRRGGBB) the window shows in the rectangle.
std::map<unsigned, int> colours_shown(Fl_Window& window, int x, int y, int w, int h) {
    window.make_current();
    std::unique_ptr<uchar[]> rgb(fl_read_image(nullptr, x, y, w, h));
    std::map<unsigned, int> counts;
    for (int i = 0; i < w * h; ++i) ++counts[(unsigned{rgb[3 * i]} << 16) | (unsigned{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2]];
    return counts;
}

TEST(TriggerEditorMenu, EntriesToCreateRenameSwitchAndDeleteShowTheirIcons) {
    setup_fonts();
    const std::vector<Fl_Menu_Item> items = trigger_tree_menu_items(2, FL_NORMAL_SIZE);
    std::vector<std::string> with_icon;
    for (const Fl_Menu_Item& item : items) {
        if (item.text && item.labeltype() != FL_NORMAL_LABEL) with_icon.emplace_back(item.text);
    }
    EXPECT_EQ(with_icon, (std::vector<std::string>{" 新建表达式(Ctrl+N) ", " 重命名(Ctrl+R) ", " 启用(Ctrl+E) ",
                                                   " 整体启用(Ctrl+Shift+E) ", " 停用(Ctrl+D) ",
                                                   " 整体停用(Ctrl+Shift+D) ", " 删除(Delete) "}));
    // Drawn as a menu draws them: the icon before each of those labels.
    Fl_Double_Window window(0, 0, 1900, 30, "menu icons");
    Fl_Menu_Bar bar(0, 0, 1900, 30);
    bar.color(215);
    bar.menu(items.data());
    window.end();
    window.show();
    testkit::pump_for(200ms);
    testkit::screenshot(window, "trigger_tree_menu");
    std::map<unsigned, int> seen = colours_shown(window, 0, 0, window.w(), window.h());
    EXPECT_GT(seen[0x008000], 4) << "the enable icons";
    EXPECT_GT(seen[0xFF0000], 4) << "the delete icon";
    EXPECT_GT(seen[0x808080], 4) << "the disable icons";
    EXPECT_GT(seen[0x409EFF], 4) << "the new and rename icons";
}

TEST_F(TriggerEditor, ColourChoicesShowTheirColourAsAnEllipse) {
    const TriggerEditorUi& ui = *state.ui;
    ui.main_tabs->value(ui.expression_tab);
    for (Fl_Choice* choice : {ui.fg_choice, ui.bg_choice}) {
        EXPECT_EQ(choice->menu()[0].labeltype(), FL_NORMAL_LABEL) << "默认 has none";
        for (int i = 1; i <= 8; ++i) EXPECT_NE(choice->menu()[i].labeltype(), FL_NORMAL_LABEL) << i;
    }
    ui.fg_choice->value(2);  // 红
    ui.bg_choice->value(5);  // 蓝
    ui.window->redraw();
    testkit::pump_for(200ms);
    testkit::screenshot(*ui.window, "trigger_colour_choices");
    Fl_Choice& fg = *ui.fg_choice;
    EXPECT_GT((colours_shown(*ui.window, fg.x(), fg.y(), fg.w(), fg.h())[0xFF0000]), 10);
    // The background choice takes its colour only from its callback; the icon is drawn on it.
    Fl_Choice& bg = *ui.bg_choice;
    EXPECT_GT((colours_shown(*ui.window, bg.x(), bg.y(), bg.w(), bg.h())[0x0000FF]), 10);
}

// The style table an editor draws with, read through a member pointer: the display is no
// StyleTableOf, so a cast to one would be undefined.
struct StyleTableOf : Fl_Text_Display {
    static const Style_Table_Entry* of(const Fl_Text_Display& display) {
        return display.*(&StyleTableOf::mStyleTable);
    }
};

TEST_F(TriggerEditor, FontButtonsChangeBothActionEditorsAndTheirLineHeight) {
    const TriggerEditorUi& ui = *state.ui;
    ui.action_editor->buffer()->text("a\nb");
    testkit::pump_for(50ms);
    auto line_height = [&] {
        int x = 0, y1 = 0, y2 = 0;
        ui.action_editor->position_to_xy(0, &x, &y1);
        ui.action_editor->position_to_xy(2, &x, &y2);
        return y2 - y1;
    };
    const int before = line_height();
    for (int i = 0; i < 6; ++i) ui.font_bigger_button->do_callback();
    testkit::pump_for(50ms);
    EXPECT_GE(line_height(), before + 6);
    EXPECT_EQ(StyleTableOf::of(*ui.fail_action_editor)[0].size, 22);

    ui.font_button->do_callback();
    Fl_Window* chooser = nullptr;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && std::string(w->label()) == "Orvane脚本编辑器-字体选择器") chooser = w;
    }
    ASSERT_NE(chooser, nullptr);
    auto* list = dynamic_cast<Fl_Hold_Browser*>(chooser->child(0)->as_group()->child(0));
    ASSERT_NE(list, nullptr);
    int courier = 0;
    for (int line = 1; line <= list->size(); ++line) {
        if (list->data(line) && std::string(static_cast<const char*>(list->data(line))) == Fl::get_font(FL_COURIER)) courier = line;
    }
    ASSERT_NE(courier, 0);
    list->value(courier);
    list->do_callback();
    const Fl_Font chosen = font_of_list_line(Fl::get_font(FL_COURIER));
    for (EditorWidget* editor : {ui.action_editor, ui.fail_action_editor}) {
        EXPECT_EQ(editor->textfont(), chosen);
        const auto* table = StyleTableOf::of(*editor);
        EXPECT_EQ(table['A' - 'A'].font, chosen);
        EXPECT_EQ(table['G' - 'A'].font, dov::bold_font_of(chosen)) << "bold entries stay bold";
        EXPECT_TRUE(dov::is_bold_font(table['G' - 'A'].font));
        EXPECT_EQ(table['G' - 'A'].size, 22);
    }
    ui.font_button->do_callback();  // shows the same window again
    int choosers = 0;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) choosers += w == chooser;
    EXPECT_EQ(choosers, 1);
}

// The layout alone at the window's designed size; the text-effect widgets have their own test.
TEST(TriggerEditorLayout, WidgetsSitAndReadAsTheDesignGivesThem) {
    setup_fonts();
    TriggerEditorUi ui = build_trigger_editor_window();
    std::unique_ptr<Fl_Double_Window> window(ui.window);
    ASSERT_EQ(rect_of(ui.window), (Rect{726, 275, 1000, 720}));
    Fl_Group* command_row = ui.service_on_button->parent()->parent()->parent();
    Fl_Group* command_column = command_row->parent();
    ASSERT_EQ(command_column->children(), 3);
    // name, widget, place; label font, label size, align, colour, label colour
    EXPECT_EQ(undesigned({
                  {"trigger_help_button", ui.tree_title, {2, 2, 196, 20}, 1, 15, 288, 54, {}},
                  {"trigger_tree", ui.trigger_tree, {2, 22, 196, 671}, {}, {}, {}, {}, {}},
                  {"totals_box", ui.tree_status, {2, 693, 196, 25}, {}, 10, 84, 54, {}},
                  {"path_box", ui.status_line, {211, 6, 518, 20}, 1, 16, 84, {}, {}},
                  {"version_choice", ui.version_choice, {825, 2, 155, 28}, {}, {}, {}, 53, {}},
                  {"main_tabs", ui.main_tabs, {207, 34, 786, 543}, 1, {}, 0, 7, {}},
                  {"trigger_page", ui.config_tab, {205, 60, 790, 519}, {}, {}, {}, 54, 8},
                  {"combine_choice", ui.combine_choice, {338, 71, 80, 26}, {}, 13, {}, 53, {}},
                  {"after_decoded_check", ui.after_decoded_check, {438, 70, 90, 28}, {}, {}, {}, {}, {}},
                  {"options_help_button", ui.config_help_button, {548, 70, 28, 28}, {}, {}, {}, 54, {}},
                  {"editor_toolbar", ui.action_toolbar, {288, 110, 352, 32}, {}, {}, {}, {}, {}},
                  {"font_button", ui.font_button, {293, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"font_bigger_button", ui.font_bigger_button, {330, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"font_smaller_button", ui.font_smaller_button, {367, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"run_test_button", ui.run_button, {404, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"stop_test_button", ui.stop_test_button, {441, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"tips_box", ui.tips_box, {478, 110, 32, 32}, {}, {}, {}, {}, {}},
                  {"action_tabs", ui.action_tabs, {208, 142, 784, 432}, {}, {}, 0, 54, 4},
                  {"success_page", ui.success_tab, {210, 145, 779, 407}, {}, 10, 2, 54, 8},
                  {"success_editor", ui.action_editor, {211, 145, 777, 402}, 13, {}, {}, {}, {}},
                  {"failure_page", ui.fail_tab, {210, 145, 779, 407}, {}, 10, 2, 54, 8},
                  {"failure_editor", ui.fail_action_editor, {211, 145, 777, 402}, 13, {}, {}, {}, {}},
                  {"expression_page", ui.expression_tab, {205, 60, 790, 519}, {}, {}, {}, 54, 8},
                  {"regex_editor", ui.expr_editor, {293, 68, 657, 50}, 1, 15, 4, {}, {}},
                  {"expression_help_button", ui.expr_help_button, {955, 77, 32, 32}, {}, {}, {}, 54, {}},
                  {"extended_check", ui.enhanced_check, {343, 123, 80, 24}, {}, {}, {}, {}, {}},
                  {"captures_check", ui.captures_check, {443, 123, 80, 24}, {}, {}, {}, {}, {}},
                  {"line_start_button", ui.line_start_button, {543, 123, 80, 24}, {}, {}, {}, 52, {}},
                  {"expression_sample_editor", ui.expr_sample_editor, {273, 152, 644, 120}, 13, {}, {}, {}, {}},
                  {"test_expression_button", ui.expr_test_button, {927, 192, 60, 40}, {}, 12, {}, 53, {}},
                  {"match_result_display", ui.expr_result_display, {273, 277, 644, 224}, {}, {}, {}, {}, {}},
                  {"clear_result_button", ui.clear_result_button, {927, 369, 60, 40}, {}, 12, {}, 53, {}},
                  {"test_page", ui.test_tab, {205, 60, 790, 519}, {}, {}, {}, 54, 8},
                  {"regex_list", ui.test_expr_browser, {303, 68, 684, 165}, {}, {}, 4, {}, {}},
                  {"trigger_sample_editor", ui.test_sample_editor, {303, 238, 614, 164}, {}, {}, 4, {}, {}},
                  {"test_trigger_button", ui.trigger_test_button, {927, 300, 60, 40}, {}, {}, {}, 53, {}},
                  {"merge_result_display", ui.merge_result_display, {303, 407, 684, 164}, {}, {}, 4, {}, {}},
                  {"log row", ui.test_log->parent(), {207, 591, 786, 59}, {}, {}, 20, 53, {}},
                  {"test_log", ui.test_log, {257, 591, 666, 59}, {}, {}, 4, {}, {}},
                  {"clear_log_button", ui.clear_log_button, {933, 601, 60, 40}, {}, {}, {}, 53, {}},
                  {"command column", command_column, {207, 655, 786, 58}, {}, {}, {}, 54, {}},
                  {"spacer above the command row", command_column->child(0), {207, 660, 786, -5}, {}, {}, {}, {}, {}},
                  {"command row", command_row, {207, 655, 786, 58}, {}, {}, {}, {}, {}},
                  {"spacer below the command row", command_column->child(2), {207, 713, 786, -5}, {}, {}, {}, {}, {}},
                  {"service_on_button", ui.service_on_button, {360, 662, 105, 20}, {}, {}, 288, 53, {}},
                  {"service_off_button", ui.service_off_button, {475, 662, 105, 20}, {}, {}, 288, 53, {}},
                  {"service_progress", ui.service_progress->bar(), {360, 687, 165, 19}, {}, {}, {}, 53, {}},
                  {"memory_check", ui.memory_check, {530, 687, 50, 19}, {}, {}, {}, {}, {}},
                  {"discard_button", ui.discard_button, {753, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"save_button", ui.save_button, {833, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"save_apply_button", ui.save_apply_button, {913, 660, 60, 48}, {}, {}, {}, 53, {}},
                  {"success_completion_list", ui.completion_list_1, {400, 300, 300, 200}, 13, {}, {}, 247, {}},
                  {"failure_completion_list", ui.completion_list_2, {400, 310, 300, 200}, 13, {}, {}, 247, {}},
              }),
              std::vector<std::string>{});
    struct Text {
        const char* name;
        const Fl_Text_Display* display;
        int font, size;
    };
    for (const Text& t : {Text{"success_editor", ui.action_editor, 13, 16}, Text{"failure_editor", ui.fail_action_editor, 13, 16},
                          Text{"regex_editor", ui.expr_editor, 13, 18},
                          Text{"expression_sample_editor", ui.expr_sample_editor, 13, FL_NORMAL_SIZE},
                          Text{"trigger_sample_editor", ui.test_sample_editor, 13, 18},
                          Text{"test_log", ui.test_log, FL_HELVETICA, 12}}) {
        EXPECT_EQ(t.display->textfont(), t.font) << t.name;
        EXPECT_EQ(t.display->textsize(), t.size) << t.name;
    }
}

TEST(TriggerEditorHelp, TheTriggerHelpPictureIsGreyAndOfItsSize) {
    setup_fonts();
    const std::shared_ptr<Fl_Image> picture = trigger_help::levels_picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w(), 200);
    EXPECT_EQ(picture->h(), 359);
    ASSERT_EQ(picture->d(), 4);
    const auto* rgba = reinterpret_cast<const unsigned char*>(picture->data()[0]);
    int dark = 0, coloured = 0;
    for (int i = 0; i < picture->w() * picture->h(); ++i) {
        const unsigned char* p = rgba + 4 * i;
        coloured += p[0] != p[1] || p[1] != p[2];
        dark += p[0] < 0x80;
    }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(dark, 500) << "boxes, links and texts are drawn";
    Fl_Double_Window window(0, 0, 200, 359, "levels");
    Fl_Box box(0, 0, 200, 359);
    box.image(picture.get());
    window.end();
    window.show();
    testkit::screenshot(window, "trigger_help_picture");
}

TEST(TriggerEditorNames, PastedNamesTakeTheFirstFreeSuffix) {
    setup_fonts();
    Fl_Window window(0, 0, 200, 200);
    auto* tree = new Fl_Tree(0, 0, 200, 200);
    window.end();
    struct Case {
        std::vector<const char*> present;
        const char* expected;
    };
    for (const Case& c : {Case{{}, "a"}, Case{{"a"}, "a_1"}, Case{{"a", "a_1"}, "a_2"}, Case{{"a", "a_2"}, "a_1"}}) {
        tree->clear();
        for (const char* name : c.present) tree->add((std::string("p/") + name).c_str());
        tree->add("p");
        EXPECT_EQ(unique_child_name(*tree, "p", "a"), c.expected);
    }
}

TEST(TriggerEditorNames, ExpressionNumbersFollowTheLastNumberedExpression) {
    struct Case {
        std::vector<std::string> names;
        std::uint64_t base;
    };
    for (const Case& c : {Case{{}, 0}, Case{{"1", "2", "3"}, 3}, Case{{"a", "b", "x"}, 3}, Case{{"10"}, 10},
                          Case{{"+7"}, 7}, Case{{"255"}, 255}, Case{{"4294967295"}, 1}, Case{{"-1"}, 1}}) {
        EXPECT_EQ(expression_number_base(c.names), c.base) << (c.names.empty() ? "" : c.names.back());
    }
}

TEST(TriggerEditorMemory, MemoryTextsTruncateToTheirUnit) {
    EXPECT_EQ(lua_memory_text(1023), "1023 B");
    EXPECT_EQ(lua_memory_text(1024), "1 KB");
    EXPECT_EQ(lua_memory_text(1048575), "1023 KB");
    EXPECT_EQ(lua_memory_text(1048576), "1 MB");
}

}  // namespace
}  // namespace orvane::test
