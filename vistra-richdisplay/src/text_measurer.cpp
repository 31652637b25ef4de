#include "vistra_richdisplay/text_measurer.hpp"

#include <FL/fl_draw.H>

#include <string>

namespace vistra {

void FltkMeasurer::set_font(Font font, std::int32_t size) { fl_font(font, size); }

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
        if (c == '\n' || (c & 0xC0) == 0x80) continue;  // breaks and continuation bytes
        w += c < 0x80 ? narrow_ : wide_;
    }
    return {w, height_};
}

}  // namespace vistra
