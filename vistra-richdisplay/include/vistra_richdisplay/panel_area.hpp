#pragma once
// The screen a server draws with cursor and erase sequences: rows of entries addressed by a
// 1-based cursor. The view renders the rows as its entries while the screen is shown; a row's
// entries cover its cells from column 1 on without gaps.
#include "vistra_richdisplay/display_entry.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vistra {

struct PanelArea {
    std::uint64_t row = 1;
    std::uint64_t column = 1;  // in characters
    std::uint64_t max_row = 2;
    std::uint64_t max_column = 2;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
    Pos top = 0;  // content y of the page top when the panel was made
    Pos bottom = 0;
    std::int64_t line_height = 0;
    std::int64_t row_gap = 0;
    std::uint64_t scrolled = 0;  // rows scrolled off since the cursor was last addressed
    std::map<std::uint64_t, std::vector<DisplayEntry>> lines;  // row -> entries in writing order
};

// n: 2 the whole row, 1 from the row start through the cursor, any other from the cursor on
// (the cursor's cell is always included).
void panel_erase_line(PanelArea& panel, std::uint8_t n);
// n: 2 and 3 every row, 1 the rows above and the cursor row through the cursor, any other the
// cursor row from the cursor on and the rows below.
void panel_erase_display(PanelArea& panel, std::uint8_t n);

// The answer to a cursor-position request: ESC [ row ; column R.
std::string cursor_position_report(const PanelArea& panel);

}  // namespace vistra
