#pragma once
// The timer editor's code editor of a timer's Lua action: its key bindings and handlers, and the
// toolbar buttons that change its face and size.
#include "editors/timer_editor.hpp"

class Fl_Text_Editor;

namespace orvane {

// Once, when the window is first opened.
void prepare_action_editor(TimerEditor& editor);

void enlarge_editor_font(TimerEditor& editor);
void shrink_editor_font(TimerEditor& editor);
// The editor's size plus `steps` (no bounds); the line numbers follow.
void change_editor_font_size(TimerEditor& editor, int steps);
// The font of that toolkit name (font 0 for an unknown one) becomes the editor's.
void apply_editor_font_choice(TimerEditor& editor, const std::string& font_name);

// Selects the word around the editor's cursor.
void select_word_at_cursor(Fl_Text_Editor& editor);

}  // namespace orvane
