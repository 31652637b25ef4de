#include "editors/editor_memory.hpp"

#include "widgets/ui_utils.hpp"

#include "platform/ui_channel.hpp"

#include <shared_mutex>

namespace orvane {

std::string lua_memory_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

std::optional<std::string> lua_memory_message(const std::shared_ptr<RunnerSlot>& runner, const WidgetRef& memory_check) {
    std::optional<std::string> text;
    bool on = false;
    {
        std::shared_lock lock(runner->mutex);
        on = dov::memory_stats_enabled(runner->value);
        if (on) text = lua_memory_text(dov::total_lua_memory(runner->value));
    }
    post_to_ui([check = memory_check, on] {
        if (auto* box = static_cast<Fl_Check_Button*>(check.get())) box->value(on ? 1 : 0);
    });
    return text;
}

void on_memory_check(const std::shared_ptr<RunnerSlot>& runner, const Fl_Check_Button& memory_check,
                     const fsw::LoopProgress& indicator) {
    const bool on = memory_check.value() != 0;
    {
        std::shared_lock lock(runner->mutex);
        dov::set_memory_stats_enabled(runner->value, on);
    }
    if (!on) fsw::loop_progress_clear_message(indicator);
}

}  // namespace orvane
