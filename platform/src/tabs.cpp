#include "platform/tabs.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kLabelPad = 6;    // space at each side of a tab's label
constexpr int kCloseSize = 12;  // side of the close button's square
constexpr int kCloseGap = 4;    // between the close button and the label

int natural_width(const Fl_Widget& child, bool closable) {
    int w = 0, h = 0;
    fl_font(child.labelfont(), child.labelsize());
    child.measure_label(w, h);
    return w + 2 * kLabelPad + (closable ? kCloseSize + kCloseGap : 0);
}

}  // namespace

Tabs::Tabs(int x, int y, int w, int h, const char* label) : Fl_Tabs(x, y, w, h, label) {}

void Tabs::tab_align(Fl_Align align) {
    tab_align_ = align;
    redraw();
}

int Tabs::header_height() const {
    if (children() == 0) return 0;
    int above = h(), below = h();
    for (int i = 0; i < children(); ++i) {
        const Fl_Widget* c = child(i);
        above = std::min(above, c->y() - y());
        below = std::min(below, y() + h() - (c->y() + c->h()));
    }
    if (above >= below) return std::max(above, 0);
    return -below;
}

std::vector<Tabs::Place> Tabs::places() {
    std::vector<Place> out;
    int total = 0;
    for (int i = 0; i < children(); ++i) {
        const bool closable = (child(i)->when() & WHEN_CLOSED) != 0;
        out.push_back({0, natural_width(*child(i), closable), closable});
        total += out.back().w;
    }
    // Too wide: every tab gives up the same share of its width, the last takes the rounding.
    if (total > w() && total > 0) {
        int used = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            out[i].w = i + 1 == out.size() ? w() - used
                                           : static_cast<int>(static_cast<long long>(out[i].w) * w() / total);
            used += out[i].w;
        }
    }
    int pos = x();
    for (Place& p : out) {
        p.x = pos;
        pos += p.w;
    }
    return out;
}

Tabs::Header Tabs::tab_header(int child_index) {
    const int H = header_height();
    const auto all = places();
    if (child_index < 0 || child_index >= static_cast<int>(all.size()) || H == 0) return {0, 0, 0, 0};
    const Place& p = all[static_cast<size_t>(child_index)];
    const int hy = H > 0 ? y() : y() + h() + H;
    return {p.x, hy, p.w, H > 0 ? H : -H};
}

Tabs::Header Tabs::close_button(int child_index) {
    const Header tab = tab_header(child_index);
    if (tab.w == 0 || !(child(child_index)->when() & WHEN_CLOSED)) return {0, 0, 0, 0};
    const int side = std::min(kCloseSize, tab.h - 2);
    return {tab.x + kLabelPad, tab.y + (tab.h - side) / 2, side, side};
}

int Tabs::child_at(int event_x, int event_y, bool* on_close) {
    *on_close = false;
    for (int i = 0; i < children(); ++i) {
        const Header tab = tab_header(i);
        if (tab.w == 0) return -1;
        if (event_x < tab.x || event_x >= tab.x + tab.w || event_y < tab.y || event_y >= tab.y + tab.h)
            continue;
        const Header close = close_button(i);
        *on_close = close.w > 0 && event_x >= close.x && event_x < close.x + close.w &&
                    event_y >= close.y && event_y < close.y + close.h;
        return i;
    }
    return -1;
}

void Tabs::select(Fl_Widget* child) {
    if (value(child)) {
        set_changed();
        if (when() & FL_WHEN_CHANGED) do_callback();
    } else if (when() & FL_WHEN_NOT_CHANGED) {
        do_callback();
    }
}

int Tabs::handle(int event) {
    switch (event) {
        case FL_PUSH:
        case FL_DRAG:
        case FL_RELEASE: {
            bool on_close = false;
            const int index = child_at(Fl::event_x(), Fl::event_y(), &on_close);
            // A press in the tab row owns the drag and the release that follow it.
            if (event == FL_PUSH ? index < 0 : !pressing_) break;
            Fl_Widget* hit = index >= 0 ? child(index) : nullptr;
            if (event == FL_PUSH) {
                pressing_ = true;
                if (on_close) {
                    close_pressed_ = hit;
                } else {
                    push(hit);
                    if (Fl::visible_focus()) Fl::focus(this);
                }
                return 1;
            }
            if (event == FL_DRAG) {
                if (!close_pressed_) push(hit);
                return 1;
            }
            // Release: a close press counts only when it ends on the same close button.
            pressing_ = false;
            Fl_Widget* closing = close_pressed_;
            close_pressed_ = nullptr;
            if (closing) {
                if (closing == hit && on_close) closing->do_callback();
                return 1;
            }
            push(nullptr);
            if (hit) select(hit);
            return 1;
        }
        default:
            break;
    }
    return Fl_Tabs::handle(event);
}

void Tabs::draw_tab(const Place& place, Fl_Widget& child, bool selected, int header_y, int header_h) {
    const Fl_Color fill = selected ? selection_color() : child.color();
    fl_draw_box(box(), place.x, header_y, place.w, header_h, fill);
    int label_x = place.x + kLabelPad;
    int label_w = place.w - 2 * kLabelPad;
    if (place.closable) {
        const int side = std::min(kCloseSize, header_h - 2);
        const int cx = place.x + kLabelPad, cy = header_y + (header_h - side) / 2;
        fl_color(child.labelcolor());
        fl_line(cx + 2, cy + 2, cx + side - 3, cy + side - 3);
        fl_line(cx + side - 3, cy + 2, cx + 2, cy + side - 3);
        label_x += side + kCloseGap;
        label_w -= side + kCloseGap;
    }
    if (label_w <= 0 || !child.label()) return;
    fl_push_clip(label_x, header_y, label_w, header_h);
    fl_font(child.labelfont(), child.labelsize());
    fl_color(child.active_r() ? child.labelcolor() : fl_inactive(child.labelcolor()));
    fl_draw(child.label(), label_x, header_y, label_w, header_h, tab_align_ | FL_ALIGN_INSIDE);
    fl_pop_clip();
}

void Tabs::draw() {
    Fl_Widget* shown = value();
    const int H = header_height();
    if (children() == 0) {
        draw_box();
        draw_label();
        return;
    }
    const int body_y = H >= 0 ? y() + H : y();
    const int body_h = h() - (H >= 0 ? H : -H);
    if (damage() & FL_DAMAGE_ALL) {
        // The strip's own colour shows behind the tab row; the body takes the shown child's.
        const int header_y = H >= 0 ? y() : y() + h() + H;
        fl_rectf(x(), header_y, w(), H >= 0 ? H : -H, color());
        draw_box(box(), x(), body_y, w(), body_h, shown ? shown->color() : color());
        if (shown) draw_child(*shown);
    } else if (shown) {
        update_child(*shown);
    }
    if (damage() & (FL_DAMAGE_ALL | FL_DAMAGE_SCROLL | FL_DAMAGE_EXPOSE | FL_DAMAGE_CHILD)) {
        const int header_y = H >= 0 ? y() : y() + h() + H;
        const int header_h = H >= 0 ? H : -H;
        if (header_h == 0) return;
        const auto all = places();
        for (int i = 0; i < children(); ++i)
            if (child(i) != shown) draw_tab(all[static_cast<size_t>(i)], *child(i), false, header_y, header_h);
        // The shown tab last, so it stands over narrowed neighbours.
        for (int i = 0; i < children(); ++i)
            if (child(i) == shown) draw_tab(all[static_cast<size_t>(i)], *child(i), true, header_y, header_h);
    }
}

}  // namespace orvane
