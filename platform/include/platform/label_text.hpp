#pragma once
// Texts shown as toolkit labels, tooltips or menu items: an "@" starts a symbol there and, in a
// menu item, an "&" marks the shortcut key, so texts from outside (names, server text, paths,
// error causes) and fixed texts holding them go through this first.
#include <string>
#include <string_view>

namespace orvane {

enum class LabelUse { label, menu_item };

// `text` with every "@" doubled (and, for a menu item, every "&"), so that it shows as it is.
std::string escape_label(std::string_view text, LabelUse use = LabelUse::label);

}  // namespace orvane
