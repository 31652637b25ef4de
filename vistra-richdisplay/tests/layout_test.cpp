#include "vistra_richdisplay/layout.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace vistra;

namespace {

// Narrow characters 10 px, wide ones 20 px; size 16 gives a line height of 23.
struct Layouter {
    FixedMeasurer measurer{10, 20, 18};
    LinePiece cursor = new_layout_cursor(16);
    std::int32_t max_width = 100;
    EntryStore entries;  // references stay valid

    DisplayEntry& add(DisplayEntry entry) {
        entries.push_back(std::move(entry));
        SharedPiece last = layout_entry(entries.back(), cursor, max_width, "A", measurer);
        cursor = cursor_after(*last);
        settle_line_bounds(entries);
        return entries.back();
    }
    DisplayEntry& text(std::string text, std::int32_t size = 16) {
        DisplayEntry entry;
        entry.text = std::move(text);
        entry.size = size;
        return add(std::move(entry));
    }
    DisplayEntry& image(std::int32_t w, std::int32_t h) {
        DisplayEntry entry;
        entry.is_image = true;
        entry.edit_picture().target_w = w;
        entry.edit_picture().target_h = h;
        return add(std::move(entry));
    }
};

struct Box {
    std::string text;
    std::int32_t x;
    Pos y;
    std::int32_t w, h;
    std::int32_t next_x;
    Pos next_y;
    bool operator==(const Box&) const = default;
};

void PrintTo(const Box& b, std::ostream* os) {
    *os << "{\"" << b.text << "\" " << b.x << "," << b.y << " " << b.w << "x" << b.h << " next "
        << b.next_x << "," << b.next_y << "}";
}

std::vector<Box> boxes(const DisplayEntry& entry) {
    std::vector<Box> out;
    for (const SharedPiece& p : entry.pieces)
        out.push_back({p->text, p->x, p->y, p->w, p->h, p->next_x, p->next_y});
    return out;
}

TEST(Layout, TextPlacement) {
    struct Case {
        const char* name;
        std::int32_t start_x;  // a run of narrow characters first moves the cursor there
        std::int32_t max_width;
        std::string text;
        std::vector<Box> pieces;
    };
    const std::vector<Case> cases = {
        {"empty text stays at the cursor", 5, 100, "", {{"", 5, 5, 0, 23, 5, 5}}},
        {"a line break moves to the next line", 5, 100, "abc\n", {{"abc\n", 5, 5, 30, 23, 5, 28}}},
        {"trailing breaks each take a line", 5, 100, "a\n\n",
         {{"a\n", 5, 5, 10, 23, 5, 28}, {"\n", 5, 28, 0, 23, 5, 51}}},
        {"wrap by characters", 5, 100, "abcdefghijklmno",
         {{"abcdefghi", 5, 5, 90, 23, 5, 28}, {"jklmno", 5, 28, 60, 23, 65, 28}}},
        {"wrap over three lines", 5, 100, "abcdefghijklmnopqrstuvwxy",
         {{"abcdefghi", 5, 5, 90, 23, 5, 28},
          {"jklmnopqr", 5, 28, 90, 23, 5, 51},
          {"stuvwxy", 5, 51, 70, 23, 75, 51}}},
        {"wrapped part keeps its break", 5, 100, "abcdefghijk\nz",
         {{"abcdefghi", 5, 5, 90, 23, 5, 28},
          {"jk\n", 5, 28, 20, 23, 5, 51},
          {"z", 5, 51, 10, 23, 15, 51}}},
        {"first character does not fit here", 95, 100, "xy",
         {{"", 95, 5, 0, 23, 5, 28}, {"xy", 5, 28, 20, 23, 25, 28}}},
        {"character wider than the width", 5, 12, "中文",
         {{"中", 5, 5, 20, 23, 5, 28}, {"文", 5, 28, 20, 23, 25, 28}}},
        {"width of a few pixels", 5, -5, "ab\n",
         {{"a", 5, 5, 10, 23, 5, 28}, {"b\n", 5, 28, 10, 23, 5, 51}}},
        {"empty text beyond a narrowed width", 95, 50, "", {{"", 5, 28, 0, 23, 5, 28}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouter layout;
        if (c.start_x > 5) layout.text(std::string((c.start_x - 5) / 10, 'a'));
        layout.max_width = c.max_width;
        EXPECT_EQ(boxes(layout.text(c.text)), c.pieces);
    }
}

// However long the run, every line holds as many characters as fit, and the next line takes
// the rest.
TEST(Layout, LongRunsFillEveryLine) {
    struct Case {
        const char* name;
        std::string unit;
        std::size_t repeat;
        std::int32_t start_x, max_width;
    };
    const std::vector<Case> cases = {
        {"narrow characters", "a", 10'000, 5, 100},
        {"mixed widths after other text", "ab中", 3'000, 45, 97},
        {"wide characters in a narrow view", "中文", 500, 5, 30},
        {"ending with a break", "abc中", 1'000, 5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouter layout;
        if (c.start_x > 5) layout.text(std::string((c.start_x - 5) / 10, 'a'));
        layout.max_width = c.max_width;
        std::string run;
        for (std::size_t i = 0; i < c.repeat; ++i) run += c.unit;
        if (std::string_view(c.name).ends_with("break")) run += '\n';
        const DisplayEntry& entry = layout.text(run);

        std::string joined;
        for (const SharedPiece& p : entry.pieces) joined += p->text;
        EXPECT_EQ(joined, run);
        ASSERT_GT(entry.pieces.size(), 2u);
        for (std::size_t i = 0; i + 1 < entry.pieces.size(); ++i) {
            const LinePiece& p = *entry.pieces[i];
            const LinePiece& next = *entry.pieces[i + 1];
            const std::string next_char = next.text.substr(0, next.text[0] & 0x80 ? 3 : 1);
            ASSERT_LE(p.x + p.w, c.max_width) << "line " << i;
            ASSERT_GT(p.x + p.w + layout.measurer.measure(next_char).w, c.max_width) << "line " << i;
            ASSERT_EQ((std::vector<Pos>{next.x, next.y}), (std::vector<Pos>{5, p.y + 23})) << "line " << i;
        }
    }
}

TEST(Layout, EntriesShareALineAndTheTallestPieceSetsItsHeight) {
    Layouter layout;
    const DisplayEntry& small = layout.text("ab");
    const DisplayEntry& big = layout.text("cd\n", 30);  // line height 42
    EXPECT_EQ(boxes(big), (std::vector<Box>{{"cd\n", 25, 5, 20, 42, 5, 47}}));
    EXPECT_EQ(small.pieces[0]->y, 5 + (42 - 23) / 2);  // centred in the taller line
    EXPECT_EQ(small.pieces[0]->line, big.pieces[0]->line);
    EXPECT_EQ(small.pieces[0]->line->height, 42);
    EXPECT_EQ(small.bounds.bottom, 14 + 23);
    EXPECT_EQ(big.bounds, (EntryBounds{5, 47, 25, 45}));
    EXPECT_EQ(layout.cursor.next_x, 5);
    EXPECT_EQ(layout.cursor.next_y, 47);
}

TEST(Layout, ShortPieceEndingTheLineMovesItsNextLine) {
    Layouter layout;
    layout.image(10, 40);  // taller than the text line
    const DisplayEntry& tail = layout.text("x\n");
    // The image line is 40 high; the text is centred and the next line starts below it.
    EXPECT_EQ(tail.pieces[0]->line->height, 40);
    EXPECT_EQ(tail.pieces[0]->y, tail.pieces[0]->top + (40 - 23) / 2);
    EXPECT_EQ(tail.pieces[0]->next_y, 7 + 40 + 2);
}

TEST(Layout, ImagePlacement) {
    struct Case {
        const char* name;
        std::string before;  // text laid out first
        std::int32_t w, h;
        Box piece;
        Pos top;
    };
    const std::vector<Case> cases = {
        {"too wide for the rest of the line", "aaaaaaaaa", 30, 40, {"", 7, 30, 30, 40, 39, 28}, 28},
        {"continues a line it fits in", "ab", 10, 10, {"", 27, 9 + (23 - 10) / 2, 10, 10, 39, 7}, 9},
        {"taller than the line", "ab", 10, 30, {"", 27, 7, 10, 30, 39, 7}, 5},
        {"after a line break", "ab\n", 10, 10, {"", 7, 30, 10, 10, 19, 28}, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouter layout;
        layout.text(c.before);
        const DisplayEntry& image = layout.image(c.w, c.h);
        ASSERT_EQ(image.pieces.size(), 1u);
        EXPECT_EQ(boxes(image)[0], c.piece);
        EXPECT_EQ(image.pieces[0]->top, c.top);
        EXPECT_TRUE(image.pieces[0]->line->has_image);
    }
}

TEST(Layout, TextAfterAWrappedImageContinuesItsLine) {
    Layouter layout;
    layout.text("aaaaaaaaa");
    layout.image(30, 40);
    const DisplayEntry& text = layout.text("zz");
    EXPECT_EQ(text.pieces[0]->x, 7 + 30 + 2);
    EXPECT_EQ(text.pieces[0]->y, 28 + (40 - 23) / 2);  // centred on the image line
}

TEST(Layout, PositionsAreSixtyFourBit) {
    Layouter layout;
    layout.cursor.next_y = Pos{3'000'000'000};
    const DisplayEntry& entry = layout.text("a\n");
    EXPECT_EQ(entry.pieces[0]->y, Pos{3'000'000'000});
    EXPECT_EQ(entry.bounds.bottom, Pos{3'000'000'023});
    EXPECT_EQ(layout.cursor.next_y, Pos{3'000'000'023});
}

TEST(Layout, CursorAndLineHeights) {
    const LinePiece cursor = new_layout_cursor(20);
    EXPECT_EQ(cursor.h, 28);
    EXPECT_EQ(*cursor.bounds, (EntryBounds{5, 33, 5, 5}));
    EXPECT_EQ((std::vector{cursor.x, cursor.next_x}), (std::vector{5, 5}));
    EXPECT_EQ(line_height_of(16), 23);
    EXPECT_EQ(line_height_of(2'000'000'000), 2147483647);
    EXPECT_EQ(saturate_i32(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(Layout, GridSize) {
    FixedMeasurer measurer{10, 20, 18};
    std::atomic<std::uint64_t> rows{0}, cols{0};
    GridSize grid = update_grid_size(measurer, 0, 16, "A", 810, 510, rows, cols);
    EXPECT_EQ(grid.cols, 80);
    EXPECT_EQ(grid.rows, 21);
    EXPECT_EQ(rows.load(), 21u);
    EXPECT_EQ(cols.load(), 80u);

    grid = update_grid_size(measurer, 0, 16, "A", 15, 20, rows, cols);
    EXPECT_EQ(grid.cols, 0);
    EXPECT_EQ(grid.rows, 0);
    EXPECT_EQ(rows.load(), 1u);  // the cells never drop below 1
    EXPECT_EQ(cols.load(), 1u);
}



// Everything that places a piece, and the line it shares.
struct Placement {
    Box box;
    Pos top;
    std::int32_t band_height, band_offset, text_offset, line_height;
    bool operator==(const Placement&) const = default;
};

void PrintTo(const Placement& p, std::ostream* os) {
    PrintTo(p.box, os);
    *os << " top " << p.top << " band " << p.band_height << "/" << p.band_offset << " text " << p.text_offset
        << " line " << p.line_height;
}

std::vector<std::vector<Placement>> placements(const EntryStore& entries) {
    std::vector<std::vector<Placement>> out;
    for (const DisplayEntry& entry : entries) {
        std::vector<Placement> pieces;
        for (const SharedPiece& p : entry.pieces)
            pieces.push_back({{p->text, p->x, p->y, p->w, p->h, p->next_x, p->next_y}, p->top, p->band_height,
                              p->band_offset, p->text_offset, p->line->height});
        out.push_back(std::move(pieces));
    }
    return out;
}

std::vector<EntryBounds> all_bounds(const EntryStore& entries) {
    std::vector<EntryBounds> out;
    for (const DisplayEntry& entry : entries) out.push_back(entry.bounds);
    return out;
}

// The boxes the entries' pieces share, or the entries' own where they have none.
std::vector<EntryBounds> piece_bounds(const EntryStore& entries) {
    std::vector<EntryBounds> out;
    for (const DisplayEntry& entry : entries) out.push_back(entry.pieces.empty() ? entry.bounds : *entry.pieces.front()->bounds);
    return out;
}

// Mixed sizes on shared lines, wrapping, breaks, pictures, and a narrower width for the last lines.
Layouter mixed_session() {
    Layouter layout;
    layout.text("ab");
    layout.text("cd\n", 30);
    layout.text(std::string(25, 'x') + "\n");
    layout.image(30, 40);
    layout.text("zz");
    layout.text("中文字\n", 20);
    layout.image(120, 10);
    layout.text("\n");
    layout.max_width = 60;
    layout.text("one two three\nfour\n");
    layout.text("tail", 12);
    layout.text(" end\n");
    return layout;
}

TEST(Layout, ReleasedEntriesLaidOutAgainArePlacedAsBefore) {
    Layouter layout = mixed_session();
    EntryStore& entries = layout.entries;
    const auto before = placements(entries);
    const auto bounds_before = all_bounds(entries);

    struct Case {
        const char* name;
        std::size_t first, last;  // asked for; whole lines come back
    };
    const std::vector<Case> cases = {
        {"every entry", 0, entries.size() - 1},
        {"an entry in the middle of a shared line", 1, 1},
        {"the picture line", 3, 4},
        {"the narrower tail", 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entries.release_layout(0, entries.size());
        for (const DisplayEntry& entry : entries) ASSERT_TRUE(entry.pieces.empty() && entry.layout_released);
        EXPECT_EQ(all_bounds(entries), bounds_before) << "released entries keep their boxes";
        ensure_laid_out(entries, c.first, c.last, "A", layout.measurer);
        const auto after = placements(entries);
        for (std::size_t i = c.first; i <= c.last; ++i) EXPECT_EQ(after[i], before[i]) << "entry " << i;
        EXPECT_EQ(all_bounds(entries), bounds_before);
    }
    ensure_laid_out(entries, 0, entries.size() - 1, "A", layout.measurer);
    EXPECT_EQ(placements(entries), before);
}

// A line of many pieces over many rows, raised by a taller piece late, then a short line.
Layouter long_line_session() {
    Layouter layout;
    for (int n = 0; n < 300; ++n) n == 250 ? layout.text("CD", 30) : layout.text("ab");
    layout.text("\n");
    layout.text("next\n");
    return layout;
}

TEST(Layout, PartOfALongLineLaidOutAgainIsPlacedAsBefore) {
    // The last entry on the row the taller piece raised: it is centred by a piece before it.
    std::size_t raised = 250;
    {
        const Layouter layout = long_line_session();
        const auto& row = layout.entries[250].pieces.back()->line;
        while (layout.entries[raised + 1].pieces.front()->line == row) ++raised;
    }
    ASSERT_GT(raised, 250u);
    struct Case {
        const char* name;
        std::size_t released_first, released_end;
        std::size_t first, last;  // asked for
    };
    const std::vector<Case> cases = {
        {"a few entries in the middle", 0, 302, 120, 130},
        {"the row of the taller piece", 0, 302, 250, 250},
        {"after the taller piece on its row", 0, 302, raised, raised},
        {"across the end of what was released", 100, 200, 190, 210},
        {"the line after it", 0, 302, 301, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouter layout = long_line_session();
        EntryStore& entries = layout.entries;
        const auto before = placements(entries);
        const auto bounds_before = all_bounds(entries);
        entries.release_layout(c.released_first, c.released_end);
        ensure_laid_out(entries, c.first, c.last, "A", layout.measurer);
        const auto after = placements(entries);
        for (std::size_t i = c.first; i <= c.last; ++i) EXPECT_EQ(after[i], before[i]) << "entry " << i;
        EXPECT_EQ(all_bounds(entries), bounds_before);
        EXPECT_EQ(piece_bounds(entries), bounds_before);
    }
}

// What a cursor hands on to the next entry.
struct CursorState {
    std::string text;
    std::int32_t x;
    Pos y;
    std::int32_t w, h;
    Pos top;
    std::int32_t next_x;
    Pos next_y;
    std::int32_t band_height, size, line_height;
    bool line_has_image;
    EntryBounds bounds;
    bool operator==(const CursorState&) const = default;
};

CursorState state_of(const LinePiece& c) {
    return {c.text, c.x, c.y, c.w, c.h, c.top, c.next_x, c.next_y, c.band_height, c.size, c.line->height,
            c.line->has_image, *c.bounds};
}

void PrintTo(const CursorState& c, std::ostream* os) {
    *os << "{\"" << c.text << "\" " << c.x << "," << c.y << " " << c.w << "x" << c.h << " top " << c.top << " next "
        << c.next_x << "," << c.next_y << " line " << c.line_height << "}";
}

// Rows stored without pieces take the boxes, origins and cursor a full layout gives them, and
// the same pieces once laid out; any other entry is left to the full layout.
TEST(Layout, RowsStoredWithoutPiecesMatchAFullLayout) {
    struct Piece {
        std::string text;
        std::int32_t size = 16;
        bool stored = true;    // without pieces
        bool extends = false;  // goes on with the entry before, in its look
    };
    struct Case {
        const char* name;
        void (*before)(Layouter&);
        std::vector<Piece> entries;
    };
    const auto none = [](Layouter&) {};
    // Short pieces over many rows, one taller: only the first row fits to be stored without pieces.
    const auto long_line = [](int count, int tall_at) {
        std::vector<Piece> pieces;
        for (int n = 0; n < count; ++n)
            pieces.push_back({n == tall_at ? "CD" : "ab", n == tall_at ? 30 : 16, n < 4});
        pieces.push_back({"\n", 16, false});
        return pieces;
    };
    const std::vector<Case> cases = {
        {"the first line of a view", none, {{"hello\n"}}},
        {"after a line", [](Layouter& l) { l.text("one\n"); }, {{"two\n"}}},
        {"a small line after a tall one", [](Layouter& l) { l.text("big\n", 30); }, {{"small\n"}}},
        {"coloured pieces of one row", none, {{"A gu"}, {"ard\n"}, {"next\n"}}},
        {"a taller piece centres those before and after", none, {{"ab"}, {"CD", 30}, {"e"}, {"f\n"}}},
        {"a taller first piece", none, {{"AB", 30}, {"cd"}, {"e\n", 20}}},
        {"a taller break", [](Layouter& l) { l.text("x\n"); }, {{"ab"}, {"cd\n", 30}, {"after\n"}}},
        {"wide characters", none, {{"【闲"}, {"张三\n", 20}}},
        {"empty pieces", none, {{""}, {"x"}, {""}, {"\n"}}},
        {"up to the width", none, {{"abcd"}, {"efghi\n"}}},
        {"a row too wide for the view", none, {{"abcde"}, {"fghij\n", 16, false}, {"k\n"}}},
        {"mid-line after a laid-out entry", [](Layouter& l) { l.text("ab"); }, {{"cd\n", 16, false}}},
        {"two lines in one entry", none, {{"a\nb\n"}, {"c\n"}}},
        {"lines in one entry after a piece of the row", none, {{"ab"}, {"cd\nef\ngh"}, {"ij\n"}}},
        {"an open last row that a taller piece centres", none, {{"a\nbc"}, {"DE", 30}, {"f"}, {"\n"}}},
        {"a tall entry of several lines", [](Layouter& l) { l.text("x\n"); }, {{"AB\n\nCD", 30}, {"e\n"}}},
        {"a tall piece before lines", none, {{"AB", 30}, {"c\nd\n"}, {"e\n"}}},
        {"empty lines", none, {{"\n\n\n"}, {"a\n"}}},
        {"a later line too wide for the view", none, {{"ab\nabcdefghijk\n", 16, false}, {"k\n"}}},
        {"lines that grow by text split off", none, {{"a\nb"}, {"c", 16, true, false}, {"\n"}}},
        {"after a picture", [](Layouter& l) { l.image(30, 40); l.text("\n"); }, {{"under\n"}}},
        {"a line split by the network", none, {{"You s"}, {"ee", 16, true, true}, {"\n", 16, true, true}}},
        {"a split tall piece", none, {{"ab"}, {"CD", 30}, {"E", 30, true, true}, {"\n", 30, true, true}}},
        {"a split first piece", [](Layouter& l) { l.text("x"); l.text("\n", 30); },
         {{"AB", 30}, {"C\n", 30, true, true}}},
        {"grown beyond the width", none, {{"abcde"}, {"fghij\n", 16, false, true}, {"k\n"}}},
        {"a line grown past its break", [](Layouter& l) { l.text("x\n"); },
         {{"ab\n"}, {"c", 16, true, true}, {"d\n", 16, true, true}, {"e\n", 16, true, true}}},
        {"a row after a piece grown into lines", none, {{"ab"}, {"cd"}, {"\nef\ng", 16, true, true}, {"h\n"}}},
        {"an open last row grown by lines", none, {{"a\nb"}, {"c\nd\n", 16, true, true}, {"e", 16, true, true}}},
        {"a tall row grown past its break", none, {{"AB\n", 30}, {"CD", 30, true, true}, {"\n", 30, true, true}}},
        {"a row grown past its break after a taller piece", none,
         {{"ab"}, {"CD", 30}, {"e\n"}, {"f\n", 16, true, true}}},
        {"lines grown beyond the width", none, {{"ab\n"}, {"cd\nabcdefghijk\n", 16, false, true}, {"k\n"}}},
        {"a long line that a late piece raises", none, long_line(300, 290)},
        {"a long line raised by its last piece", none, long_line(300, 299)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layouter full, lazy;
        c.before(full);
        c.before(lazy);
        std::optional<OpenRow> row;
        for (const Piece& piece : c.entries) {
            SCOPED_TRACE(piece.text);
            DisplayEntry entry;
            entry.text = piece.text;
            entry.size = piece.size;
            const auto extend = [&piece](Layouter& l) -> DisplayEntry& {
                l.cursor = cursor_after(*extend_layout(l.entries.back(), piece.text, l.max_width, "A", l.measurer));
                settle_line_bounds(l.entries);
                return l.entries.back();
            };
            const DisplayEntry& reference = piece.extends ? extend(full) : full.text(piece.text, piece.size);
            const CursorState cursor_before = state_of(lazy.cursor);
            const std::size_t kept = lazy.entries.size();
            const auto bounds_before = all_bounds(lazy.entries);
            ASSERT_EQ(piece.extends
                          ? extend_without_pieces(lazy.entries, piece.text, lazy.cursor, row, lazy.max_width, lazy.measurer)
                          : store_without_pieces(lazy.entries, entry, lazy.cursor, row, lazy.max_width, lazy.measurer),
                      piece.stored);
            if (!piece.stored) {
                EXPECT_EQ(lazy.entries.size(), kept);
                EXPECT_EQ(all_bounds(lazy.entries), bounds_before);
                EXPECT_EQ(state_of(lazy.cursor), cursor_before);
                // As the view does: what it goes on with gets its pieces first.
                if (kept > 0) {
                    ensure_laid_out(lazy.entries, kept - 1, kept - 1, "A", lazy.measurer);
                    lazy.cursor.line = lazy.entries.back().pieces.back()->line;
                }
                if (piece.extends)
                    extend(lazy);
                else
                    lazy.add(std::move(entry));
                continue;
            }
            const DisplayEntry& stored = lazy.entries.back();
            EXPECT_TRUE(stored.pieces.empty() && stored.layout_released);
            EXPECT_EQ(bool{stored.starts_line}, bool{reference.starts_line});
            EXPECT_EQ(all_bounds(lazy.entries), all_bounds(full.entries));
            const LayoutOrigin& o = stored.origin;
            const LayoutOrigin& r = reference.origin;
            EXPECT_EQ(std::tuple(o.next_y, o.next_x, o.h, o.line_height, o.max_width, bool{stored.origin_after_break},
                                 bool{stored.origin_line_has_image}),
                      std::tuple(r.next_y, r.next_x, r.h, r.line_height, r.max_width, bool{reference.origin_after_break},
                                 bool{reference.origin_line_has_image}));
            EXPECT_EQ(state_of(lazy.cursor), state_of(full.cursor));
        }
        ensure_laid_out(lazy.entries, 0, lazy.entries.size() - 1, "A", lazy.measurer);
        EXPECT_EQ(placements(lazy.entries), placements(full.entries));
        EXPECT_EQ(all_bounds(lazy.entries), all_bounds(full.entries));
        EXPECT_EQ(all_bounds(full.entries), piece_bounds(full.entries)) << "every entry took the box its row gave it";
    }
}

TEST(EntryStore, FindsTheNewestEntryOfAnIdInAnyAppendOrder) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> ids;  // appended in this order
        std::size_t kept;                // the store is trimmed to this many
        std::vector<std::pair<std::int64_t, std::optional<std::size_t>>> finds;
    };
    const std::vector<Case> cases = {
        {"ascending", {1, 2, 5, 9}, 4, {{1, 0}, {5, 2}, {9, 3}, {4, {}}, {10, {}}}},
        {"out of order", {50, 30, 90, 10, 70, 95}, 6, {{50, 0}, {30, 1}, {90, 2}, {10, 3}, {70, 4}, {95, 5}, {60, {}}}},
        {"a repeated id gives the newest", {5, 6, 5, 7}, 4, {{5, 2}, {6, 1}, {7, 3}}},
        {"trimmed ids are gone, older copies stay", {5, 6, 7, 5, 3}, 3, {{5, 1}, {6, {}}, {3, 2}, {7, 0}}},
        {"the newest copy trimmed away leaves none", {5, 8, 5, 9, 10}, 2, {{5, {}}, {9, 0}, {10, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryStore store;
        for (const std::int64_t id : c.ids) {
            DisplayEntry entry;
            entry.id = id;
            store.push_back(std::move(entry));
        }
        store.trim(c.kept);
        for (const auto& [id, index] : c.finds) EXPECT_EQ(store.find(id), index) << "id " << id;
    }
}

}  // namespace
