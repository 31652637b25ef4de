#include "vistra_richdisplay/layout.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace vistra {

std::int32_t saturate_i32(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t line_height_of(std::int32_t size) {
    return saturate_i32(std::ceil(static_cast<float>(size) * 1.4f));
}

namespace {

constexpr std::int32_t image_margin = 2;

bool ends_with_break(std::string_view text) { return !text.empty() && text.back() == '\n'; }

// Text that goes on with an entry. Most lines grow once, by their line end, so the first growth
// takes the exact size and the store has no room to take back; text that keeps coming grows with
// room to spare, given back once a later entry is stored.
void grow_text(DisplayEntry& entry, std::string_view more) {
    if (entry.text_grown) {
        entry.text += more;
        return;
    }
    std::string grown(entry.text.size() + more.size(), '\0');
    std::copy(more.begin(), more.end(), std::copy(entry.text.begin(), entry.text.end(), grown.begin()));
    entry.text = std::move(grown);
    entry.text_grown = true;
}

std::shared_ptr<VisualLine> new_line(std::int32_t height, bool has_image) {
    auto line = std::make_shared<VisualLine>();
    line->height = height;
    line->has_image = has_image;
    return line;
}

struct PieceBox {
    std::int32_t x = 0;
    Pos y = 0;
    std::int32_t w = 0, h = 0;
    Pos top = 0;
    std::int32_t next_x = 0;
    Pos next_y = 0;
    std::int32_t band_height = 1;
};

// Lists the piece on its line; the line keeps only a weak reference, the entry owns the piece.
void attach_piece_to_line(const SharedPiece& piece, std::shared_ptr<VisualLine> line) {
    line->pieces.push_back(piece);
    piece->line = std::move(line);
}

// Makes the piece and lists it on its line.
SharedPiece new_line_piece(std::string text, const PieceBox& box, const DisplayEntry& entry,
                           std::shared_ptr<VisualLine> line) {
    auto piece = std::make_shared<LinePiece>();
    piece->text = std::move(text);
    piece->x = box.x;
    piece->y = box.y;
    piece->w = box.w;
    piece->h = box.h;
    piece->top = box.top;
    piece->next_x = box.next_x;
    piece->next_y = box.next_y;
    piece->band_height = box.band_height;
    piece->font = entry.font;
    piece->size = entry.size;
    // The entry's pieces share one box, which later entries on their line may still move.
    piece->bounds = entry.pieces.empty() ? std::make_shared<EntryBounds>() : entry.pieces.front()->bounds;
    attach_piece_to_line(piece, std::move(line));
    return piece;
}

// A piece that starts a line gets a line of its own; any other continues the previous one.
std::shared_ptr<VisualLine> line_for_piece(std::int32_t x, std::int32_t height,
                                           const LinePiece& previous, bool mark_image) {
    if (x == left_margin) return new_line(height, mark_image);
    if (mark_image) previous.line->has_image = true;
    return previous.line;
}

SharedPiece append_piece(DisplayEntry& entry, std::string text, const PieceBox& box,
                         std::shared_ptr<VisualLine> line) {
    entry.pieces.push_back(new_line_piece(std::move(text), box, entry, std::move(line)));
    return entry.pieces.back();
}

SharedPiece layout_image(DisplayEntry& entry, const LinePiece& p, std::int32_t max_width) {
    const auto [w, h] = shown_picture_size(entry);
    PieceBox box{.w = w, .h = h};
    std::shared_ptr<VisualLine> line;
    if (p.next_x + w > max_width) {
        const Pos top = p.next_y + p.line->height;
        line = new_line(1, true);
        box.x = left_margin + image_margin;
        box.y = top + image_margin;
        box.top = top;
        box.next_x = w + left_margin + 2 * image_margin;
        box.next_y = top;
    } else if (ends_with_break(p.text)) {
        line = new_line(1, true);
        box.x = p.next_x + image_margin;
        box.y = p.next_y + image_margin;
        box.top = p.next_y;
        box.next_x = p.next_x + w + 2 * image_margin;
        box.next_y = p.next_y;
    } else {
        const std::int32_t framed = h + 2 * image_margin;
        if (framed > p.h) {
            p.line->height = std::max(p.line->height, framed);
            box.y = p.next_y + image_margin;
        } else {
            box.y = p.next_y + image_margin + (p.h - framed) / 2;
        }
        line = line_for_piece(p.next_x, 1, p, true);
        box.x = p.next_x + image_margin;
        box.top = box.y - image_margin;
        box.next_x = p.next_x + w + 2 * image_margin;
        box.next_y = p.next_y + image_margin;
    }
    return append_piece(entry, {}, box, std::move(line));
}

// Byte offsets of every character start of a UTF-8 text, and of its end.
std::vector<std::size_t> char_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_continuation(text[i])) offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

// The characters of a run still to be placed: `offsets` holds their starts and the run's end.
struct CharRun {
    std::string_view text;
    std::span<const std::size_t> offsets;

    std::size_t chars() const { return offsets.size() - 1; }
    std::string_view first(std::size_t k) const { return text.substr(offsets[0], offsets[k] - offsets[0]); }
    CharRun from(std::size_t k) const { return {text, offsets.subspan(k)}; }
    std::string_view all() const { return text.substr(offsets[0], offsets.back() - offsets[0]); }
};

// The most characters (fewer than all) that fit from `start`, or none when not even the empty
// prefix does. Widths grow with the prefix, so the search gallops from the start and then halves:
// a long run costs measurements of about one line's length, not of the whole run.
std::optional<std::size_t> fitting_chars(const CharRun& run, std::int32_t start, std::int32_t max_width,
                                         TextMeasurer& measurer) {
    if (start > max_width || run.chars() == 0) return std::nullopt;
    const std::size_t last = run.chars() - 1;
    auto fits = [&](std::size_t k) { return start + measurer.measure(run.first(k)).w <= max_width; };
    std::size_t lo = 0, hi = last + 1;  // fits(lo); hi is beyond the answer
    for (std::size_t step = 1; lo + step <= last; step *= 2) {
        if (!fits(lo + step)) {
            hi = lo + step;
            break;
        }
        lo += step;
    }
    while (hi - lo > 1) {
        const std::size_t k = lo + (hi - lo) / 2;
        (fits(k) ? lo : hi) = k;
    }
    return lo;
}

// Places a run too wide for the rest of the line: by characters, at least one per line, so
// that a character wider than the whole width, or a width of a few pixels, still terminates.
// `line_h` is the height of the entry's lines: a run moved to the next line takes it.
SharedPiece wrap_text(DisplayEntry& entry, std::string_view text, LinePiece p, std::int32_t max_width,
                      std::int32_t text_width, std::int32_t lh, std::int32_t line_h, TextMeasurer& measurer) {
    const std::vector<std::size_t> offsets = char_offsets(text);
    CharRun run{text, offsets};
    for (;;) {
        const std::size_t n = run.chars();
        const bool line_start = p.next_x <= left_margin;
        std::optional<std::size_t> fit = fitting_chars(run, p.next_x, max_width, measurer);
        if (!fit && !line_start) {
            // Already beyond the width (the view became narrower): go on at the next line.
            const Pos y = p.next_y + p.line->height;
            LinePiece moved = p;
            moved.text.clear();
            moved.line = new_line(line_h, false);
            moved.x = left_margin;
            moved.y = moved.top = moved.next_y = y;
            moved.w = text_width;
            moved.h = line_h;
            moved.next_x = left_margin;
            moved.band_height = lh;
            p = std::move(moved);
            continue;
        }
        std::size_t k = fit.value_or(0);
        if (line_start && k == 0) k = std::min<std::size_t>(1, n);
        if (run.from(k).all() == "\n") k = n;  // a break takes no room

        const std::string_view head = run.first(k);
        const std::int32_t head_width = measurer.measure(head).w;
        if (k == n) {
            // Everything left goes here (only forced placements get this far).
            auto line = line_for_piece(p.next_x, lh, p, false);
            const bool breaks = ends_with_break(head);
            const Pos next_y = breaks ? p.next_y + std::max(line->height, lh) : p.next_y;
            return append_piece(entry, std::string(head),
                                {p.next_x, p.next_y, head_width, lh, p.next_y,
                                 breaks ? left_margin : p.next_x + head_width, next_y, lh},
                                std::move(line));
        }
        auto first_line = line_for_piece(p.next_x, lh, p, false);
        const Pos below = p.next_y + std::max(first_line->height, lh) + (first_line->has_image ? 4 : 0);
        SharedPiece first = append_piece(
            entry, std::string(head), {p.next_x, p.next_y, head_width, lh, p.next_y, left_margin, below, lh},
            std::move(first_line));

        run = run.from(k);
        const std::int32_t rest_width = text_width - head_width;
        if (rest_width > max_width) {
            p = *first;
            text_width = rest_width;
            continue;
        }
        const std::string_view rest = run.all();
        const bool breaks = ends_with_break(rest);
        return append_piece(entry, std::string(rest),
                            {left_margin, below, rest_width, lh, below,
                             breaks ? left_margin : rest_width + left_margin,
                             breaks ? below + lh : below, lh},
                            new_line(lh, false));
    }
}

// Splits after every line break; no empty part follows a final break.
std::vector<std::string_view> split_after_breaks(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find('\n', start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk + 1;
        parts.push_back(text.substr(start, end - start));
        start = end;
    }
    return parts;
}

SharedPiece layout_text(DisplayEntry& entry, const LinePiece& cursor, std::int32_t max_width,
                        std::string_view measure_char, TextMeasurer& measurer) {
    measurer.set_font(entry.font, entry.size);
    const std::int32_t lh = line_height_of(entry.size);
    if (entry.text.find('\n') == std::string::npos) {
        const std::int32_t line_h = std::max(measurer.measure(measure_char).h, lh);
        const std::int32_t tw = measurer.measure(entry.text).w;
        if (cursor.next_x + tw > max_width)
            return wrap_text(entry, entry.text, cursor, max_width, tw, lh, line_h, measurer);
        return append_piece(entry, entry.text,
                            {cursor.next_x, cursor.next_y, tw, lh, cursor.next_y,
                             cursor.next_x + tw, cursor.next_y, lh},
                            line_for_piece(cursor.next_x, lh, cursor, false));
    }
    SharedPiece last;
    const LinePiece* p = &cursor;
    for (std::string_view part : split_after_breaks(entry.text)) {
        const TextSize size = measurer.measure(part);
        const std::int32_t hs = std::max(size.h, lh);
        const bool breaks = ends_with_break(part);
        if (p->next_x + size.w > max_width) {
            last = wrap_text(entry, part, *p, max_width, size.w, lh, hs, measurer);
        } else {
            // The first part continues the previous entry's line, whose last piece may be taller.
            const std::int32_t line_h =
                entry.pieces.empty() && breaks && !ends_with_break(p->text) ? std::max(hs, p->h) : hs;
            last = append_piece(entry, std::string(part),
                                {p->next_x, p->next_y, size.w, hs, p->next_y,
                                 breaks ? left_margin : p->next_x + size.w,
                                 breaks ? p->next_y + line_h : p->next_y, lh},
                                line_for_piece(p->next_x, line_h, *p, false));
        }
        p = last.get();
    }
    return last;
}

// Lines take the height of their tallest piece; shorter pieces (of earlier entries too) are
// centred in it. Only the lines from piece `from` on are new.
void finish_layout(DisplayEntry& entry, std::size_t from = 0) {
    std::vector<std::pair<SharedPiece, std::int32_t>> noted;
    const VisualLine* done = nullptr;
    for (std::size_t i = from; i < entry.pieces.size(); ++i) {
        const SharedPiece& piece = entry.pieces[i];
        VisualLine& line = *piece->line;
        if (&line == done) continue;
        done = &line;
        std::int32_t height = 1;
        for (const auto& ref : line.pieces)
            if (auto q = ref.lock()) height = std::max(height, q->h);
        line.height = height;
        for (const auto& ref : line.pieces)
            if (auto q = ref.lock(); q && q->h < height) noted.emplace_back(std::move(q), height);
    }
    for (std::size_t i = from; i < entry.pieces.size(); ++i) {
        const SharedPiece& piece = entry.pieces[i];
        piece->band_offset = (piece->h - piece->band_height) / 2;
        piece->text_offset =
            saturate_i32(std::floor(static_cast<float>((piece->h - piece->size) / 2) * 0.5f));
    }
    for (auto& [q, height] : noted) {
        if (ends_with_break(q->text)) q->next_y = q->top + height + (q->line->has_image ? 2 : 0);
        q->y = q->top + (height - q->h) / 2;
        q->bounds->bottom = q->y + q->h;
    }
    const LinePiece& first = *entry.pieces.front();
    const LinePiece& last = *entry.pieces.back();
    *first.bounds = {first.top, last.top + last.line->height, first.x, last.x + last.w};
    entry.bounds = *first.bounds;
}

void note_origin(DisplayEntry& entry, const LinePiece& cursor, std::int32_t max_width) {
    entry.origin = {cursor.next_y, cursor.next_x, cursor.h, cursor.line->height, max_width};
    entry.origin_after_break = ends_with_break(cursor.text);
    entry.origin_line_has_image = cursor.line->has_image;
}

// A cursor that lays the entry out as it was at first; only right for an entry that opened a line.
LinePiece origin_cursor(const DisplayEntry& entry) {
    const LayoutOrigin& o = entry.origin;
    LinePiece cursor;
    cursor.text.assign(1, entry.origin_after_break ? '\n' : ' ');
    cursor.line = new_line(o.line_height, entry.origin_line_has_image);
    cursor.bounds = std::make_shared<EntryBounds>();
    cursor.x = cursor.next_x = o.next_x;
    cursor.y = cursor.top = cursor.next_y = o.next_y;
    cursor.h = o.h;
    return cursor;
}

}  // namespace

LinePiece new_layout_cursor(std::int32_t size) {
    const std::int32_t lh = line_height_of(size);
    LinePiece cursor;
    cursor.line = new_line(1, false);
    cursor.bounds = std::make_shared<EntryBounds>(EntryBounds{5, Pos{lh} + 5, 5, 5});
    cursor.x = left_margin;
    cursor.y = cursor.top = cursor.next_y = 5;
    cursor.h = lh;
    cursor.next_x = left_margin;
    return cursor;
}

LinePiece cursor_after(const LinePiece& last) {
    LinePiece cursor;
    if (!last.text.empty()) {
        std::size_t start = last.text.size() - 1;
        while (start > 0 && is_continuation(last.text[start])) --start;
        cursor.text = last.text.substr(start);
    }
    cursor.line = last.line;
    cursor.bounds = std::make_shared<EntryBounds>(
        EntryBounds{last.next_y, last.next_y + last.h, last.next_x, last.next_x});
    cursor.x = last.next_x;
    cursor.y = last.next_y;
    cursor.w = 0;
    cursor.h = last.h;
    cursor.top = last.next_y > last.y ? last.next_y : last.top;
    cursor.next_x = last.next_x;
    cursor.next_y = last.next_y;
    cursor.band_height = last.band_height;
    cursor.font = last.font;
    cursor.size = last.size;
    return cursor;
}

SharedPiece layout_entry(DisplayEntry& entry, const LinePiece& cursor, std::int32_t max_width,
                         std::string_view measure_char, TextMeasurer& measurer) {
    entry.pieces.clear();
    note_origin(entry, cursor, max_width);
    SharedPiece last = entry.is_image ? layout_image(entry, cursor, max_width)
                                      : layout_text(entry, cursor, max_width, measure_char, measurer);
    finish_layout(entry);
    entry.starts_line = entry.pieces.front()->line != cursor.line;
    entry.layout_released = false;
    return last;
}

namespace {

// The bottom finish_layout leaves to an earlier entry of a row `height` tall whose piece is `h`
// tall: centred when it is shorter.
Pos row_entry_bottom(Pos top, std::int32_t height, std::int32_t h) {
    return h < height ? top + (height - h) / 2 + h : top + height;
}

// The row's entries from .. end - 1, before its newest, take the boxes the row's height gives them.
void settle_row(EntryStore& entries, const OpenRow& row, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i) {
        DisplayEntry& entry = entries[i];
        entry.bounds.bottom = row_entry_bottom(row.top, row.height, line_height_of(entry.size));
    }
}

// The line a new row is placed on: the cursor's own when nothing else holds it.
std::shared_ptr<VisualLine> row_line(LinePiece& cursor) {
    if (cursor.line.use_count() != 1) return new_line(1, false);
    cursor.line->pieces.clear();
    cursor.line->has_image = false;
    return cursor.line;
}

void set_cursor_bounds(LinePiece& cursor, const EntryBounds& box) {
    if (cursor.bounds.use_count() == 1)
        *cursor.bounds = box;
    else
        cursor.bounds = std::make_shared<EntryBounds>(box);
}

}  // namespace

namespace {

// The row's newest entry at `index` (stored already, or about to be at the end) takes its box from
// x, `size` wide, for its `text` on the row `h` tall, the row's earlier entries theirs, and the
// cursor moves past it. `advance` is how far a break moves down when its piece is the tallest.
void place_on_row(EntryStore& entries, std::size_t index, DisplayEntry& entry, std::string_view text,
                  LinePiece& cursor, std::optional<OpenRow>& row, TextSize size, std::int32_t x, std::int32_t h,
                  std::int32_t advance) {
    const bool breaks = ends_with_break(text);
    const std::int32_t lh = line_height_of(entry.size);
    const std::int32_t before = row->height;
    row->height = std::max(row->height_before_last, h);
    // A row of another height centres all of its entries again; otherwise only the one before moves.
    const std::uint64_t front = entries.serial(0);
    const std::size_t first = row->first > front ? static_cast<std::size_t>(row->first - front) : 0;  // or dropped
    if (first < index) settle_row(entries, *row, row->height != before ? first : index - 1, index);
    const Pos top = row->top;
    const std::int32_t height = row->height;
    row->line->height = height;
    entry.pieces.clear();
    entry.bounds = {top, top + height, x, x + size.w};
    entry.layout_released = true;

    cursor.line = row->line;
    cursor.selection.reset();
    cursor.w = 0;
    cursor.h = h;
    cursor.band_height = lh;
    cursor.text_offset = cursor.band_offset = 0;
    cursor.font = entry.font;
    cursor.size = entry.size;
    if (breaks) {
        const Pos y = top + (h < height ? height : advance);
        cursor.text.assign(1, '\n');
        cursor.x = cursor.next_x = left_margin;
        cursor.y = cursor.next_y = cursor.top = y;
        set_cursor_bounds(cursor, {y, y + h, left_margin, left_margin});
        row->ended = true;
        row->below = y;
        return;
    }
    cursor.text.clear();
    if (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(text[start])) --start;
        cursor.text = text.substr(start);
    }
    cursor.x = cursor.next_x = x + size.w;
    cursor.y = cursor.next_y = cursor.top = top;
    set_cursor_bounds(cursor, {top, top + h, x + size.w, x + size.w});
}

// Whether the cursor still stands at the end of the open row's newest entry, which has no pieces.
bool at_row_end(const EntryStore& entries, const LinePiece& cursor, const std::optional<OpenRow>& row) {
    return row && !row->ended && cursor.line == row->line && cursor.next_y == row->top && !entries.empty() &&
           entries.back().layout_released && entries.serial(entries.size() - 1) >= row->first;
}

// Whether the cursor still waits where the break of the newest entry, which has no pieces, left it.
bool at_break_end(const EntryStore& entries, const LinePiece& cursor, const std::optional<OpenRow>& row) {
    return row && row->ended && cursor.line == row->line && cursor.next_x == left_margin &&
           cursor.next_y == row->below && ends_with_break(cursor.text) && !entries.empty() &&
           entries.back().layout_released && ends_with_break(entries.back().text) &&
           entries.serial(entries.size() - 1) >= row->first;
}

}  // namespace

namespace {

// The height a row's text takes: a break's by its measure, an unfinished row's by its size;
// the rows of a text of several take their measure.
std::int32_t row_height(std::string_view text, TextSize size, std::int32_t lh, bool one_of_several) {
    return one_of_several || ends_with_break(text) ? std::max(size.h, lh) : lh;
}

// Opens a row at the cursor for the entry of serial `first`; an ended row no longer holds the line.
void open_row_at_margin(LinePiece& cursor, std::optional<OpenRow>& row, std::uint64_t first) {
    row.reset();
    row = OpenRow{row_line(cursor), first, cursor.next_y, 1, 1};
}

// Opens a row at the cursor, or goes on with the open one, for the entry about to be stored.
void open_or_continue_row(const EntryStore& entries, LinePiece& cursor, std::optional<OpenRow>& row,
                          bool continuing) {
    if (continuing)
        row->height_before_last = row->height;
    else
        open_row_at_margin(cursor, row, entries.end_serial());
}

// Calls `each(row, first, last)` for the text's rows, each through its break, while it returns
// true; an empty text is one empty row.
template <class Each>
bool each_row(std::string_view text, Each&& each) {
    std::size_t start = 0;
    do {
        const std::size_t brk = text.find('\n', start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk + 1;
        if (!each(text.substr(start, end - start), start == 0, end == text.size())) return false;
        start = end;
    } while (start < text.size());
    return true;
}

// The entry's first row goes from the cursor; each row after a break opens a row of its own at
// the margin. `last_size` is the measure of its last row.
void place_rows(EntryStore& entries, DisplayEntry& entry, bool several, TextSize last_size, LinePiece& cursor,
                std::optional<OpenRow>& row, bool continuing, TextMeasurer& measurer) {
    const std::int32_t lh = line_height_of(entry.size);
    Pos top = 0;
    std::int32_t left = 0;
    each_row(entry.text, [&](std::string_view text, bool first, bool last) {
        const TextSize size = last ? last_size : measurer.measure(text);
        const std::int32_t h = row_height(text, size, lh, several);
        // A first row's break goes by the cursor's height too, unless the cursor ended a line.
        const std::int32_t advance = first && !continuing && !ends_with_break(cursor.text) ? std::max(h, cursor.h) : h;
        open_or_continue_row(entries, cursor, row, first && continuing);
        place_on_row(entries, entries.size(), entry, text, cursor, row, size, cursor.next_x, h, advance);
        if (first) {
            top = entry.bounds.top;
            left = entry.bounds.left;
        }
        return true;
    });
    entry.bounds.top = top;
    entry.bounds.left = left;
}

}  // namespace

bool store_without_pieces(EntryStore& entries, DisplayEntry& entry, LinePiece& cursor, std::optional<OpenRow>& row,
                          std::int32_t max_width, TextMeasurer& measurer) {
    // At the left margin the layout opens a line of its own, even after an empty entry there.
    const bool continuing = at_row_end(entries, cursor, row) && cursor.next_x != left_margin;
    if (!continuing) row.reset();
    // Text only, from the left margin or after the row's last entry, each of its rows within the width.
    if (entry.is_image || (!continuing && cursor.next_x != left_margin)) return false;
    measurer.set_font(entry.font, entry.size);
    std::size_t rows = 0;
    TextSize last_size;
    const bool fits = each_row(entry.text, [&](std::string_view text, bool first, bool) {
        ++rows;
        last_size = measurer.measure(text);
        return (first ? cursor.next_x : left_margin) + last_size.w <= max_width;
    });
    // Entries placed after it on its open last row centre it by the line height, as they do a
    // one-row entry: a last row measured taller is left to the full layout.
    const bool centres_as_one_row =
        rows == 1 || ends_with_break(entry.text) || last_size.h <= line_height_of(entry.size);
    if (!fits || !centres_as_one_row) {
        row.reset();
        return false;
    }
    note_origin(entry, cursor, max_width);
    entry.starts_line = !continuing;
    place_rows(entries, entry, rows > 1, last_size, cursor, row, continuing, measurer);
    entries.push_back(std::move(entry));
    return true;
}

namespace {

// Where the text's last row starts.
std::size_t last_row_start(std::string_view text) {
    const std::size_t brk = text.rfind('\n');
    return brk == std::string_view::npos ? 0 : brk + 1;
}

}  // namespace

bool extend_without_pieces(EntryStore& entries, std::string_view more, LinePiece& cursor, std::optional<OpenRow>& row,
                           std::int32_t max_width, TextMeasurer& measurer) {
    const bool after_break = at_break_end(entries, cursor, row);
    if (!after_break && !at_row_end(entries, cursor, row)) return false;
    DisplayEntry& entry = entries.back();
    if (entry.text.empty() || entry.is_image) return false;  // an empty one at the margin keeps its own line
    if (more.empty()) return true;
    // The rows before its last one stay where they are; the first is placed again only while it is the last.
    const std::size_t from = after_break ? entry.text.size() : last_row_start(entry.text);
    const std::size_t kept = entry.text.size();
    grow_text(entry, more);
    const std::string_view rows(std::string_view(entry.text).substr(from));
    const std::int32_t lh = line_height_of(entry.size);
    measurer.set_font(entry.font, entry.size);
    TextSize last_size;
    std::size_t placed = 0;
    const bool fits = each_row(rows, [&](std::string_view text, bool first, bool) {
        ++placed;
        last_size = measurer.measure(text);
        return (first && from == 0 ? entry.bounds.left : left_margin) + last_size.w <= max_width;
    });
    const bool several = from > 0 || placed > 1;
    // As store_without_pieces keeps it: a taller open last row of several is left to the full layout.
    if (!fits || (several && !ends_with_break(entry.text) && last_size.h > lh)) {
        entry.text.resize(kept);
        return false;
    }
    const std::size_t index = entries.size() - 1;
    const Pos top = entry.bounds.top;
    const std::int32_t left = entry.bounds.left;
    each_row(rows, [&](std::string_view text, bool first, bool last) {
        const TextSize size = last ? last_size : measurer.measure(text);
        const std::int32_t h = row_height(text, size, lh, several);
        if (first && from == 0) {
            const std::int32_t advance =
                entry.starts_line && !entry.origin_after_break ? std::max(h, entry.origin.h) : h;
            place_on_row(entries, index, entry, text, cursor, row, size, left, h, advance);
        } else {
            if (!first || after_break) open_row_at_margin(cursor, row, entries.serial(index));
            place_on_row(entries, index, entry, text, cursor, row, size, left_margin, h, h);
        }
        return true;
    });
    entry.bounds.top = top;
    entry.bounds.left = left;
    return true;
}

bool continues_row(const LinePiece& last, const LinePiece& next) {
    return next.line == last.line && next.h == last.h && next.x == last.next_x && next.y == last.next_y &&
           last.next_y == last.y && !last.selection;
}

namespace {

// The pieces are replaced, not changed: a reviewer may still show the old ones.
void join_pieces(SharedPiece& last, const SharedPiece& next) {
    auto joined = std::make_shared<LinePiece>(*last);
    joined->text += next->text;
    joined->w = last->w + next->w;
    joined->next_x = next->next_x;
    joined->next_y = next->next_y;
    auto& on_line = last->line->pieces;
    std::erase_if(on_line, [&](const std::weak_ptr<LinePiece>& ref) { return ref.lock() == next; });
    for (auto& ref : on_line)
        if (ref.lock() == last) ref = joined;
    last = std::move(joined);
}

}  // namespace

SharedPiece append_laid_out(DisplayEntry& entry, DisplayEntry next) {
    const std::size_t from = entry.pieces.size() - 1;
    const std::shared_ptr<EntryBounds> bounds = entry.pieces.front()->bounds;
    auto added = next.pieces.begin();
    if (continues_row(*entry.pieces.back(), **added)) join_pieces(entry.pieces.back(), *added++);
    for (; added != next.pieces.end(); ++added) {
        (*added)->bounds = bounds;
        entry.pieces.push_back(*added);
    }
    grow_text(entry, next.text);
    finish_layout(entry, from);
    return entry.pieces.back();
}

SharedPiece extend_layout(DisplayEntry& entry, std::string more, std::int32_t max_width,
                          std::string_view measure_char, TextMeasurer& measurer) {
    DisplayEntry tail;
    tail.text = std::move(more);
    tail.font = entry.font;
    tail.size = entry.size;
    layout_text(tail, cursor_after(*entry.pieces.back()), max_width, measure_char, measurer);
    return append_laid_out(entry, std::move(tail));
}

void settle_line_bounds(EntryStore& entries) {
    if (entries.empty() || entries.back().pieces.empty()) return;
    // Only the row the newest entry began on holds pieces of earlier entries that its layout moved.
    const VisualLine* row = entries.back().pieces.front()->line.get();
    for (std::size_t i = entries.size(); i-- > 0;) {
        DisplayEntry& entry = entries[i];
        if (entry.pieces.empty()) return;
        entry.bounds = *entry.pieces.front()->bounds;
        if (entry.starts_line || entry.pieces.front()->line.get() != row) return;
    }
}

namespace {

// Lays out again the entries first .. end - 1, one whole line, from where it began.
void lay_out_line(EntryStore& entries, std::size_t first, std::size_t end, std::string_view measure_char,
                  TextMeasurer& measurer) {
    LinePiece cursor = origin_cursor(entries[first]);
    for (std::size_t i = first; i < end; ++i) {
        DisplayEntry& entry = entries[i];
        if (entry.keeps_layout) {
            if (!entry.pieces.empty()) cursor = cursor_after(*entry.pieces.back());
            continue;
        }
        const SharedPiece made = layout_entry(entry, cursor, entry.origin.max_width, measure_char, measurer);
        cursor = cursor_after(*made);
    }
    for (std::size_t i = first; i < end; ++i)
        if (!entries[i].pieces.empty()) entries[i].bounds = *entries[i].pieces.front()->bounds;
}

}  // namespace

void ensure_laid_out(EntryStore& entries, std::size_t first, std::size_t last, std::string_view measure_char,
                     TextMeasurer& measurer) {
    if (entries.empty() || first > last) return;
    last = std::min(last, entries.size() - 1);
    // Only the lines that lost pieces within the range, so that the others (the newest one, which
    // the next entry goes on) keep theirs, and a long line costs nothing until it must be laid out.
    // Whole lines, so that their pieces centre against each other as they did.
    for (std::size_t i = first; i <= last;) {
        if (!entries[i].layout_released) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (start > 0 && !entries[start].starts_line) --start;
        std::size_t end = i + 1;
        while (end < entries.size() && !entries[end].starts_line) ++end;
        lay_out_line(entries, start, end, measure_char, measurer);
        i = end;
    }
}

GridSize update_grid_size(TextMeasurer& measurer, Font font, std::int32_t size,
                          std::string_view measure_char, std::int32_t width, std::int32_t height,
                          std::atomic<std::uint64_t>& rows_cell,
                          std::atomic<std::uint64_t>& cols_cell) {
    measurer.set_font(font, size);
    const float cw = static_cast<float>(measurer.measure(measure_char).w);
    const float lh = static_cast<float>(line_height_of(size));
    const GridSize grid{saturate_i32(std::floor(static_cast<float>(height - 10) / lh)),
                        saturate_i32(std::floor(static_cast<float>(width - 10) / cw))};
    rows_cell = grid.rows < 2 ? 1 : static_cast<std::uint64_t>(grid.rows);
    cols_cell = grid.cols < 2 ? 1 : static_cast<std::uint64_t>(grid.cols);
    return grid;
}

}  // namespace vistra
