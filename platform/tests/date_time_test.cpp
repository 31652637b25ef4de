#include "platform/date_time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace std::chrono;
using orvane::DateTime;

namespace {

// The process caches its offset on first use: give it a fixed zone before anything asks.
const bool fixed_zone = [] {
    setenv("TZ", "CST-8", 1);
    tzset();
    return true;
}();

DateTime at(int y, unsigned m, unsigned d, nanoseconds time, seconds offset) {
    return DateTime{local_days{year{y} / m / d}, time, offset};
}

constexpr auto clock_time = hours{9} + minutes{5} + seconds{56};

struct TextCase {
    DateTime value;
    const char* text;
};

TEST(DateTime, WritesTheStoredTextForm) {
    const TextCase cases[] = {
        {at(2025, 3, 1, clock_time + nanoseconds{123456700}, hours{8}), "2025-03-01T09:05:56.1234567+08:00"},
        {at(2025, 3, 1, clock_time, hours{8}), "2025-03-01T09:05:56+08:00"},
        {at(2025, 3, 1, clock_time, seconds{0}), "2025-03-01T09:05:56Z"},
        {at(2025, 3, 1, clock_time, -hours{5}), "2025-03-01T09:05:56-05:00"},
        {at(2025, 3, 1, clock_time + nanoseconds{1}, hours{5} + minutes{30}), "2025-03-01T09:05:56.000000001+05:30"},
        {at(1999, 12, 31, hours{23} + minutes{59} + seconds{59} + milliseconds{500}, -(minutes{17} + seconds{30})),
         "1999-12-31T23:59:59.5-00:17:30"},
        {at(2020, 2, 29, nanoseconds{0}, hours{-11}), "2020-02-29T00:00:00-11:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvane::format_date_time(c.value), c.text);
        auto back = orvane::parse_date_time(c.text);
        ASSERT_TRUE(back) << c.text << ": " << back.error().message;
        EXPECT_EQ(*back, c.value) << c.text;
    }
}

TEST(DateTime, ReadsShortFormsAtTheLocalOffset) {
    ASSERT_EQ(orvane::local_utc_offset(), hours{8});
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"2024-03-01", "2024-03-01T00:00:00+08:00"},
        {"2024-03-01 12:34:56", "2024-03-01T12:34:56+08:00"},
        {"2024-03-01T12:34:56.25", "2024-03-01T12:34:56.25+08:00"},
        {"2024-03-01 12:34:56Z", "2024-03-01T12:34:56Z"},
        {"2024-03-01T12:34:56.100+00:00", "2024-03-01T12:34:56.1Z"},
        {"2024-03-01 12:34:56 -05:00", "2024-03-01T12:34:56-05:00"},
    };
    for (const auto& c : cases) {
        auto value = orvane::parse_date_time(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().message;
        EXPECT_EQ(orvane::format_date_time(*value), c.written) << c.text;
    }
}

TEST(DateTime, RefusesMalformedTexts) {
    for (const char* text : {"", "2024-3-01", "2024-13-01", "2024-02-30", "2024-03-01T24:00:00Z",
                             "2024-03-01T12:60:00Z", "2024-03-01T12:34:56.Z",
                             "2024-03-01T12:34:56.1234567891Z", "2024-03-01T12:34Z",
                             "2024-03-01T12:34:56+8:00", "2024-03-01T12:34:56+24:00", "yesterday",
                             "2024-03-01T12:34:56 Z", "2024-03-01T12:34:56+08:00x"}) {
        auto value = orvane::parse_date_time(text);
        ASSERT_FALSE(value) << text;
        EXPECT_EQ(value.error().message, std::string("日期时间格式错误: ") + text);
    }
}

TEST(DateTime, NowIsLocalAndReadsBack) {
    const auto before = system_clock::now();
    const DateTime now = orvane::now_local();
    EXPECT_EQ(now.offset, hours{8});
    const auto as_utc = sys_time<nanoseconds>{now.date.time_since_epoch() + now.time_of_day - now.offset};
    EXPECT_GE(as_utc, before);
    const std::string text = orvane::format_date_time(now);
    auto back = orvane::parse_date_time(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, now);
    EXPECT_EQ(orvane::format_date_time(*back), text);
}

}  // namespace
