#pragma once
// A view's entries in append order, with a lookup by item id that does not rely on the ids
// being appended in ascending order (producers on several threads take ids, the UI thread
// appends in message order).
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

    // The index of the newest entry with this id.
    std::optional<std::size_t> find(std::int64_t id) const;

    // A number that keeps naming the same entry while older ones are dropped.
    std::uint64_t serial(std::size_t index) const { return front_serial_ + index; }
    std::optional<std::size_t> index_of_serial(std::uint64_t serial) const;

private:
    std::deque<DisplayEntry> entries_;
    std::unordered_map<std::int64_t, std::uint64_t> serial_by_id_;
    std::uint64_t front_serial_ = 0;
};

}  // namespace vistra
