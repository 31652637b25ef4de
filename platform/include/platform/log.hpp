#pragma once
// Log records carry a target: the module path of their origin ("orvane::terminal",
// "telnet_client::iac_handlers", ...). Every target is a logger of its own sharing one set of
// sinks, so per-target filters stay possible.
#include <spdlog/spdlog.h>

#include <memory>
#include <string_view>

namespace orvane::log {

// The logger of one target; made on first use. Cheap to call again, but keep it where a hot
// path logs often.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace orvane::log
