#pragma once
// A timer machine: one timer of a tab on a thread of its own, with its own Lua state and its
// own single-threaded event loop.
#include "dov_azu_support/db_support/timers.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace dov {

// The switch of one start of the timer service. Waiting machines sleep on it and wake at once
// when it goes off.
class TimerSession {
public:
    // What the machines' hooks read.
    const SharedFlag& on() const { return on_; }
    void end();
    // Sleeps until `deadline`; false when the session ended before it.
    bool wait_until(std::chrono::steady_clock::time_point deadline) const;

private:
    SharedFlag on_ = make_flag(true);
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
};

// A timer's values as they were when its machine started; later edits do not reach it.
struct TimerMachine {
    std::string key;  // its run-control key and the chunk name of its action
    std::string action;
    std::uint64_t delay_ms = 1000;
    std::uint64_t interval_ms = 60000;  // Repeat only, like the two limits
    std::uint64_t duration_ms = 0;      // counted from the start, the delay included; 0: none
    std::uint64_t max_times = 0;        // 0: none
    std::shared_ptr<const TimerSession> session;
    HookBinding hook;  // service_on: the session's switch; no quit flag
    LuaApiContext api;
};

// Absent values: delay 1000 ms, interval 60000 ms (0 counts as 1), no limits.
TimerMachine timer_machine(const db::TimerInfoEntity& timer, std::string key,
                           std::shared_ptr<const TimerSession> session, HookBinding hook,
                           LuaApiContext api);

// The machine's thread, parked until the first wake() of the handle. Once runs the action once
// after the delay; Repeat runs it until a limit, a terminated run or the service's end.
// Nothing but the reason when the system made no thread.
orvane::Result<MachineThread> spawn_once_timer(TimerMachine machine);
orvane::Result<MachineThread> spawn_repeat_timer(TimerMachine machine);

}  // namespace dov
