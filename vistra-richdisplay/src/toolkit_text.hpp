#pragma once
// What the toolkit is handed of a text, in its current font. Xft sums glyph advances in 16 bits
// and X11 places glyphs at 16-bit positions, so a long run measured or drawn whole wraps around:
// the toolkit only ever gets runs short enough to stay far below that. Line breaks and variation
// selectors take no room and draw nothing: a selector only asks for a style of the character
// before it, and the faces, which have no glyph for it, would draw a box.
#include <cstddef>
#include <string_view>

namespace vistra {

inline bool takes_no_room(char32_t c) { return c == U'\n' || (c >= 0xFE00 && c <= 0xFE0F); }

// The next run at or after byte `at`, past anything that takes no room; `at` moves past the run.
// An empty run means the text is used up.
std::string_view next_toolkit_run(std::string_view text, std::size_t& at);

// The width of a text, summed over its runs.
double toolkit_text_width(std::string_view text);

}  // namespace vistra
