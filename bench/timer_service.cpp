// What running timers cost while they wait out their 1 ms ticks. A runner starts N Repeat timers
// whose delay outlasts the run; each iteration lets them wait for 100 ms and reports the
// process's CPU time per wall time and per tick. N = 0 is the runner's own idle cost.
#include <utility>

#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>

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

void BM_TimerTicks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    dov::create_control_channel();
    orvane::Runtime runtime{2};
    orvane::install_runtime(runtime);
    const auto tab = static_cast<std::uint64_t>(orvane::next_id());
    auto package = std::make_shared<dov::PackageTree>();
    package->package = waiting_timers(count);
    auto runner = dov::start_script_runner(1, tab, dov::prepare_runner_handles().command_sender,
                                           package, dov::make_flag(true), dov::make_flag(false));
    dov::send_control_message(dov::control::ToggleTimerService{tab, true});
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

}  // namespace

BENCHMARK_MAIN();
