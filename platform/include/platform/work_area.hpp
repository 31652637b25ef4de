#pragma once
// Keeps windows on the screen: the toolkit keeps a window on its screen only when it first maps
// it, and never minds the panels that take part of the screen. UI thread.
class Fl_Window;

namespace orvane {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenRect&) const = default;
};

// `window` moved the least so that it lies inside `area`; one larger than the area is cut to it
// and starts at its corner.
ScreenRect clamp_to_area(ScreenRect window, ScreenRect area);

// Moves (and, when it is larger, shrinks) `window` into the work area of the screen under its
// centre.
void fit_in_work_area(Fl_Window& window);
// The window placed at x, y, then fitted.
void place_in_work_area(Fl_Window& window, int x, int y);
// Fits the window, then shows it.
void show_in_work_area(Fl_Window& window);

}  // namespace orvane
