#pragma once
// An input field that shows a grey hint while it is empty and unfocused. The field's text is the
// hint while the hint shows, so the value is read with locked_text_trimmed, never from the field.
#include "platform/handled.hpp"

#include <FL/Fl_Input.H>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace orvane {

using HandledInput = Handled<Fl_Input>;

template <class T, class Mutex = std::mutex>
struct Guarded {
    mutable Mutex mutex;
    T value;
};

// Colour of the hint text.
inline constexpr Fl_Color HINT_COLOR = FL_LIGHT1;

// The members are shared with the field's event handler; copies of the record share them too.
struct HintInput {
    HandledInput* input = nullptr;
    std::shared_ptr<Guarded<std::optional<std::string>, std::shared_mutex>> hint;
    std::shared_ptr<Guarded<Fl_Color>> typed_color;
    std::shared_ptr<Guarded<std::optional<std::string>>> value;
    std::shared_ptr<std::atomic<bool>> hint_shown;
};

// Creates the field at x, y, w, h. `text` is "label|hint": the label is set on the field and the
// hint shown in it; a text without "|" is only a label; further pieces are ignored.
HintInput new_hint_input(int x, int y, int w, int h, std::optional<std::string> text = std::nullopt);

// Gives an existing field a new text of the same form; a blank hint changes the label only.
void set_hint_label(HintInput& hint_input, const std::string& text);

// Installs the hint handler and paste filter on `input`, replacing any it had.
void install_hint_handler(HandledInput& input, const HintInput& members);

// The handler: runs after the field's own handling; true when it used the event.
bool on_hint_input_event(const HintInput& members, Fl_Input& input, int event);

// The value without surrounding white space; nothing when absent or blank.
std::optional<std::string> locked_text_trimmed(const HintInput& hint_input);

// Shows a value set by the program.
void set_hint_input_value(HintInput& hint_input, const std::string& text);

// Empties the field back to its hint.
void reset_hint_input(HintInput& hint_input);

}  // namespace orvane
