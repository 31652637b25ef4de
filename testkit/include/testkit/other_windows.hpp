#pragma once
// Top-level windows of another process (a program under test) on the test display, reached
// through plain Xlib.
#include <optional>
#include <string_view>

struct _XDisplay;

namespace testkit {

// The mapped top-level window whose title (the UTF-8 window-manager name) is `title`; the
// calling process's own toolkit windows are not looked at.
std::optional<unsigned long> find_shown_window(_XDisplay* display, std::string_view title);

// Hides the calling process's toolkit windows: a program under test then has the display to
// itself, and no window of an earlier test covers it where a test reads the screen.
void hide_own_windows();

// What a window manager sends when the user clicks the window's close box.
void request_close(_XDisplay* display, unsigned long window);

}  // namespace testkit
