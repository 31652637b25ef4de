// The panel area: a screen of rows written through cursor addressing, and the erase packets.
#include "live_widgets.hpp"
#include "utf8.hpp"
#include "view_state.hpp"

#include <algorithm>
#include <string>

namespace vistra {

namespace {

std::uint64_t text_chars(const DisplayEntry& entry) { return char_count(entry.text); }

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

// Leaving the flowing text for a screen keeps that text for the way back.
void make_panel(ViewState& s) {
    const Pos top = page_top(s);
    if (s.flow_flag->load()) set_panel_flow(s, false);
    const std::int32_t lh = panel_line_height(s);
    PanelArea panel;
    panel.max_row = std::max<std::uint64_t>(s.grid_rows, 2);
    panel.max_column = std::max<std::uint64_t>(s.grid_cols, 2);
    panel.rows = s.grid_rows;
    panel.columns = s.grid_cols;
    panel.top = top;
    panel.bottom = static_cast<Pos>(panel.rows) * lh + top;
    panel.line_height = lh;
    s.panel = std::move(panel);
}

void ensure_panel(ViewState& s) {
    if (!s.panel) make_panel(s);
}

void place_cursor(LinePiece& cursor, std::int32_t x, Pos y) {
    cursor.x = cursor.next_x = x;
    cursor.y = cursor.next_y = y;
}

std::uint64_t clamped_sub(std::uint64_t v, std::uint64_t k) { return v > k ? std::max<std::uint64_t>(v - k, 1) : 1; }

struct Band {
    Pos top = 0, bottom = 0;
    std::int32_t left = 0, right = 0;
    bool meets(const LinePiece& p) const {
        const Pos y = std::min<Pos>(p.y, p.y + p.h), h = std::abs(p.h);
        const std::int32_t x = std::min(p.x, p.x + p.w), w = std::abs(p.w);
        return y < bottom && y + h > top && x < right && x + w > left;
    }
};

// Cuts the pieces that meet a band; the entry keeps the text of the rest.
void erase_pieces(DisplayEntry& entry, const std::vector<Band>& bands) {
    const auto meets = [&](const SharedPiece& p) {
        return std::any_of(bands.begin(), bands.end(), [&](const Band& b) { return b.meets(*p); });
    };
    if (std::none_of(entry.pieces.begin(), entry.pieces.end(), meets)) return;
    std::erase_if(entry.pieces, meets);
    entry.text.clear();
    for (const SharedPiece& p : entry.pieces) entry.text += p->text;
}

}  // namespace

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

Pos page_top(const ViewState& s) {
    if (s.entries.empty()) return 0;
    const Pos e = s.entries.back().bounds->bottom;
    const Pos h = s.frame ? s.frame->h() : 0;
    return e > h ? e - h + 5 : 0;
}

void set_panel_flow(ViewState& s, bool on) {
    s.flow_flag->store(on);
    if (on) {
        s.entries.clear();
        for (const DisplayEntry& entry : s.saved_entries) s.entries.push_back(entry);
        s.saved_entries.clear();
        s.panel.reset();
    } else {
        for (const DisplayEntry& entry : s.entries) s.saved_entries.push_back(entry);
        s.entries.clear();
        s.cursor_visible = true;
    }
}

void move_cursor_vertically(ViewState& s, std::int64_t rows) {
    LinePiece& c = s.layout_cursor;
    const Pos y = std::max<Pos>(c.y + rows * c.h, left_margin);
    place_cursor(c, c.x, y);
    ensure_panel(s);
    const std::uint64_t k = static_cast<std::uint64_t>(rows < 0 ? -rows : rows);
    s.panel->row = rows < 0 ? clamped_sub(s.panel->row, k) : s.panel->row + k;
}

void move_cursor_horizontally(ViewState& s, std::int64_t columns) {
    LinePiece& c = s.layout_cursor;
    const std::int64_t w = cell_width(s);
    const std::int64_t limit = (s.frame ? s.frame->w() : 0) - left_margin;
    std::int64_t x = c.x + columns * w;
    x = columns < 0 ? std::max<std::int64_t>(x, left_margin) : std::min<std::int64_t>(x, limit);
    place_cursor(c, static_cast<std::int32_t>(x), c.y);
    ensure_panel(s);
    const std::uint64_t k = static_cast<std::uint64_t>(columns < 0 ? -columns : columns);
    s.panel->column = columns < 0 ? clamped_sub(s.panel->column, k) : s.panel->column + k;
}

void position_cursor(ViewState& s, std::uint64_t row, std::uint64_t column) {
    const std::uint64_t r = std::max<std::uint64_t>(row, 1), c = std::max<std::uint64_t>(column, 1);
    const Pos top = page_top(s);
    const std::int64_t lh = panel_line_height(s);
    if (r == 1 && c == 1 && !s.panel) make_panel(s);
    const std::int64_t cw = cell_width(s);
    const Pos free_y = top + lh * static_cast<std::int64_t>(r - 1) + 5;
    const auto free_x = static_cast<std::int32_t>(static_cast<std::int64_t>(c - 1) * cw + 5);
    if (!s.panel) {
        place_cursor(s.layout_cursor, free_x, free_y);
        DisplayItem anchor = new_text_item("");
        append_to_view(s, std::move(anchor));
        render_debounce(s, false);
        return;
    }
    s.panel->row = std::min(r, s.panel->max_row);
    s.panel->column = std::min(c, s.panel->max_column);
    const auto found = s.panel->lines.find(r);
    if (found != s.panel->lines.end()) {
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
    place_cursor(s.layout_cursor, free_x, free_y);
}

void erase_display(ViewState& s, std::uint8_t n) {
    if (s.panel) {
        panel_erase_display(*s.panel, n);
        return;
    }
    const Pos p = page_top(s);
    const std::int32_t w = s.frame ? s.frame->w() : 0;
    const Pos h = s.frame ? s.frame->h() : 0;
    const LinePiece& c = s.layout_cursor;
    const std::int32_t cx = std::min(c.x, c.x + c.w);
    const Pos cy = std::min<Pos>(c.y, c.y + c.h), ch = std::abs(c.h);
    std::vector<Band> bands;
    Pos stop_above = 0;  // entries ending above this are left alone
    Pos skip_below = 0;  // entries starting below this are left alone
    if (n == 2 || n == 3) {
        bands.push_back({p + 5, p + h - 5, 6 - 1, w - 5});
        stop_above = p + 5;
        skip_below = p + h - 5;
    } else if (n == 1) {
        bands.push_back({p + 5, cy, 6 - 1, w - 5});
        bands.push_back({cy, cy + ch, 0, cx + cell_width(s)});
        stop_above = p + 5;
        skip_below = cy + ch;
    } else {
        bands.push_back({cy + ch + 1, p + h - 5, 6 - 1, w - 5});
        bands.push_back({cy, cy + ch, cx, w - 10});
        stop_above = cy;
        skip_below = p + h - 5;
    }
    for (std::size_t i = s.entries.size(); i-- > 0;) {
        DisplayEntry& entry = s.entries[i];
        if (entry.bounds->top > skip_below) continue;
        if (entry.bounds->bottom < stop_above) break;
        erase_pieces(entry, bands);
    }
}

std::vector<DisplayEntry> append_through_panel(ViewState& s, const DisplayEntry& entry) {
    PanelArea& panel = *s.panel;
    std::vector<DisplayEntry> overflow;
    const std::string_view text = entry.text;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t brk = text.find("\r\n", start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk + 2;
        std::string line(text.substr(start, end - start));
        std::erase(line, '\r');
        DisplayEntry copy = entry;
        copy.text = line;
        copy.bounds = std::make_shared<EntryBounds>();
        const SharedPiece last = layout_entry(copy, s.layout_cursor, layout_width(s), s.measure_char, *s.measurer);
        s.layout_cursor = cursor_after(*last);
        if (panel.row > panel.rows) {
            overflow.push_back(std::move(copy));
        } else {
            const bool blank = line.find_first_not_of(" \t\n\v\f") == std::string::npos;
            if (!blank) {
                auto& row = panel.lines[panel.row];
                if (panel.column == 1) row.clear();
                panel.column += char_count(line);
                row.push_back(std::move(copy));
            }
            if (!line.empty() && line.back() == '\n') {
                ++panel.row;
                panel.column = 1;
            }
        }
        if (brk == std::string_view::npos) break;
        start = end;
    }
    std::vector<DisplayEntry> out;
    for (const auto& [row, entries] : panel.lines) out.insert(out.end(), entries.begin(), entries.end());
    for (DisplayEntry& e : overflow) out.push_back(std::move(e));
    return out;
}

void resize_panel(ViewState& s) {
    if (!s.panel) return;
    PanelArea& panel = *s.panel;
    panel.rows = std::max<std::uint64_t>(s.grid_rows, 2);
    panel.columns = std::max<std::uint64_t>(s.grid_cols, 2);
    panel.bottom = panel.top + static_cast<Pos>(panel.rows) * panel.line_height;
}

}  // namespace vistra
