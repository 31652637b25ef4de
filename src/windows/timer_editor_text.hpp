#pragma once
// The text widgets of the timer editor window. Include last: the toolkit's text headers bring in
// X11 macros.
#include "platform/handled.hpp"
#include "windows/own_buffer.hpp"

#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>

namespace orvane {

// The action editor, with an event handler of its own; its buffer keeps undo information.
class ScriptEditor : public OwnBuffer<Handled<Fl_Text_Editor>> {
public:
    ScriptEditor(int x, int y, int w, int h) : OwnBuffer(x, y, w, h, nullptr, true) {}
};

}  // namespace orvane
