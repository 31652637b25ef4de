#pragma once
// A text field that copes with long text. The toolkit lays a line out in rows of about 1 KB and
// repaints only what changed: while a field's text is long it is repainted whole, so no row of
// the text before stays on the screen. A paste larger than the field's room is cut at a whole
// character and the cut is said in a notice, not done silently. UI thread.
#include "windows/hint_input.hpp"

#include <FL/Fl_Input.H>

namespace orvane {

template <class Base>
class LongTextInput : public Base {
public:
    using Base::Base;
    int handle(int event) override;
    void draw() override;

private:
    bool paste_cut();
    bool drew_long_ = false;
};

extern template class LongTextInput<Fl_Input>;
extern template class LongTextInput<HandledInput>;

}  // namespace orvane
