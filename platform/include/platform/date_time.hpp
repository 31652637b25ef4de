#pragma once
// Date-times as the records store them: local wall-clock time with its UTC offset, written as
// RFC 3339 text ("2024-05-01T09:30:00.5+08:00").
#include "platform/result.hpp"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace orvane {

struct DateTime {
    std::chrono::local_days date;
    std::chrono::nanoseconds time_of_day{0};  // [0, 24 h)
    std::chrono::seconds offset{0};           // UTC offset, within ±86399 s

    bool operator==(const DateTime&) const = default;
};

// The current time as local wall-clock time with the process's local offset.
DateTime now_local();

// The process's local UTC offset, taken once from the system's time zone and kept.
std::chrono::seconds local_utc_offset();

// The moment in the process's local time zone.
std::tm local_tm(std::time_t at);

// The moment in local time written by a strftime format (texts up to 63 bytes).
std::string local_time_text(std::time_t at, const char* format);

// Equal values always give equal texts: stored texts are compared and used as keys.
std::string format_date_time(const DateTime& value);

// Also accepts a date alone (midnight), a space for the "T", and no offset (the local one).
Result<DateTime> parse_date_time(std::string_view text);

}  // namespace orvane
