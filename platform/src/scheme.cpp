#include "platform/scheme.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>

namespace orvane {

namespace {

// How far row `row` of a box `h` high starts inside its left edge for corners of radius r.
int corner_inset(int row, int h, int r) {
    const int from_edge = std::min(row, h - 1 - row);
    if (from_edge >= r) return 0;
    const double dy = r - from_edge - 0.5;
    return static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
}

int radius_for(int w, int h, int wanted) { return std::max(0, std::min({wanted, w / 2, h / 2})); }

// Shaded fill: `top` at the first row, `bottom` at the last.
void shaded_fill(int x, int y, int w, int h, int r, Fl_Color top, Fl_Color bottom) {
    for (int row = 0; row < h; ++row) {
        const float t = h > 1 ? float(row) / float(h - 1) : 0.0f;
        fl_color(fl_color_average(bottom, top, t));
        const int inset = corner_inset(row, h, r);
        if (w - 2 * inset > 0) fl_xyline(x + inset, y + row, x + w - 1 - inset);
    }
}

void outline(int x, int y, int w, int h, int r, Fl_Color color) {
    fl_color(color);
    int previous = corner_inset(0, h, r);
    for (int row = 0; row < h; ++row) {
        const int inset = corner_inset(row, h, r);
        if (row == 0 || row == h - 1) {
            fl_xyline(x + inset, y + row, x + w - 1 - inset);
        } else {
            // Join the corner's steps so the outline has no gaps.
            const int reach = std::max(inset, std::max(previous, corner_inset(row + 1, h, r)));
            fl_xyline(x + inset, y + row, x + reach);
            fl_xyline(x + w - 1 - reach, y + row, x + w - 1 - inset);
        }
        previous = inset;
    }
}

struct Shade {
    Fl_Color top, bottom, border;
};

Shade shade_of(Fl_Color c, bool sunken) {
    const Fl_Color light = fl_color_average(c, FL_WHITE, 0.55f);
    const Fl_Color dark = fl_color_average(c, FL_BLACK, 0.85f);
    return {sunken ? dark : light, sunken ? light : dark, fl_color_average(c, FL_BLACK, 0.55f)};
}

void oxy_box(int x, int y, int w, int h, Fl_Color c, int radius, bool sunken) {
    const int r = radius_for(w, h, radius);
    const Shade s = shade_of(Fl::draw_box_active() ? c : fl_inactive(c), sunken);
    shaded_fill(x + 1, y + 1, w - 2, h - 2, std::max(r - 1, 0), s.top, s.bottom);
    outline(x, y, w, h, r, s.border);
}

void oxy_frame(int x, int y, int w, int h, Fl_Color c, int radius) {
    outline(x, y, w, h, radius_for(w, h, radius), shade_of(c, false).border);
}

constexpr int kRadius = 4;
constexpr int kThinRadius = 2;
constexpr int kRound = 1 << 20;  // as round as the box allows

void up_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kRadius, false); }
void down_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kRadius, true); }
void thin_up_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kThinRadius, false); }
void thin_down_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kThinRadius, true); }
void round_up_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kRound, false); }
void round_down_box(int x, int y, int w, int h, Fl_Color c) { oxy_box(x, y, w, h, c, kRound, true); }
void up_frame(int x, int y, int w, int h, Fl_Color c) { oxy_frame(x, y, w, h, c, kRadius); }
void thin_frame(int x, int y, int w, int h, Fl_Color c) { oxy_frame(x, y, w, h, c, kThinRadius); }

void install_oxy() {
    Fl::set_boxtype(FL_UP_BOX, up_box, 2, 2, 4, 4);
    Fl::set_boxtype(FL_DOWN_BOX, down_box, 2, 2, 4, 4);
    Fl::set_boxtype(FL_THIN_UP_BOX, thin_up_box, 1, 1, 2, 2);
    Fl::set_boxtype(FL_THIN_DOWN_BOX, thin_down_box, 1, 1, 2, 2);
    Fl::set_boxtype(FL_ROUND_UP_BOX, round_up_box, 2, 2, 4, 4);
    Fl::set_boxtype(FL_ROUND_DOWN_BOX, round_down_box, 2, 2, 4, 4);
    Fl::set_boxtype(FL_UP_FRAME, up_frame, 2, 2, 4, 4);
    Fl::set_boxtype(FL_DOWN_FRAME, up_frame, 2, 2, 4, 4);
    Fl::set_boxtype(FL_THIN_UP_FRAME, thin_frame, 1, 1, 2, 2);
    Fl::set_boxtype(FL_THIN_DOWN_FRAME, thin_frame, 1, 1, 2, 2);
}

}  // namespace

void set_scheme(std::string_view name) {
    // Choosing a toolkit scheme puts every box type back to that scheme's own.
    if (name == "oxy") {
        Fl::scheme("base");
        install_oxy();
    } else {
        Fl::scheme(std::string(name).c_str());
    }
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->redraw();
}

}  // namespace orvane
