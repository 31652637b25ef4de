#pragma once
#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

namespace vistra::testing {

// Simulated pointer input at a window position, handed straight to `target`.
inline void pointer(Fl_Widget* target, int event, int x, int y, int button = FL_LEFT_MOUSE, int clicks = 0) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = target->window()->x_root() + x;
    Fl::e_y_root = target->window()->y_root() + y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_clicks = clicks;
    target->handle(event);
}

}  // namespace vistra::testing
