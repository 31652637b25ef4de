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

}  // namespace dov
