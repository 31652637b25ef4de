#pragma once
// The notice or dialog on screen, whichever window shows it.
#include "widgets/notice.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::test {

// The first notice window of the toolkit's list; nullptr when none shows.
inline NoticeWindowWidget* notice_on_screen() {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (auto* notice = dynamic_cast<NoticeWindowWidget*>(w)) return notice;
    return nullptr;
}

// The texts of every notice and dialog on screen, in the toolkit's window order.
inline std::vector<std::string> notice_texts() {
    std::vector<std::string> texts;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (!dynamic_cast<NoticeWindowWidget*>(w)) continue;
        for (int i = 0; i < w->children(); ++i) {
            if (auto* box = dynamic_cast<Fl_Box*>(w->child(i)); box && box->label()) texts.emplace_back(box->label());
        }
    }
    return texts;
}

inline void close_notices() {
    std::vector<NoticeWindowWidget*> shown;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (auto* notice = dynamic_cast<NoticeWindowWidget*>(w)) shown.push_back(notice);
    }
    for (auto* notice : shown) destroy_notice_window(notice);
    testkit::pump_for(std::chrono::milliseconds(20));
}

}  // namespace orvane::test
