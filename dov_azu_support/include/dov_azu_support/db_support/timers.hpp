#pragma once
// Timer groups and timers of one configuration version.
#include "dov_azu_support/db_support/version_table.hpp"

namespace dov::db {

enum class TimerType : std::uint8_t { Once, Repeat };

// "Once" or "Repeat", the stored and JSON form.
std::string_view timer_type_name(TimerType type);
// Exactly one of the two names; anything else is an error naming both.
orvane::Result<TimerType> timer_type_from_name(std::string_view name);

template <>
struct Codec<TimerType> {
    static Value to_value(TimerType v) { return std::string(timer_type_name(v)); }
    static nlohmann::ordered_json to_json(TimerType v) { return timer_type_name(v); }
    static orvane::Result<TimerType> from_value(const Value& value);
    static orvane::Result<TimerType> from_json(const nlohmann::json& json);
};

struct TimerGroupInfoEntity {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> a_id;
    std::optional<std::string> group_name;
    std::optional<std::uint8_t> enable;  // 1 enabled, anything else disabled
    std::optional<orvane::DateTime> ctime;
    std::optional<std::uint8_t> ord;

    bool operator==(const TimerGroupInfoEntity&) const = default;
};

// Times in milliseconds. How the timer service reads absent values: delay 1000, interval 60000
// (0 as 1), duration and max_times no limit.
struct TimerInfoEntity {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> a_id;
    std::optional<std::int64_t> g_id;
    std::optional<std::string> name;
    std::optional<std::string> action;
    std::optional<TimerType> timer_type;
    std::optional<std::uint64_t> duration;
    std::optional<std::uint64_t> delay;
    std::optional<std::uint64_t> interval;
    std::optional<std::uint64_t> max_times;
    std::optional<std::string> cron;  // kept and copied; nothing schedules by it
    std::optional<std::uint8_t> enable;
    std::optional<orvane::DateTime> ctime;
    std::optional<std::uint8_t> ord;

    bool operator==(const TimerInfoEntity&) const = default;
};

template <>
struct Record<TimerGroupInfoEntity> {
    using T = TimerGroupInfoEntity;
    static constexpr std::string_view name = "TimerGroupInfoEntity";
    static constexpr std::string_view table = "timer_group_info";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::string>{"group_name", &T::group_name},
        Field<T, std::uint8_t>{"enable", &T::enable},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, std::uint8_t>{"ord", &T::ord},
    };
};

template <>
struct Record<TimerInfoEntity> {
    using T = TimerInfoEntity;
    static constexpr std::string_view name = "TimerInfoEntity";
    static constexpr std::string_view table = "timer_info";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::int64_t>{"g_id", &T::g_id},
        Field<T, std::string>{"name", &T::name},
        Field<T, std::string>{"action", &T::action},
        Field<T, TimerType>{"timer_type", &T::timer_type},
        Field<T, std::uint64_t>{"duration", &T::duration},
        Field<T, std::uint64_t>{"delay", &T::delay},
        Field<T, std::uint64_t>{"interval", &T::interval},
        Field<T, std::uint64_t>{"max_times", &T::max_times},
        Field<T, std::string>{"cron", &T::cron},
        Field<T, std::uint8_t>{"enable", &T::enable},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, std::uint8_t>{"ord", &T::ord},
    };
};

template <>
struct VersionOrder<TimerGroupInfoEntity> {
    static constexpr std::string_view tail = " where a_id = ? and ctime = ? order by ord asc";
};

template <>
struct VersionOrder<TimerInfoEntity> {
    static constexpr std::string_view tail = "  where a_id =? and ctime = ? order by ord asc";
};

// No id until the version is saved.
TimerGroupInfoEntity new_timer_group(std::int64_t a_id, std::string group_name,
                                     std::optional<std::uint8_t> enable = {});

// No id until the version is saved; delay 1000, duration and max_times 0.
TimerInfoEntity new_timer_info(std::int64_t a_id, std::optional<std::int64_t> g_id,
                               std::string name, std::string action,
                               std::optional<TimerType> timer_type = {},
                               std::optional<std::uint64_t> interval = {},
                               std::optional<std::uint8_t> enable = {});

// One timer group with its timers.
struct TimerGroupItem {
    std::int64_t a_id = 0;
    std::optional<std::int64_t> group_id;  // absent for a group not yet saved
    std::optional<TimerGroupInfoEntity> group;
    std::vector<TimerInfoEntity> timers;

    bool operator==(const TimerGroupItem&) const = default;
};

// The groups of one version in their order, each with its timers in theirs. Reads on the
// executor given: a transaction keeps the reads of one load together.
orvane::Result<std::vector<TimerGroupItem>> load_version_timers(Executor& executor,
                                                                std::int64_t a_id,
                                                                const orvane::DateTime& ctime);
orvane::Result<std::vector<TimerGroupItem>> load_version_timers(std::int64_t a_id,
                                                                const orvane::DateTime& ctime,
                                                                DbHandle* db = db_pool());

}  // namespace dov::db
