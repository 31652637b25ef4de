// Keyword search in the reviewer's copy of the entries: hits in every entry, focus moving over
// all of them newest first, round again.
#include "reviewer.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <functional>

namespace vistra {

namespace {

bool collect_hits(ReviewerState& r, const std::string& keyword) {
    clear_search(r);
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        DisplayEntry& entry = r.entries[i];
        std::vector<std::pair<std::uint64_t, std::uint64_t>> hits;
        const std::uint64_t length = char_count(keyword);
        for (std::size_t at = entry.text.find(keyword); at != std::string::npos;
             at = entry.text.find(keyword, at + keyword.size())) {
            const std::uint64_t start = char_count(std::string_view(entry.text).substr(0, at));
            hits.emplace_back(start, start + length);
        }
        if (hits.empty()) continue;
        entry.edit_extras().search_hits = std::move(hits);
        r.hit_entries.push_back(i);
    }
    r.keyword = keyword;
    std::reverse(r.hit_entries.begin(), r.hit_entries.end());
    return !r.hit_entries.empty();
}

std::size_t hit_count(const ReviewerState& r, std::size_t entry) {
    const auto& hits = r.entries[entry].extras().search_hits;
    return hits ? hits->size() : 0;
}

// The position of an entry in the descending list.
std::size_t rank_of(const ReviewerState& r, std::size_t entry) {
    const auto it = std::lower_bound(r.hit_entries.begin(), r.hit_entries.end(), entry, std::greater<>());
    return static_cast<std::size_t>(it - r.hit_entries.begin());
}

std::pair<std::size_t, std::size_t> next_position(const ReviewerState& r, bool backward) {
    const std::vector<std::size_t>& order = r.hit_entries;
    if (!r.hit_position) {
        if (!backward) return {order.front(), 0};
        return {order.back(), hit_count(r, order.back()) - 1};
    }
    const auto [e, k] = *r.hit_position;
    if (!backward && k + 1 < hit_count(r, e)) return {e, k + 1};
    if (backward && k > 0) return {e, k - 1};
    const std::size_t rank = rank_of(r, e);
    if (!backward) return {order[(rank + 1) % order.size()], 0};
    const std::size_t newer = order[rank == 0 ? order.size() - 1 : rank - 1];
    return {newer, hit_count(r, newer) - 1};
}

// The piece holding the k-th occurrence of the keyword; the first piece when none does.
const LinePiece* piece_of_hit(const DisplayEntry& entry, const std::string& keyword, std::size_t k) {
    if (entry.pieces.empty()) return nullptr;
    std::size_t at = entry.text.find(keyword);
    for (std::size_t i = 0; i < k && at != std::string::npos; ++i) at = entry.text.find(keyword, at + keyword.size());
    std::size_t start = 0;
    for (const SharedPiece& piece : entry.pieces) {
        if (at != std::string::npos && at >= start && at < start + piece->text.size()) return piece.get();
        start += piece->text.size();
    }
    return entry.pieces.front().get();
}

}  // namespace

void clear_search(ReviewerState& r) {
    for (const std::size_t i : r.hit_entries) {
        if (i >= r.entries.size()) continue;
        DisplayEntry& entry = r.entries[i];
        if (!entry.has_extras()) continue;
        entry.edit_extras().search_hits.reset();
        entry.edit_extras().search_focus.reset();
        entry.drop_empty_extras();
    }
    r.hit_entries.clear();
    r.hit_position.reset();
}

bool step_search(ReviewerState& r, const std::string& keyword, bool backward) {
    if (r.keyword != keyword) {
        if (!collect_hits(r, keyword)) return false;
    } else if (r.hit_entries.empty()) {
        return false;
    }
    const auto [e, k] = next_position(r, backward);
    if (r.hit_position && r.hit_position->first != e && r.entries[r.hit_position->first].has_extras())
        r.entries[r.hit_position->first].edit_extras().search_focus.reset();
    if (hit_count(r, e) == 0) return true;
    r.entries[e].edit_extras().search_focus = k;
    r.hit_position = {e, k};
    if (r.measurer) {
        ensure_laid_out(r.entries, e, e, r.measure_char, *r.measurer);
        r.laid_out = {std::min(r.laid_out.first, e), std::max(r.laid_out.second, e + 1)};
    }
    if (const LinePiece* piece = piece_of_hit(r.entries[e], keyword, k)) scroll_to_hit(r, *piece);
    return true;
}

}  // namespace vistra
