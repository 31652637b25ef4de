#pragma once
// A view's entries in append order, with a lookup by item id that does not rely on the ids
// being appended in ascending order (producers on several threads take ids, the UI thread
// appends in message order). Ids mostly arrive ascending, so those are found by bisection and
// only the others are listed.
#include "vistra_richdisplay/display_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>

namespace vistra {

class EntryStore {
public:
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    DisplayEntry& operator[](std::size_t index) { return entries_[index]; }
    const DisplayEntry& operator[](std::size_t index) const { return entries_[index]; }
    DisplayEntry& back() { return entries_.back(); }
    const DisplayEntry& back() const { return entries_.back(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    void push_back(DisplayEntry entry);
    // Drops the oldest entries until at most `limit` remain.
    void trim(std::size_t limit);
    void clear();
    void shrink_to_fit() { entries_.shrink_to_fit(); }

    // Drops the pieces of the entries that end above content y `y`, but never those of the
    // newest line: they are laid out again when needed (ensure_laid_out).
    void release_layout_above(Pos y);
    // Drops the pieces of the entries first .. last - 1 (those placed by the panel keep theirs).
    void release_layout(std::size_t first, std::size_t last);
    // The same, but the newest line, which the next entry may go on, keeps its pieces.
    void release_settled_layout(std::size_t first, std::size_t last);

    // The index of the newest entry with this id.
    std::optional<std::size_t> find(std::int64_t id) const;

    // A number that keeps naming the same entry while older ones are dropped.
    std::uint64_t serial(std::size_t index) const { return front_serial_ + index; }
    std::optional<std::size_t> index_of_serial(std::uint64_t serial) const;
    // The serial the next entry appended gets.
    std::uint64_t end_serial() const { return front_serial_ + entries_.size(); }

private:
    std::optional<std::size_t> find_ascending(std::int64_t id) const;
    std::size_t newest_line_index() const;

    std::deque<DisplayEntry> entries_;
    std::unordered_map<std::int64_t, std::uint64_t> out_of_order_serials_;
    std::optional<std::int64_t> highest_id_;
    std::uint64_t front_serial_ = 0;
    std::uint64_t laid_out_from_ = 0;  // serial of the oldest entry whose layout may be held
    std::uint64_t newest_line_serial_ = 0;  // serial of the newest entry that opened a line
};

// A store's entries from its oldest up to, not including, serial `end`: what a reviewer opened
// over a store that keeps receiving shows. Entries the store drops leave the span; those appended
// after it opened stay out. Indices are the store's own.
class EntrySpan {
public:
    EntrySpan() = default;
    EntrySpan(EntryStore& store, std::uint64_t end) : store_(&store), end_(end) {}

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    DisplayEntry& operator[](std::size_t index) const { return (*store_)[index]; }
    DisplayEntry& back() const { return (*store_)[size() - 1]; }
    std::uint64_t serial(std::size_t index) const { return store_->serial(index); }
    auto begin() const { return source().begin(); }
    auto end() const { return begin() + static_cast<std::ptrdiff_t>(size()); }
    std::optional<std::size_t> index_of_serial(std::uint64_t serial) const;
    // The index of the newest entry with this id within the span.
    std::optional<std::size_t> find(std::int64_t id) const;
    EntryStore& store() const { return *store_; }

private:
    const EntryStore& source() const;  // an empty one for an empty span

    EntryStore* store_ = nullptr;
    std::uint64_t end_ = 0;
};

}  // namespace vistra
