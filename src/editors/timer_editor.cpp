#include "editors/timer_editor.hpp"
#include "platform/work_area.hpp"

#include "editors/editor_icons.hpp"
#include "editors/editor_trial_run.hpp"
#include "editors/timer_action_editor.hpp"
#include "editors/timer_lists.hpp"
#include "editors/timer_versions.hpp"
#include "widgets/notice.hpp"
#include "widgets/ui_utils.hpp"

#include "dov_azu_support/script_runner/timer_service.hpp"
#include "custom_widgets/editor_shared_callbacks.hpp"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "custom_widgets/code_editor.hpp"  // last: they bring in X11 macros
#include "custom_widgets/editor_highlight.hpp"
#include "windows/timer_editor_text.hpp"

namespace orvane {

namespace {

using dov::db::TimerInfoEntity;
using dov::db::TimerType;

constexpr std::uint64_t kDefaultInterval = 60000;

std::optional<std::uint64_t> form_number(const HintInput& field) {
    auto text = locked_text_trimmed(field);
    return text ? parse_form_number(*text) : std::nullopt;
}

void commit_number(const HintInput& field, std::optional<std::uint64_t>& target) {
    if (auto number = form_number(field)) target = *number;
}

// A delay or interval as typed: absent, a wait the timer keeps, or refused (not a number, or
// longer than the timer schedules).
struct WaitField {
    std::optional<std::uint64_t> value;
    bool refused = false;
};

WaitField wait_field(const HintInput& field) {
    const auto text = locked_text_trimmed(field);
    if (!text) return {};
    const auto number = parse_form_number(*text);
    if (!number || *number > dov::longest_timer_wait_ms) return {std::nullopt, true};
    return {number, false};
}

std::string refused_waits_notice(const std::vector<std::string>& labels) {
    std::string names;
    for (const std::string& label : labels) names += (names.empty() ? "" : "、") + label;
    return names + "须为 0 到 " + std::to_string(dov::longest_timer_wait_ms) + " 之间的整数（毫秒），未保存！";
}

// The cron field has no hint: what the user typed is kept exactly.
std::optional<std::string> cron_text(const HintInput& field) {
    std::lock_guard lock(field.value->mutex);
    if (!field.value->value || field.value->value->empty()) return std::nullopt;
    return field.value->value;
}

void show_number(HintInput& field, const std::optional<std::uint64_t>& value) {
    if (value) set_hint_input_value(field, std::to_string(*value));
}

void place_window(Fl_Window& window) {
    place_in_work_area(window, window.x() + random_window_offset(), window.y() + random_window_offset());
}

std::string editor_title(const std::string& layout_title, const dov::db::AccountInfoEntity& account) {
    return layout_title + " - " + account.profile.value_or("哪里出错了?");
}

void give_icons(TimerEditorUi& ui) {
    set_icon_square(*ui.font_button, icon::font);
    set_icon_square(*ui.font_bigger_button, icon::font_bigger);
    set_icon_square(*ui.font_smaller_button, icon::font_smaller);
    set_icon_square(*ui.test_button, icon::run);
    set_icon_square(*ui.stop_test_button, icon::stop);
    set_icon_square(*ui.hint_box, icon::help);
    set_icon_label_square(*ui.service_on_button, icon::service_on);
    set_icon_label_square(*ui.service_off_button, icon::service_off);
    set_icon_square(*ui.discard_button, icon::discard);
    set_icon_square(*ui.save_restart_button, icon::save_apply);
}

// Commits whenever the window goes, whichever way it is hidden.
void install_hide_handler(TimerEditor& editor) {
    timer_editor_ui(editor).window->set_event_handler([&editor](Fl_Double_Window&, int event) {
        if (event == FL_HIDE) on_timer_editor_hidden(editor);
        return false;
    });
}

void install_test_buttons(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.test_button->callback([](Fl_Widget*, void* data) { start_timer_test_run(*static_cast<TimerEditor*>(data)); },
                             &editor);
    ui.stop_test_button->callback([](Fl_Widget*, void* data) { on_timer_test_stop(*static_cast<TimerEditor*>(data)); },
                                  &editor);
    ui.clear_log_button->callback([](Fl_Widget*, void* data) { clear_text_buffer(*static_cast<Fl_Text_Display*>(data)); },
                                  ui.test_log);
    ui.discard_button->callback([](Fl_Widget*, void* data) { discard_timer_changes(*static_cast<TimerEditor*>(data)); },
                                &editor);
}

void fill_working_copy(TimerEditor& editor) {
    dov::db::VersionPackage copy = copy_package(*editor.state.running_package);
    note_saved_timer_groups(editor, copy.timer_groups);
    replace_timer_working_copy(editor.state.working_copy, std::move(copy));
}

// A timer as the form gives it back when nothing in it was touched: the form shows a missing
// type, interval, action or cron as its own empty or default value.
TimerInfoEntity as_the_form_commits(TimerInfoEntity timer) {
    if (timer.timer_type != TimerType::Repeat) timer.timer_type = TimerType::Once;
    if (!timer.interval || *timer.interval == 0) timer.interval = kDefaultInterval;
    if (!timer.action) timer.action = "";
    if (timer.cron && timer.cron->empty()) timer.cron.reset();
    return timer;
}

bool same_timer_groups(std::vector<dov::db::TimerGroupItem> a, std::vector<dov::db::TimerGroupItem> b) {
    for (auto* groups : {&a, &b}) {
        for (auto& group : *groups) {
            for (auto& timer : group.timers) timer = as_the_form_commits(std::move(timer));
        }
    }
    return a == b;
}

}  // namespace

TimerEditor::~TimerEditor() {
    completion_debouncer.reset();
    action_restyle_debouncer.reset();
    delete font_window;
    if (auto& slot = *state.ui_slot) {
        delete slot->window;
        slot.reset();
    }
}

TimerEditorTab timer_editor_tab(std::uint64_t tab_id, const TermTab& tab) {
    return TimerEditorTab{tab.account, tab_id, tab.trigger_package, tab.script_runner_status, tab.telnet_sender, tab.echo, tab.closing};
}

bool timer_tab_closed(const TimerEditorTab& tab) { return tab.closing && tab.closing->load(); }

TimerEditorUi& timer_editor_ui(TimerEditor& editor) {
    auto& slot = *editor.state.ui_slot;
    if (!slot) slot = build_timer_editor_window();
    return *slot;
}

void show_timer_tab_state(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    const bool live = !timer_tab_closed(editor.tab);
    for (Fl_Widget* control : {static_cast<Fl_Widget*>(ui.service_on_button), static_cast<Fl_Widget*>(ui.service_off_button)}) {
        if (live) control->activate();
        else control->deactivate();
    }
}

void on_timer_editor_tab_closed(TimerEditorRegistry& registry, std::uint64_t tab_id) {
    for (auto& [account, editor] : registry) {
        if (editor->tab.tab_id == tab_id) show_timer_tab_state(*editor);
    }
}

namespace {

// What acts on a tab acts on this one now. Another tab may hold what was saved or imported
// since: a working copy without edits of its own shows that; one with edits stays as the user
// left it.
void rebind_timer_editor(TimerEditor& editor, const TimerEditorTab& tab) {
    const bool fresh_copy = editor.tab.tab_id != tab.tab_id && !has_unsaved_timer_edits(editor);
    editor.tab = tab;
    editor.state.running_package = tab.running_package;
    if (fresh_copy) discard_timer_changes(editor);
    start_service_indicator(editor);
    show_timer_tab_state(editor);
}

}  // namespace

void open_timer_editor(const TimerEditorTab& tab, TimerEditorRegistry& registry) {
    const std::int64_t key = tab.account.id.value_or(0);
    if (auto found = registry.find(key); found != registry.end()) {
        rebind_timer_editor(*found->second, tab);
        show_in_work_area(*timer_editor_ui(*found->second).window);
        return;
    }
    auto made = std::make_unique<TimerEditor>();
    made->state.running_package = tab.running_package;
    made->account_id = key;
    made->tab = tab;
    TimerEditor& editor = *registry.emplace(key, std::move(made)).first->second;
    TimerEditorUi& ui = timer_editor_ui(editor);

    place_window(*ui.window);
    if (auto* image = dynamic_cast<Fl_RGB_Image*>(svg_icon_image(icon::timer_window, 64, 64))) ui.window->icon(image);
    fill_working_copy(editor);
    install_hide_handler(editor);
    ui.window->copy_label(editor_title(ui.window->label() ? ui.window->label() : "", tab.account).c_str());
    give_icons(ui);
    ui.group_list->tooltip("请先创建组！");
    prepare_action_editor(editor);
    install_timer_list_handlers(editor);
    install_test_buttons(editor);
    install_timer_version_handlers(editor);
    start_service_indicator(editor);
    fill_timer_lists(editor);
    show_in_work_area(*ui.window);
}

std::optional<std::uint64_t> parse_form_number(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (most - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> commit_timer_form(TimerEditorUi& ui, TimerInfoEntity& timer) {
    timer.timer_type = ui.repeat_radio->value() ? TimerType::Repeat : TimerType::Once;
    std::vector<std::string> refused;
    if (const auto interval = wait_field(ui.interval_input); interval.refused) {
        refused.emplace_back("间隔");
    } else {
        timer.interval = interval.value && *interval.value != 0 ? *interval.value : kDefaultInterval;
    }
    if (const auto delay = wait_field(ui.delay_input); delay.refused) {
        refused.emplace_back("启动延迟");
    } else if (delay.value) {
        timer.delay = *delay.value;
    }
    commit_number(ui.duration_input, timer.duration);
    commit_number(ui.max_count_input, timer.max_times);
    timer.cron = cron_text(ui.cron_input);
    const Fl_Text_Buffer* buffer = ui.script_editor->buffer();
    if (buffer) {
        char* text = buffer->text();
        timer.action = text;
        std::free(text);
    }
    if (refused.empty()) return std::nullopt;
    return refused_waits_notice(refused);
}

void reset_timer_form(TimerEditorUi& ui) {
    ui.once_radio->setonly();
    for (HintInput* field : {&ui.interval_input, &ui.delay_input, &ui.duration_input, &ui.max_count_input,
                             &ui.cron_input}) {
        reset_hint_input(*field);
    }
    set_action_text(ui, "");
}

void show_timer_form(TimerEditorUi& ui, const TimerInfoEntity& timer) {
    reset_timer_form(ui);
    if (timer.timer_type == TimerType::Repeat) ui.repeat_radio->setonly();
    if (timer.timer_type == TimerType::Once) ui.once_radio->setonly();
    show_number(ui.interval_input, timer.interval);
    show_number(ui.delay_input, timer.delay);
    show_number(ui.duration_input, timer.duration);
    show_number(ui.max_count_input, timer.max_times);
    if (timer.cron) set_hint_input_value(ui.cron_input, *timer.cron);
    set_action_text(ui, timer.action.value_or(""));
}

void set_action_text(TimerEditorUi& ui, const std::string& text) {
    auto* buffer = new Fl_Text_Buffer();
    buffer->tab_distance(2);
    buffer->canUndo(1);
    buffer->text(text.c_str());
    Fl_Text_Buffer* old = ui.script_editor->buffer();
    ui.script_editor->buffer(buffer);
    delete old;
    ui.script_editor->do_callback();
}

TimerInfoEntity* timer_at(dov::db::VersionPackage& package, std::uint8_t group, std::uint8_t timer) {
    if (group == 0 || timer == 0 || group > package.timer_groups.size()) return nullptr;
    auto& timers = package.timer_groups[group - 1].timers;
    return timer <= timers.size() ? &timers[timer - 1] : nullptr;
}

bool commit_selected_timer(TimerEditor& editor) {
    TimerEditorState& state = editor.state;
    if (*state.selected_group == 0 || *state.selected_timer == 0) return true;
    TimerEditorUi& ui = timer_editor_ui(editor);
    std::optional<std::string> refused;
    {
        std::unique_lock lock(state.working_copy->mutex);
        if (TimerInfoEntity* timer = timer_at(state.working_copy->package, *state.selected_group, *state.selected_timer)) {
            refused = commit_timer_form(ui, *timer);
        }
    }
    if (refused) show_notice(*refused, NoticeKind::Warning, ui.window);
    return !refused;
}

dov::db::VersionPackage copy_package(const dov::PackageTree& cell) {
    std::shared_lock lock(cell.mutex);
    return cell.package;
}

dov::SharedVersionPackage replace_timer_working_copy(const dov::SharedVersionPackage& working_copy,
                                                    dov::db::VersionPackage package) {
    std::unique_lock lock(working_copy->mutex);
    working_copy->package.timer_groups = std::move(package.timer_groups);
    working_copy->package.trigger_sets = std::move(package.trigger_sets);
    return working_copy;
}

void reload_timer_editor_view(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.group_list->clear();
    ui.item_list->clear();
    reset_timer_form(ui);
    fill_timer_lists(editor);
}

void discard_timer_changes(TimerEditor& editor) {
    fill_working_copy(editor);
    *editor.state.selected_group = 0;
    *editor.state.selected_timer = 0;
    reload_timer_editor_view(editor);
}

bool has_unsaved_timer_edits(TimerEditor& editor) {
    dov::db::VersionPackage copy = copy_package(*editor.state.working_copy);
    if (TimerInfoEntity* timer = timer_at(copy, *editor.state.selected_group, *editor.state.selected_timer)) {
        // A wait the form refuses is an edit too.
        if (commit_timer_form(timer_editor_ui(editor), *timer)) return true;
    }
    return !same_timer_groups(std::move(copy.timer_groups), *editor.state.saved_groups);
}

void note_saved_timer_groups(TimerEditor& editor, std::vector<dov::db::TimerGroupItem> groups) {
    *editor.state.saved_groups = std::move(groups);
}

void on_timer_editor_hidden(TimerEditor& editor) {
    if (!timer_editor_ui(editor).script_editor->buffer()) return;
    commit_selected_timer(editor);
}

namespace {

// The run's thread: the selected timer's action, run once.
void run_timer_test(const std::string& group_name, const std::string& timer_name, std::string action,
                    TestRunHandles handles, dov::SharedFlag session_on) {
    run_editor_test(
        EditorTestRun{
            .chunk_name = timer_name,
            .script = std::move(action),
            .argument = std::nullopt,
            .start_line = "开始测试脚本：" + group_name + "/" + timer_name + "\n",
            .error_prefix = "",
            .end_line = std::nullopt,
            .failure_log_target = "orvane::timer_editor",
            .handles = std::move(handles),
        },
        std::move(session_on));
}

}  // namespace

void start_timer_test_run(TimerEditor& editor) {
    TimerEditorState& state = editor.state;
    TimerEditorUi& ui = timer_editor_ui(editor);
    const std::uint8_t group = *state.selected_group;
    const std::uint8_t line = *state.selected_timer;
    if (group == 0 || line == 0) return;
    if (const Fl_Text_Buffer* buffer = ui.script_editor->buffer()) {
        std::unique_lock lock(state.working_copy->mutex);
        if (TimerInfoEntity* timer = timer_at(state.working_copy->package, group, line)) {
            char* text = buffer->text();
            timer->action = text;
            std::free(text);
        }
    }
    std::string group_name, timer_name, action;
    {
        std::shared_lock lock(state.working_copy->mutex);
        auto& package = state.working_copy->package;
        const TimerInfoEntity* timer = timer_at(package, group, line);
        const auto& group_record = timer ? package.timer_groups[group - 1].group : std::nullopt;
        if (!timer || !group_record || !group_record->group_name || !timer->name || !timer->action) return;
        group_name = *group_record->group_name;
        timer_name = *timer->name;
        action = *timer->action;
    }
    const TimerEditorTab& tab = editor.tab;
    start_editor_test_run(
        TestRunHandles{
            .log = ui.test_log,
            .control = state.test_run_flag,
            .under_way = state.test_runs,
            .api = dov::LuaApiContext{editor.account_id, tab.tab_id, tab.command_sender, tab.running_package, tab.echo},
        },
        [group_name = std::move(group_name), timer_name = std::move(timer_name), action = std::move(action)](
            TestRunHandles handles, dov::SharedFlag session_on) mutable {
            run_timer_test(group_name, timer_name, std::move(action), std::move(handles), std::move(session_on));
        });
}

void on_timer_test_stop(TimerEditor& editor) { stop_editor_test_runs(*editor.state.test_run_flag); }

}  // namespace orvane
