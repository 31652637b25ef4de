#include "vistra_richdisplay/text_measurer.hpp"

#include "utf8.hpp"

#include <FL/fl_draw.H>
#include <FL/x.H>


namespace vistra {

void FltkMeasurer::set_font(Font font, std::int32_t size) {
    fl_open_display();  // views are built before their window is shown
    fl_font(font, size);
}

TextSize FltkMeasurer::measure(std::string_view text) {
    // fl_measure splits long texts at its buffer size; the width alone has no such limit.
    double width = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) width += fl_width(text.data() + start, static_cast<int>(end - start));
        start = end + 1;
    }
    return {static_cast<std::int32_t>(width + 0.5), fl_height()};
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
