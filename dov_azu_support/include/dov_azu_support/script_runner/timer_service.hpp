#pragma once
// The timer service of a runner: one timer machine per running timer, switched as a whole and
// timer by timer. It lives on the runner's service loop and is used by nothing else.
#include "dov_azu_support/script_runner/script_runner.hpp"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dov {

// The longest delay or interval a timer keeps, in milliseconds: 100 years. The clock counts
// nanoseconds in 64 bits, so a deadline about 292 years out would wrap around into the past.
inline constexpr std::uint64_t longest_timer_wait_ms = 100ull * 365 * 24 * 3600 * 1000;

// "timer@" + group + "@" + timer. With an empty timer name it names the whole group.
std::string timer_key(std::string_view group, std::string_view timer);

struct TimerKeyParts {
    std::string group;
    std::string timer;  // empty: the whole group
    bool operator==(const TimerKeyParts&) const = default;
};
// Nothing unless the key is "timer" (exactly), group and timer pieces split at "@"; further
// pieces are ignored.
std::optional<TimerKeyParts> parse_timer_key(std::string_view key);

class TimerSession;

class TimerService {
public:
    // `api` is what the machines' program API acts on.
    TimerService(ScriptRunner runner, LuaApiContext api);
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;
    ~TimerService();

    // Starts every enabled timer of every enabled group.
    void start_timer_service();
    // Switches the service off and forgets its machines, which end by themselves. Scripts of the
    // main machine are left alone.
    void stop_timer_service();
    // A timer key or a group key (empty timer name); nothing while the service is off.
    void control_running_timer(const std::string& key, RunControl control);
    // Forgets the machines whose threads have ended, with their run controls.
    void prune_ended();
    // Whether any machine, running or retired, is still listed: it may end at any time.
    bool has_machines() const { return !machine_threads.empty() || !retired_.empty(); }
    // Stops the service and hands over every machine thread, for joining off the service loop.
    std::list<MachineThread> release();

private:
    struct Start {
        db::TimerInfoEntity timer;
        db::TimerType type;
        std::string key;
    };
    void start_machine(Start start);
    void apply_run_control(const std::string& key, const std::string& group,
                           const std::string& timer, RunControl control);
    void retire(MachineThread thread);
    void end_session();

    ScriptRunner runner_;
    LuaApiContext api_;
    // The switch the machines of one start obey. Each start gets a new one, so a machine of an
    // earlier start never carries on after a quick stop and start.
    std::shared_ptr<TimerSession> session_;
    std::map<std::string, MachineThread> machine_threads;
    // Forgotten machines that may still be running; joined once they have ended.
    std::list<MachineThread> retired_;
};

}  // namespace dov
