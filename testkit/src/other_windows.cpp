#include "testkit/other_windows.hpp"

#include "x_windows.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace testkit {

std::string title_of(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(display, window, name, 0, 256, False, utf8, &type, &format, &items, &rest, &data) !=
            Success ||
        !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
}

std::optional<unsigned long> find_shown_window(Display* display, std::string_view title) {
    const XErrorsIgnored gone_windows(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    for (unsigned i = 0; i < count; ++i) {
        // The test's own windows may bear the same title (a main window of another test).
        if (fl_display && fl_find(children[i])) continue;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            title_of(display, children[i]) == title)
            return children[i];
    }
    return std::nullopt;
}

void hide_own_windows() {
    while (Fl_Window* window = Fl::first_window()) window->hide();
    if (fl_display) XSync(fl_display, False);
}

void request_close(Display* display, unsigned long window) {
    // The window may close on its own before the request arrives.
    XErrorsIgnored ignored(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace testkit
