// What running timers cost while they wait out their 1 ms ticks. A runner starts N Repeat timers
// whose delay outlasts the run; each iteration lets them wait for 100 ms and reports the
// process's CPU time per wall time and per tick. N = 0 is the runner's own idle cost.
//
// How long a runner with N waiting timers takes to quit, from QuitScriptRunner until it has
// ended, on a quiet machine and on one whose every core is kept busy meanwhile, and how many
// threads it leaves behind.
#include <utility>

#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

dov::db::VersionPackage waiting_timers(int count) {
    dov::db::TimerGroupItem group;
    group.group = dov::db::new_timer_group(1, "bench", 1);
    for (int i = 0; i < count; ++i) {
        auto timer = dov::db::new_timer_info(1, std::nullopt, "t" + std::to_string(i), "x = 1",
                                             dov::db::TimerType::Repeat, 1, 1);
        timer.delay = 3'600'000;
        group.timers.push_back(std::move(timer));
    }
    return {{std::move(group)}, {}};
}

// A runner of the tab with `count` waiting timers, its timer service switched on.
dov::ScriptRunner start_runner_with_waiting_timers(std::uint64_t tab, int count) {
    auto package = std::make_shared<dov::PackageTree>();
    package->package = waiting_timers(count);
    auto runner = dov::start_script_runner(1, tab, dov::prepare_runner_handles().command_sender,
                                           package, dov::make_flag(true), dov::make_flag(false));
    dov::send_control_message(dov::control::ToggleTimerService{tab, true});
    return runner;
}

void BM_TimerTicks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    dov::create_control_channel();
    orvane::Runtime runtime{2};
    orvane::install_runtime(runtime);
    const auto tab = static_cast<std::uint64_t>(orvane::next_id());
    auto runner = start_runner_with_waiting_timers(tab, count);
    const std::string last = dov::timer_key("bench", "t" + std::to_string(count - 1));
    while (!runner.timer_service_on->load() || (count > 0 && !runner.run_controls->get(last))) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms);  // the machines are set up and ticking

    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        const auto wall_before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(100ms);
        const double spent = process_cpu_seconds() - cpu_before;
        const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - wall_before;
        state.SetIterationTime(passed.count());
        cpu += spent;
        wall += passed.count();
    }
    state.counters["cpu_share"] = cpu / wall;  // of one core
    if (count > 0) {
        state.counters["cpu_ns_per_tick"] = cpu * 1e9 / (wall * 1000.0 * count);
    }

    dov::send_control_message(dov::control::QuitScriptRunner{tab});
    runner.ended.wait();
}
BENCHMARK(BM_TimerTicks)->Arg(0)->Arg(1)->Arg(100)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

std::size_t process_threads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator{}));
}

// Every core spins until the flag drops.
class BusyCores {
public:
    explicit BusyCores(bool busy) {
        if (!busy) return;
        for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
            spinners_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {}
            });
        }
    }
    ~BusyCores() {
        stop_.store(true);
        for (auto& spinner : spinners_) spinner.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

void BM_QuitWithTimers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    dov::create_control_channel();
    orvane::Runtime runtime{2};
    orvane::install_runtime(runtime);
    const std::size_t threads_before = process_threads();
    const std::size_t abandoned_before = dov::abandoned_machine_threads();
    double longest = 0;
    for (auto _ : state) {
        const auto tab = static_cast<std::uint64_t>(orvane::next_id());
        auto runner = start_runner_with_waiting_timers(tab, count);
        // Set up once their states stop growing.
        for (std::size_t used = 1, before = 0; used != before;) {
            std::this_thread::sleep_for(200ms);
            before = std::exchange(used, runner.lua_memory->used());
        }
        const BusyCores cores(busy);
        const auto started = std::chrono::steady_clock::now();
        dov::send_control_message(dov::control::QuitScriptRunner{tab});
        runner.ended.wait();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        longest = std::max(longest, took.count());
    }
    state.counters["longest_s"] = longest;
    state.counters["threads_left"] = static_cast<double>(process_threads()) - static_cast<double>(threads_before);
    state.counters["abandoned"] = static_cast<double>(dov::abandoned_machine_threads() - abandoned_before);
}
BENCHMARK(BM_QuitWithTimers)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
