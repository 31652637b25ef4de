#pragma once
// Keeps windows on the screen: the toolkit keeps a window on its screen only when it first maps
// it, and never minds the panels that take part of the screen nor the frame a window manager
// puts around a window. UI thread.
class Fl_Window;

namespace orvane {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenRect&) const = default;
};

// The frame's sides around a window's client area, as the window manager reports them.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// Where a framed window's client area may lie so that its whole frame lies inside `area`.
ScreenRect inside_frame(ScreenRect area, FrameExtents frame);

// `window` moved the least so that it lies inside `area`; one larger than the area is cut to it
// and starts at its corner.
ScreenRect clamp_to_area(ScreenRect window, ScreenRect area);

// Moves (and, when it is larger, shrinks) `window` so that it lies, with the frame its window
// manager gives it, inside the work area of the screen under its centre. A window not framed yet
// is fitted with the frame the last framed window had, and again once the manager frames it.
void fit_in_work_area(Fl_Window& window);
// The window placed at x, y, then fitted.
void place_in_work_area(Fl_Window& window, int x, int y);
// Fits the window, then shows it.
void show_in_work_area(Fl_Window& window);

}  // namespace orvane
