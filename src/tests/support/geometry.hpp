#pragma once
// Widget places compared as whole rectangles, printed readably on failure.
#include <FL/Fl_Widget.H>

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

// A widget of a record with the place its design gives it.
struct Placed {
    const char* name;
    const Fl_Widget* widget;
    Rect want;
};

// One failure line per misplaced widget, named.
inline std::vector<std::string> misplaced(const std::vector<Placed>& table) {
    std::vector<std::string> out;
    for (const Placed& p : table) {
        const Rect got = rect_of(p.widget);
        if (got == p.want) continue;
        out.push_back(std::string(p.name) + ": {" + std::to_string(got.x) + ", " + std::to_string(got.y) +
                      ", " + std::to_string(got.w) + ", " + std::to_string(got.h) + "}");
    }
    return out;
}

}  // namespace orvane::test
