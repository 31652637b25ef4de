#pragma once
// What a player does with the editors' popup menus and their one-line name dialog, through
// real X input.
#include "fltk_simple_widgets/float_input.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <string>

namespace orvane::test {

// The name dialog is up and its field has the keys.
inline bool name_dialog_open() {
    const fsw::FloatInput* dialog = fsw::shared_float_input();
    return dialog && dialog->window->shown() && Fl::modal() == dialog->window && Fl::focus() == dialog->input;
}

// Where the name dialog stands, for a failure: a dialog that is up without the keys says which
// window took them.
inline std::string name_dialog_state() {
    const fsw::FloatInput* dialog = fsw::shared_float_input();
    if (!dialog || !dialog->window->shown()) return "the name dialog is not shown";
    Fl_Widget* focus = Fl::focus();
    const Fl_Window* owner = focus ? (focus->as_window() ? focus->as_window() : focus->window()) : nullptr;
    std::string state = Fl::modal() == dialog->window ? "shown and modal" : "shown, not modal";
    if (focus == dialog->input) return state + ", its field has the keys";
    if (!owner) return state + ", no widget has the keys";
    return state + ", the keys are in \"" + std::string(owner->label() ? owner->label() : "") + "\"";
}

// Types the name key by key into the open name dialog (ASCII only) and commits it with Enter.
inline void type_into_name_dialog(const std::string& name) {
    Fl_Window& dialog = *fsw::shared_float_input()->window;
    for (char c : name) testkit::press_key(dialog, static_cast<unsigned char>(c));
    testkit::press_key(dialog, FL_Enter);  // the toolkit's key codes are X's keysyms
}

// Right-clicks at dx, dy of the widget and picks the menu's entry `entry` (0: the first) with
// Down and Enter. The popup menu opens on the release and holds the toolkit until it closes, so
// its keys wait in the queue behind the release.
inline void choose_popup_entry(Fl_Widget& widget, int dx, int dy, int entry = 0) {
    constexpr unsigned right_button = 3;
    testkit::button_down(widget, dx, dy, right_button);
    testkit::queue_button_up(widget, dx, dy, right_button);
    for (int i = 0; i <= entry; ++i) testkit::queue_key_press(*widget.window(), FL_Down);
    testkit::queue_key_press(*widget.window(), FL_Enter);
    testkit::pump_for(std::chrono::milliseconds(50));
}

}  // namespace orvane::test
