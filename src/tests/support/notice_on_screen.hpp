#pragma once
// The notice or dialog on screen, whichever window shows it.
#include "widgets/notice.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

namespace orvane::test {

// The first notice window of the toolkit's list; nullptr when none shows.
inline NoticeWindowWidget* notice_on_screen() {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (auto* notice = dynamic_cast<NoticeWindowWidget*>(w)) return notice;
    return nullptr;
}

}  // namespace orvane::test
