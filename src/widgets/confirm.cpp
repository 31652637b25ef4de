#include "widgets/confirm.hpp"

#include "widgets/label_text.hpp"

#include <FL/Fl.H>

namespace orvane {
namespace {

void answer_confirm(Fl_Widget* button, void*) {
    static_cast<NoticeWindowWidget*>(button->window())->answer(true);
}

void answer_cancel(Fl_Widget* button, void*) {
    static_cast<NoticeWindowWidget*>(button->window())->answer(false);
}

// The key of this event, not the keyboard's state: a key released after its window closed
// stays "held" in the toolkit's key table.
bool enter_pressed() { return Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter; }

}  // namespace

DialogParts build_confirm_dialog(const std::string& message, Fl_Widget& anchor, bool enter_confirms,
                                 ChoiceAction on_choice) {
    const auto [x, y] = notice_position(anchor);
    NoticeWindowWidget* window = new_notice_window(x, y, NoticeKind::Large).window;
    const int w = window->w();
    const int h = window->h();

    BuildInto build(*window);
    auto* text = new Fl_Box(FL_NO_BOX, 0, 0, w, h, nullptr);
    text->copy_label(escape_label(message).c_str());
    text->align(FL_ALIGN_WRAP);
    text->clear_visible_focus();

    auto* yes = new Fl_Button(w - 70, h - 25, 60, 20, "确认");
    yes->box(FL_THIN_UP_BOX);
    yes->color(0x409EFF00);
    yes->labelcolor(255);
    yes->clear_visible_focus();
    yes->callback(answer_confirm);

    auto* no = new Fl_Button(w - 150, h - 25, 60, 20, "取消");
    no->box(FL_THIN_UP_BOX);
    no->color(255);
    no->clear_visible_focus();
    no->callback(answer_cancel);

    window->set_answer_action(std::move(on_choice));
    window->callback([](Fl_Widget* w, void*) { static_cast<NoticeWindowWidget*>(w)->answer(false); });
    if (enter_confirms) {
        window->set_extra_handler([yes](int event) {
            // Without a focus widget the window gets the key as a shortcut.
            if ((event != FL_KEYDOWN && event != FL_SHORTCUT) || !enter_pressed()) return false;
            yes->do_callback();
            return true;
        });
    }
    window->redraw();
    return {window, text, yes};
}

std::pair<Fl_Box*, Fl_Button*> confirm(std::string message, Fl_Window* anchor, ChoiceAction on_choice) {
    DialogParts parts = build_confirm_dialog(message, *anchor, false, std::move(on_choice));
    return {parts.message, parts.confirm_button};
}

void confirm_with_enter(std::string message, Fl_Widget* anchor, ChoiceAction on_choice) {
    build_confirm_dialog(message, *anchor, true, std::move(on_choice));
}

}  // namespace orvane
