#pragma once
// Input for display tests, sent as X events to the toolkit's windows, so the toolkit handles
// it as it handles the user's (dispatch, grabs, modal windows).
class Fl_Widget;
class Fl_Window;

namespace testkit {

// A left click in the middle of the widget; the toolkit has handled it on return.
void click(Fl_Widget& widget);

// Puts the pointer back where it was when this was made, so a test that moves it leaves it as
// it found it.
class KeptPointer {
public:
    KeptPointer();
    ~KeptPointer();
    KeptPointer(const KeptPointer&) = delete;
    KeptPointer& operator=(const KeptPointer&) = delete;

private:
    int x_ = 0, y_ = 0;
};

// Moves the pointer to the screen's top-left corner, where no test places a window: a window
// that opens next does not open under it.
void park_pointer();

// Only the press, or only the release, of mouse button `button` (1 left, 3 right) at dx, dy from
// the widget's top-left corner; the toolkit has handled it on return. The pointer itself moves
// there before the press.
void button_down(Fl_Widget& widget, int dx, int dy, unsigned button = 1);
void button_up(Fl_Widget& widget, int dx, int dy, unsigned button = 1);
// The release without handling it, as queue_key_press does: a popup menu that the release
// opens then takes the keys queued after it.
void queue_button_up(Fl_Widget& widget, int dx, int dy, unsigned button = 1);

// Presses and releases a key (an X keysym such as FL_Enter or FL_Escape) in the window, with
// the X modifier state `state` (ShiftMask, ControlMask, ...) held.
void press_key(Fl_Window& window, unsigned keysym, unsigned state = 0);

// Only the press, or only the release, of a key: for what happens between the two.
void key_down(Fl_Window& window, unsigned keysym, unsigned state = 0);
void key_up(Fl_Window& window, unsigned keysym, unsigned state = 0);

// Presses a key in the window without handling it: on return the press waits in the
// toolkit's event queue, for the next wait to handle.
void queue_key_press(Fl_Window& window, unsigned keysym);

// Presses the left button in the middle of the widget, moves the pointer by dx, dy in a few
// steps and releases it there.
void drag(Fl_Widget& widget, int dx, int dy);

}  // namespace testkit
