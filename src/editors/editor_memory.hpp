#pragma once
// The Lua memory display that the timer and trigger editors share: the memory check box turns
// the tab runner's statistics on and off, and the service indicator shows the total.
#include "terminal/term_tab.hpp"
#include "widgets/ui_utils.hpp"

#include "fltk_simple_widgets/loop_progress.hpp"

#include <FL/Fl_Check_Button.H>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// "n B" below 1 KiB, whole KB below 1 MiB, whole MB from there on.
std::string lua_memory_text(std::uint64_t bytes);

// The indicator's message source: the total while statistics are on, none while they are off.
// Any thread (`memory_check` made on the UI thread); the check box follows the flag through a post to the UI thread, so it shows what
// another editor of the same tab switched.
std::optional<std::string> lua_memory_message(const std::shared_ptr<RunnerSlot>& runner, const WidgetRef& memory_check);

// The check box's callback: switches the statistics; off also clears the indicator's message.
void on_memory_check(const std::shared_ptr<RunnerSlot>& runner, const Fl_Check_Button& memory_check,
                     const fsw::LoopProgress& indicator);

}  // namespace orvane
