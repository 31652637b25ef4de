#include "editors/timer_versions.hpp"

#include "editors/editor_icons.hpp"
#include "editors/editor_versions.hpp"
#include "editors/timer_lists.hpp"
#include "widgets/ui_utils.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Check_Button.H>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace orvane {

namespace {

constexpr const char* kTimerVersionsLog = "orvane::timer_editor";
constexpr const char* kSavedNotRestarted = "保存版本成功！标签页已关闭，定时器未能重启。";

using dov::db::VersionPackage;

// The window is drawn inactive while its storage work runs, and a job asked for meanwhile is not
// started (an inactive window still hands clicks and shortcuts to its buttons), so one editor's
// jobs never overlap.
template <class Work, class Then>
void run_storage_job(TimerEditor& editor, Work work, Then then) {
    Fl_Window& window = *timer_editor_ui(editor).window;
    if (!window.active()) return;
    window.deactivate();
    run_on_storage_thread(std::move(work), [&editor, then = std::move(then)](auto result) mutable {
        timer_editor_ui(editor).window->activate();
        then(std::move(result));
    });
}

// The form goes into the selected timer first, so unsaved edits are part of the version; a
// form holding a wait the timer cannot keep stops the save, so that it can be corrected.
std::optional<VersionPackage> committed_copy(TimerEditor& editor) {
    if (!commit_selected_timer(editor)) return std::nullopt;
    return copy_package(*editor.state.working_copy);
}

// Only the timers are this editor's: the triggers stay as the trigger editor last saved them.
Result<std::int64_t> save_job(std::int64_t account_id, VersionPackage package) {
    auto saved = dov::db::save_version_timers(std::move(package.timer_groups), account_id);
    if (!saved) return fail("保存版本失败：" + saved.error().message);
    return *saved;
}

// Makes the tab's runner run the timers just saved, read back from storage; whether it did, as
// a tab closed meanwhile runs nothing. The tab's triggers are left alone: they change only when
// the trigger editor applies them.
Result<bool> restart_job(std::int64_t account_id, VersionPackage package, const TimerEditorTab& tab) {
    auto saved = save_job(account_id, std::move(package));
    if (!saved) return fail(saved.error().message);
    if (timer_tab_closed(tab)) return false;
    auto reloaded = dov::db::load_default_version(account_id, *saved);
    if (!reloaded) return fail("重载新版本失败：" + reloaded.error().message);
    {
        std::unique_lock lock(tab.runner->mutex);
        const dov::SharedVersionPackage& running = tab.runner->value.package;
        std::vector<dov::db::TimerGroupItem> old;
        {
            std::unique_lock package_lock(running->mutex);
            old = std::exchange(running->package.timer_groups, std::move(reloaded->timer_groups));
        }
    }
    if (!dov::control_channel()) return true;
    dov::ControlMessage reload = dov::control::ReloadVersionPackageForTimer{tab.tab_id};
    if (!dov::send_control_message(reload)) {
        log::get(kTimerVersionsLog)->error("发送重载配置包的广播事件失败：{}", dov::control_message_text(reload));
    }
    return true;
}

}  // namespace

void save_timer_version(TimerEditor& editor) {
    auto package = committed_copy(editor);
    if (!package) return;
    std::vector<dov::db::TimerGroupItem> saving = package->timer_groups;
    run_storage_job(
        editor, [account = editor.account_id, package = std::move(*package)]() mutable {
            auto saved = save_job(account, std::move(package));
            if (!saved) log::get(kTimerVersionsLog)->error("{}", saved.error().message);
            return saved;
        },
        [&editor, saving = std::move(saving)](Result<std::int64_t> saved) mutable {
            TimerEditorUi& ui = timer_editor_ui(editor);
            if (!saved) {
                show_notice(saved.error().message, NoticeKind::Error, ui.window);
                return;
            }
            note_saved_timer_groups(editor, std::move(saving));
            load_version_list(editor);
            show_notice("保存版本成功！", NoticeKind::Success, ui.window);
        });
}

void save_and_restart_timers(TimerEditor& editor) {
    auto package = committed_copy(editor);
    if (!package) return;
    std::vector<dov::db::TimerGroupItem> saving = package->timer_groups;
    run_storage_job(
        editor,
        [account = editor.account_id, package = std::move(*package), tab = editor.tab]() mutable {
            return restart_job(account, std::move(package), tab);
        },
        [&editor, saving = std::move(saving)](Result<bool> restarted) mutable {
            if (!restarted) {
                show_notice(restarted.error().message, NoticeKind::Error, timer_editor_ui(editor).window);
                return;
            }
            note_saved_timer_groups(editor, std::move(saving));
            if (!*restarted) show_notice(kSavedNotRestarted, NoticeKind::Warning, timer_editor_ui(editor).window);
        });
}

void load_version_list(TimerEditor& editor) {
    run_storage_job(
        editor,
        [account = editor.account_id]() -> Result<std::vector<dov::db::ConfigVersionEntity>> {
            auto versions = dov::db::list_versions(account);
            if (!versions) return fail("加载历史版本列表失败: " + versions.error().message);
            return versions;
        },
        [&editor](Result<std::vector<dov::db::ConfigVersionEntity>> versions) {
            TimerEditorUi& ui = timer_editor_ui(editor);
            ui.version_choice->clear();
            if (!versions) {
                ui.version_choice->redraw();
                show_notice("加载历史版本失败：" + versions.error().message, NoticeKind::Error, ui.window);
                return;
            }
            fill_version_choice(*ui.version_choice, *versions,
                                [&editor](const DateTime& ctime) { load_chosen_version(editor, ctime); });
        });
}

void load_chosen_version(TimerEditor& editor, const DateTime& ctime) {
    run_storage_job(
        editor,
        [account = editor.account_id, ctime]() -> Result<VersionPackage> {
            auto package = dov::db::load_version_package(account, ctime);
            if (!package) return fail("加载历史版本失败： " + package.error().message);
            return package;
        },
        [&editor](Result<VersionPackage> package) {
            if (!package) {
                log::get(kTimerVersionsLog)->error("{}", package.error().message);
                show_notice(package.error().message, NoticeKind::Warning, timer_editor_ui(editor).window);
                return;
            }
            replace_timer_working_copy(editor.state.working_copy, std::move(*package));
            reload_timer_editor_view(editor);
        });
}

namespace {

void on_timer_service_switch(const TimerEditor& editor, bool on) {
    if (!dov::control_channel()) return;
    // Without a listening runner nothing changes: the indicator follows only what it reports.
    (void)dov::send_control_message(dov::control::ToggleTimerService{editor.tab.tab_id, on});
}

TimerEditor* registered(TimerEditorRegistry& registry, std::int64_t id) {
    auto found = registry.find(id);
    return found == registry.end() ? nullptr : found->second.get();
}

}  // namespace

void on_timer_service_on(const TimerEditor& editor) { on_timer_service_switch(editor, true); }

void on_timer_service_off(const TimerEditor& editor) { on_timer_service_switch(editor, false); }

void refresh_timer_editor(TimerEditorRegistry& registry, std::int64_t id, VersionPackage package) {
    TimerEditor* editor = registered(registry, id);
    if (!editor) return;
    TimerEditorUi& ui = timer_editor_ui(*editor);
    ui.group_list->clear();
    ui.item_list->clear();
    reset_timer_form(ui);
    note_saved_timer_groups(*editor, package.timer_groups);
    replace_timer_working_copy(editor->state.working_copy, std::move(package));
    fill_timer_lists(*editor);
}

void refresh_timer_state_icons(TimerEditorRegistry& registry, std::int64_t id) {
    TimerEditor* editor = registered(registry, id);
    if (!editor) return;
    TimerEditorUi& ui = timer_editor_ui(*editor);
    const TimerEditorState& state = editor->state;
    if (*state.selected_group == 0 || *state.selected_timer == 0) return;
    std::shared_lock lock(state.working_copy->mutex);
    const auto& groups = state.working_copy->package.timer_groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        if (groups[i].group && line <= ui.group_list->size()) {
            set_timer_line_icon(*ui.group_list, line, line_icon_of(groups[i].group->enable));
        }
        if (line != *state.selected_group) continue;
        const auto& timers = groups[i].timers;
        for (std::size_t j = 0; j < timers.size() && static_cast<int>(j) < ui.item_list->size(); ++j) {
            set_timer_line_icon(*ui.item_list, static_cast<int>(j) + 1, line_icon_of(timers[j].enable));
        }
    }
    ui.group_list->redraw();
    ui.item_list->redraw();
}

void show_timer_service_state(TimerEditorRegistry& registry, std::int64_t id, bool running) {
    TimerEditor* editor = registered(registry, id);
    if (!editor) return;
    TimerEditorUi& ui = timer_editor_ui(*editor);
    if (ui.window->shown() && ui.window->visible() && ui.service_indicator) {
        fsw::loop_progress_set_running(*ui.service_indicator, running);
    }
}

bool service_indicator_running(const TimerEditorTab& tab) {
    std::shared_lock lock(tab.runner->mutex);
    const dov::SharedFlag& flag = tab.runner->value.timer_service_on;
    return flag && flag->load();
}

void start_service_indicator(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    const fsw::LoopProgress& indicator = *ui.service_indicator;
    fsw::loop_progress_update(indicator, 1.0, 10000, 63, 255, 47, "未运行", "运行中");
    fsw::loop_progress_set_callback(indicator, [tab = editor.tab] { return service_indicator_running(tab); });
    install_timer_memory_display(editor);
    fsw::loop_progress_set_running(indicator, service_indicator_running(editor.tab));
}

namespace {

// The list loads at the first click; until then the choice is empty.
bool on_version_choice_event(TimerEditor& editor, Fl_Choice& choice, int event) {
    if (event != FL_PUSH || choice.size() > 0) return false;
    show_version_loading(choice);
    load_version_list(editor);
    return true;
}

}  // namespace

void install_timer_version_handlers(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.save_button->callback([](Fl_Widget*, void* data) { save_timer_version(*static_cast<TimerEditor*>(data)); }, &editor);
    ui.save_restart_button->callback(
        [](Fl_Widget*, void* data) { save_and_restart_timers(*static_cast<TimerEditor*>(data)); }, &editor);
    ui.service_on_button->callback(
        [](Fl_Widget*, void* data) { on_timer_service_on(*static_cast<TimerEditor*>(data)); }, &editor);
    ui.service_off_button->callback(
        [](Fl_Widget*, void* data) { on_timer_service_off(*static_cast<TimerEditor*>(data)); }, &editor);
    ui.version_choice->set_event_filter(
        [&editor](Fl_Choice& choice, int event) { return on_version_choice_event(editor, choice, event); });
}

}  // namespace orvane
