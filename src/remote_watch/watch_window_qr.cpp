#include "remote_watch/watch_window_qr.hpp"

#include "platform/svg_image.hpp"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace orvane {
namespace {

constexpr int quiet_zone = 4;

// The client's mark on white: a terminal prompt in a rounded frame.
constexpr std::string_view qr_logo =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="2" y="2" width="60" height="60" rx="10" fill="#FFFFFF"/>)"
    R"(<rect x="8" y="12" width="48" height="40" rx="6" fill="#1C1C1C" stroke="#409EFF" stroke-width="3"/>)"
    R"(<path d="M16 24 l9 7 l-9 7" fill="none" stroke="#67C23A" stroke-width="4"/>)"
    R"(<rect x="29" y="35" width="16" height="4" fill="#E6A23C"/></svg>)";

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

void paint_modules(const QRcode& code, int unit, QrPicture& picture) {
    for (int row = 0; row < code.width; ++row) {
        for (int column = 0; column < code.width; ++column) {
            if ((code.data[row * code.width + column] & 1) == 0) continue;
            const int x0 = (column + quiet_zone) * unit, y0 = (row + quiet_zone) * unit;
            for (int y = y0; y < y0 + unit; ++y) {
                std::fill_n(picture.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * picture.side + x0) * 3, unit * 3, 0);
            }
        }
    }
}

// Every logo pixel that is not fully transparent replaces the code's pixel; nothing is blended.
void lay_logo(QrPicture& picture) {
    const int side = picture.side / 8;
    if (side <= 0) return;
    auto logo = SvgImage::from_text(qr_logo);
    if (!logo) return;
    (*logo)->resize(side, side);
    const auto* pixels = reinterpret_cast<const unsigned char*>((*logo)->data()[0]);
    const int stride = (*logo)->ld() ? (*logo)->ld() : side * 4;
    const int left = picture.side / 2 - side / 2, top = picture.side / 2 - side / 2;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const unsigned char* p = pixels + row * stride + column * 4;
            if (p[3] == 0) continue;
            std::copy_n(p, 3, picture.rgb.begin() + (static_cast<std::ptrdiff_t>(top + row) * picture.side + left + column) * 3);
        }
    }
}

}  // namespace

Result<QrPicture> make_qr_picture(const std::string& text, int min_side) {
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code || code->width <= 0) return fail("二维码编码失败");
    const int span = code->width + 2 * quiet_zone;
    const int unit = std::max(1, (min_side + span - 1) / span);
    QrPicture picture{.side = unit * span, .modules = code->width, .rgb = {}};
    picture.rgb.assign(static_cast<std::size_t>(picture.side) * picture.side * 3, 255);
    paint_modules(*code, unit, picture);
    lay_logo(picture);
    return picture;
}

}  // namespace orvane
