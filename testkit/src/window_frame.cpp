#include "testkit/window_frame.hpp"

#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace testkit {

namespace {

// The first `count` CARDINAL or WINDOW values of a property; empty when it is not there.
std::vector<long> property_values(Display* display, Window window, const char* name, Atom type, long count) {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, type, &actual, &format,
                           &items, &rest, &data) == Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data);
        values.assign(longs, longs + items);
    }
    if (data) XFree(data);
    return values;
}

}  // namespace

orvane::ScreenRect client_on_screen(Display* display, unsigned long window) {
    const XErrorsIgnored gone_windows(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

std::optional<orvane::ScreenRect> frame_on_screen(Display* display, unsigned long window) {
    const XErrorsIgnored gone_windows(display);
    const std::vector<long> sides = property_values(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    if (sides.size() != 4) return std::nullopt;
    const orvane::ScreenRect client = client_on_screen(display, window);
    const int left = static_cast<int>(sides[0]), right = static_cast<int>(sides[1]);
    const int top = static_cast<int>(sides[2]), bottom = static_cast<int>(sides[3]);
    return orvane::ScreenRect{client.x - left, client.y - top, client.w + left + right, client.h + top + bottom};
}

std::vector<unsigned long> managed_windows(Display* display) {
    const XErrorsIgnored gone_windows(display);
    std::vector<unsigned long> shown;
    for (long client : property_values(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW, 1024)) {
        XWindowAttributes attributes{};
        const auto window = static_cast<Window>(client);
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            shown.push_back(window);
    }
    return shown;
}

std::optional<unsigned long> find_managed_window(Display* display, std::string_view title) {
    const XErrorsIgnored gone_windows(display);
    for (unsigned long window : managed_windows(display)) {
        if (title_of(display, window).starts_with(title)) return window;
    }
    return std::nullopt;
}

std::vector<unsigned long> unmanaged_windows(Display* display) {
    const XErrorsIgnored gone_windows(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<unsigned long> shown;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return shown;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable)
            shown.push_back(children[i]);
    }
    if (children) XFree(children);
    return shown;
}

bool window_manager_runs(Display* display) {
    const std::vector<long> check =
        property_values(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return !check.empty() && check[0] != 0;
}

}  // namespace testkit
