#include "widgets/notice.hpp"

#include "platform/label_text.hpp"

#include "platform/rounded.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>

#include <cstdlib>
#include <memory>

namespace orvane {
namespace {

// The rounded outline every notice window is cut to; the toolkit stretches it to the window.
const Fl_RGB_Image& notice_shape() {
    static const std::unique_ptr<Fl_RGB_Image> shape = rounded_mask(300, 60, 2);
    return *shape;
}

NoticeTimer& timer_slot() {
    static NoticeTimer timer;
    return timer;
}

void run_timeout(void* data) {
    std::unique_ptr<std::function<void()>> action(static_cast<std::function<void()>*>(data));
    (*action)();
}

void schedule(double seconds, std::function<void()> action) {
    if (timer_slot()) {
        timer_slot()(seconds, std::move(action));
        return;
    }
    Fl::add_timeout(seconds, run_timeout, new std::function<void()>(std::move(action)));
}

void close_after(NoticeWindowWidget* window, double seconds) {
    auto tracker = std::make_shared<Fl_Widget_Tracker>(window);
    schedule(seconds, [tracker] {
        if (auto* alive = static_cast<NoticeWindowWidget*>(tracker->widget()))
            destroy_notice_window(alive);
    });
}

bool pointer_moved(int from_x, int from_y) {
    return std::abs(Fl::event_x_root() - from_x) > 3 || std::abs(Fl::event_y_root() - from_y) > 3;
}

}  // namespace

NoticeWindowWidget::NoticeWindowWidget(int x, int y, int w, int h)
    : Fl_Overlay_Window(x, y, w, h) {}

bool NoticeWindowWidget::drag(int event) {
    if (event == FL_PUSH) {
        grab_x_ = Fl::event_x();
        grab_y_ = Fl::event_y();
        return true;
    }
    if (event == FL_DRAG) {
        position(Fl::event_x_root() - grab_x_, Fl::event_y_root() - grab_y_);
        return true;
    }
    return false;
}

int NoticeWindowWidget::handle(int event) {
    int handled = Fl_Overlay_Window::handle(event);
    if (extra_ && extra_(event)) handled = 1;
    if (drag(event)) handled = 1;
    return handled;
}

void NoticeWindowWidget::answer(bool choice) {
    if (answered_) return;
    answered_ = true;
    if (answer_) answer_(choice);
    destroy_notice_window(this);
}

int DragThroughButton::handle(int event) {
    auto* owner = dynamic_cast<NoticeWindowWidget*>(window());
    switch (event) {
        case FL_PUSH:
            press_x_ = Fl::event_x_root();
            press_y_ = Fl::event_y_root();
            break;
        case FL_DRAG:
            if (owner) owner->drag(FL_DRAG);
            return 1;
        case FL_RELEASE:
            if (pointer_moved(press_x_, press_y_)) {
                value(0);
                return 1;
            }
            break;
        default: break;
    }
    return Fl_Button::handle(event);
}

std::pair<int, int> notice_position(Fl_Widget& anchor) {
    int x = anchor.x();
    int y = anchor.y();
    if (Fl_Window* own = anchor.as_window()) {
        x = own->x_root();
        y = own->y_root();
    } else if (Fl_Window* holder = anchor.window()) {
        x += holder->x_root();
        y += holder->y_root();
    }
    return {x + anchor.w() / 2 - 150, y + 3};
}

void destroy_notice_window(NoticeWindowWidget* window) {
    if (!window || window->destroyed_) return;
    window->destroyed_ = true;
    Fl::delete_widget(window);
}

void set_notice_timer(NoticeTimer timer) { timer_slot() = std::move(timer); }

NoticeWindow new_notice_window(int x, int y, NoticeKind kind) {
    const fsw::NoticeLook look = fsw::notice_look(kind);
    Fl_Group* open = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* window = new NoticeWindowWidget(x, y, look.width, look.height);
    window->end();

    window->copy_label("消息窗");
    window->set_modal();
    window->clear_border();
    window->color(look.colour);
    window->callback([](Fl_Widget* w, void*) {
        destroy_notice_window(static_cast<NoticeWindowWidget*>(w));
    });
    window->shape(notice_shape());
    show_in_work_area(*window);
    Fl_Group::current(open);
    return {window, fsw::auto_closes(kind), kind == NoticeKind::Large, look.close_seconds};
}

void show_notice(std::string text, NoticeKind kind, Fl_Widget* anchor) {
    const auto [x, y] = anchor ? notice_position(*anchor) : std::pair{0, 0};
    const NoticeWindow notice = new_notice_window(x, y, kind);
    NoticeWindowWidget* window = notice.window;

    BuildInto build(*window);
    auto* message = new Fl_Box(FL_NO_BOX, 0, 0, window->w(), window->h(), nullptr);
    message->copy_label(escape_label(text).c_str());
    message->align(FL_ALIGN_WRAP);

    if (notice.auto_close) {
        close_after(window, notice.seconds);
    } else if (!notice.large) {
        auto* close = new DragThroughButton(260, 5, 30, 30, "X");
        close->labelcolor(255);
        close->box(FL_NO_BOX);
        close->clear_visible_focus();
        close->callback([](Fl_Widget* button, void*) {
            close_after(static_cast<NoticeWindowWidget*>(button->window()), 1.0);
        });
    }
    window->redraw();
}

}  // namespace orvane
