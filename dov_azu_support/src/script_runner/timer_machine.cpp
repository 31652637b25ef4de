#include "script_runner/timer_machine.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "platform/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <exception>

namespace dov {
namespace {

constexpr std::string_view timer_log_target = "dov_azu_support::script_runner";
using Clock = std::chrono::steady_clock;

// A wait as the timer schedules it; stored values beyond what the editor accepts are cut.
std::chrono::milliseconds longest_timer_wait(std::uint64_t milliseconds) {
    return std::chrono::milliseconds(std::min(milliseconds, longest_timer_wait_ms));
}

// Waits `ticks` ticks of a 1 ms clock whose first tick is due at once: it ends ticks - 1 ms after
// it began, or as soon as the service goes off (false). A wait of 0 ticks looks at nothing.
// Sleeping on the session in place of ticking keeps waiting timers off the processor; the loop
// has nothing else to do meanwhile, as runs never overlap.
bool wait_ticks(std::uint64_t ticks, const TimerSession& session) {
    if (ticks == 0) return true;
    return session.wait_until(Clock::now() + longest_timer_wait(ticks - 1));
}

bool limits_reached(const TimerMachine& timer, std::uint64_t runs, Clock::time_point start) {
    if (timer.max_times != 0 && runs >= timer.max_times) return true;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return timer.duration_ms != 0 && static_cast<std::uint64_t>(elapsed.count()) >= timer.duration_ms;
}

// The start delay; false when the service went off meanwhile.
bool wait_start_delay(const TimerMachine& timer) { return wait_ticks(timer.delay_ms, *timer.session); }

// The action compiled for the machine's runs; nothing when the state is broken (shown in the
// tab) or the action does not compile (the machine ends silently).
std::optional<LuaMachine::Chunk> prepare_action(const TimerMachine& timer, LuaMachine& machine) {
    if (const auto& broken = machine.broken()) {
        show_run_failure(timer.api.tab_id, *broken);
        return std::nullopt;
    }
    auto chunk = machine.compile(timer.key, timer.action);
    if (!chunk) return std::nullopt;
    return std::move(*chunk);
}

// One run with the changed global functions applied first, its failure shown; true when the
// run was terminated.
boost::asio::awaitable<bool> run_timer_action(const TimerMachine& timer, LuaMachine& machine,
                                              std::optional<ControlListener>& listener,
                                              const LuaMachine::Chunk& chunk) {
    if (listener) apply_global_var_changes(machine.state(), *listener);
    auto ran = co_await machine.run(chunk, timer.key, nullptr);
    if (ran) co_return false;
    show_run_failure(timer.api.tab_id, ran.error());
    co_return numbered_text(ran.error()).empty();
}

// The action once after the delay.
boost::asio::awaitable<void> run_once_timer(const TimerMachine& timer, LuaMachine& machine,
                                            std::optional<ControlListener>& listener) {
    if (!wait_start_delay(timer)) co_return;
    auto chunk = prepare_action(timer, machine);
    if (!chunk) co_return;
    co_await run_timer_action(timer, machine, listener, *chunk);
    // What the run started on the loop (a sleep, say) gets a moment to finish.
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(100));
    co_await pause.async_wait(boost::asio::use_awaitable);
}

// After the delay, runs with `interval` between the end of one and the start of the next, until
// a limit, a terminated run or the service's end. All runs share one state and one compiled
// action.
boost::asio::awaitable<void> run_repeat_timer(const TimerMachine& timer, LuaMachine& machine,
                                              std::optional<ControlListener>& listener) {
    const auto start = Clock::now();
    if (!wait_start_delay(timer)) {
        orvane::log::get(timer_log_target)->debug("循环任务在等待延迟开始时接收到终止信号：{}", timer.key);
        co_return;
    }
    auto chunk = prepare_action(timer, machine);
    if (!chunk) co_return;
    // A run counts when it is attempted, failed runs too.
    for (std::uint64_t runs = 0; !limits_reached(timer, runs, start); ++runs) {
        if (co_await run_timer_action(timer, machine, listener, *chunk)) co_return;
        if (!wait_ticks(timer.interval_ms, *timer.session)) co_return;
    }
}

using TimerBody = boost::asio::awaitable<void> (*)(const TimerMachine&, LuaMachine&,
                                                   std::optional<ControlListener>&);

// The thread main both forms share: the machine's state and listener, `body` run on a
// single-threaded loop of its own, then the machine's memory counter dropped.
void run_timer_thread(const TimerMachine& timer, TimerBody body) {
    // A machine whose service stopped before its thread came to run has nothing to set up: a
    // quit right after thousands of timers started ends them at once.
    if (!timer.session->on()->load()) return;
    LuaMachine machine(timer.hook, timer.api, timer.key);
    std::optional<ControlListener> listener;
    if (auto channel = control_channel()) listener.emplace(channel->subscribe());
    {
        boost::asio::io_context loop(1);
        boost::asio::co_spawn(loop, body(timer, machine, listener), [&timer](std::exception_ptr failure) {
            if (!failure) return;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                orvane::log::get(timer_log_target)->error("定时器异常退出：{} {}", timer.key, e.what());
            }
        });
        loop.run();
    }
    timer.hook.memory_counters->remove(machine.id());
}

void once_timer_thread(const TimerMachine& timer) { run_timer_thread(timer, run_once_timer); }
void repeat_timer_thread(const TimerMachine& timer) { run_timer_thread(timer, run_repeat_timer); }

using TimerThreadMain = void (*)(const TimerMachine&);

orvane::Result<MachineThread> spawn_timer_thread(TimerMachine machine, TimerThreadMain main) {
    auto wakes = machine.hook.run_controls;
    return start_machine_thread([machine = std::move(machine), main] { main(machine); }, std::move(wakes),
                                std::make_shared<StartGate>());
}

}  // namespace

void TimerSession::end() {
    {
        std::lock_guard lock(mutex_);
        on_->store(false);
    }
    ended_.notify_all();
}

bool TimerSession::wait_until(Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    ended_.wait_until(lock, deadline, [this] { return !on_->load(); });
    return on_->load();
}

TimerMachine timer_machine(const db::TimerInfoEntity& timer, std::string key,
                           std::shared_ptr<const TimerSession> session, HookBinding hook,
                           LuaApiContext api) {
    TimerMachine machine;
    machine.key = std::move(key);
    machine.action = timer.action.value_or("");
    machine.delay_ms = timer.delay.value_or(1000);
    machine.interval_ms = timer.interval ? std::max<std::uint64_t>(*timer.interval, 1) : 60000;
    machine.duration_ms = timer.duration.value_or(0);
    machine.max_times = timer.max_times.value_or(0);
    machine.session = std::move(session);
    machine.hook = std::move(hook);
    machine.api = std::move(api);
    return machine;
}

orvane::Result<MachineThread> spawn_once_timer(TimerMachine machine) {
    return spawn_timer_thread(std::move(machine), once_timer_thread);
}

orvane::Result<MachineThread> spawn_repeat_timer(TimerMachine machine) {
    return spawn_timer_thread(std::move(machine), repeat_timer_thread);
}

}  // namespace dov
