#include "dov_azu_support/shared_utils.hpp"

#include <FL/Fl.H>

#include <string_view>

namespace dov {
namespace {

// The font whose toolkit name is `name`, 0 when there is none.
Fl_Font font_named(const std::string& name) {
    const int count = Fl::set_fonts(nullptr);
    for (Fl_Font font = 0; font < count; ++font) {
        const char* known = Fl::get_font(font);
        if (known && name == known) return font;
    }
    return 0;
}

}  // namespace

std::shared_ptr<ScriptNameList> script_name_list() {
    static const auto list = std::make_shared<ScriptNameList>();
    return list;
}

inline namespace strip_font_style {

bool is_bold_font(Fl_Font font) {
    const std::string_view name = Fl::get_font_name(font);
    return name.ends_with(" bold") || name.ends_with(" bold italic") || name.ends_with(" Bold") ||
           name.ends_with(" Bold Italic");
}

Fl_Font bold_font_of(Fl_Font font) {
    std::string name = Fl::get_font_name(font);
    constexpr std::string_view italic = " italic";
    if (name.ends_with(" bold italic")) return font;
    if (name.ends_with(italic)) {
        name.resize(name.size() - italic.size());
        return font_named("P" + name);
    }
    if (name.ends_with(" bold")) return font;
    return font_named("B" + name);
}

}  // namespace strip_font_style

std::string duration_text(std::chrono::nanoseconds duration) {
    struct Unit {
        std::int64_t nanoseconds;
        int digits;
        const char* name;
    };
    static constexpr Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
    const auto count = duration.count();
    for (const auto& unit : units) {
        if (count < unit.nanoseconds) continue;
        std::string fraction = std::to_string(count % unit.nanoseconds);
        fraction.insert(0, unit.digits - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        return std::to_string(count / unit.nanoseconds) + (fraction.empty() ? "" : "." + fraction) + unit.name;
    }
    return std::to_string(count) + "ns";
}

}  // namespace dov
