#include "testkit/x_input.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <chrono>

namespace testkit {
namespace {

struct Point {
    Window xid;
    int x, y;          // in the top-level window
    int root_x, root_y;
};

// Widgets of a top-level window (no subwindows in between).
Fl_Window& top_of(Fl_Widget& widget) {
    return widget.as_window() ? *widget.as_window() : *widget.window();
}

// dx, dy from the widget's top-left corner.
Point inside(Fl_Widget& widget, int dx, int dy) {
    Fl_Window& win = top_of(widget);
    const bool whole = &win == &widget;
    const int x = (whole ? 0 : widget.x()) + dx;
    const int y = (whole ? 0 : widget.y()) + dy;
    return {fl_xid(&win), x, y, win.x_root() + x, win.y_root() + y};
}

Point centre_of(Fl_Widget& widget) { return inside(widget, widget.w() / 2, widget.h() / 2); }

// Not handled: on return the event waits in the toolkit's queue (the server has sent it back
// before it answers the sync).
void queue(XEvent& event, long mask) {
    XSendEvent(fl_display, event.xany.window, False, mask, &event);
    XSync(fl_display, False);
}

// The event has been handled on return: the round trip brings it back into the client's queue,
// and the toolkit takes everything queued before the short pump that lets windows redraw.
void send(XEvent& event, long mask) {
    queue(event, mask);
    for (int round = 0; round < 100 && XQLength(fl_display) > 0; ++round) Fl::check();
    pump_for(std::chrono::milliseconds(30));
}

XEvent button_event(int type, const Point& at, unsigned state, unsigned button = Button1) {
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.display = fl_display;
    event.xbutton.window = at.xid;
    event.xbutton.root = RootWindow(fl_display, fl_screen);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = at.x;
    event.xbutton.y = at.y;
    event.xbutton.x_root = at.root_x;
    event.xbutton.y_root = at.root_y;
    event.xbutton.button = button;
    event.xbutton.state = state;
    event.xbutton.same_screen = True;
    return event;
}

void move_to(const Point& at) {
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = fl_display;
    event.xmotion.window = at.xid;
    event.xmotion.root = RootWindow(fl_display, fl_screen);
    event.xmotion.x = at.x;
    event.xmotion.y = at.y;
    event.xmotion.x_root = at.root_x;
    event.xmotion.y_root = at.root_y;
    event.xmotion.state = Button1Mask;
    event.xmotion.same_screen = True;
    send(event, PointerMotionMask);
}

unsigned button_mask(unsigned button) { return Button1Mask << (button - Button1); }

void warp_pointer(int x_root, int y_root) {
    XWarpPointer(fl_display, None, RootWindow(fl_display, fl_screen), 0, 0, 0, 0, x_root, y_root);
    XSync(fl_display, False);
    pump_for(std::chrono::milliseconds(30));
}

}  // namespace

KeptPointer::KeptPointer() {
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(fl_display, RootWindow(fl_display, fl_screen), &root, &child, &x_, &y_, &x, &y, &mask);
}

KeptPointer::~KeptPointer() { warp_pointer(x_, y_); }

void park_pointer() { warp_pointer(0, 0); }

void button_down(Fl_Widget& widget, int dx, int dy, unsigned button) {
    const Point at = inside(widget, dx, dy);
    // The pointer goes there first, as a hand takes it, over the window on top, as a window
    // manager raises it: what the pointer leaves and enters hears so.
    XRaiseWindow(fl_display, at.xid);
    warp_pointer(at.root_x, at.root_y);
    XEvent press = button_event(ButtonPress, at, 0, button);
    send(press, ButtonPressMask);
}

void button_up(Fl_Widget& widget, int dx, int dy, unsigned button) {
    XEvent release = button_event(ButtonRelease, inside(widget, dx, dy), button_mask(button), button);
    send(release, ButtonReleaseMask);
}

void queue_button_up(Fl_Widget& widget, int dx, int dy, unsigned button) {
    XEvent release = button_event(ButtonRelease, inside(widget, dx, dy), button_mask(button), button);
    queue(release, ButtonReleaseMask);
}

void click(Fl_Widget& widget) {
    const Point at = centre_of(widget);
    XEvent press = button_event(ButtonPress, at, 0);
    send(press, ButtonPressMask);
    XEvent release = button_event(ButtonRelease, at, Button1Mask);
    send(release, ButtonReleaseMask);
}

void drag(Fl_Widget& widget, int dx, int dy) {
    const Point start = centre_of(widget);
    XEvent press = button_event(ButtonPress, start, 0);
    send(press, ButtonPressMask);
    Point at = start;
    constexpr int steps = 4;
    for (int i = 1; i <= steps; ++i) {
        // The window may move under the pointer: the position inside it is worked out from
        // where the window is now, as the X server would report it.
        Fl_Window& win = top_of(widget);
        at.root_x = start.root_x + dx * i / steps;
        at.root_y = start.root_y + dy * i / steps;
        at.x = at.root_x - win.x_root();
        at.y = at.root_y - win.y_root();
        move_to(at);
    }
    XEvent release = button_event(ButtonRelease, at, Button1Mask);
    send(release, ButtonReleaseMask);
}

namespace {

XEvent key_event(Fl_Window& window, int type, unsigned keysym, unsigned state) {
    XEvent event{};
    event.xkey.display = fl_display;
    event.xkey.window = fl_xid(&window);
    event.xkey.root = RootWindow(fl_display, fl_screen);
    event.xkey.time = CurrentTime;
    event.xkey.keycode = XKeysymToKeycode(fl_display, keysym);
    event.xkey.state = state;
    event.xkey.same_screen = True;
    event.xkey.type = type;
    return event;
}

}  // namespace

void key_down(Fl_Window& window, unsigned keysym, unsigned state) {
    XEvent event = key_event(window, KeyPress, keysym, state);
    send(event, KeyPressMask);
}

void key_up(Fl_Window& window, unsigned keysym, unsigned state) {
    XEvent event = key_event(window, KeyRelease, keysym, state);
    send(event, KeyReleaseMask);
}

void press_key(Fl_Window& window, unsigned keysym, unsigned state) {
    key_down(window, keysym, state);
    key_up(window, keysym, state);
}

void queue_key_press(Fl_Window& window, unsigned keysym) {
    XEvent event = key_event(window, KeyPress, keysym, 0);
    queue(event, KeyPressMask);
}

}  // namespace testkit
