#include "testkit/real_input.hpp"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace testkit::real_input {

namespace {

void key_event(Display* display, KeyCode code, bool down) {
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
}

void with_modifiers(Display* display, const std::vector<KeyCode>& modifiers, KeyCode key) {
    for (KeyCode m : modifiers) key_event(display, m, true);
    key_event(display, key, true);
    key_event(display, key, false);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) key_event(display, *m, false);
    XSync(display, False);
}

// The keysym of a printable ASCII character: X names them by the character's own code.
KeySym keysym_of(char c) {
    if (c == ' ') return XK_space;
    if (c == '\n') return XK_Return;
    if (c == '\t') return XK_Tab;
    return static_cast<KeySym>(static_cast<unsigned char>(c));
}

}  // namespace

bool available(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor) == True;
}

void move_pointer(Display* display, int root_x, int root_y) {
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XSync(display, False);
}

void click_at(Display* display, int root_x, int root_y, unsigned button) {
    move_pointer(display, root_x, root_y);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void press_key(Display* display, unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
    std::vector<KeyCode> held;
    for (unsigned long m : modifiers) held.push_back(XKeysymToKeycode(display, m));
    with_modifiers(display, held, XKeysymToKeycode(display, keysym));
}

void type_text(Display* display, std::string_view text) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
        const KeySym symbol = keysym_of(c);
        const KeyCode code = XKeysymToKeycode(display, symbol);
        // The symbol is the key's second level: the keyboard gives it with Shift.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        with_modifiers(display, shifted ? std::vector<KeyCode>{shift} : std::vector<KeyCode>{}, code);
    }
}

}  // namespace testkit::real_input
