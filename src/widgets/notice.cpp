#include "widgets/notice.hpp"

#include "platform/label_text.hpp"

#include "platform/rounded.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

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

constexpr int kTextPad = 4;  // between the text and the window's edge

// One glyph of a label: a UTF-8 sequence, or "@@", which shows one "@".
std::size_t glyph_length(std::string_view text, std::size_t at) {
    if (text.substr(at, 2) == "@@") return 2;
    const int length = fl_utf8len1(text[at]);
    return std::min<std::size_t>(length > 0 ? static_cast<std::size_t>(length) : 1, text.size() - at);
}

int line_width(std::string_view line) {
    const std::string copy(line);
    int w = 0, h = 0;  // w 0: unwrapped
    fl_measure(copy.c_str(), w, h, 1);
    return w;
}

// The text broken into lines no wider than `width` in the current font: after a line's last
// space when what follows it fits, otherwise between two glyphs (Chinese has no spaces to wrap at).
std::string broken_to_width(std::string_view text, int width) {
    std::string out;
    std::size_t line_start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = glyph_length(text, at);
        const std::size_t glyph_start = out.size();
        out.append(text.substr(at, length));
        at += length;
        if (out[glyph_start] == '\n') {
            line_start = out.size();
            continue;
        }
        if (glyph_start == line_start || line_width(std::string_view(out).substr(line_start)) <= width) continue;
        const std::size_t space = out.rfind(' ', glyph_start - 1);
        if (space != std::string::npos && space > line_start &&
            line_width(std::string_view(out).substr(space + 1)) <= width) {
            out[space] = '\n';
            line_start = space + 1;
        } else {
            out.insert(glyph_start, 1, '\n');
            line_start = glyph_start + 1;
        }
    }
    return out;
}

// The toolkit wraps a label only at spaces: a Chinese line wider than the notice showed cut at
// both edges. This box breaks its label between glyphs where a line would not fit.
class NoticeText : public Fl_Box {
public:
    NoticeText(int x, int y, int w, int h) : Fl_Box(FL_NO_BOX, x, y, w, h, nullptr) {}

protected:
    void draw() override {
        draw_box();
        if (!label()) return;
        fl_font(labelfont(), labelsize());
        fl_color(labelcolor());
        const int width = w() - 2 * kTextPad;
        fl_draw(broken_to_width(label(), width).c_str(), x() + kTextPad, y(), width, h(), align(), nullptr, 1);
    }
};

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
    auto* message = new NoticeText(0, 0, window->w(), window->h());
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
