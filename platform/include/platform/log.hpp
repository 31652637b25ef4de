#pragma once
// Log records carry a target: the module path of their origin ("orvane::terminal",
// "telnet_client::iac_handlers", ...). Every target is a logger of its own; all of them share
// one sink, so loggers made before the file log starts write to the file as well.
//
// warn and error records show their source file and line when logged through
// SPDLOG_LOGGER_WARN(logger, ...) / SPDLOG_LOGGER_ERROR(logger, ...).
#include "platform/result.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::log {

// Records of exactly these targets are dropped ("a::b" does not cover "a::b::c"): storage
// internals and the chatter of the SQL and HTTP layers.
inline constexpr std::array<std::string_view, 5> dropped_targets = {
    "dov_azu_support::db_support",  // storage
    "sqlite::sql",                  // statements run by the database layer
    "curl::connect",                // HTTP client: connections
    "curl::resolve",                // HTTP client: name look-ups
    "curl::pool",                   // HTTP client: connection pool
};

// The logger of one target; made on first use. Cheap to call again, but keep it where a hot
// path logs often.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Starts writing "orvane.log" in `folder` (created when missing; an existing log is continued),
// besides the standard output. Once per process.
Status init_logger(const std::string& folder);

// Waits until every record logged so far has been written out. Also done at exit.
void flush();

}  // namespace orvane::log
