#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>

namespace orvane {

namespace {

void clamp_span(int& start, int& length, int area_start, int area_length) {
    length = std::min(length, area_length);
    start = std::clamp(start, area_start, area_start + area_length - length);
}

}  // namespace

ScreenRect clamp_to_area(ScreenRect window, ScreenRect area) {
    if (area.w <= 0 || area.h <= 0) return window;
    clamp_span(window.x, window.w, area.x, area.w);
    clamp_span(window.y, window.h, area.y, area.h);
    return window;
}

void fit_in_work_area(Fl_Window& window) {
    // Child windows move with their parent.
    if (window.parent()) return;
    ScreenRect area;
    Fl::screen_work_area(area.x, area.y, area.w, area.h, window.x() + window.w() / 2, window.y() + window.h() / 2);
    const ScreenRect now{window.x(), window.y(), window.w(), window.h()};
    const ScreenRect fitted = clamp_to_area(now, area);
    if (fitted != now) window.resize(fitted.x, fitted.y, fitted.w, fitted.h);
}

void place_in_work_area(Fl_Window& window, int x, int y) {
    window.position(x, y);
    fit_in_work_area(window);
}

void show_in_work_area(Fl_Window& window) {
    fit_in_work_area(window);
    window.show();
}

}  // namespace orvane
