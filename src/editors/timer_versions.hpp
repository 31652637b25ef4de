#pragma once
// The timer editor's link to the stored versions and the tab's timer service: saving (and
// restarting the service with what was saved), the history choice, the service buttons and
// indicator, and the handlers of the UI messages about timers.
#include "editors/timer_editor.hpp"

#include "dov_azu_support/db_support/config_ver.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

void save_timer_version(TimerEditor& editor);
void save_and_restart_timers(TimerEditor& editor);
void load_version_list(TimerEditor& editor);
void load_chosen_version(TimerEditor& editor, const DateTime& ctime);
// The service buttons: ask the tab's runner to start or stop its timers.
void on_timer_service_on(const TimerEditor& editor);
void on_timer_service_off(const TimerEditor& editor);


// The handlers of RefreshTimerEditor, TimerRunStateChanged and TimerServiceState.
void refresh_timer_editor(TimerEditorRegistry& registry, std::int64_t id, dov::db::VersionPackage package);
void refresh_timer_state_icons(TimerEditorRegistry& registry, std::int64_t id);
void show_timer_service_state(TimerEditorRegistry& registry, std::int64_t id, bool running);

// The tab's timer-service flag.
bool service_indicator_running(const TimerEditorTab& tab);

// The save, history, service and memory callbacks.
void install_timer_version_handlers(TimerEditor& editor);
// The memory check box and the indicator's memory text.
void install_timer_memory_display(TimerEditor& editor);
// Configures the service indicator and starts or stops it by the service's state.
void start_service_indicator(TimerEditor& editor);

}  // namespace orvane
