#include "platform/label_text.hpp"

#include <FL/Fl_Browser.H>

namespace orvane {

std::string escape_label(std::string_view text, LabelUse use) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '@' || (c == '&' && use == LabelUse::menu_item)) out += c;
    }
    return out;
}

void show_lines_plain(Fl_Browser& list) {
    // A format character of 0 would make the browser read past the end of an empty line or
    // column; no name holds this control character.
    list.format_char('\x01');
}

}  // namespace orvane
