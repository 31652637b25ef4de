#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"

#include <FL/Fl.H>

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "widgets/notice.hpp"

namespace orvane {
// Spelled out before X11's Success macro exists.
constexpr NoticeKind kSuccessNotice = NoticeKind::Success;
}  // namespace orvane

// The editor headers bring in X11 macros.
#include "editors/trigger_versions.hpp"
#include "editors/editor_versions.hpp"
#include "editors/trigger_tree.hpp"

namespace orvane {

namespace db = dov::db;

namespace {

constexpr const char* kTriggerVersionsLog = "orvane::trigger_editor";
constexpr const char* kSavedNotApplied = "保存版本成功！标签页已关闭，触发器未能应用。";

void notice(const TriggerEditorState& state, std::string text, NoticeKind kind) {
    show_notice(std::move(text), kind, state.ui->window);
}

void report_failure(const TriggerEditorState& state, const std::string& text, NoticeKind kind = NoticeKind::Error) {
    log::get(kTriggerVersionsLog)->error("{}", text);
    notice(state, text, kind);
}

// Saves the sets as the account's new current version, with the timers as the timer editor
// last saved them; its id.
Result<std::int64_t> save_working_copy_task(std::int64_t account_id, std::vector<db::TriggerSetItem> sets) {
    auto saved = db::save_version_triggers(std::move(sets), account_id);
    if (!saved) return orvane::fail("保存版本失败：" + saved.error().message);
    return *saved;
}

Result<db::VersionPackage> reload_default_version_task(std::int64_t account_id, std::int64_t version_id) {
    auto loaded = db::load_default_version(account_id, version_id);
    if (!loaded) return orvane::fail("重载新版本失败：" + loaded.error().message);
    return std::move(*loaded);
}

Result<std::vector<db::ConfigVersionEntity>> list_history_versions_task(std::int64_t account_id) {
    auto listed = db::list_versions(account_id);
    if (!listed) return orvane::fail("加载历史版本列表失败: " + listed.error().message);
    return std::move(*listed);
}

Result<db::VersionPackage> load_history_version_task(std::int64_t account_id, const DateTime& ctime) {
    auto loaded = db::load_version_package(account_id, ctime);
    if (!loaded) return orvane::fail("加载历史版本失败： " + loaded.error().message);
    return std::move(*loaded);
}

// Saves the working copy as it is now; once that succeeded the account holds those sets, and
// `done` runs either way.
template <class Done>
void save_then(const TriggerEditorState& state, Done done) {
    flush_staged_texts(state);
    std::vector<db::TriggerSetItem> sets;
    {
        std::shared_lock lock(state.working_copy->mutex);
        sets = state.working_copy->package.trigger_sets;
    }
    auto saving = std::make_shared<const std::vector<db::TriggerSetItem>>(std::move(sets));
    run_on_storage_thread([account = state.tab->account_id, saving] { return save_working_copy_task(account, *saving); },
                          [state, saving, done = std::move(done)](Result<std::int64_t> saved) {
                         if (saved) note_saved_trigger_sets(state, *saving);
                         done(std::move(saved));
                     });
}

// Neither save button takes a press while a save runs: the two would store two versions.
void set_save_buttons_active(const TriggerEditorUi& ui, bool active) {
    for (Fl_Widget* button : {static_cast<Fl_Widget*>(ui.save_button), static_cast<Fl_Widget*>(ui.save_apply_button)}) {
        if (active) button->activate();
        else button->deactivate();
    }
}

void refill_if_listed(const TriggerEditorState& state) {
    if (state.ui->version_choice->size() > 1) fill_trigger_version_choice(state);
}

// The tab's timers keep running as they are: only the timer editor restarts them.
void replace_running_triggers(const dov::ScriptRunner& runner, std::vector<db::TriggerSetItem> sets) {
    std::vector<db::TriggerSetItem> old;
    std::unique_lock lock(runner.package->mutex);
    old = std::exchange(runner.package->package.trigger_sets, std::move(sets));
}

void apply_saved_version(const TriggerEditorState& state, std::int64_t version_id) {
    std::vector<db::TriggerSetItem> running;
    {
        const dov::SharedVersionPackage package = state.tab->running_package;
        std::shared_lock lock(package->mutex);
        running = package->package.trigger_sets;
    }
    {
        std::unique_lock lock(state.working_copy->mutex);
        mark_changed_triggers(state.working_copy->package.trigger_sets, running);
    }
    const std::int64_t account = state.tab->account_id;
    run_on_storage_thread(
        [account, version_id] { return reload_default_version_task(account, version_id); },
        [state](Result<db::VersionPackage> reloaded) {
            if (!reloaded) {
                notice(state, reloaded.error().message, NoticeKind::Error);
                return;
            }
            {
                std::unique_lock lock(state.working_copy->mutex);
                transfer_changed_marks(state.working_copy->package.trigger_sets, reloaded->trigger_sets);
            }
            replace_running_triggers(state.tab->runner(), std::move(reloaded->trigger_sets));
            if (!dov::control_channel()) return;
            if (!dov::send_control_message(dov::control::ReloadVersionPackageForTrigger{state.tab->tab_id})) {
                log::get(kTriggerVersionsLog)->error("发送重载配置包的广播事件失败：{}", "无人接收");
            }
        });
}

void on_trigger_service_on(const TriggerEditorState& state) {
    (void)dov::send_control_message(dov::control::ToggleTriggerService{state.tab->tab_id, true});
}

void on_trigger_service_off(const TriggerEditorState& state) {
    (void)dov::send_control_message(dov::control::ToggleTriggerService{state.tab->tab_id, false});
}

// The list is read from storage only when the choice holds no more than its loading line.
void on_trigger_version_choice_released(const TriggerEditorState& state, Fl_Choice& choice, int event) {
    if (event != FL_RELEASE || choice.size() > 1) return;
    show_version_loading(choice);
    fill_trigger_version_choice(state);
}

}  // namespace

void mark_changed_triggers(std::vector<db::TriggerSetItem>& working, const std::vector<db::TriggerSetItem>& running) {
    for (auto& set : working) {
        auto peer = std::find_if(running.begin(), running.end(),
                                 [&](const db::TriggerSetItem& r) { return r.set_name == set.set_name; });
        if (peer == running.end()) continue;
        for (auto& trigger : set.triggers) {
            auto namesake = std::find_if(peer->triggers.begin(), peer->triggers.end(),
                                         [&](const db::TriggerItem& r) { return r.name == trigger.name; });
            if (namesake != peer->triggers.end() && !db::trigger_item_same_content(trigger, *namesake)) {
                trigger.changed = true;
            }
        }
    }
}

void transfer_changed_marks(std::vector<db::TriggerSetItem>& working, std::vector<db::TriggerSetItem>& reloaded) {
    for (std::size_t i = 0; i < working.size() && i < reloaded.size(); ++i) {
        auto& from = working[i].triggers;
        auto& to = reloaded[i].triggers;
        for (std::size_t j = 0; j < from.size() && j < to.size(); ++j) {
            if (from[j].changed && from[j].name == to[j].name) {
                from[j].changed = false;
                to[j].changed = true;
            }
        }
    }
}

void save_trigger_version(const TriggerEditorState& state) {
    if (!state.ui->save_button->active()) return;
    set_save_buttons_active(*state.ui, false);
    save_then(state, [state](Result<std::int64_t> saved) {
        set_save_buttons_active(*state.ui, true);
        if (!saved) {
            report_failure(state, saved.error().message);
            return;
        }
        notice(state, "保存版本成功！", kSuccessNotice);
        refill_if_listed(state);
    });
}

void save_and_apply_trigger_version(const TriggerEditorState& state) {
    if (!state.ui->save_apply_button->active()) return;
    set_save_buttons_active(*state.ui, false);
    save_then(state, [state](Result<std::int64_t> saved) {
        set_save_buttons_active(*state.ui, true);
        if (!saved) {
            report_failure(state, saved.error().message);
            return;
        }
        refill_if_listed(state);
        // The version is the account's now; only a tab that is still open can run it.
        if (!state.tab.live()) {
            notice(state, kSavedNotApplied, NoticeKind::Warning);
            return;
        }
        apply_saved_version(state, *saved);
    });
}

void fill_trigger_version_choice(const TriggerEditorState& state) {
    run_on_storage_thread(
        [account = state.tab->account_id] { return list_history_versions_task(account); },
        [state](Result<std::vector<db::ConfigVersionEntity>> listed) {
            Fl_Choice& choice = *state.ui->version_choice;
            choice.clear();
            if (!listed) {
                notice(state, "加载历史版本失败：" + listed.error().message, NoticeKind::Error);
                choice.redraw();
                return;
            }
            fill_version_choice(choice, *listed, [state](const DateTime& ctime) { load_trigger_history_version(state, ctime); });
        });
}

void load_trigger_history_version(const TriggerEditorState& state, const DateTime& ctime) {
    run_on_storage_thread(
        [account = state.tab->account_id, ctime] { return load_history_version_task(account, ctime); },
        [state](Result<db::VersionPackage> loaded) {
            if (!loaded) {
                report_failure(state, loaded.error().message, NoticeKind::Warning);
                return;
            }
            replace_working_copy(state, std::move(*loaded));
            rebuild_trigger_tree(state);
        });
}

void wire_trigger_versions(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    on_callback(*ui.save_button, state, [state] { save_trigger_version(state); });
    on_callback(*ui.save_apply_button, state, [state] { save_and_apply_trigger_version(state); });
    on_callback(*ui.service_on_button, state, [state] { on_trigger_service_on(state); });
    on_callback(*ui.service_off_button, state, [state] { on_trigger_service_off(state); });
    ui.version_choice->set_event_filter([state](Fl_Choice& choice, int event) {
        on_trigger_version_choice_released(state, choice, event);
        return false;
    });
}

}  // namespace orvane
