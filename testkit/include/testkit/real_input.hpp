#pragma once
// Input as a user gives it: pointer moves, clicks and keys made by the X server's test extension
// (XTest), so that they reach whichever window is under the pointer or has the focus, of any
// process, through the window manager as the user's would. Each call returns once the server has
// taken the input; the program under test handles it in its own time.
#include <initializer_list>
#include <string_view>

struct _XDisplay;

namespace testkit::real_input {

// Whether the server offers the test extension.
bool available(_XDisplay* display);

void move_pointer(_XDisplay* display, int root_x, int root_y);

// Presses and releases `button` (1 left, 3 right) at x, y of the screen.
void click_at(_XDisplay* display, int root_x, int root_y, unsigned button = 1);

// One key (an X keysym such as XK_Return), with the modifier keys (XK_Control_L, XK_Shift_L,
// XK_Alt_L) held around it.
void press_key(_XDisplay* display, unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});

// Types printable ASCII key by key, with Shift where the keyboard needs it.
void type_text(_XDisplay* display, std::string_view text);

}  // namespace testkit::real_input
