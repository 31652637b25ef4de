#pragma once
// Drops calls that come too soon: a call passes when the interval since the last call that
// passed under the same key is over. Any thread.
#include <chrono>
#include <cstdint>

namespace orvane {

bool throttle_pass(std::int64_t key, std::chrono::milliseconds interval);

}  // namespace orvane
