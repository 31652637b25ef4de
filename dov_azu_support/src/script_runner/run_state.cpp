#include "dov_azu_support/script_runner/run_state.hpp"

namespace dov {

void RunControls::set(const std::string& key, RunControl control) {
    {
        std::unique_lock lock(mutex_);
        auto& cell = cells_[key];
        if (!cell) cell = std::make_shared<RunCell>();
        cell->state_.store(static_cast<int>(control), std::memory_order_release);
    }
    wake();
}

void RunControls::remove(const std::string& key) {
    {
        std::unique_lock lock(mutex_);
        if (auto found = cells_.find(key); found != cells_.end()) {
            found->second->state_.store(RunCell::absent, std::memory_order_release);
            if (found->second.use_count() == 1) cells_.erase(found);
        }
    }
    wake();
}

std::optional<RunControl> RunControls::get(const std::string& key) const {
    std::shared_lock lock(mutex_);
    auto found = cells_.find(key);
    if (found == cells_.end()) return std::nullopt;
    return found->second->load();
}

std::shared_ptr<const RunCell> RunControls::cell(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto& cell = cells_[key];
    if (!cell) cell = std::make_shared<RunCell>();
    return cell;
}

void RunControls::wake() {
    {
        std::lock_guard lock(wake_mutex_);
        ++wakes_;
    }
    woken_.notify_all();
}

std::uint64_t RunControls::wake_count() const {
    std::lock_guard lock(wake_mutex_);
    return wakes_;
}

void RunControls::wait_for_wake(std::uint64_t seen) const {
    std::unique_lock lock(wake_mutex_);
    woken_.wait(lock, [&] { return wakes_ != seen; });
}

void MemoryCounters::store(std::uint64_t machine_id, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    bytes_[machine_id] = bytes;
}

void MemoryCounters::remove(std::uint64_t machine_id) {
    std::unique_lock lock(mutex_);
    bytes_.erase(machine_id);
}

std::size_t MemoryCounters::total() const {
    std::shared_lock lock(mutex_);
    std::size_t sum = 0;
    for (const auto& [id, bytes] : bytes_) sum += bytes;
    return sum;
}

}  // namespace dov
