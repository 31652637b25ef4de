#include "vistra_richdisplay/text_measurer.hpp"

#include "toolkit_text.hpp"
#include "utf8.hpp"

#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

namespace vistra {

namespace {

// Enough characters per run that long texts take few calls, few enough that even glyphs eight
// times as wide as the face's size stay below 16 bits.
std::size_t run_chars() {
    constexpr int budget = 4096;
    return static_cast<std::size_t>(std::clamp(budget / std::max(fl_size(), 1), 1, 256));
}

// The byte length of what takes no room at the start of the text.
std::size_t roomless_length(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == '\n') return 1;
    // Variation selectors U+FE00..U+FE0F: EF B8 80..8F.
    const bool selector = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
                          static_cast<unsigned char>(text[1]) == 0xB8 &&
                          (static_cast<unsigned char>(text[2]) & 0xF0) == 0x80;
    return selector ? 3 : 0;
}

}  // namespace

std::string_view next_toolkit_run(std::string_view text, std::size_t& at) {
    while (at < text.size()) {
        const std::size_t skip = roomless_length(text.substr(at));
        if (skip == 0) break;
        at += skip;
    }
    const std::size_t start = at;
    const std::size_t limit = run_chars();
    for (std::size_t chars = 0; at < text.size(); ++chars) {
        if (chars == limit || roomless_length(text.substr(at)) > 0) break;
        ++at;
        while (at < text.size() && is_continuation(text[at])) ++at;
    }
    return text.substr(start, at - start);
}

double toolkit_text_width(std::string_view text) {
    double width = 0;
    std::size_t at = 0;
    for (std::string_view run; !(run = next_toolkit_run(text, at)).empty();)
        width += fl_width(run.data(), static_cast<int>(run.size()));
    return width;
}

void FltkMeasurer::set_font(Font font, std::int32_t size) {
    fl_open_display();  // views are built before their window is shown
    fl_font(font, size);
}

TextSize FltkMeasurer::measure(std::string_view text) {
    return {static_cast<std::int32_t>(toolkit_text_width(text) + 0.5), fl_height()};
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
