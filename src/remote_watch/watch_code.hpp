#pragma once
// The connection code that ties a watcher to this client: whoever holds it reads every tab and
// types into the game, so it is unguessable and short-lived.
#include "platform/result.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace orvane {

inline constexpr std::size_t connection_code_bytes = 16;
inline constexpr std::chrono::seconds connection_code_lifetime{300};

// 128 bits from the operating system's random source, as 32 lowercase hex digits (safe in the
// watcher link and small in the QR code).
Result<std::string> make_connection_code();

}  // namespace orvane
