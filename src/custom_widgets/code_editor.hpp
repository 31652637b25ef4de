#pragma once
// Editing aids of the Lua code editors: Tab and Shift+Tab, plain and indenting Enter, closing
// brackets and quotes, Lua comment commands (Ctrl+B line comments, Ctrl+Alt+B block comment,
// Ctrl+Shift+B removes comments) and the keys that drive the completion popup. Also menu icons
// from SVG text.
//
// The editor binds Tab, Shift+Tab, Enter, Shift+Enter, Ctrl+B and Ctrl+W to a do-nothing
// function in its own key table (`add_key_binding` with one that returns 1), so that only
// `code_editor_key_handler` acts on them, and calls it for every FL_KEYDOWN while it has the
// focus, after its own handling.
//
// Brings in the toolkit's X11 headers: include it last.
#include "custom_widgets/completion.hpp"

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Fl_Button;
class Fl_Menu_Item;
class Fl_Text_Display;
class Fl_Widget;

namespace orvane {

// Whether the key was handled.
bool code_editor_key_handler(Fl_Text_Editor& editor, CompletionDebouncer& debouncer,
                             CompletionPopup* popup);

// Inserts "-- " after every line break of `text` (the buffer's text from `start`), from the end
// so that earlier positions stay valid. The first line is the caller's.
void comment_lines(std::string_view text, Fl_Text_Buffer& buffer, int start);

// In `text` without its surrounding white space: the index of the first "]]--", else of the
// first "]]".
std::optional<std::size_t> find_block_comment_close(std::string_view text);

// Shows the SVG image, rendered at size x size, before the item's text. A text that is not
// SVG leaves the item as it was. The image lives for the rest of the run.
void set_svg_icon(Fl_Menu_Item& item, int size, std::string_view svg);
// The same for a widget: the image becomes the widget's image, beside its label.
void set_svg_icon(Fl_Widget& widget, int size, std::string_view svg);

}  // namespace orvane
