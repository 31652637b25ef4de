#pragma once
// The callbacks the trigger and timer editors share: the "内存" check box, the clear button of
// a test log and the code editors' change callback.
#include "fltk_simple_widgets/loop_progress.hpp"
#include "platform/debouncer.hpp"

#include <atomic>
#include <memory>
#include <string>

class Fl_Button;
class Fl_Text_Display;

namespace orvane {

// The "内存" check box's callback: stores whether it is ticked in the memory-display flag (the
// script runner's `memory_stats_on`, a dov::SharedFlag); unticked also clears the service indicator's message.
void on_memory_check_changed(const Fl_Button& check, const std::shared_ptr<std::atomic<bool>>& flag,
                             const fsw::LoopProgress& progress);
// The same box's event handler: shown while ticked sets the flag, hidden clears the flag and
// the message. Never handles the event.
bool on_memory_check_event(const Fl_Button& check, int event, const std::shared_ptr<std::atomic<bool>>& flag,
                           const fsw::LoopProgress& progress);

// The clear button of a log display: removes the buffer's whole text.
void clear_text_buffer(Fl_Text_Display& log);

// The code editor's change callback: hands the whole text to the editor's highlighting
// debouncer (the latest text replaces a waiting one).
void feed_highlight_debouncer(const Fl_Text_Display& editor, Debouncer<std::string>& debouncer);

}  // namespace orvane
