#include "testkit/work_area.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>

namespace testkit {

namespace {

Atom work_area_atom() { return XInternAtom(fl_display, "_NET_WORKAREA", False); }

bool work_area_is(int x, int y, int w, int h) {
    int ax = 0, ay = 0, aw = 0, ah = 0;
    Fl::screen_work_area(ax, ay, aw, ah, 0);
    return ax == x && ay == y && aw == w && ah == h;
}

}  // namespace

ScopedWorkArea::ScopedWorkArea(int x, int y, int w, int h) {
    fl_open_display();
    const long area[4] = {x, y, w, h};
    XChangeProperty(fl_display, RootWindow(fl_display, fl_screen), work_area_atom(), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(fl_display, False);
    pump_until([&] { return work_area_is(x, y, w, h); }, std::chrono::seconds(2));
}

ScopedWorkArea::~ScopedWorkArea() {
    XDeleteProperty(fl_display, RootWindow(fl_display, fl_screen), work_area_atom());
    XSync(fl_display, False);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    pump_until([&] { return work_area_is(sx, sy, sw, sh); }, std::chrono::seconds(2));
}

}  // namespace testkit
