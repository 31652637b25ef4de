// Keyword search in the reviewer's entries: one list of the entries with hits, the focus moving
// over all of their hits newest first, round again. The hits within an entry are found again from
// its text when they are needed, so a keyword found everywhere costs one serial per entry.
#include "reviewer.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <limits>

namespace vistra {

std::vector<std::pair<std::uint64_t, std::uint64_t>> keyword_hits(std::string_view text, std::string_view keyword) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> hits;
    if (keyword.empty()) return hits;
    const std::uint64_t length = char_count(keyword);
    std::uint64_t start = 0;
    std::size_t counted_to = 0;
    for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + keyword.size())) {
        start += char_count(text.substr(counted_to, at - counted_to));
        counted_to = at;
        hits.emplace_back(start, start + length);
    }
    return hits;
}

namespace {

std::size_t hit_count(std::string_view text, std::string_view keyword) {
    std::size_t n = 0;
    for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + keyword.size()))
        ++n;
    return n;
}

bool collect_hits(ReviewerState& r, const std::string& keyword) {
    clear_search(r);
    const std::size_t n = r.entries.size();
    r.hit_entries.reserve(n);  // a letter found everywhere grows it only once
    for (std::size_t i = 0; i < n; ++i)
        if (r.entries[i].text.find(keyword) != std::string::npos) r.hit_entries.push_back(r.entries.serial(i));
    r.hit_entries.shrink_to_fit();
    r.keyword = keyword;
    return !r.hit_entries.empty();
}

// The hits of entries the view dropped since are gone.
void drop_gone_hits(ReviewerState& r) {
    const std::uint64_t front = r.entries.empty() ? std::numeric_limits<std::uint64_t>::max() : r.entries.serial(0);
    const auto kept = std::lower_bound(r.hit_entries.begin(), r.hit_entries.end(), front);
    r.hit_entries.erase(r.hit_entries.begin(), kept);
    if (r.focus && r.focus->first < front) r.focus.reset();
}

std::size_t hits_of_serial(const ReviewerState& r, std::uint64_t serial) {
    const auto index = r.entries.index_of_serial(serial);
    return index && r.keyword ? hit_count(r.entries[*index].text, *r.keyword) : 0;
}

// The next hit in the order newest first: the hits of an entry in text order, the entries from the
// newest back, round again.
std::pair<std::uint64_t, std::size_t> next_focus(const ReviewerState& r, bool backward) {
    const std::vector<std::uint64_t>& serials = r.hit_entries;
    const auto last_of = [&r](std::uint64_t serial) {
        const std::size_t n = hits_of_serial(r, serial);
        return std::pair{serial, n > 0 ? n - 1 : 0};
    };
    if (!r.focus) return backward ? last_of(serials.front()) : std::pair{serials.back(), std::size_t{0}};
    const auto [serial, k] = *r.focus;
    if (!backward && k + 1 < hits_of_serial(r, serial)) return {serial, k + 1};
    if (backward && k > 0) return {serial, k - 1};
    const auto at = std::lower_bound(serials.begin(), serials.end(), serial);
    const std::size_t rank = static_cast<std::size_t>(at - serials.begin());
    if (!backward) return {rank == 0 ? serials.back() : serials[rank - 1], 0};
    const bool found = at != serials.end() && *at == serial;
    const std::size_t newer = found ? rank + 1 : rank;
    return last_of(newer >= serials.size() ? serials.front() : serials[newer]);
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
    r.hit_entries = {};
    r.focus.reset();
}

std::optional<SearchMarks> marks_of(const ReviewerState& r, std::size_t index) {
    if (!r.keyword || r.keyword->empty()) return std::nullopt;
    const std::uint64_t serial = r.entries.serial(index);
    if (!std::binary_search(r.hit_entries.begin(), r.hit_entries.end(), serial)) return std::nullopt;
    SearchMarks marks{*r.keyword, std::nullopt};
    if (r.focus && r.focus->first == serial) marks.search_focus = r.focus->second;
    return marks;
}

bool step_search(ReviewerState& r, const std::string& keyword, bool backward) {
    if (r.keyword != keyword) {
        if (!collect_hits(r, keyword)) return false;
    } else {
        drop_gone_hits(r);
        if (r.hit_entries.empty()) return false;
    }
    const auto [serial, k] = next_focus(r, backward);
    const auto index = r.entries.index_of_serial(serial);
    if (!index || hits_of_serial(r, serial) == 0) return true;
    r.focus = {serial, k};
    lay_out_reviewer_range(r, *index, *index);
    if (const LinePiece* piece = piece_of_hit(r.entries[*index], keyword, k)) scroll_to_hit(r, *piece);
    return true;
}

}  // namespace vistra
