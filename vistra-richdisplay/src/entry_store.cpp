#include "vistra_richdisplay/entry_store.hpp"

namespace vistra {

void EntryStore::push_back(DisplayEntry entry) {
    serial_by_id_[entry.id] = front_serial_ + entries_.size();
    entries_.push_back(std::move(entry));
}

void EntryStore::trim(std::size_t limit) {
    while (entries_.size() > limit) {
        const auto found = serial_by_id_.find(entries_.front().id);
        if (found != serial_by_id_.end() && found->second == front_serial_) serial_by_id_.erase(found);
        entries_.pop_front();
        ++front_serial_;
    }
}

void EntryStore::clear() {
    front_serial_ += entries_.size();
    entries_.clear();
    serial_by_id_.clear();
}

std::optional<std::size_t> EntryStore::find(std::int64_t id) const {
    const auto found = serial_by_id_.find(id);
    if (found == serial_by_id_.end()) return std::nullopt;
    return index_of_serial(found->second);
}

std::optional<std::size_t> EntryStore::index_of_serial(std::uint64_t serial) const {
    if (serial < front_serial_ || serial - front_serial_ >= entries_.size()) return std::nullopt;
    return static_cast<std::size_t>(serial - front_serial_);
}

}  // namespace vistra
