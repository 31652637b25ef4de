#pragma once
// The command input of a terminal tab: a hint while empty, recall of the last 20 entered lines
// (Up, Down), Esc to clear, PageUp and PageDown to open and close the scroll-back reviewer.
#include "windows/hint_input.hpp"

#include "dov_azu_support/ui_message.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Fl_Menu_;

namespace orvane {

inline constexpr std::size_t term_cmd_recall_limit = 20;

using UiSender = void (*)(dov::UiMessage);

struct TermCmdState {
    HandledInput* input = nullptr;
    // The Enter action of the current connection; none before the first one.
    std::function<void(const std::string& line)> on_enter;
    // Asked when Enter is pressed, together with the echo: false keeps the line out of the recall
    // list and clears the field on the key release (a password typed while the server echoes).
    std::function<bool()> keep_line;
    std::optional<bool> keep_entered;  // the answer of the Enter not yet released
    // When set, PageUp and PageDown post OpenReviewer through it.
    UiSender ui_sender = nullptr;
    std::vector<std::string> recall;
    std::size_t recall_index = 0;  // the line shown; past the newest while the field was cleared
};
using TermCmd = std::shared_ptr<TermCmdState>;

// Makes `input` the tab's command input: its Enter runs on_enter on every Enter, changed or
// not, and the handler above is installed. UI thread.
TermCmd new_term_cmd(HandledInput& input);

// From now on PageUp and PageDown post OpenReviewer through `sender` (the UI loop's).
void set_ui_sender(TermCmdState& cmd, UiSender sender);

// Keys that are shortcuts of `menu` pick its item before the field sees them: the field would
// take some of them (Ctrl+L) for itself. The menu outlives the field.
void pass_menu_shortcuts(HandledInput& input, Fl_Menu_& menu);

// The handler; true when it used the event.
bool on_term_cmd_event(TermCmdState& cmd, int event);

}  // namespace orvane
