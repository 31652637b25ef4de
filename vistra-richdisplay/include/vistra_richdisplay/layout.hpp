#pragma once
// Lays entries out one after another: each starts where the previous one ended (the view keeps
// a copy of the last laid-out piece as its cursor), wraps by characters at the maximum width,
// and only the entry being added is laid out.
#include "vistra_richdisplay/display_entry.hpp"
#include "vistra_richdisplay/entry_store.hpp"
#include "vistra_richdisplay/text_measurer.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vistra {

inline constexpr std::int32_t left_margin = 5;

// ceil(size * 1.4) in single precision, saturated to the 32-bit range.
std::int32_t line_height_of(std::int32_t size);
// A float converted to i32 with saturation; NaN gives 0.
std::int32_t saturate_i32(float value);

// The cursor of a new view (or of a reviewer laying out again) for text size `size`.
LinePiece new_layout_cursor(std::int32_t size);

// What the next entry starts from after `last` was laid out.
LinePiece cursor_after(const LinePiece& last);

// Lays out the entry from `cursor` (its pieces, line height and bounds are replaced; pieces of
// earlier entries on the shared first line are re-centred); returns the last piece made.
// `measure_char` is one character whose width is a cell.
SharedPiece layout_entry(DisplayEntry& entry, const LinePiece& cursor, std::int32_t max_width,
                         std::string_view measure_char, TextMeasurer& measurer);

// A row of entries stored without pieces that more may still go on.
struct OpenRow {
    std::shared_ptr<VisualLine> line;  // the cursor's while the row is open
    std::uint64_t first = 0;           // the serial of its first entry
    Pos top = 0;
    std::int32_t height = 1;
    std::int32_t height_before_last = 1;  // before its newest entry went on it
    // Ended by its newest entry's break: the cursor waits at the margin at `below` for more of it.
    bool ended = false;
    Pos below = 0;
};

// Stores a text entry from the left margin or after the open row's last entry, each of its rows
// (the first one there, each after a break at the margin) within the width, as layout_entry would
// place it but without pieces: it and the rows' earlier entries take their boxes and origins and
// are marked released, to be laid out when shown, and the cursor moves on as cursor_after would
// move it. False, with the entry and the cursor left as they were, for any other entry; it also
// closes the row unless the entry went on it.
bool store_without_pieces(EntryStore& entries, DisplayEntry& entry, LinePiece& cursor, std::optional<OpenRow>& row,
                          std::int32_t max_width, TextMeasurer& measurer);
// Text that goes on with the newest entry stored without pieces, from its open row or after its
// break: the entry grows, its last row and the new ones placed as store_without_pieces places the
// grown text. False, with nothing changed, when the cursor left that entry's end or the new rows
// would not keep to the width.
bool extend_without_pieces(EntryStore& entries, std::string_view more, LinePiece& cursor, std::optional<OpenRow>& row,
                           std::int32_t max_width, TextMeasurer& measurer);

// Text that goes on with an entry, laid out from cursor_after() of its last piece: a line that
// came in pieces is laid out as the same line in one piece would be, and the entry grows.
// Whether `next` goes on on `last`'s row, so that the two make one piece.
bool continues_row(const LinePiece& last, const LinePiece& next);
// Adds `next`'s text and pieces to the entry, which must still hold its pieces, the first joined
// to the entry's last one where it goes on on its row; returns the last piece.
SharedPiece append_laid_out(DisplayEntry& entry, DisplayEntry next);
// Lays `more` out after the text entry's last piece and adds it, as append_laid_out does.
SharedPiece extend_layout(DisplayEntry& entry, std::string more, std::int32_t max_width,
                          std::string_view measure_char, TextMeasurer& measurer);

// After the newest entry was laid out and stored: the entries on its first line take the boxes
// its layout moved them to.
void settle_line_bounds(EntryStore& entries);

// Lays out again those of the entries first .. last whose layout was released, with the other
// entries of their lines, each from where it began and at the width it had.
void ensure_laid_out(EntryStore& entries, std::size_t first, std::size_t last, std::string_view measure_char,
                     TextMeasurer& measurer);

struct GridSize {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// The size of width x height in character cells. The cells get the values, but at least 1
// (below 2 they become 1); the unclamped values are returned.
GridSize update_grid_size(TextMeasurer& measurer, Font font, std::int32_t size,
                          std::string_view measure_char, std::int32_t width, std::int32_t height,
                          std::atomic<std::uint64_t>& rows_cell,
                          std::atomic<std::uint64_t>& cols_cell);

}  // namespace vistra
