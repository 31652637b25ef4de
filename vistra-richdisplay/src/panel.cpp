// The panel area: a screen of rows written through cursor addressing, and the erase packets.
#include "live_widgets.hpp"
#include "reviewer.hpp"
#include "utf8.hpp"
#include "view_state.hpp"

#include <algorithm>
#include <string>

namespace vistra {

namespace {

// A row's cells: a line end closing the entry is no cell.
std::uint64_t text_chars(const DisplayEntry& entry) {
    const std::uint64_t n = char_count(entry.text);
    return entry.text.ends_with('\n') ? n - 1 : n;
}

void set_entry_text(DisplayEntry& entry, std::string text) {
    if (!entry.pieces.empty()) entry.pieces.front()->text = text;
    entry.text = std::move(text);
}

// The first `keep` characters of the entry, then spaces up to its old length.
void blank_after(DisplayEntry& entry, std::uint64_t keep) {
    const std::uint64_t n = text_chars(entry);
    std::string text = entry.text.substr(0, byte_offset(entry.text, keep));
    text.append(n - keep, ' ');
    set_entry_text(entry, std::move(text));
}

// Spaces for the first `count` characters, the rest kept.
void blank_before(DisplayEntry& entry, std::uint64_t count) {
    std::string text(count, ' ');
    text.append(entry.text, byte_offset(entry.text, count));
    set_entry_text(entry, std::move(text));
}

void blank_row(PanelArea& panel, std::vector<DisplayEntry>& row) {
    if (row.empty()) return;
    row.resize(1);
    set_entry_text(row.front(), std::string(panel.columns, ' '));
}

// The cursor's cell is character position column - 1 of the row.
void erase_to_end(std::vector<DisplayEntry>& row, std::uint64_t cell) {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::uint64_t end = start + text_chars(row[i]);
        if (start >= cell) {
            row.resize(i);
            return;
        }
        if (end > cell) blank_after(row[i], cell - start);
        start = end;
    }
}

void erase_to_cursor(std::vector<DisplayEntry>& row, std::uint64_t cell) {
    std::uint64_t start = 0;
    for (DisplayEntry& entry : row) {
        if (start > cell) return;
        const std::uint64_t n = text_chars(entry);
        if (start + n > cell + 1) {
            blank_before(entry, cell + 1 - start);
            return;
        }
        blank_before(entry, n);
        start += n;
    }
}

void erase_in_row(PanelArea& panel, std::uint64_t row, std::uint8_t n) {
    const auto found = panel.lines.find(row);
    if (found == panel.lines.end()) return;
    const std::uint64_t cell = panel.column - 1;
    if (n == 2)
        blank_row(panel, found->second);
    else if (n == 1)
        erase_to_cursor(found->second, cell);
    else
        erase_to_end(found->second, cell);
}

void blank_rows(PanelArea& panel, std::uint64_t from, std::uint64_t to) {
    for (auto it = panel.lines.lower_bound(from); it != panel.lines.end() && it->first <= to; ++it)
        blank_row(panel, it->second);
}

std::int32_t cell_width(ViewState& s) {
    s.measurer->set_font(s.default_font->load(), s.default_size);
    return s.measurer->measure(s.measure_char).w;
}

std::int32_t panel_line_height(ViewState& s) {
    s.measurer->set_font(s.default_font->load(), s.default_size);
    return std::max(line_height_of(s.default_size), s.measurer->measure(" ").h);
}

Pos text_bottom(const EntryStore& entries) { return entries.empty() ? 0 : entries.back().bounds.bottom; }

// Content y where a line after the stored ones starts: the top margin on an empty view.
Pos next_line_top(const EntryStore& entries) { return entries.empty() ? left_margin : text_bottom(entries); }

// The screen starts below all the flowing text, which waits in the saved entries: positions keep
// growing with the entry index, so nothing drawn later covers the last page.
void make_panel(ViewState& s) {
    const Pos top = next_line_top(s.entries);
    set_panel_flow(s, false);
    const std::int32_t lh = panel_line_height(s);
    PanelArea panel;
    panel.max_row = std::max<std::uint64_t>(s.grid_rows, 2);
    panel.max_column = std::max<std::uint64_t>(s.grid_cols, 2);
    panel.rows = panel.max_row;
    panel.columns = panel.max_column;
    panel.top = top;
    panel.bottom = static_cast<Pos>(panel.rows) * lh + top;
    panel.line_height = lh;
    s.panel = std::move(panel);
}

void show_rows(ViewState& s);

// A screen opened shows at once what it keeps on the view.
PanelArea& ensure_panel(ViewState& s) {
    lay_out_newest_line(s);
    if (!s.panel) {
        make_panel(s);
        show_rows(s);
    }
    return *s.panel;
}

void place_cursor(LinePiece& cursor, std::int32_t x, Pos y) {
    cursor.x = cursor.next_x = x;
    cursor.y = cursor.next_y = y;
}

// The cursor of a new line starting at content y `y`.
LinePiece line_start_cursor(const ViewState& s, Pos y) {
    LinePiece cursor = new_layout_cursor(s.default_size);
    place_cursor(cursor, left_margin, y);
    cursor.top = y;
    *cursor.bounds = {y, y + cursor.h, left_margin, left_margin};
    return cursor;
}

// An entry of the same look with its own pieces and bounds, so cutting one leaves the other.
DisplayEntry detached_copy(const DisplayEntry& entry) {
    DisplayEntry copy = entry;
    copy.pieces.clear();
    const auto bounds = std::make_shared<EntryBounds>(entry.pieces.empty() ? entry.bounds : *entry.pieces.front()->bounds);
    for (const SharedPiece& piece : entry.pieces) {
        auto own = std::make_shared<LinePiece>(*piece);
        own->bounds = bounds;
        copy.pieces.push_back(std::move(own));
    }
    return copy;
}

// Keeps the first `count` characters.
void keep_head(DisplayEntry& entry, std::uint64_t count) {
    set_entry_text(entry, entry.text.substr(0, byte_offset(entry.text, count)));
}

// Drops the first `count` characters; the rest is drawn where it stood.
void keep_tail(DisplayEntry& entry, std::uint64_t count, TextMeasurer& measurer) {
    const std::size_t cut = byte_offset(entry.text, count);
    if (!entry.pieces.empty()) {
        LinePiece& first = *entry.pieces.front();
        measurer.set_font(entry.font, entry.size);
        const std::int32_t w = measurer.measure(std::string_view(entry.text).substr(0, cut)).w;
        first.x += w;
        first.w = std::max(first.w - w, 0);
    }
    set_entry_text(entry, entry.text.substr(cut));
}

// Blank cells before text written past a row's end; it has nothing to draw.
DisplayEntry gap_entry(const DisplayEntry& next, std::uint64_t cells) {
    DisplayEntry gap;
    gap.text.assign(cells, ' ');
    gap.bounds = next.bounds;
    gap.font = next.font;
    gap.size = next.size;
    return gap;
}

// Writes the entry over the row's cells from `cell` on, as a terminal overwrites: what it covers
// goes, so a field rewritten in place keeps the row as long as it was.
void overwrite_cells(std::vector<DisplayEntry>& row, DisplayEntry entry, std::uint64_t cell, TextMeasurer& measurer) {
    const std::uint64_t stop = cell + text_chars(entry);
    std::vector<DisplayEntry> out;
    std::optional<DisplayEntry> pending(std::move(entry));
    const auto place = [&] {
        if (pending) out.push_back(std::move(*pending));
        pending.reset();
    };
    std::uint64_t start = 0;
    for (DisplayEntry& old : row) {
        const std::uint64_t end = start + text_chars(old);
        if (end == start) continue;  // a blank row's own entry: text takes its place
        if (end <= cell) {
            out.push_back(std::move(old));
        } else if (start >= stop) {
            place();
            out.push_back(std::move(old));
        } else {
            std::optional<DisplayEntry> tail;
            if (end > stop) {
                tail = detached_copy(old);
                keep_tail(*tail, stop - start, measurer);
            }
            if (start < cell) {
                keep_head(old, cell - start);
                out.push_back(std::move(old));
            }
            place();
            if (tail) out.push_back(std::move(*tail));
        }
        start = end;
    }
    if (pending && start < cell) out.push_back(gap_entry(*pending, cell - start));
    place();
    row = std::move(out);
}

void end_line(DisplayEntry& entry) {
    if (!entry.text.ends_with('\n')) entry.text += '\n';
}

void end_row_line(std::vector<DisplayEntry>& row) {
    if (!row.empty()) end_line(row.back());
}

// Content y of the line box of row r; the panel's top already holds the view's top margin.
Pos row_y(const PanelArea& panel, std::uint64_t r) { return panel.top + panel.line_height * static_cast<Pos>(r - 1); }

// A row with nothing written on it, as a line of the scroll-back: laid out where the row stood,
// never above the lines of `above`, which it follows.
DisplayEntry blank_line(ViewState& s, Pos y, const EntryStore& above) {
    DisplayEntry blank = view_entry(s, new_text_item("\n"));
    y = std::max(y, text_bottom(above));
    layout_entry(blank, line_start_cursor(s, y), layout_width(s), s.measure_char, *s.measurer);
    return blank;
}

// The cursor's own row stays an open line while text may still follow it on the same line.
bool row_stays_open(const PanelArea& panel, std::uint64_t r) {
    return r == panel.row && panel.column > 1 && r == panel.lines.rbegin()->first;
}

// Row r leaves the screen for the scroll-back as one line, its spaces kept; an unwritten row
// between others is a blank line.
void push_row(ViewState& s, std::uint64_t r, bool ends_line) {
    PanelArea& panel = *s.panel;
    const auto found = panel.lines.find(r);
    if (found == panel.lines.end() || found->second.empty()) {
        s.saved_entries.push_back(blank_line(s, row_y(panel, r), s.saved_entries));
        return;
    }
    if (ends_line) end_row_line(found->second);
    for (DisplayEntry& entry : found->second) s.saved_entries.push_back(std::move(entry));
    found->second.clear();
}

// Every row down to the last one written goes to the scroll-back, in order; none stay.
void push_written_rows(ViewState& s) {
    PanelArea& panel = *s.panel;
    if (panel.lines.empty()) return;
    const std::uint64_t last = panel.lines.rbegin()->first;
    const bool open = row_stays_open(panel, last);
    for (std::uint64_t r = 1; r <= last; ++r) push_row(s, r, r != last || !open);
    panel.lines.clear();
    s.saved_entries.trim(s.cache_limit);
}

// A line feed on the last row: the top row leaves the grid for the saved text and the page moves
// down one row.
void scroll_panel(ViewState& s) {
    PanelArea& panel = *s.panel;
    push_row(s, 1, true);
    std::map<std::uint64_t, std::vector<DisplayEntry>> shifted;
    for (auto& [row, entries] : panel.lines)
        if (row > 1) shifted.emplace(row - 1, std::move(entries));
    panel.lines = std::move(shifted);
    s.saved_entries.trim(s.cache_limit);
    panel.top += panel.line_height;
    panel.bottom += panel.line_height;
    ++panel.scrolled;
}

void line_feed(ViewState& s) {
    PanelArea& panel = *s.panel;
    panel.column = 1;
    if (panel.row < panel.rows)
        ++panel.row;
    else
        scroll_panel(s);
}

// Text written at the end of what a row holds, laid out on its row right after the row's last
// entry, joins that entry as one piece (the row's entries are cut and blanked by their one piece).
bool goes_on_with_row(const ViewState& s, const std::vector<DisplayEntry>& row, const DisplayEntry& laid_out) {
    if (s.panel->column == 1) return false;
    std::uint64_t cells = 0;
    for (const DisplayEntry& entry : row) cells += text_chars(entry);
    const DisplayEntry& last = row.back();
    return cells == s.panel->column - 1 && last.pieces.size() == 1 && laid_out.pieces.size() == 1 &&
           continues_row(*last.pieces.front(), *laid_out.pieces.front());
}

// Spaces take their cells like any text; a line feed through a row leaves it written, blank
// when nothing else is on it. Rows hold no line ends: a row's line ends when it leaves the
// screen.
void write_line(ViewState& s, const DisplayEntry& entry, std::string line) {
    PanelArea& panel = *s.panel;
    DisplayEntry copy = entry;
    copy.text = std::move(line);
    auto& row = panel.lines[panel.row];
    const bool continues = !row.empty() && continues_entry(s, row.back(), copy);
    const SharedPiece last = layout_entry(copy, s.layout_cursor, layout_width(s), s.measure_char, *s.measurer);
    copy.keeps_layout = true;
    s.layout_cursor = cursor_after(*last);
    const bool feeds = copy.text.ends_with('\n');
    if (feeds) copy.text.pop_back();
    const std::uint64_t written = char_count(copy.text);
    if (written > 0 && continues && goes_on_with_row(s, row, copy)) {
        append_laid_out(row.back(), std::move(copy));
        panel.column += written;
    } else if (written > 0) {
        if (panel.column == 1) row.clear();
        overwrite_cells(row, std::move(copy), panel.column - 1, *s.measurer);
        panel.column += written;
    } else if (row.empty()) {
        row.push_back(std::move(copy));
    }
    if (feeds) line_feed(s);
}

// The live view: the page of flowing text above the screen, so opening one blanks nothing, then
// the rows, each ending its line but for the cursor's own open one.
void show_rows(ViewState& s) {
    const PanelArea& panel = *s.panel;
    s.entries.clear();
    const Pos page = std::max<Pos>(s.frame ? s.frame->h() : 0, panel.bottom - panel.top);
    std::size_t first = s.saved_entries.size();
    while (first > 0 && s.saved_entries[first - 1].bounds.bottom > panel.top - page) --first;
    for (std::size_t i = first; i < s.saved_entries.size(); ++i) s.entries.push_back(s.saved_entries[i]);
    for (const auto& [row, entries] : panel.lines) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            DisplayEntry shown = entries[i];
            if (i + 1 == entries.size() && !row_stays_open(panel, row) && !shown.text.ends_with('\n')) shown.text += '\n';
            s.entries.push_back(std::move(shown));
        }
    }
}

// Back to flowing text: the saved text, then what the screen showed, and the cursor below the
// lowest line unless it waits at the end of it.
void leave_panel(ViewState& s) {
    if (s.panel) {
        push_written_rows(s);
    } else {
        for (const DisplayEntry& entry : s.entries) s.saved_entries.push_back(entry);
    }
    s.entries.clear();
    for (const DisplayEntry& entry : s.saved_entries) s.entries.push_back(entry);
    s.saved_entries.clear();
    s.entries.trim(s.cache_limit);
    s.panel.reset();
    const Pos bottom = text_bottom(s.entries);
    if (s.layout_cursor.y + s.layout_cursor.h < bottom) s.layout_cursor = line_start_cursor(s, bottom);
}

// Cursor rows and columns stay on the grid whatever the server asks.
std::uint64_t clamped_step(std::uint64_t from, std::int64_t delta, std::uint64_t limit) {
    const std::uint64_t k = static_cast<std::uint64_t>(delta < 0 ? -delta : delta);
    if (delta < 0) return from > k ? std::max<std::uint64_t>(from - k, 1) : 1;
    return limit - std::min(from, limit) > k ? from + k : std::max(from, limit);
}

// The layout cursor at a grid cell of the page.
void place_on_grid(ViewState& s, std::uint64_t row, std::uint64_t column) {
    const std::int64_t cw = cell_width(s);
    place_cursor(s.layout_cursor, static_cast<std::int32_t>(static_cast<std::int64_t>(column - 1) * cw + left_margin),
                 row_y(*s.panel, row));
}

// A clear scrolls the rows written so far into the scroll-back, as a terminal's page scrolls up;
// the cursor keeps its cell on the empty page below them.
void clear_screen(ViewState& s) {
    PanelArea& panel = *s.panel;
    if (panel.lines.empty()) return;
    const std::uint64_t last = panel.lines.rbegin()->first;
    push_written_rows(s);
    panel.top = std::max(panel.top + panel.line_height * static_cast<Pos>(last), text_bottom(s.saved_entries));
    panel.bottom = panel.top + static_cast<Pos>(panel.rows) * panel.line_height;
    place_on_grid(s, panel.row, panel.column);
}

}  // namespace

void copy_screen_rows(ViewState& s, EntryStore& into) {
    if (!s.panel || s.panel->lines.empty()) return;
    const PanelArea& panel = *s.panel;
    const std::uint64_t last = panel.lines.rbegin()->first;
    for (std::uint64_t r = 1; r <= last; ++r) {
        const auto found = panel.lines.find(r);
        if (found == panel.lines.end() || found->second.empty()) {
            into.push_back(blank_line(s, row_y(panel, r), into));
            continue;
        }
        for (const DisplayEntry& entry : found->second) into.push_back(detached_copy(entry));
        end_line(into.back());
    }
}

void panel_erase_line(PanelArea& panel, std::uint8_t n) { erase_in_row(panel, panel.row, n); }

void panel_erase_display(PanelArea& panel, std::uint8_t n) {
    if (n == 2 || n == 3) {
        blank_rows(panel, 1, panel.rows);
    } else if (n == 1) {
        erase_in_row(panel, panel.row, 1);
        if (panel.row > 1) blank_rows(panel, 1, panel.row - 1);
    } else {
        erase_in_row(panel, panel.row, 0);
        blank_rows(panel, panel.row + 1, panel.rows);
    }
}

std::string cursor_position_report(const PanelArea& panel) {
    return "\x1b[" + std::to_string(panel.row) + ";" + std::to_string(panel.column) + "R";
}

void set_panel_flow(ViewState& s, bool on) {
    // The stores are refilled: a reviewer open over one keeps what it shows.
    if (s.reviewer) keep_own_entries(*s.reviewer);
    lay_out_newest_line(s);
    s.flow_flag->store(on);
    if (on) {
        leave_panel(s);
        return;
    }
    // While a screen is up the view shows copies of the saved text: only flowing text moves.
    if (!s.panel) {
        for (const DisplayEntry& entry : s.entries) s.saved_entries.push_back(entry);
        s.saved_entries.trim(s.cache_limit);
        s.entries.clear();
    }
    s.cursor_visible = true;
}

void move_cursor_vertically(ViewState& s, std::int64_t rows) {
    PanelArea& panel = ensure_panel(s);
    const std::uint64_t row = clamped_step(panel.row, rows, panel.max_row);
    LinePiece& c = s.layout_cursor;
    const Pos delta = (static_cast<Pos>(row) - static_cast<Pos>(panel.row)) * c.h;
    place_cursor(c, c.x, std::max<Pos>(c.y + delta, left_margin));
    panel.row = row;
    panel.scrolled = 0;
}

void move_cursor_horizontally(ViewState& s, std::int64_t columns) {
    PanelArea& panel = ensure_panel(s);
    const std::uint64_t column = clamped_step(panel.column, columns, panel.max_column);
    LinePiece& c = s.layout_cursor;
    const std::int64_t delta = (static_cast<std::int64_t>(column) - static_cast<std::int64_t>(panel.column)) * cell_width(s);
    const std::int64_t limit = (s.frame ? s.frame->w() : 0) - left_margin;
    const std::int64_t x = std::clamp<std::int64_t>(c.x + delta, left_margin, std::max<std::int64_t>(limit, left_margin));
    place_cursor(c, static_cast<std::int32_t>(x), c.y);
    panel.column = column;
    panel.scrolled = 0;
}

// Flowing text has no screen rows to address: the text goes on from the asked column of a line of
// its own, below everything before it.
void position_in_flowing_text(ViewState& s, std::uint64_t column) {
    const std::uint64_t c = std::clamp<std::uint64_t>(column, 1, std::max<std::uint64_t>(s.grid_cols, 2));
    lay_out_newest_line(s);
    LinePiece& cursor = s.layout_cursor;
    if (cursor.x > left_margin || cursor.y + cursor.h < text_bottom(s.entries))
        cursor = line_start_cursor(s, std::max(text_bottom(s.entries), cursor.y));
    const std::int64_t x = static_cast<std::int64_t>(c - 1) * cell_width(s) + left_margin;
    place_cursor(cursor, static_cast<std::int32_t>(std::min<std::int64_t>(x, std::max(layout_width(s), left_margin))), cursor.y);
}

void position_cursor(ViewState& s, std::uint64_t row, std::uint64_t column) {
    if (!s.panel && (row > 1 || column > 1)) {
        position_in_flowing_text(s, column);
        return;
    }
    PanelArea& panel = ensure_panel(s);
    const std::uint64_t r = std::clamp<std::uint64_t>(row, 1, panel.max_row);
    const std::uint64_t c = std::clamp<std::uint64_t>(column, 1, panel.max_column);
    panel.row = r;
    panel.column = c;
    panel.scrolled = 0;
    const auto found = panel.lines.find(r);
    if (found != panel.lines.end()) {
        std::uint64_t start = 0;
        for (const DisplayEntry& entry : found->second) {
            const std::uint64_t end = start + text_chars(entry);
            if (start < c && c < end) {
                if (entry.pieces.empty()) return;
                const LinePiece& first = *entry.pieces.front();
                s.measurer->set_font(entry.font, entry.size);
                const std::string_view before(entry.text.data(), byte_offset(entry.text, c - start - 1));
                place_cursor(s.layout_cursor, first.x + s.measurer->measure(before).w, first.top);
                return;
            }
            start = end;
        }
    }
    place_on_grid(s, r, c);
}

// A screen opened by the erase starts below the flowing text, which stays in the saved text. A
// whole-screen erase is a clear; a partial one blanks cells in place.
void erase_display(ViewState& s, std::uint8_t n) {
    PanelArea& panel = ensure_panel(s);
    if (n == 2 || n == 3 || (n == 0 && panel.row == 1 && panel.column == 1))
        clear_screen(s);
    else
        panel_erase_display(panel, n);
    show_rows(s);
}

void write_through_panel(ViewState& s, const DisplayEntry& entry) {
    const std::string_view text = entry.text;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t brk = text.find('\n', start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk + 1;
        std::string line(text.substr(start, end - start));
        std::erase(line, '\r');
        if (!line.empty()) write_line(s, entry, std::move(line));
        start = end;
    }
    // A whole screen of scrolled lines with no cursor addressing is flowing text.
    if (s.panel->scrolled >= s.panel->rows)
        set_panel_flow(s, true);
    else
        show_rows(s);
}

void resize_panel(ViewState& s) {
    if (!s.panel) return;
    PanelArea& panel = *s.panel;
    panel.rows = panel.max_row = std::max<std::uint64_t>(s.grid_rows, 2);
    panel.columns = panel.max_column = std::max<std::uint64_t>(s.grid_cols, 2);
    std::uint64_t scrolled = 0;
    for (; !panel.lines.empty() && panel.lines.rbegin()->first > panel.rows; ++scrolled) scroll_panel(s);
    panel.row = std::clamp<std::uint64_t>(panel.row - std::min(panel.row - 1, scrolled), 1, panel.rows);
    panel.column = std::min(panel.column, panel.columns);
    panel.bottom = panel.top + static_cast<Pos>(panel.rows) * panel.line_height;
    show_rows(s);
}

}  // namespace vistra
