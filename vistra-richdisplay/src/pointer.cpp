#include "pointer.hpp"

#include "utf8.hpp"
#include "vistra_richdisplay/layout.hpp"

#include <algorithm>

namespace vistra {

namespace {

enum class Order { before, after, match };

bool overlaps(const LinePiece& p, const Probe& probe) {
    return p.x <= probe.x + probe.w && p.x + p.w >= probe.x && p.y <= probe.y + probe.h &&
           p.y + p.h >= probe.y;
}

// Orders one entry against the probe; `before` sends the search on to later entries.
Order compare_entry_with_rect(const DisplayEntry& entry, const Probe& probe, std::int32_t point_x,
                              Pos point_y, std::int32_t view_width) {
    const EntryBounds& b = entry.bounds;
    const Pos probe_bottom = probe.y + probe.h;
    if (b.bottom < probe.y || b.top > probe_bottom || probe.x + probe.w < 0 || probe.x > view_width)
        return b.top <= probe_bottom ? Order::before : Order::after;
    if (entry.pieces.empty()) return Order::before;
    for (const SharedPiece& piece : entry.pieces)
        if (overlaps(*piece, probe)) return Order::match;
    const LinePiece& first = *entry.pieces.front();
    return point_x < first.x && point_y < first.top + first.line->height ? Order::after : Order::before;
}

std::optional<std::size_t> search(const Probe& probe, std::int32_t point_x, Pos point_y,
                                  std::int32_t view_width, const EntrySpan& entries,
                                  std::size_t first, std::size_t count) {
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        switch (compare_entry_with_rect(entries[first + mid], probe, point_x, point_y, view_width)) {
            case Order::before: lo = mid + 1; break;
            case Order::after: hi = mid; break;
            case Order::match: return mid;
        }
    }
    return std::nullopt;
}

// The character under px: x + width(k) < px <= x + width(k + 1).
std::optional<std::size_t> char_at(const LinePiece& piece, std::int32_t px, TextMeasurer& measurer) {
    measurer.set_font(piece.font, piece.size);
    const std::string_view text = piece.text;
    auto width = [&](std::size_t k) { return measurer.measure(text.substr(0, byte_offset(text, k))).w; };
    std::size_t lo = 0, hi = char_count(text);
    while (lo < hi) {
        const std::size_t k = lo + (hi - lo) / 2;
        if (piece.x + width(k) >= px)
            hi = k;
        else if (piece.x + width(k + 1) < px)
            lo = k + 1;
        else
            return k;
    }
    return std::nullopt;
}

void locate_in_entry(TextPoint& point, const DisplayEntry& entry, TextMeasurer& measurer) {
    for (std::size_t i = 0; i < entry.pieces.size(); ++i) {
        const LinePiece& p = *entry.pieces[i];
        if (point.y < p.y || point.y > p.y + p.h || point.x < p.x || point.x > p.x + p.w) continue;
        point.piece = i;
        if (auto ch = char_at(p, point.x, measurer)) point.ch = *ch;
        return;
    }
}

std::size_t visible_chars(std::string_view text) {
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return char_count(text);
}

// The last piece that lies before the point in reading order, from store index `start` on.
std::pair<std::size_t, HitKind> fallback_piece(TextPoint& point, const EntrySpan& entries,
                                               std::size_t start) {
    const std::int32_t px = std::max(point.x, left_margin);
    const Pos py = std::max<Pos>(point.y, left_margin);
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (std::size_t i = start; i < entries.size(); ++i) {
        const DisplayEntry& entry = entries[i];
        if (entry.is_image) continue;
        if (entry.bounds.top > py) break;
        for (std::size_t j = 0; j < entry.pieces.size(); ++j) {
            const LinePiece& p = *entry.pieces[j];
            if (p.y + p.h >= left_margin && p.y <= py && p.x <= px && p.x + p.w >= left_margin)
                best = {i, j};
        }
    }
    if (!best) {
        point.x = left_margin;
        return {start, HitKind::fallback};
    }
    const LinePiece& p = *entries[best->first].pieces[best->second];
    point = {best->second, visible_chars(p.text), p.x + p.w, p.y + p.h / 2};
    return {best->first, HitKind::fallback};
}

void select_piece(const SharedPiece& piece, std::size_t from, std::size_t to, SelectedPieces& selected) {
    piece->selection = CharRange{from, to};
    selected.push_back(piece);
}

void select_whole(const SharedPiece& piece, SelectedPieces& selected) {
    select_piece(piece, 0, char_count(piece->text), selected);
}

bool precedes(const TextPoint& a, const TextPoint& b) {
    return a.piece != b.piece ? a.piece < b.piece : a.ch < b.ch;
}

void select_within(const DisplayEntry& entry, TextPoint start, TextPoint end, SelectedPieces& selected) {
    if (precedes(end, start)) std::swap(start, end);
    const auto& pieces = entry.pieces;
    if (pieces.empty()) return;
    const std::size_t last = std::min(end.piece, pieces.size() - 1);
    if (start.piece == end.piece) {
        if (start.piece < pieces.size()) select_piece(pieces[start.piece], start.ch, end.ch + 1, selected);
        return;
    }
    for (std::size_t i = start.piece; i <= last; ++i) {
        if (i == start.piece)
            select_piece(pieces[i], start.ch, char_count(pieces[i]->text), selected);
        else if (i == end.piece)
            select_piece(pieces[i], 0, end.ch + 1, selected);
        else
            select_whole(pieces[i], selected);
    }
}

}  // namespace

std::pair<std::size_t, HitKind> hit_test(TextPoint& point, Probe probe, std::int32_t view_width,
                                         const EntrySpan& entries, std::size_t first,
                                         std::size_t count, TextMeasurer& measurer) {
    if (auto m = search(probe, point.x, point.y, view_width, entries, first, count)) {
        const DisplayEntry& entry = entries[first + *m];
        if (entry.is_image) return {*m, HitKind::none};
        locate_in_entry(point, entry, measurer);
        return {*m, HitKind::direct};
    }
    const Probe upto{left_margin, left_margin, std::max(point.x - left_margin, 0),
                     std::max<Pos>(point.y - left_margin, 0)};
    const auto m = search(upto, left_margin, point.y, view_width, entries, first, count);
    if (!m) return {0, HitKind::none};
    return fallback_piece(point, entries, first + *m);
}

void clear_piece_selection(const std::weak_ptr<LinePiece>& piece) {
    if (const SharedPiece held = piece.lock()) held->selection.reset();
}

void clear_selection(SelectedPieces& selected) {
    for (const auto& piece : selected) clear_piece_selection(piece);
    selected.clear();
}

void select_between(const TextPoint& a, const TextPoint& b, const EntrySpan& entries,
                    std::size_t first, std::size_t last, SelectedPieces& selected) {
    clear_selection(selected);
    if (entries.empty()) return;
    last = std::min(last, entries.size() - 1);
    if (first > last) return;
    if (first == last) {
        select_within(entries[first], a, b, selected);
        return;
    }
    // The point above the other lies in the range's first entry.
    const TextPoint& start = b.y < a.y ? b : a;
    const TextPoint& end = b.y < a.y ? a : b;
    for (std::size_t i = first; i <= last; ++i) {
        const auto& pieces = entries[i].pieces;
        for (std::size_t j = 0; j < pieces.size(); ++j) {
            if (i == first && j < start.piece) continue;
            if (i == last && j > end.piece) break;
            if (i == first && j == start.piece)
                select_piece(pieces[j], start.ch, char_count(pieces[j]->text), selected);
            else if (i == last && j == end.piece)
                select_piece(pieces[j], 0, end.ch + 1, selected);
            else
                select_whole(pieces[j], selected);
        }
    }
}

void select_line_at(std::size_t press_entry, const TextPoint& press, const EntrySpan& entries,
                    SelectedPieces& selected) {
    if (press_entry >= entries.size()) return;
    auto ends_line = [](const SharedPiece& p) { return !p->text.empty() && p->text.back() == '\n'; };

    std::size_t start_entry = 0;
    TextPoint start;
    bool found = false;
    for (std::size_t i = press_entry + 1; i-- > 0 && !found;) {
        const auto& pieces = entries[i].pieces;
        std::size_t j = i == press_entry ? std::min(press.piece, pieces.size()) : pieces.size();
        while (j-- > 0)
            if (ends_line(pieces[j])) {
                start_entry = i;
                start = {j + 1, 0, pieces[j]->next_x, pieces[j]->next_y};
                found = true;
                break;
            }
    }

    // The open last line ends with the last piece of the newest entry.
    std::size_t end_entry = entries.size() - 1;
    TextPoint end;
    found = false;
    for (std::size_t i = press_entry; i < entries.size() && !found; ++i) {
        const auto& pieces = entries[i].pieces;
        for (std::size_t j = i == press_entry ? press.piece : 0; j < pieces.size(); ++j)
            if (ends_line(pieces[j])) {
                end_entry = i;
                end = {j, char_count(pieces[j]->text) - 1, pieces[j]->next_x, pieces[j]->next_y};
                found = true;
                break;
            }
    }
    if (!found) {
        const auto& pieces = entries[end_entry].pieces;
        if (!pieces.empty()) {
            const LinePiece& p = *pieces.back();
            end = {pieces.size() - 1, char_count(p.text) ? char_count(p.text) - 1 : 0, p.next_x,
                   p.next_y + 1};
        }
    }
    select_between(start, end, entries, start_entry, end_entry, selected);
}

}  // namespace vistra
