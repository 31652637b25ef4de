#pragma once
// Hit testing of laid-out text and the mouse selection, shared by the live view and the
// scroll-back reviewer. Content coordinates throughout.
#include "view_state.hpp"

#include <cstddef>
#include <utility>
#include <vector>

class Fl_Widget;

namespace vistra {

struct Probe {
    std::int32_t x = 0;
    Pos y = 0;
    std::int32_t w = 0;
    Pos h = 0;
};

inline Probe point_rect(const TextPoint& p) { return {p.x, p.y, 0, 0}; }

// direct: the index is a position within the candidates; fallback: a store index.
enum class HitKind { direct, fallback, none };

// Finds the entry under the probe among the store entries first .. first + count - 1 and, for a
// text entry, the piece and character under the point. Without a direct hit, the last piece
// that ends before the point (reading order) is taken.
std::pair<std::size_t, HitKind> hit_test(TextPoint& point, Probe probe, std::int32_t view_width,
                                         const EntrySpan& entries, std::size_t first,
                                         std::size_t count, TextMeasurer& measurer);

using SelectedPieces = std::vector<std::weak_ptr<LinePiece>>;

// The piece's selection mark goes, when the piece is still laid out.
void clear_piece_selection(const std::weak_ptr<LinePiece>& piece);
void clear_selection(SelectedPieces& selected);
// Selects from `a` (the press) to `b` over the store entries first .. last (a's and b's entries).
void select_between(const TextPoint& a, const TextPoint& b, const EntrySpan& entries,
                    std::size_t first, std::size_t last, SelectedPieces& selected);
// Selects the whole logical line around the point: from after the previous line break through
// the next one, across wrapped pieces and entries.
void select_line_at(std::size_t press_entry, const TextPoint& press, const EntrySpan& entries,
                    SelectedPieces& selected);

// One pointer target (the live frame or the reviewer's scroll area) with its own selection state.
// `offset` is the content y drawn at the area's top edge.
struct PointerArea {
    const ViewState& view;
    const Fl_Widget& area;
    EntrySpan entries;
    const ClickAreas& click_areas;
    SelectedPieces& selected;
    std::size_t& press_entry;
    TextPoint& press_point;
    Pos offset;
};

void press_at(PointerArea& target);
// Extends the selection to the pointer; true when it changed.
bool drag_to(PointerArea& target);
// Menus, hints and notices of a release; true when a double click selected a line.
bool release_at(PointerArea& target);
bool over_click_area(const ClickAreas& areas);

}  // namespace vistra
