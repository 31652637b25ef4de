#include "app/window_icon.hpp"

#include "platform/svg_image.hpp"

#include <FL/Fl_Window.H>

#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kWindowIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<rect x="4" y="8" width="56" height="44" rx="6" fill="#1C1C1C" stroke="#409EFF" stroke-width="3"/>)"
    R"(<path d="M14 22 l10 8 l-10 8" fill="none" stroke="#67C23A" stroke-width="4"/>)"
    R"(<rect x="28" y="36" width="18" height="4" fill="#E6A23C"/></svg>)";

}  // namespace

void set_window_icon(Fl_Window& window) {
    // Made once and kept for the process: the windows hold only a pointer to it.
    static const auto icon = SvgImage::from_text(kWindowIcon);
    if (icon) window.icon((*icon).get());
}

}  // namespace orvane
