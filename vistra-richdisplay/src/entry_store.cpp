#include "vistra_richdisplay/entry_store.hpp"

#include <algorithm>

namespace vistra {

void EntryStore::push_back(DisplayEntry entry) {
    entry.out_of_order = highest_id_ && entry.id <= *highest_id_;
    if (entry.out_of_order)
        out_of_order_serials_[entry.id] = front_serial_ + entries_.size();
    else
        highest_id_ = entry.id;
    if (entry.starts_line) newest_line_serial_ = front_serial_ + entries_.size();
    // Only the newest entry grows: the one before gives back the room its text grew into.
    if (!entries_.empty() && entries_.back().text_grown) entries_.back().text.shrink_to_fit();
    entries_.push_back(std::move(entry));
}

void EntryStore::trim(std::size_t limit) {
    while (entries_.size() > limit) {
        const DisplayEntry& front = entries_.front();
        if (front.out_of_order) {
            const auto found = out_of_order_serials_.find(front.id);
            if (found != out_of_order_serials_.end() && found->second == front_serial_) out_of_order_serials_.erase(found);
        }
        entries_.pop_front();
        ++front_serial_;
    }
}

void EntryStore::clear() {
    front_serial_ += entries_.size();
    entries_.clear();
    out_of_order_serials_.clear();
    highest_id_.reset();
}

void EntryStore::release_layout_above(Pos y) {
    std::size_t end = laid_out_from_ > front_serial_ ? static_cast<std::size_t>(laid_out_from_ - front_serial_) : 0;
    const std::size_t start = end;
    // The newest line is never looked at: however long it grows, each entry costs the same.
    const std::size_t newest_line = newest_line_index();
    while (end < newest_line && entries_[end].bounds.bottom < y) ++end;
    release_layout(start, end);
    laid_out_from_ = front_serial_ + end;
}

std::size_t EntryStore::newest_line_index() const {
    return newest_line_serial_ > front_serial_ ? static_cast<std::size_t>(newest_line_serial_ - front_serial_) : 0;
}

void EntryStore::release_settled_layout(std::size_t first, std::size_t last) {
    release_layout(first, std::min(last, newest_line_index()));
}

void EntryStore::release_layout(std::size_t first, std::size_t last) {
    last = std::min(last, entries_.size());
    for (std::size_t i = first; i < last; ++i) {
        DisplayEntry& entry = entries_[i];
        if (entry.pieces.empty() || entry.keeps_layout) continue;
        if (std::any_of(entry.pieces.begin(), entry.pieces.end(), [](const SharedPiece& p) { return p->selection; }))
            continue;  // the selection shows for as long as it lasts
        entry.bounds = *entry.pieces.front()->bounds;  // where later entries on its line moved it
        entry.pieces = {};
        entry.layout_released = true;
    }
}

std::optional<std::size_t> EntryStore::find(std::int64_t id) const {
    if (const auto found = out_of_order_serials_.find(id); found != out_of_order_serials_.end())
        if (const auto index = index_of_serial(found->second)) return index;
    return find_ascending(id);
}

// Bisects the entries that came in ascending order; the few others are stepped over.
std::optional<std::size_t> EntryStore::find_ascending(std::int64_t id) const {
    std::size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::size_t probe = mid;
        while (probe < hi && entries_[probe].out_of_order) ++probe;
        if (probe == hi) {
            hi = mid;
            continue;
        }
        const std::int64_t at = entries_[probe].id;
        if (at == id) return probe;
        if (at < id)
            lo = probe + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

std::optional<std::size_t> EntryStore::index_of_serial(std::uint64_t serial) const {
    if (serial < front_serial_ || serial - front_serial_ >= entries_.size()) return std::nullopt;
    return static_cast<std::size_t>(serial - front_serial_);
}

std::size_t EntrySpan::size() const {
    if (!store_ || store_->empty()) return 0;
    const std::uint64_t front = store_->serial(0);
    return end_ > front ? std::min(store_->size(), static_cast<std::size_t>(end_ - front)) : 0;
}

const EntryStore& EntrySpan::source() const {
    static const EntryStore none;
    return store_ ? *store_ : none;
}

std::optional<std::size_t> EntrySpan::index_of_serial(std::uint64_t serial) const {
    if (serial >= end_ || !store_) return std::nullopt;
    return store_->index_of_serial(serial);
}

std::optional<std::size_t> EntrySpan::find(std::int64_t id) const {
    if (!store_) return std::nullopt;
    const auto index = store_->find(id);
    if (index && *index < size()) return index;
    return std::nullopt;
}

}  // namespace vistra
