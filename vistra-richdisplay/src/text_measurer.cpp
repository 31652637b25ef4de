#include "vistra_richdisplay/text_measurer.hpp"

#include "utf8.hpp"

#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>

namespace vistra {

void FltkMeasurer::set_font(Font font, std::int32_t size) {
    fl_open_display();  // views are built before their window is shown
    fl_font(font, size);
}

TextSize FltkMeasurer::measure(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text)
        if (c != '\n') line.push_back(c);
    int w = 0, h = 0;
    fl_measure(line.c_str(), w, h, 0);
    if (line.empty()) h = fl_height();
    return {w, h};
}

TextSize FixedMeasurer::measure(std::string_view text) {
    std::int32_t w = 0;
    for (unsigned char c : text) {
        if (c == '\n' || is_continuation(static_cast<char>(c))) continue;
        w += c < 0x80 ? narrow_ : wide_;
    }
    return {w, height_};
}

}  // namespace vistra
