#include "platform/date_time.hpp"

#include "date_time_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace orvane {

using namespace std::chrono;

namespace {

constexpr seconds offset_limit{86399};

seconds system_offset() {
    return std::clamp(seconds{local_tm(std::time(nullptr)).tm_gmtoff}, -offset_limit, offset_limit);
}

void append_two_digits(std::string& out, long long value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

void append_offset(std::string& out, seconds offset, bool with_seconds) {
    out += offset < seconds{0} ? '-' : '+';
    const long long total = std::abs(offset.count());
    append_two_digits(out, total / 3600);
    out += ':';
    append_two_digits(out, total / 60 % 60);
    if (with_seconds) {
        out += ':';
        append_two_digits(out, total % 60);
    }
}

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool separator_at(std::string_view text, std::size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}

// "±hh:mm" or "±hh:mm:ss" making up the whole rest of the text.
std::optional<seconds> read_offset(std::string_view rest) {
    if (rest.size() != 6 && rest.size() != 9) return std::nullopt;
    if (rest[0] != '+' && rest[0] != '-') return std::nullopt;
    auto hours = digits(rest, 1, 2);
    auto minutes = digits(rest, 4, 2);
    std::optional<int> secs = 0;
    if (rest.size() == 9) secs = separator_at(rest, 6, ':') ? digits(rest, 7, 2) : std::nullopt;
    if (!hours || !minutes || !secs || !separator_at(rest, 3, ':')) return std::nullopt;
    if (*hours > 23 || *minutes > 59 || *secs > 59) return std::nullopt;
    const seconds value = std::chrono::hours{*hours} + std::chrono::minutes{*minutes} + seconds{*secs};
    return rest[0] == '-' ? -value : value;
}

// Strict "YYYY-MM-DDThh:mm:ss[.f{1,9}]±hh:mm[:ss]".
std::optional<DateTime> read_rfc3339(std::string_view text) {
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!separator_at(text, 4, '-') || !separator_at(text, 7, '-') || !separator_at(text, 10, 'T') ||
        !separator_at(text, 13, ':') || !separator_at(text, 16, ':'))
        return std::nullopt;
    const year_month_day ymd{std::chrono::year{*year}, std::chrono::month(*month), std::chrono::day(*day)};
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

    std::size_t pos = 19;
    long long nanos = 0;
    if (separator_at(text, pos, '.')) {
        std::size_t count = 0;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++count) {
            if (count == 9) return std::nullopt;
            nanos = nanos * 10 + (text[pos] - '0');
        }
        if (count == 0) return std::nullopt;
        for (; count < 9; ++count) nanos *= 10;
    }
    auto offset = read_offset(text.substr(pos));
    if (!offset) return std::nullopt;
    return DateTime{local_days{ymd},
                    hours{*hour} + minutes{*minute} + seconds{*second} + nanoseconds{nanos}, *offset};
}

bool is_sign(char c) { return c == '+' || c == '-'; }

}  // namespace

std::tm local_tm(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    return local;
}

std::string local_time_text(std::time_t at, const char* format) {
    const std::tm local = local_tm(at);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

seconds local_utc_offset() {
    static const seconds offset = system_offset();
    return offset;
}

DateTime to_local(system_clock::time_point time) {
    const seconds offset = local_utc_offset();
    const auto wall = local_time<nanoseconds>{duration_cast<nanoseconds>(time.time_since_epoch()) + offset};
    const auto date = floor<days>(wall);
    return DateTime{date, wall - date, offset};
}

DateTime now_local() { return to_local(system_clock::now()); }

std::string format_wall_clock(const DateTime& value, char date_separator, char time_separator) {
    const year_month_day ymd{value.date};
    const hh_mm_ss<nanoseconds> clock{value.time_of_day};
    std::string out;
    const int year = static_cast<int>(ymd.year());
    out += static_cast<char>('0' + year / 1000 % 10);
    out += static_cast<char>('0' + year / 100 % 10);
    append_two_digits(out, year % 100);
    out += '-';
    append_two_digits(out, static_cast<unsigned>(ymd.month()));
    out += '-';
    append_two_digits(out, static_cast<unsigned>(ymd.day()));
    out += date_separator;
    append_two_digits(out, clock.hours().count());
    out += time_separator;
    append_two_digits(out, clock.minutes().count());
    out += time_separator;
    append_two_digits(out, clock.seconds().count());
    if (long long nanos = clock.subseconds().count(); nanos != 0) {
        std::string fraction(9, '0');
        for (int i = 8; i >= 0; --i, nanos /= 10) fraction[i] = static_cast<char>('0' + nanos % 10);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += '.';
        out += fraction;
    }
    return out;
}

std::string format_date_time(const DateTime& value) {
    std::string out = format_wall_clock(value, 'T', ':');
    if (value.offset == seconds{0})
        out += 'Z';
    else
        append_offset(out, value.offset, value.offset % minutes{1} != seconds{0});
    return out;
}

Result<DateTime> parse_date_time(std::string_view text) {
    std::string work(text);
    if (work.size() == 10) work += "T00:00:00.00";
    if (work.size() > 10 && work[10] != 'T') work[10] = 'T';
    const std::size_t n = work.size();
    if (n > 0 && work.back() == 'Z') {
        work.replace(n - 1, 1, "+00:00");
    } else if (n >= 6 && is_sign(work[n - 6])) {
        if (n >= 7 && work[n - 7] == ' ') work.erase(n - 7, 1);
    } else if (n >= 9 && is_sign(work[n - 9]) && work[n - 3] == ':') {
        // An offset with seconds, as written for such zones; keeps their texts readable.
        if (n >= 10 && work[n - 10] == ' ') work.erase(n - 10, 1);
    } else {
        append_offset(work, duration_cast<minutes>(local_utc_offset()), false);
    }
    if (auto value = read_rfc3339(work)) return *value;
    return fail("日期时间格式错误: " + std::string(text));
}

}  // namespace orvane
