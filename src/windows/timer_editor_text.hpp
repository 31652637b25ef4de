#pragma once
// The text widgets of the timer editor window. Include last: the toolkit's text headers bring in
// X11 macros.
#include "platform/handled.hpp"

#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>

namespace orvane {

// The action editor, with an event handler of its own.
class ScriptEditor : public Handled<Fl_Text_Editor> {
public:
    using Handled<Fl_Text_Editor>::Handled;
};

}  // namespace orvane
