#include "platform/rounded.hpp"

#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane {

namespace {

int clamp_radius(int w, int h, int r) { return std::clamp(r, 0, std::min(w, h) / 2); }

// Pixels cut from each end of corner row `row` (0 = the outermost row) for radius r.
int corner_inset(int r, int row) {
    const double dy = r - row - 0.5;
    return static_cast<int>(std::lround(r - std::sqrt(double(r) * r - dy * dy)));
}

// Calls span(row, first column, width) for every row of the shape.
template <class Span>
void rounded_spans(int w, int h, int r, Span span) {
    r = clamp_radius(w, h, r);
    for (int row = 0; row < h; ++row) {
        const int from_edge = std::min(row, h - 1 - row);
        const int inset = from_edge < r ? corner_inset(r, from_edge) : 0;
        span(row, inset, w - 2 * inset);
    }
}

}  // namespace

void draw_rounded_rectf(int x, int y, int w, int h, int r) {
    if (w <= 0 || h <= 0) return;
    rounded_spans(w, h, r, [&](int row, int first, int width) {
        if (width > 0) fl_rectf(x + first, y + row, width, 1);
    });
}

std::unique_ptr<Fl_RGB_Image> rounded_mask(int w, int h, int r) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    auto pixels = std::make_unique<unsigned char[]>(static_cast<size_t>(w) * h * 3);
    rounded_spans(w, h, r, [&](int row, int first, int width) {
        if (width > 0)
            std::memset(pixels.get() + (static_cast<size_t>(row) * w + first) * 3, 0xFF,
                        static_cast<size_t>(width) * 3);
    });
    auto image = std::make_unique<Fl_RGB_Image>(pixels.release(), w, h, 3);
    image->alloc_array = 1;  // the image deletes its pixels with delete[]
    return image;
}

}  // namespace orvane
