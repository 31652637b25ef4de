#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace orvane {

namespace {

void clamp_span(int& start, int& length, int area_start, int area_length) {
    length = std::min(length, area_length);
    start = std::clamp(start, area_start, area_start + area_length - length);
}

Atom frame_extents_atom() {
    static const Atom atom = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
    return atom;
}

// What the window manager last gave a window of this process; windows not yet framed get the
// same, as a manager frames every normal window alike.
FrameExtents& last_frame() {
    static FrameExtents frame;
    return frame;
}

std::optional<FrameExtents> read_frame_extents(Window xid) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, xid, frame_extents_atom(), 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &rest, &data) != Success)
        return std::nullopt;
    std::optional<FrameExtents> frame;
    if (data && format == 32 && items == 4) {
        const auto* sides = reinterpret_cast<const long*>(data);
        frame = FrameExtents{static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                             static_cast<int>(sides[3])};
    }
    if (data) XFree(data);
    return frame;
}

FrameExtents frame_of(Fl_Window& window) {
    if (window.shown()) {
        if (auto frame = read_frame_extents(fl_xid(&window))) last_frame() = *frame;
    }
    return last_frame();
}

// Where the X server has the client area now: the toolkit hears of a move by the manager later.
ScreenRect client_now(Fl_Window& window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child);
    return {x, y, window.w(), window.h()};
}

void fit_from(Fl_Window& window, ScreenRect now) {
    ScreenRect area;
    Fl::screen_work_area(area.x, area.y, area.w, area.h, now.x + now.w / 2, now.y + now.h / 2);
    // Borderless windows get no frame.
    const FrameExtents frame = window.border() ? frame_of(window) : FrameExtents{};
    const ScreenRect fitted = clamp_to_area(now, inside_frame(area, frame));
    if (fitted != now) window.resize(fitted.x, fitted.y, fitted.w, fitted.h);
}

// A manager frames a window after it is mapped, and may place it before it knows the frame or
// move it once more right after: a window is fitted again when its frame becomes known, and at
// each move for a moment after. Later moves are the user's own.
using Clock = std::chrono::steady_clock;
constexpr auto kSettling = std::chrono::seconds(1);

std::map<Window, Clock::time_point>& settling() {
    static std::map<Window, Clock::time_point> windows;
    return windows;
}

Fl_Window* own_top_level(Window xid) {
    Fl_Window* window = fl_find(xid);
    return window && window->shown() && !window->parent() ? window : nullptr;
}

int on_frame_event(void* event, void*) {
    const auto* x_event = static_cast<const XEvent*>(event);
    if (x_event->type == PropertyNotify && x_event->xproperty.atom == frame_extents_atom() &&
        x_event->xproperty.state == PropertyNewValue) {
        if (Fl_Window* window = own_top_level(x_event->xproperty.window)) {
            const Clock::time_point now = Clock::now();
            std::erase_if(settling(), [&](const auto& entry) { return entry.second < now; });
            settling()[x_event->xproperty.window] = now + kSettling;
            fit_from(*window, client_now(*window));
        }
    } else if (x_event->type == ConfigureNotify) {
        const auto found = settling().find(x_event->xconfigure.window);
        if (found == settling().end()) return 0;
        if (Clock::now() > found->second) {
            settling().erase(found);
            return 0;
        }
        if (Fl_Window* window = own_top_level(x_event->xconfigure.window)) fit_from(*window, client_now(*window));
    }
    return 0;
}

void watch_frames() {
    static const bool watching = [] {
        Fl::add_system_handler(on_frame_event, nullptr);
        return true;
    }();
    (void)watching;
}

}  // namespace

ScreenRect clamp_to_area(ScreenRect window, ScreenRect area) {
    if (area.w <= 0 || area.h <= 0) return window;
    clamp_span(window.x, window.w, area.x, area.w);
    clamp_span(window.y, window.h, area.y, area.h);
    return window;
}

ScreenRect inside_frame(ScreenRect area, FrameExtents frame) {
    if (area.w <= 0 || area.h <= 0) return area;
    return {area.x + frame.left, area.y + frame.top, std::max(1, area.w - frame.left - frame.right),
            std::max(1, area.h - frame.top - frame.bottom)};
}

void fit_in_work_area(Fl_Window& window) {
    // Child windows move with their parent.
    if (window.parent()) return;
    fl_open_display();
    watch_frames();
    fit_from(window, {window.x(), window.y(), window.w(), window.h()});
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
