#include "platform/flex.hpp"

#include <FL/Fl.H>

#include <algorithm>

namespace orvane {

namespace {

// Floor division, so a negative free space still leaves a remainder in 0..parts-1 for the first
// children and the sizes add up exactly.
std::pair<int, int> share_of(int space, int parts) {
    int each = space / parts;
    if (space % parts < 0) --each;
    return {each, space - each * parts};
}

}  // namespace

Flex::Flex(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {
    type(COLUMN);
}

void Flex::margin(int left, int top, int right, int bottom) {
    margin_left_ = left;
    margin_top_ = top;
    margin_right_ = right;
    margin_bottom_ = bottom;
    dirty_ = true;
}

void Flex::margin(int all, int gap) {
    margin(all, all, all, all);
    if (gap >= 0) this->gap(gap);
}

void Flex::gap(int pixels) {
    gap_ = pixels;
    dirty_ = true;
}

void Flex::fixed(Fl_Widget* child, int size) {
    if (!child || find(child) == children()) return;
    auto it = std::find_if(fixed_.begin(), fixed_.end(),
                           [child](const auto& entry) { return entry.first == child; });
    if (size <= 0) {
        if (it != fixed_.end()) fixed_.erase(it);
    } else if (it != fixed_.end()) {
        it->second = size;
    } else {
        fixed_.emplace_back(child, size);
    }
    dirty_ = true;
}

bool Flex::fixed(const Fl_Widget* child) const {
    return std::any_of(fixed_.begin(), fixed_.end(),
                       [child](const auto& entry) { return entry.first == child; });
}

void Flex::layout() {
    // Children removed since they were fixed must not keep a size for whatever takes their place.
    std::erase_if(fixed_, [this](const auto& entry) {
        return find(entry.first) == children();
    });

    const Fl_Boxtype frame = box();
    const int inner_x = x() + Fl::box_dx(frame) + margin_left_;
    const int inner_y = y() + Fl::box_dy(frame) + margin_top_;
    const int inner_w = w() - Fl::box_dw(frame) - margin_left_ - margin_right_;
    const int inner_h = h() - Fl::box_dh(frame) - margin_top_ - margin_bottom_;
    const bool row = horizontal();

    auto fixed_size = [this](const Fl_Widget* child) {
        for (const auto& [widget, size] : fixed_)
            if (widget == child) return size;
        return 0;
    };

    laid_out_.clear();
    int visible = 0, sharing = 0, taken = 0;
    for (int i = 0; i < children(); ++i) {
        const Fl_Widget* c = child(i);
        laid_out_.emplace_back(c, c->visible() != 0);
        if (!c->visible()) continue;
        ++visible;
        const int size = fixed_size(c);
        if (size > 0) taken += size;
        else ++sharing;
    }
    dirty_ = false;
    if (visible == 0) return;

    const int free_space = (row ? inner_w : inner_h) - taken - (visible - 1) * gap_;
    auto [each, extra] = sharing > 0 ? share_of(free_space, sharing) : std::pair{0, 0};

    int pos = row ? inner_x : inner_y;
    for (int i = 0; i < children(); ++i) {
        Fl_Widget* c = child(i);
        if (!c->visible()) continue;
        int size = fixed_size(c);
        if (size <= 0) {
            size = each;
            if (extra > 0) {
                ++size;
                --extra;
            }
        }
        if (row) c->resize(pos, inner_y, size, inner_h);
        else c->resize(inner_x, pos, inner_w, size);
        pos += size + gap_;
    }
    redraw();
}

void Flex::end() {
    Fl_Group::end();
    layout();
}

void Flex::resize(int x, int y, int w, int h) {
    Fl_Widget::resize(x, y, w, h);
    layout();
}

bool Flex::layout_stale() const {
    if (dirty_ || laid_out_.size() != static_cast<size_t>(children())) return true;
    for (int i = 0; i < children(); ++i) {
        const auto& [widget, was_visible] = laid_out_[static_cast<size_t>(i)];
        if (widget != child(i) || was_visible != (child(i)->visible() != 0)) return true;
    }
    return false;
}

void Flex::draw() {
    if (layout_stale()) {
        layout();
        damage(FL_DAMAGE_ALL);
    }
    Fl_Group::draw();
}

}  // namespace orvane
