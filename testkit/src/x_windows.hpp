#pragma once
// Inside the test kit: looking at other processes' windows through plain Xlib.
#include <X11/Xlib.h>

#include <string>

namespace testkit {

// Windows of other processes may go between the listing and the look at them: the errors that
// brings are expected, and Xlib's own handler would end the test process.
class XErrorsIgnored {
public:
    explicit XErrorsIgnored(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ~XErrorsIgnored() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    XErrorHandler previous_;
};

// The window's UTF-8 window-manager name; empty when it has none.
std::string title_of(Display* display, Window window);

}  // namespace testkit
