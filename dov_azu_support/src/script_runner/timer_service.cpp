#include "dov_azu_support/script_runner/timer_service.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "script_runner/timer_machine.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace dov {
namespace {

bool blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

bool enabled(const std::optional<std::uint8_t>& enable) { return enable == 1; }

void post_service_state(std::int64_t account_id, bool on) {
    if (ui_channel_exists()) send_ui_message(ui::TimerServiceState{account_id, on});
}

template <class Groups>
auto* find_group(Groups& groups, const std::string& name) {
    for (auto& group : groups) {
        if (group.group && group.group->group_name.value_or("") == name) return &group;
    }
    return static_cast<decltype(&groups.front())>(nullptr);
}

template <class Group>
auto* find_timer(Group& group, const std::string& name) {
    for (auto& timer : group.timers) {
        if (timer.name.value_or("") == name) return &timer;
    }
    return static_cast<decltype(&group.timers.front())>(nullptr);
}

std::uint8_t enable_value(RunControl control) { return control == RunControl::Continue ? 1 : 0; }

}  // namespace

std::string timer_key(std::string_view group, std::string_view timer) {
    std::string key = "timer@";
    key.append(group).append("@").append(timer);
    return key;
}

std::optional<TimerKeyParts> parse_timer_key(std::string_view key) {
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const auto at = key.find('@', from);
        pieces.push_back(key.substr(from, at == std::string_view::npos ? key.npos : at - from));
        if (at == std::string_view::npos || pieces.size() == 3) break;
        from = at + 1;
    }
    if (pieces.size() < 3 || pieces[0] != "timer") return std::nullopt;
    return TimerKeyParts{std::string(pieces[1]), std::string(pieces[2])};
}

TimerService::TimerService(ScriptRunner runner, LuaApiContext api)
    : runner_(std::move(runner)), api_(std::move(api)) {}

TimerService::~TimerService() {
    const auto deadline = std::chrono::steady_clock::now() + machine_join_limit;
    for (auto& thread : release()) thread.end_by(deadline);
}

void TimerService::start_timer_service() {
    session_ = std::make_shared<TimerSession>();
    runner_.timer_service_on->store(true);
    std::vector<Start> starts;
    {
        std::shared_lock lock(runner_.package->mutex);
        for (const auto& group : runner_.package->package.timer_groups) {
            if (!group.group || !enabled(group.group->enable)) continue;
            for (const auto& timer : group.timers) {
                if (!enabled(timer.enable) || !timer.timer_type) continue;
                starts.push_back({timer, *timer.timer_type,
                                  timer_key(group.group->group_name.value_or(""),
                                            timer.name.value_or(""))});
            }
        }
    }
    // Machines start outside the package lock: the editors and the Lua API need it meanwhile.
    for (auto& start : starts) start_machine(std::move(start));
    post_service_state(runner_.account_id, true);
}

void TimerService::end_session() {
    if (session_) session_->end();
    runner_.timer_service_on->store(false);
    for (auto& [key, thread] : machine_threads) {
        thread.wake();  // paused machines go on and see the switch
        runner_.run_controls->remove(key);
    }
    while (!machine_threads.empty()) retire(std::move(machine_threads.extract(machine_threads.begin()).mapped()));
}

void TimerService::stop_timer_service() {
    end_session();
    post_service_state(runner_.account_id, false);
}

void TimerService::start_machine(Start start) {
    if (blank(start.timer.action)) return;
    HookBinding hook{.quit = nullptr,
                     .service_on = session_->on(),
                     .run_controls = runner_.run_controls,
                     .memory_stats_on = runner_.memory_stats_on,
                     .memory_counters = runner_.lua_memory_counters,
                     .memory_cap = runner_.lua_memory,
                     .open_files = runner_.script_files};
    auto machine = timer_machine(start.timer, start.key, session_, std::move(hook), api_);
    auto thread = start.type == db::TimerType::Repeat ? spawn_repeat_timer(std::move(machine))
                                                      : spawn_once_timer(std::move(machine));
    if (auto old = machine_threads.extract(start.key)) retire(std::move(old.mapped()));
    if (!thread) {
        show_timer_start_failure(runner_.tab_id, start.key, thread.error().message);
        return;
    }
    const auto& stored = machine_threads.emplace(start.key, std::move(*thread)).first->second;
    runner_.run_controls->set(start.key, RunControl::Continue);
    stored.wake();
}

void TimerService::retire(MachineThread thread) { retired_.push_back(std::move(thread)); }

void TimerService::control_running_timer(const std::string& key, RunControl control) {
    if (!runner_.timer_service_on->load()) return;
    const auto parts = parse_timer_key(key);
    if (!parts) return;
    auto& cell = *runner_.package;
    if (!parts->timer.empty()) {
        bool group_enabled = false;
        {
            std::unique_lock lock(cell.mutex);
            if (auto* group = find_group(cell.package.timer_groups, parts->group)) {
                group_enabled = enabled(group->group->enable);
                if (auto* timer = find_timer(*group, parts->timer)) {
                    timer->enable = enable_value(control);
                }
            }
        }
        apply_run_control(key, parts->group, parts->timer,
                          group_enabled ? control : RunControl::Terminate);
        return;
    }
    std::vector<std::pair<std::string, bool>> timers;  // name, disabled
    {
        std::unique_lock lock(cell.mutex);
        if (auto* group = find_group(cell.package.timer_groups, parts->group)) {
            group->group->enable = enable_value(control);
            for (const auto& timer : group->timers) {
                timers.emplace_back(timer.name.value_or(""), !enabled(timer.enable));
            }
        }
    }
    for (const auto& [name, disabled] : timers) {
        apply_run_control(key + name, parts->group, name, disabled ? RunControl::Terminate : control);
    }
}

void TimerService::apply_run_control(const std::string& key, const std::string& group,
                                     const std::string& timer, RunControl control) {
    // Timer keys are written only here, on the service loop, so look and change need no
    // common lock.
    const bool present = runner_.run_controls->get(key).has_value();
    if (control != RunControl::Continue) {
        if (present) runner_.run_controls->set(key, control);
        return;
    }
    if (present) {
        runner_.run_controls->set(key, RunControl::Continue);
        if (auto found = machine_threads.find(key); found != machine_threads.end()) found->second.wake();
        return;
    }
    std::optional<Start> start;
    {
        std::shared_lock lock(runner_.package->mutex);
        const auto& groups = runner_.package->package.timer_groups;
        for (const auto& item : groups) {
            if (!item.group || item.group->group_name.value_or("") != group ||
                !enabled(item.group->enable)) {
                continue;
            }
            const auto* found = find_timer(item, timer);
            if (found && found->timer_type) start = Start{*found, *found->timer_type, key};
            break;
        }
    }
    if (start) start_machine(std::move(*start));
}

void TimerService::prune_ended() {
    for (auto it = machine_threads.begin(); it != machine_threads.end();) {
        if (!it->second.finished()) {
            ++it;
            continue;
        }
        runner_.run_controls->remove(it->first);
        it = machine_threads.erase(it);
    }
    retired_.remove_if([](const MachineThread& thread) { return thread.finished(); });
}

std::list<MachineThread> TimerService::release() {
    end_session();
    return std::move(retired_);
}

}  // namespace dov
