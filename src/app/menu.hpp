#pragma once
// The main window's menu bar: what each entry does.
#include "windows/main_window.hpp"

#include <string_view>

namespace orvane {

struct UiContext;

// Gives the "帮助" entry its icon and installs the dispatcher as the menu bar's callback. The
// context lives as long as the menu bar.
void install_menu(UiContext& context);

// Runs the action of the entry with this label (the last path component). UI thread.
void on_menu_item(UiContext& context, std::string_view label);

// A new About window each time; it is deleted when closed.
void show_about();

// Asks the active tab's connect task for another attempt; nothing without a tab or while it has
// no signal queue.
void reconnect_active_tab(UiContext& context);

// 0: desktop, 1..3: the phone sizes; moves and resizes the main window.
void apply_window_preset(Fl_Window& window, int preset);

}  // namespace orvane
