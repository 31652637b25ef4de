#pragma once
// Text widgets that own their buffer: the toolkit's text display never frees the one it shows.
#include <FL/Fl_Text_Buffer.H>

namespace orvane {

// A text widget with a buffer of its own, deleted with it (or whichever buffer it shows then).
template <class Base>
class OwnBuffer : public Base {
public:
    OwnBuffer(int x, int y, int w, int h, const char* label = nullptr, bool undo = false)
        : Base(x, y, w, h, label) {
        auto* own = new Fl_Text_Buffer();
        own->canUndo(undo ? 1 : 0);
        this->buffer(own);
    }
    ~OwnBuffer() override {
        // Detached first: the display's own destructor still speaks to its buffer.
        Fl_Text_Buffer* own = this->buffer();
        this->buffer(nullptr);
        delete own;
    }
};

}  // namespace orvane
