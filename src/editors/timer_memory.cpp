#include "editors/timer_versions.hpp"

#include "widgets/ui_utils.hpp"

#include "platform/ui_channel.hpp"

#include <FL/Fl_Check_Button.H>

#include <shared_mutex>

#include "editors/trigger_editor.hpp"  // the memory text; with the code editor last: X11 macros
#include "custom_widgets/editor_shared_callbacks.hpp"
#include "custom_widgets/code_editor.hpp"

namespace orvane {

namespace {

// The indicator's message: the tab's Lua memory while statistics are on. The check box follows
// the flag, so it shows what another editor of the same tab switched.
std::optional<std::string> timer_memory_message(const std::shared_ptr<RunnerSlot>& runner, const WidgetRef& check) {
    std::optional<std::string> text;
    bool on = false;
    {
        std::shared_lock lock(runner->mutex);
        on = dov::memory_stats_enabled(runner->value);
        if (on) text = lua_memory_text(dov::total_lua_memory(runner->value));
    }
    post_to_ui([check, on] {
        if (auto* box = static_cast<Fl_Check_Button*>(check.get())) box->value(on ? 1 : 0);
    });
    return text;
}

dov::SharedFlag memory_flag(const std::shared_ptr<RunnerSlot>& runner) {
    std::shared_lock lock(runner->mutex);
    return runner->value.memory_stats_on;
}

}  // namespace

void install_timer_memory_display(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    fsw::install_memory_text_provider(
        *ui.service_indicator,
        [runner = editor.tab.runner, check = WidgetRef(ui.memory_check)] { return timer_memory_message(runner, check); });
    ui.memory_check->callback(
        [](Fl_Widget* widget, void* data) {
            auto& e = *static_cast<TimerEditor*>(data);
            on_memory_check_changed(*static_cast<Fl_Button*>(widget), memory_flag(e.tab.runner),
                                    *timer_editor_ui(e).service_indicator);
        },
        &editor);
    // Statistics slow every Lua machine: they run only while the editor shows them.
    ui.memory_check->set_event_handler([&editor](Fl_Check_Button& check, int event) {
        return on_memory_check_event(check, event, memory_flag(editor.tab.runner),
                                     *timer_editor_ui(editor).service_indicator);
    });
}

}  // namespace orvane
