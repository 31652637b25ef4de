#pragma once
// The toolkit's looks by name: "base" (or "none"), "plastic", "gtk+", "gleam", and "oxy", which
// FLTK 1.3 lacks: boxes with rounded corners and a soft vertical shade, raised ones lighter at
// the top, sunken ones darker. Any other name gives "base". UI thread only.
#include <string_view>

namespace orvane {

void set_scheme(std::string_view name);

}  // namespace orvane
