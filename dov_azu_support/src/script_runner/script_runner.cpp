#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "platform/overloaded.hpp"

#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <map>
#include <shared_mutex>
#include <string>
#include <system_error>

namespace dov {
namespace {

constexpr std::string_view log_target = "dov_azu_support::script_runner";
constexpr const char* main_machine_key = "_main_lua_machine";


std::string receive_failure_form(const orvane::ChannelError& error) {
    if (error.is(orvane::ChannelErrc::lagged)) return "Lagged(" + std::to_string(error.missed) + ")";
    return "Closed";
}

// The machine threads of one runner by key. Whatever way the service loop ends, its machines
// are told to stop and their threads are joined.
class Machines {
public:
    explicit Machines(const ScriptRunner& runner) : runner_(runner) {}
    Machines(const Machines&) = delete;
    Machines& operator=(const Machines&) = delete;
    ~Machines() {
        const auto deadline = std::chrono::steady_clock::now() + machine_join_limit;
        for (auto& [key, thread] : stop()) thread.end_by(deadline);
    }

    // Why the main machine could not start, if it could not.
    orvane::Result<void> start_main(ScriptJobQueue::Receiver jobs, LuaApiContext api) {
        MainMachine machine{std::move(jobs),
                            HookBinding{.quit = runner_.quit_flag,
                                        .service_on = runner_.trigger_service_on,
                                        .run_controls = runner_.run_controls,
                                        .memory_stats_on = runner_.memory_stats_on,
                                        .memory_counters = runner_.lua_memory_counters,
                                        .memory_cap = runner_.lua_memory,
                                        .open_files = runner_.script_files},
                            std::move(api)};
        auto thread = start_main_lua_machine(std::move(machine));
        if (!thread) return orvane::fail(std::move(thread.error()));
        threads_.emplace(main_machine_key, std::move(*thread));
        return {};
    }

    // Forgets every machine whose thread has ended, with its run control.
    void prune() {
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (!it->second.finished()) {
                ++it;
                continue;
            }
            runner_.run_controls->remove(it->first);
            it = threads_.erase(it);
        }
    }

    // Tells every machine to stop; their threads end at the next job wait or hook.
    std::map<std::string, MachineThread> stop() {
        runner_.quit_flag->store(true);
        runner_.script_jobs.close();
        for (const auto& [key, thread] : threads_) thread.wake();
        return std::move(threads_);
    }

private:
    ScriptRunner runner_;
    std::map<std::string, MachineThread> threads_;
};

// reload_timers: the timer service is stopped and starts again after a pause.
enum class Next { listen, reload_timers, end };

// Compiles the package and shows how long it took and how many expressions failed.
void compile_with_notice(const ScriptRunner& runner, std::string_view text) {
    const auto started = std::chrono::steady_clock::now();
    const auto errors = compile_trigger_package(runner);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!ui_channel_exists()) return;
    send_ui_message(ui::ShowServiceNotice{std::string(text) + duration_text(elapsed) + "，编译错误：" +
                                          std::to_string(errors)});
}

bool has_no_triggers(const ScriptRunner& runner) {
    for (const auto* map : runner.trigger_package.maps()) {
        std::shared_lock lock(map->mutex);
        if (!map->triggers.empty()) return false;
    }
    return true;
}

void toggle_trigger_service(const ScriptRunner& runner, bool on) {
    runner.trigger_service_on->store(on);
    if (on && has_no_triggers(runner)) compile_with_notice(runner, "启用触发器服务，\n编译耗时：");
    if (ui_channel_exists()) send_ui_message(ui::TriggerServiceState{runner.account_id, on});
}

Next handle_message(const ScriptRunner& runner, TimerService& timers,
                    const ControlMessage& message) {
    if (addressed_tab(message) != runner.tab_id) return Next::listen;
    return std::visit(
        orvane::Overloaded{
            [&](const control::ToggleTimerService& m) {
                if (m.on != runner.timer_service_on->load()) {
                    m.on ? timers.start_timer_service() : timers.stop_timer_service();
                }
                return Next::listen;
            },
            [&](const control::ReloadVersionPackageForTimer&) {
                timers.stop_timer_service();
                return Next::reload_timers;
            },
            [&](const control::ControlRunningTimer& m) {
                timers.control_running_timer(m.key, m.control);
                return Next::listen;
            },
            [&](const control::ToggleTriggerService& m) {
                toggle_trigger_service(runner, m.on);
                return Next::listen;
            },
            [&](const control::ReloadVersionPackageForTrigger&) {
                compile_with_notice(runner, "保存并更新触发器完成！\n编译耗时：");
                return Next::listen;
            },
            [&](const control::ToggleSingleTriggerExpression& m) {
                toggle_single_trigger_expression(runner, m.set_name, m.trigger_name, m.expr_name, m.on);
                return Next::listen;
            },
            [&](const control::ToggleSingleTrigger& m) {
                toggle_single_trigger(runner, m.set_name, m.trigger_name, m.on);
                return Next::listen;
            },
            [&](const control::ToggleSingleTriggerSet& m) {
                toggle_single_trigger_set(runner, m.set_name, m.on);
                return Next::listen;
            },
            [&](const control::QuitScriptRunner&) {
                runner.quit_flag->store(true);
                timers.stop_timer_service();
                return Next::end;
            },
            [](const auto&) { return Next::listen; },
        },
        message);
}

// g++ 12 pairs the coroutine frame's sized operator delete with the wrong allocation once it
// inlines the frame's set-up and tear-down: a false report, as Boost allocates and frees the
// frame with its own matching pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
boost::asio::awaitable<void> serve(ScriptRunner runner, ControlListener listener, ScriptJobQueue::Receiver jobs,
                                   SharedFlag echo) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto log = orvane::log::get(log_target);
    auto executor = co_await boost::asio::this_coro::executor;
    const LuaApiContext api{runner.account_id, runner.tab_id, runner.command_sender, runner.package,
                            std::move(echo)};
    Machines machines(runner);
    if (auto started = machines.start_main(std::move(jobs), api); !started) {
        show_runner_stopped(runner.tab_id, "无法启动Lua虚拟机线程：" + started.error().message);
        co_return;
    }
    TimerService timers(runner, api);
    for (;;) {
        // Only while timer machines are listed does a quiet second wake the loop: one of them
        // may end meanwhile. With none, an idle tab's service sleeps until a message comes.
        std::optional<orvane::RecvResult<ControlMessage>> next;
        if (timers.has_machines()) {
            boost::asio::steady_timer quiet(executor, std::chrono::seconds(1));
            auto first = co_await (listener.async_recv() || quiet.async_wait(boost::asio::use_awaitable));
            if (first.index() == 0) next.emplace(std::move(std::get<0>(first)));
        } else {
            next.emplace(co_await listener.async_recv());
        }
        // At every wake: on a busy channel a quiet second may never come, and an ended timer
        // left listed would be taken for a running one.
        machines.prune();
        timers.prune_ended();
        if (!next) continue;
        auto& received = *next;
        if (!received) {
            if (received.error().is(orvane::ChannelErrc::lagged)) {
                log->warn("脚本运行服务接收广播信号滞后，继续服务。{}",
                          receive_failure_form(received.error()));
                continue;
            }
            log->error("脚本运行服务接收广播信号出错， 退出服务。{}",
                       receive_failure_form(received.error()));
            break;
        }
        const Next step = handle_message(runner, timers, *received);
        if (step == Next::end) break;
        if (step == Next::reload_timers) {
            // Messages wait in the listener meanwhile.
            boost::asio::steady_timer pause(executor, std::chrono::seconds(1));
            co_await pause.async_wait(boost::asio::use_awaitable);
            timers.start_timer_service();
        }
    }
    // Joined on the blocking pool, so no worker of the runtime waits for a script to notice,
    // all by one deadline that runs from now, however long the pool takes to start. Only
    // trivially destructible values go into the awaited call: g++ 12 may destroy the
    // temporaries of a co_await expression twice.
    auto threads = machines.stop();
    auto timer_threads = timers.release();
    const auto deadline = std::chrono::steady_clock::now() + machine_join_limit;
    co_await orvane::runtime().blocking([&threads, &timer_threads, deadline] {
        for (auto& [key, thread] : threads) thread.end_by(deadline);
        for (auto& thread : timer_threads) thread.end_by(deadline);
    });
}

// Whatever ends the service, the tab is told when it was not a quit, and the runner's end is
// marked once its machines are joined.
boost::asio::awaitable<void> script_runner_service(ScriptRunner runner, ControlListener listener,
                                                   ScriptJobQueue::Receiver jobs, SharedFlag echo,
                                                   std::promise<void> ended) {
    const std::uint64_t tab_id = runner.tab_id;
    std::optional<std::string> failure;
    try {
        auto serving = serve(std::move(runner), std::move(listener), std::move(jobs), std::move(echo));
        co_await std::move(serving);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) show_runner_stopped(tab_id, *failure);
    ended.set_value();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

SharedFlag flag(bool value) { return make_flag(value); }

SharedTriggerMap trigger_map() { return std::make_shared<TriggerMap>(); }

struct RunnerQueues {
    ScriptJobQueue::Sender jobs;
    RawTextQueue::Sender raw;
    DecodedPacketsQueue::Sender decoded;
};

ScriptRunner runner_handles(RunnerQueues queues, std::int64_t account_id, std::uint64_t tab_id,
                            SharedCommandSender command_sender, SharedVersionPackage package,
                            SharedFlag trigger_service_on) {
    return ScriptRunner{.script_jobs = std::move(queues.jobs),
                        .raw_text_queue = std::move(queues.raw),
                        .decoded_packets_queue = std::move(queues.decoded),
                        .timer_service_on = flag(false),
                        .trigger_service_on = std::move(trigger_service_on),
                        .command_sender = std::move(command_sender),
                        .package = std::move(package),
                        .run_controls = std::make_shared<RunControls>(),
                        .lua_memory_counters = std::make_shared<MemoryCounters>(),
                        .lua_memory = std::make_shared<LuaMemoryCap>(script_memory_cap),
                        .script_files = std::make_shared<ScriptFileCount>(script_open_file_limit),
                        .memory_stats_on = flag(false),
                        .trigger_package = {trigger_map(), trigger_map()},
                        .quit_flag = flag(false),
                        .account_id = account_id,
                        .tab_id = tab_id,
                        .ended = {},
                        .trigger_workers = {}};
}

}  // namespace

ScriptRunner prepare_runner_handles() {
    // The receivers are dropped here.
    auto jobs = ScriptJobQueue::make(1);
    auto raw = RawTextQueue::make(1);
    auto decoded = DecodedPacketsQueue::make(1);
    auto outgoing = telnet::OutgoingQueue::make(1);
    return runner_handles(
        {std::move(jobs.sender), std::move(raw.sender), std::move(decoded.sender)}, 0, 0,
        std::make_shared<CommandSenderSlot>(telnet::TelnetSender(std::move(outgoing.sender))),
        std::make_shared<PackageTree>(), flag(false));
}

ScriptRunner start_script_runner(std::int64_t account_id, std::uint64_t tab_id,
                                 SharedCommandSender command_sender, SharedVersionPackage package,
                                 SharedFlag trigger_service_on, SharedFlag echo) {
    auto queue = ScriptJobQueue::make(script_job_capacity);
    auto raw = RawTextQueue::make(trigger_queue_capacity);
    auto decoded = DecodedPacketsQueue::make(trigger_queue_capacity);
    auto runner = runner_handles({queue.sender, raw.sender, decoded.sender}, account_id, tab_id,
                                 std::move(command_sender), std::move(package),
                                 std::move(trigger_service_on));
    std::promise<void> ended;
    runner.ended = ended.get_future().share();
    try {
        runner.trigger_workers =
            std::make_shared<TriggerWorkers>(std::move(raw), std::move(decoded), runner.trigger_package, queue.sender,
                                             runner.connection_quiet, runner.job_order);
    } catch (const std::system_error& e) {
        // Every queue of the runner has lost its receiver: what the tab sends fails at once.
        show_runner_stopped(tab_id, "无法启动触发器线程：" + e.code().message());
        ended.set_value();
        return runner;
    }
    auto channel = control_channel();
    if (!channel) {
        ended.set_value();
        return runner;
    }
    orvane::runtime().spawn(script_runner_service(runner, channel->subscribe(),
                                                  std::move(queue.receiver), std::move(echo),
                                                  std::move(ended)));
    return runner;
}

void set_memory_stats_enabled(const ScriptRunner& runner, bool on) {
    runner.memory_stats_on->store(on);
}

bool memory_stats_enabled(const ScriptRunner& runner) { return runner.memory_stats_on->load(); }

std::size_t total_lua_memory(const ScriptRunner& runner) {
    return runner.lua_memory_counters->total();
}

void replace_shared_lists(const ScriptRunner& runner, db::VersionPackage lists) {
    db::VersionPackage old;
    {
        std::unique_lock lock(runner.package->mutex);
        old = std::exchange(runner.package->package, std::move(lists));
    }
    // Freed once the lock is released: a large package must not hold the readers up.
}

}  // namespace dov
