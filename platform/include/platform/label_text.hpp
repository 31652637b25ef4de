#pragma once
// Texts shown as toolkit labels, tooltips or menu items: an "@" starts a symbol there and, in a
// menu item, an "&" marks the shortcut key, so texts from outside (names, server text, paths,
// error causes) and fixed texts holding them go through this first.
#include <string>
#include <string_view>

class Fl_Browser;

namespace orvane {

enum class LabelUse { label, menu_item };

// `text` with every "@" doubled (and, for a menu item, every "&"), so that it shows as it is.
std::string escape_label(std::string_view text, LabelUse use = LabelUse::label);

// Makes `list` show its lines as they are (names, not markup): a leading "@" starts no formatting,
// and the lines themselves stay unchanged, since callers find their records by them.
void show_lines_plain(Fl_Browser& list);

}  // namespace orvane
