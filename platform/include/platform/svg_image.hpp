#pragma once
// An SVG document rasterised into a 4-channel RGBA image. Resizing renders the document again at
// the new pixel size, stretched to fill it (proportions are not kept), so icons stay sharp.
// Rendered from memory only: references to outside files or addresses are not loaded.
#include "platform/result.hpp"

#include <FL/Fl_RGB_Image.H>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane {

// A picture from outside, drawn at the document's own size (rounded up) into straight R, G, B,
// A bytes.
struct SvgPicture {
    std::vector<std::uint8_t> rgba;
    int w = 0;
    int h = 0;
};

// The memory a drawing may take beyond what the process holds: a few pictures at the largest
// side, with room for their filters' working surfaces.
inline constexpr std::size_t kSvgMemoryLimit = 512u << 20;

// Refuses a document larger than `max_side` pixels a side, one whose reading and drawing take
// longer than `time_limit`, and one that needs more memory than `memory_limit`: the work runs in
// a child process that is stopped when the time is up and whose address space is capped, so a
// document that draws for ever or without end holds no thread and no memory of ours.
Result<SvgPicture> draw_svg_picture(std::string_view svg, int max_side, std::chrono::milliseconds time_limit,
                                    std::size_t memory_limit = kSvgMemoryLimit);

class SvgImage : public Fl_RGB_Image {
public:
    // The document rendered at its own size (rounded up, at most 4096 pixels a side).
    static Result<std::unique_ptr<SvgImage>> from_text(std::string_view svg);

    // Renders again at w x h (each clamped to 1..4096). On a render failure the image stays as
    // it was.
    void resize(int w, int h);
    // A new image of the same document rendered at w x h; the caller owns it.
    Fl_Image* copy(int w, int h) override;
    using Fl_RGB_Image::copy;

    struct Document;

private:
    SvgImage(std::shared_ptr<const Document> document, std::unique_ptr<unsigned char[]> pixels,
             int w, int h);
    void take_pixels(std::unique_ptr<unsigned char[]> pixels, int w, int h);

    std::shared_ptr<const Document> document_;
};

}  // namespace orvane
