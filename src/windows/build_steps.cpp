#include "windows/build_steps.hpp"

#include <FL/Fl.H>

namespace orvane::build {

void apply_window_settings(Fl_Double_Window& window, const WindowSettings& s) {
    window.type(FL_DOUBLE_WINDOW);
    if (s.resizable) window.resizable(&window);
    if (s.modal) {
        if (*s.modal) window.set_modal();
        else window.set_non_modal();
    }
    if (s.borderless) window.border(0);
    if (s.when) window.when(static_cast<Fl_When>(*s.when));
    if (s.color) window.color(*s.color);
    if (s.min_size) window.size_range(s.min_size->first, s.min_size->second, 0, 0);
    if (s.centred) {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh);
        window.position((sw - window.w()) / 2, (sh - window.h()) / 2);
    }
}

Flex* flex(unsigned char type, int x, int y, int w, int h, const FlexSettings& s, const char* label) {
    auto* flex = new Flex(x, y, w, h, label);
    flex->type(type);
    if (s.gap) flex->gap(*s.gap);
    if (s.margins) {
        const auto& m = *s.margins;
        flex->margin(m[0], m[1], m[2], m[3]);
    }
    if (s.color) flex->color(*s.color);
    if (s.box) flex->box(*s.box);
    if (s.no_label) flex->labeltype(FL_NO_LABEL);
    return flex;
}

Fl_Box* spacer(int x, int y, int w, int h) {
    auto* box = new Fl_Box(x, y, w, h);
    box->labeltype(FL_NO_LABEL);
    return box;
}

void relayout(Flex& flex) { flex.resize(flex.x(), flex.y(), flex.w(), flex.h()); }

void fix(Flex& flex, std::initializer_list<std::pair<int, int>> sizes) {
    for (const auto& [index, size] : sizes) flex.fixed(flex.child(index), size);
    relayout(flex);
}

}  // namespace orvane::build
