#include "dov_azu_support/db_support/timers.hpp"

#include <unordered_map>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;

orvane::GeneralError unknown_timer_type(std::string_view found) {
    return orvane::GeneralError("unknown variant `" + std::string(found) +
                                "`, expected `Once` or `Repeat`");
}

}  // namespace

std::string_view timer_type_name(TimerType type) {
    return type == TimerType::Once ? "Once" : "Repeat";
}

Result<TimerType> timer_type_from_name(std::string_view name) {
    if (name == "Once") return TimerType::Once;
    if (name == "Repeat") return TimerType::Repeat;
    return fail(unknown_timer_type(name));
}

Result<TimerType> Codec<TimerType>::from_value(const Value& value) {
    auto text = Codec<std::string>::from_value(value);
    if (!text) return fail(std::move(text).error());
    return timer_type_from_name(*text);
}

Result<TimerType> Codec<TimerType>::from_json(const nlohmann::json& json) {
    if (!json.is_string()) {
        return fail("invalid type: " + detail::describe(json) + ", expected `Once` or `Repeat`");
    }
    return timer_type_from_name(json.get_ref<const std::string&>());
}

TimerGroupInfoEntity new_timer_group(std::int64_t a_id, std::string group_name,
                                     std::optional<std::uint8_t> enable) {
    TimerGroupInfoEntity group;
    group.a_id = a_id;
    group.group_name = std::move(group_name);
    group.enable = enable;
    group.ctime = orvane::now_local();
    return group;
}

TimerInfoEntity new_timer_info(std::int64_t a_id, std::optional<std::int64_t> g_id,
                               std::string name, std::string action,
                               std::optional<TimerType> timer_type,
                               std::optional<std::uint64_t> interval,
                               std::optional<std::uint8_t> enable) {
    TimerInfoEntity timer;
    timer.a_id = a_id;
    timer.g_id = g_id;
    timer.name = std::move(name);
    timer.action = std::move(action);
    timer.timer_type = timer_type;
    timer.duration = 0;
    timer.delay = 1000;
    timer.interval = interval;
    timer.max_times = 0;
    timer.enable = enable;
    timer.ctime = orvane::now_local();
    return timer;
}

Result<std::vector<TimerGroupItem>> load_version_timers(Executor& executor, std::int64_t a_id,
                                                        const orvane::DateTime& ctime) {
    auto timers = VersionTable<TimerInfoEntity>::select_by_version(executor, a_id, ctime);
    if (!timers) return fail(std::move(timers).error());
    auto groups = VersionTable<TimerGroupInfoEntity>::select_by_version(executor, a_id, ctime);
    if (!groups) return fail(std::move(groups).error());

    std::vector<TimerGroupItem> items;
    std::unordered_map<std::int64_t, std::size_t> item_of_group;
    for (auto& group : *groups) {
        if (!group.id) continue;
        item_of_group.emplace(*group.id, items.size());
        items.push_back({a_id, group.id, std::move(group), {}});
    }
    // The timers come in ord order, absent ord first, so appending keeps each group sorted.
    for (auto& timer : *timers) {
        if (!timer.g_id) continue;
        if (auto it = item_of_group.find(*timer.g_id); it != item_of_group.end()) {
            items[it->second].timers.push_back(std::move(timer));
        }
    }
    return items;
}

Result<std::vector<TimerGroupItem>> load_version_timers(std::int64_t a_id,
                                                        const orvane::DateTime& ctime, DbHandle* db) {
    return read_in_one_transaction(db, "读取定时器时异常!", [&](Executor& executor) {
        return load_version_timers(executor, a_id, ctime);
    });
}

}  // namespace dov::db
