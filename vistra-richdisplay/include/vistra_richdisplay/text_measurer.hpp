#pragma once
// Text measurement behind the layout and the hit testing: the toolkit's in the widget, a fixed
// one where results must not depend on installed fonts.
#include "vistra_richdisplay/display_item.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace vistra {

struct TextSize {
    std::int32_t w = 0;
    std::int32_t h = 0;
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // Selects the face and size that the following measurements use.
    virtual void set_font(Font font, std::int32_t size) = 0;
    // The size of one line of UTF-8 text; line breaks take no room.
    virtual TextSize measure(std::string_view text) = 0;
};

// The toolkit's measurement (symbols not interpreted). Each face's glyph advances are asked of
// the toolkit once per character and kept: a measurement is then a sum over the text, as the
// toolkit's own is. UI thread only.
class FltkMeasurer final : public TextMeasurer {
public:
    FltkMeasurer();
    ~FltkMeasurer() override;
    void set_font(Font font, std::int32_t size) override;
    TextSize measure(std::string_view text) override;

private:
    struct Face;
    double advance(char32_t c);

    std::unordered_map<std::uint64_t, std::unique_ptr<Face>> faces_;  // by font and size
    Face* face_ = nullptr;  // the one set
    Font font_ = 0;
    std::int32_t size_ = 0;
};

// Every character below U+0080 is `narrow` pixels wide, every other one `wide`; every line is
// `height` high, whatever the font.
class FixedMeasurer final : public TextMeasurer {
public:
    FixedMeasurer(std::int32_t narrow, std::int32_t wide, std::int32_t height)
        : narrow_(narrow), wide_(wide), height_(height) {}
    void set_font(Font, std::int32_t) override {}
    TextSize measure(std::string_view text) override;

private:
    std::int32_t narrow_, wide_, height_;
};

}  // namespace vistra
