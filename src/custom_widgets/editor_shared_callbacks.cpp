#include "custom_widgets/editor_shared_callbacks.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <cstdlib>

namespace orvane {

void on_memory_check_changed(const Fl_Button& check, const std::shared_ptr<std::atomic<bool>>& flag,
                             const fsw::LoopProgress& progress) {
    const bool on = check.value() != 0;
    flag->store(on);
    if (!on) fsw::loop_progress_clear_message(progress);
}

bool on_memory_check_event(const Fl_Button& check, int event, const std::shared_ptr<std::atomic<bool>>& flag,
                           const fsw::LoopProgress& progress) {
    if (event == FL_SHOW && check.value()) {
        flag->store(true);
    } else if (event == FL_HIDE) {
        flag->store(false);
        fsw::loop_progress_clear_message(progress);
    }
    return false;
}

void clear_text_buffer(Fl_Text_Display& log) {
    if (Fl_Text_Buffer* buffer = log.buffer()) buffer->text("");
}

void feed_highlight_debouncer(const Fl_Text_Display& editor, Debouncer<std::string>& debouncer) {
    Fl_Text_Buffer* buffer = editor.buffer();
    if (!buffer) return;
    char* raw = buffer->text();
    std::string text(raw ? raw : "");
    std::free(raw);
    debouncer.call(std::move(text));
}

}  // namespace orvane
