#pragma once
#include <cstdint>

namespace orvane {

// A new process-wide record id (time tick << 12 | worker 1 << 6 | sequence). Every record,
// display item, tab and remote-watch record takes its id from here. Thread-safe; never fails.
std::int64_t next_id();

}  // namespace orvane
