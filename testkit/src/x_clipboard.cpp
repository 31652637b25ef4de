#include "testkit/x_clipboard.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <utility>

namespace testkit {

namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// Answers one request for the clipboard: the forms it offers, or the text in the form asked.
void answer(Display* display, const XSelectionRequestEvent& request, const std::string& text) {
    const Atom targets = atom(display, "TARGETS");
    const Atom utf8 = atom(display, "UTF8_STRING");
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // Clients of the oldest convention name no property: the target is its name.
    reply.property = request.property == None ? request.target : request.property;
    if (request.target == targets) {
        const Atom offered[] = {targets, utf8, XA_STRING};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == utf8 || request.target == XA_STRING) {
        XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else {
        reply.property = None;
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

OtherClientClipboard::OtherClientClipboard(std::string text) : text_(std::move(text)) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
        ADD_FAILURE() << "no X display for the clipboard's client";
        return;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom(display_, "CLIPBOARD");
    XSetSelectionOwner(display_, clipboard, window_, CurrentTime);
    XSync(display_, False);
    if (XGetSelectionOwner(display_, clipboard) != window_) ADD_FAILURE() << "the clipboard stayed with another client";
    server_ = std::thread([this] { serve(); });
}

OtherClientClipboard::~OtherClientClipboard() {
    if (!display_) return;
    stop_ = true;
    server_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void OtherClientClipboard::serve() {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == SelectionRequest) answer(display_, event.xselectionrequest, text_);
        }
        poll(&connection, 1, 20);
    }
}

}  // namespace testkit
