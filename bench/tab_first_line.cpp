// How long a terminal tab takes from being opened to showing the server's first line, with no
// triggers and with 20,000 stored (compiled as the tab connects), under the program's own UI
// loop: "first_line_ms" is the median of the iterations' times, "compiled_ms" when the last
// one showed its compile's line. The compile must stay off the first line's path: 20,000
// triggers should show it within 300 ms.
#include "app/folders.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/db_support/triggers.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/fonts.hpp"
#include "platform/process.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"
#include "vistra_richdisplay/entry_store.hpp"

#include <FL/Fl.H>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <optional>
#include <thread>
#include <vector>

#include "program_under_bench.hpp"  // last: it brings in X11 macros

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view greeting = "Welcome to the first-line bench\r\n";

// Triggers like players write them, half of them before decoding, none matching the greeting.
dov::db::VersionPackage trigger_package(int count) {
    static const char* const patterns[] = {"^你向%d(东|南|西|北)走去", "HP: (\\d+)/(\\d+) %d",
                                           "Zzq%d (.*) marks the spot (.*)", "【闲聊】李四%d说道：(.*)",
                                           "(\\w+) hits you %d"};
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "bench", 0, std::nullopt, 1);
    set.set_name = "bench";
    for (int n = 0; n < count; ++n) {
        char pattern[160];
        std::snprintf(pattern, sizeof pattern, patterns[n % std::size(patterns)], n);
        dov::db::TriggerItem item;
        item.name = "t" + std::to_string(n);
        auto& info = item.info.emplace();
        info.enable = 1;
        info.after_decoded = std::uint8_t(n % 2);
        info.action = "x = 1";
        dov::db::TriggerExpressionEntity e;
        e.expr = pattern;
        e.enable = 1;
        item.expressions = {std::move(e)};
        item.changed = true;
        set.triggers.push_back(std::move(item));
    }
    dov::db::VersionPackage package;
    if (count > 0) package.trigger_sets.push_back(std::move(set));
    return package;
}

bool shows(const vistra::EntryStore& entries, std::string_view text) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].text.find(text) != std::string::npos) return true;
    return false;
}

struct Program : ProgramUnderBench {
    // From the tab's opening to its display holding the greeting.
    double seconds_to_first_line(std::uint16_t port, dov::db::VersionPackage package) {
        dov::db::AccountInfoEntity account;
        account.server_address = "127.0.0.1";
        account.server_port = port;
        account.toggle_triggers = std::uint8_t(package.trigger_sets.empty() ? 0 : 1);
        const bool compiles = account.toggle_triggers == 1;
        const auto opened = Clock::now();
        orvane::handle_ui_message(*context, dov::ui::OpenTerminalTab{account, std::move(package)});
        const auto& entries = context->open_tabs.begin()->second.ui.display.entries();
        while (!shows(entries, "Welcome to the first-line bench")) handle_waiting();
        const auto first_line = Clock::now();
        // The tab closes only once its compile is through, so no iteration pays for another's.
        while (compiles && !shows(entries, "编译表达式")) handle_waiting();
        compile_seconds = std::chrono::duration<double>(Clock::now() - opened).count();
        return std::chrono::duration<double>(first_line - opened).count();
    }

    double compile_seconds = 0;  // of the last tab, from its opening to its compile's line
};

Program& the_program() {
    static Program program;
    return program;
}

void BM_FirstLineOfATab(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    Program& program = the_program();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        auto package = trigger_package(static_cast<int>(state.range(0)));
        QuietServer server(greeting);
        const double seconds = program.seconds_to_first_line(server.port(), std::move(package));
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        program.close_tabs();
        state.ResumeTiming();
    }
    std::sort(times.begin(), times.end());
    state.counters["first_line_ms"] = times.empty() ? 0 : times[times.size() / 2] * 1000;
    state.counters["compiled_ms"] = program.compile_seconds * 1000;
}
BENCHMARK(BM_FirstLineOfATab)->ArgName("triggers")->Arg(0)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
