#pragma once
// The toolkit draws each font with one face and no fallback per glyph, so every font name is
// mapped to an installed face that covers Chinese as well as Latin text. Settings keep the names
// they were given; only the toolkit gets the resolved face.
#include <FL/Enumerations.H>

#include <string>
#include <string_view>

namespace orvane {

// The toolkit font name (style character ' ', 'B', 'I' or 'P', then the family) of the
// installed face closest to `name` that covers Chinese and Latin text. A trailing "Bold",
// "Italic", "Oblique" or "Bold Italic" in the name selects the style: "Consolas Bold" gives
// "B" + a monospaced CJK family. Without such a face the name's own family is kept.
std::string resolve_font_name(std::string_view name);

// Gives toolkit font `index` the face resolved for `name`. UI thread only.
void set_font(Fl_Font index, std::string_view name);

// Maps the toolkit's standard fonts (Helvetica, Courier, Times and their styles) to covering
// faces, and FL_SCREEN / FL_SCREEN_BOLD to "Consolas" / "Consolas Bold". UI thread only.
void setup_fonts();

}  // namespace orvane
