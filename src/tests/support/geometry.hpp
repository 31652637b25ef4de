#pragma once
// Widget places compared as whole rectangles, printed readably on failure, and with them the
// label settings a design names.
#include <FL/Fl_Widget.H>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::test {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

inline Rect rect_of(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

// A widget with its design's place and the settings its design names; a setting left empty is
// one the design leaves to the toolkit.
struct Designed {
    const char* name;
    const Fl_Widget* widget;
    Rect want;
    std::optional<int> label_font, label_size, align, colour, label_colour;
};

// One failure line per widget that differs from its design, naming what differs.
inline std::vector<std::string> undesigned(const std::vector<Designed>& table) {
    std::vector<std::string> out;
    for (const Designed& d : table) {
        std::string wrong;
        auto differs = [&](const char* what, const std::optional<int>& want, int got) {
            if (want && *want != got) wrong += std::string(" ") + what + " " + std::to_string(got);
        };
        const Rect got = rect_of(d.widget);
        if (got != d.want)
            wrong += " at {" + std::to_string(got.x) + ", " + std::to_string(got.y) + ", " + std::to_string(got.w) +
                     ", " + std::to_string(got.h) + "}";
        differs("label font", d.label_font, d.widget->labelfont());
        differs("label size", d.label_size, d.widget->labelsize());
        differs("align", d.align, static_cast<int>(d.widget->align()));
        differs("colour", d.colour, static_cast<int>(d.widget->color()));
        differs("label colour", d.label_colour, static_cast<int>(d.widget->labelcolor()));
        if (!wrong.empty()) out.push_back(d.name + (":" + wrong));
    }
    return out;
}

// A widget of a record with the place its design gives it.
struct Placed {
    const char* name;
    const Fl_Widget* widget;
    Rect want;
};

// One failure line per misplaced widget, named.
inline std::vector<std::string> misplaced(const std::vector<Placed>& table) {
    std::vector<Designed> designed;
    for (const Placed& p : table) designed.push_back({p.name, p.widget, p.want, {}, {}, {}, {}, {}});
    return undesigned(designed);
}

}  // namespace orvane::test
