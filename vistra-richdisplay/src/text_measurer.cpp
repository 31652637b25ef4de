#include "vistra_richdisplay/text_measurer.hpp"

#include "toolkit_text.hpp"
#include "utf8.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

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

// Advances of one face at one size: characters below U+0080 in a table, the others in pages of
// 256 made when first used. NaN: not asked yet.
struct FltkMeasurer::Face {
    static constexpr std::size_t page_size = 256;
    using Page = std::array<float, page_size>;

    std::string name;  // the toolkit's face for the font when these were taken
    int height = 0;
    Page ascii = unknown_page();
    std::vector<std::unique_ptr<Page>> pages;

    static Page unknown_page() {
        Page page;
        page.fill(std::numeric_limits<float>::quiet_NaN());
        return page;
    }
    float& slot(char32_t c) {
        if (c < 0x80) return ascii[c];
        const std::size_t index = c / page_size;
        if (index >= pages.size()) pages.resize(index + 1);
        if (!pages[index]) pages[index] = std::make_unique<Page>(unknown_page());
        return (*pages[index])[c % page_size];
    }
};

FltkMeasurer::FltkMeasurer() = default;
FltkMeasurer::~FltkMeasurer() = default;

void FltkMeasurer::set_font(Font font, std::int32_t size) {
    fl_open_display();  // views are built before their window is shown
    fl_font(font, size);
    font_ = font;
    size_ = size;
    // A font number may be given another face while the program runs.
    const char* name = Fl::get_font(font);
    std::unique_ptr<Face>& face = faces_[(std::uint64_t{static_cast<std::uint32_t>(font)} << 32) |
                                         static_cast<std::uint32_t>(size)];
    if (!face || face->name != (name ? name : "")) {
        face = std::make_unique<Face>();
        face->name = name ? name : "";
        face->height = fl_height();
    }
    face_ = face.get();
}

double FltkMeasurer::advance(char32_t c) {
    float& known = face_->slot(c);
    if (std::isnan(known)) {
        fl_font(font_, size_);  // drawing in between may have set another
        known = takes_no_room(c) ? 0.0f : static_cast<float>(fl_width(static_cast<unsigned>(c)));
    }
    return known;
}

TextSize FltkMeasurer::measure(std::string_view text) {
    if (!face_) return {static_cast<std::int32_t>(toolkit_text_width(text) + 0.5), fl_height()};
    double width = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80 && !std::isnan(face_->ascii[byte])) {  // most text: one look-up
            width += face_->ascii[byte];
            ++p;
            continue;
        }
        int length = 1;
        width += advance(byte < 0x80 ? byte : fl_utf8decode(p, end, &length));
        p += length;
    }
    return {static_cast<std::int32_t>(width + 0.5), face_->height};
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
