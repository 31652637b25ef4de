#pragma once
// Pieces of the date-time text that the log file shares.
#include "platform/date_time.hpp"

#include <chrono>
#include <string>

namespace orvane {

// The local wall-clock value of a point in time, at the process's local offset.
DateTime to_local(std::chrono::system_clock::time_point time);

// "YYYY-MM-DD" separator "hh:mm:ss" and the fraction without trailing zeros (none when zero);
// `time_separator` stands between hours, minutes and seconds.
std::string format_wall_clock(const DateTime& value, char date_separator, char time_separator);

}  // namespace orvane
