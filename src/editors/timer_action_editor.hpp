#pragma once
// The timer editor's code editor of a timer's Lua action: its highlighting, key bindings and
// handlers, word completion, and the toolbar buttons that change its face and size.
#include "editors/timer_editor.hpp"

#include <FL/Enumerations.H>

#include <string>

class Fl_Text_Editor;

namespace orvane {

// Once, when the window is first opened.
void prepare_action_editor(TimerEditor& editor);

// Replaces the style letters with those of `text`, the editor's text at its last change.
void restyle_action_editor(TimerEditor& editor, const std::string& text);

void enlarge_editor_font(TimerEditor& editor);
void shrink_editor_font(TimerEditor& editor);
// The editor's size plus `steps` (no bounds); the line numbers and every style follow.
void change_editor_font_size(TimerEditor& editor, int steps);
// The font of that toolkit name (font 0 for an unknown one) becomes the editor's; bold styles
// take its bold face.
void apply_editor_font_choice(TimerEditor& editor, const std::string& font_name);

// Selects the word around the editor's cursor.
void select_word_at_cursor(Fl_Text_Editor& editor);

}  // namespace orvane
