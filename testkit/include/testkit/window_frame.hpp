#pragma once
// Where a window manager has put a top-level window with its frame, read from the X server.
#include "platform/work_area.hpp"

#include <optional>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace testkit {

// The window's frame on the screen (its client area, where it is now, widened by the frame the
// manager reports); none until the manager has framed it.
std::optional<orvane::ScreenRect> frame_on_screen(_XDisplay* display, unsigned long window);

// The client area where the X server has it now.
orvane::ScreenRect client_on_screen(_XDisplay* display, unsigned long window);

// The managed (mapped) windows of every process.
std::vector<unsigned long> managed_windows(_XDisplay* display);

// The managed window whose title (the UTF-8 window-manager name) starts with `title`.
std::optional<unsigned long> find_managed_window(_XDisplay* display, std::string_view title);

// The shown windows the manager leaves alone (menus, tooltips, its own).
std::vector<unsigned long> unmanaged_windows(_XDisplay* display);

// Whether a window manager runs on the display.
bool window_manager_runs(_XDisplay* display);

}  // namespace testkit
