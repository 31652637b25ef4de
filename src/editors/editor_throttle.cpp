#include "editors/editor_throttle.hpp"

#include <map>
#include <mutex>

namespace orvane {

bool throttle_pass(std::int64_t key, std::chrono::milliseconds interval) {
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::map<std::int64_t, Clock::time_point> last;
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    auto [entry, fresh] = last.try_emplace(key, now);
    if (fresh) return true;
    if (now - entry->second < interval) return false;
    entry->second = now;
    return true;
}

}  // namespace orvane
