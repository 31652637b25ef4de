#pragma once
// Log records carry a target: the module path of their origin ("orvane::terminal",
// "telnet_client::iac_handlers", ...). Every target is a logger of its own; all of them share
// one sink, so loggers made before the file log starts write to the file as well.
//
// warn and error records show their source file and line, however they were logged: through
// the logger's warn/error/critical or SPDLOG_LOGGER_WARN(logger, ...) / SPDLOG_LOGGER_ERROR.
#include "platform/result.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Where a call was written. The builtins of a default argument name the caller's line (both
// compilers have them; std::source_location needs a newer clang).
struct SourcePlace {
    spdlog::source_loc loc;

    static constexpr SourcePlace here(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                      const char* function = __builtin_FUNCTION()) {
        return {spdlog::source_loc{file, line, function}};
    }
};

// A format string checked at compile time, as spdlog's own, that also keeps where it was written.
template <typename... Args>
struct PlacedFormat {
    template <typename Text>
        requires std::is_convertible_v<const Text&, fmt::format_string<Args...>>
    consteval PlacedFormat(const Text& text, SourcePlace where = SourcePlace::here())
        : format(text), place(where) {}
    // A format string made at run time (fmt::runtime).
    PlacedFormat(decltype(fmt::runtime("")) text, SourcePlace where = SourcePlace::here())
        : format(text), place(where) {}

    fmt::format_string<Args...> format;
    SourcePlace place;
};

// spdlog's logger whose warn, error and critical records know the caller's file and line.
class Logger : public spdlog::logger {
public:
    using spdlog::logger::logger;

    template <typename... Args>
    void warn(PlacedFormat<std::type_identity_t<Args>...> format, Args&&... args) {
        log(format.place.loc, spdlog::level::warn, format.format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(PlacedFormat<std::type_identity_t<Args>...> format, Args&&... args) {
        log(format.place.loc, spdlog::level::err, format.format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(PlacedFormat<std::type_identity_t<Args>...> format, Args&&... args) {
        log(format.place.loc, spdlog::level::critical, format.format, std::forward<Args>(args)...);
    }

    // A message taken as it is, without formatting.
    template <typename Message>
    void warn(const Message& message, SourcePlace where = SourcePlace::here()) {
        log(where.loc, spdlog::level::warn, message);
    }
    template <typename Message>
    void error(const Message& message, SourcePlace where = SourcePlace::here()) {
        log(where.loc, spdlog::level::err, message);
    }
    template <typename Message>
    void critical(const Message& message, SourcePlace where = SourcePlace::here()) {
        log(where.loc, spdlog::level::critical, message);
    }
};

// The logger of one target; made on first use. Cheap to call again, but keep it where a hot
// path logs often.
std::shared_ptr<Logger> get(std::string_view target);

// Starts writing "orvane.log" in `folder` (created when missing; an existing log is continued),
// besides the standard output. Once per process.
Status init_logger(const std::string& folder);

// Waits until every record logged so far has been written out. Also done at exit.
void flush();

}  // namespace orvane::log
