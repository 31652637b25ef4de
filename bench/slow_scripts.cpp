// A terminal tab whose triggers run slow scripts while the server sends 200 lines a second, one
// of them every 250 ms a line the triggers match: the whole path (socket, telnet, processor
// chain, trigger workers, main Lua machine, UI loop, display) under the program's own UI loop.
// Each case is a number of triggers whose action keeps the machine busy for some milliseconds,
// or one that sleeps a second before it sends a command. Reports how late the lines reach the
// display (median, 95th percentile and most, in ms), the 95th percentile of the first and the
// last third of the run (a lag that grows shows in their difference), and the longest time the
// display showed no new line.
#include "dov_azu_support/db_support/triggers.hpp"
#include "vistra_richdisplay/entry_store.hpp"

#include <FL/Fl.H>
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_under_bench.hpp"  // last: it brings in X11 macros

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr auto line_period = std::chrono::milliseconds(5);  // 200 lines a second
constexpr std::size_t trigger_every = 50;                   // a trigger line every 250 ms

// ORVANE_BENCH_SECONDS sends for a shorter or longer time.
const std::size_t stream_lines = [] {
    const char* seconds = std::getenv("ORVANE_BENCH_SECONDS");
    return (seconds ? std::stoul(seconds) : std::size_t{15}) * 1000 / line_period.count();
}();

// Lines end with their number, so a line counts as shown only once all of it is.
std::string line_text(std::size_t n) {
    char text[96];
    std::snprintf(text, sizeof text, "%sthe road winds on through the hills, number @%06zu\r\n",
                  n % trigger_every == trigger_every - 1 ? "TRIGGER " : "", n);
    return text;
}

// Accepts one client and, once started, sends it the stream at its pace, noting when each line
// went out. What the client sends is read and dropped.
class PacedServer {
public:
    PacedServer() : listener_(testkit::listen_on_loopback()), sent_at_(stream_lines) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PacedServer() {
        start();
        thread_.join();
        if (drain_.joinable()) drain_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }
    void start() {
        started_ = true;
        started_.notify_one();
    }
    // Once the stream is through; the time line `n` went out.
    Clock::time_point sent_at(std::size_t n) const { return sent_at_[n]; }
    bool done() const { return done_.load(); }

private:
    void serve() {
        const int client = ::accept(listener_.socket, nullptr, nullptr);
        drain_ = std::thread([client] {
            char bytes[512];
            while (::recv(client, bytes, sizeof bytes, 0) > 0) {
            }
        });
        started_.wait(false);
        const auto first = Clock::now();
        for (std::size_t n = 0; n < stream_lines; ++n) {
            std::this_thread::sleep_until(first + n * line_period);
            sent_at_[n] = Clock::now();
            if (!testkit::send_all(client, line_text(n))) break;
        }
        done_ = true;
        ::shutdown(client, SHUT_WR);
        drain_.join();
        ::close(client);
    }

    testkit::Listener listener_;
    std::vector<Clock::time_point> sent_at_;
    std::atomic<bool> started_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
    std::thread drain_;
};

// Iterations of `busy_loop` that take one millisecond in a plain Lua state of this process.
const double loops_per_ms = [] {
    lua_State* L = luaL_newstate();
    constexpr long loops = 20'000'000;
    const std::string script = "local n = 0 for i = 1, " + std::to_string(loops) + " do n = n + i end";
    luaL_loadstring(L, script.c_str());
    const auto from = Clock::now();
    lua_pcall(L, 0, 0, 0);
    const double ms = Millis(Clock::now() - from).count();
    lua_close(L);
    return double(loops) / ms;
}();

std::string busy_action(int milliseconds) {
    return "local n = 0 for i = 1, " + std::to_string(long(loops_per_ms * milliseconds)) + " do n = n + i end";
}

dov::db::TriggerItem trigger(int n, std::string action) {
    dov::db::TriggerItem item;
    item.name = "t" + std::to_string(n);
    auto& info = item.info.emplace();
    info.enable = 1;
    info.after_decoded = 1;
    info.action = std::move(action);
    dov::db::TriggerExpressionEntity e;
    e.expr = "^TRIGGER ";
    e.enable = 1;
    e.enhanced = 0;
    e.require_captures = 0;
    item.expressions = {std::move(e)};
    item.changed = true;
    return item;
}

dov::db::VersionPackage trigger_package(int count, const std::string& action) {
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "bench", 0, std::nullopt, 1);
    set.set_name = "bench";
    for (int n = 0; n < count; ++n) set.triggers.push_back(trigger(n, action));
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    return package;
}

ProgramUnderBench& the_program() {
    static ProgramUnderBench program;
    return program;
}

// When each line of the stream first stood in the tab's display. Looks at the entries added
// since it last looked, with the last one before them, which may have grown.
class ShownLines {
public:
    explicit ShownLines(const vistra::EntryStore& entries) : entries_(entries), shown_at_(stream_lines) {}

    void look() {
        const auto now = Clock::now();
        const std::uint64_t end = entries_.serial(entries_.size());
        const std::uint64_t first = std::max(looked_from_, entries_.serial(0));
        looked_from_ = std::max(looked_from_, end - std::min<std::uint64_t>(end, 1));
        for (auto serial = first; serial < end; ++serial) note(entries_[*entries_.index_of_serial(serial)].text, now);
    }
    bool all_shown() const { return shown_ == stream_lines; }
    const std::vector<std::optional<Clock::time_point>>& shown_at() const { return shown_at_; }
    double longest_gap_ms() const { return longest_gap_; }

private:
    void note(const std::string& text, Clock::time_point now) {
        for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
            if (at + 8 > text.size() || text[at + 7] != '\n') continue;
            const std::size_t n = std::stoul(text.substr(at + 1, 6));
            if (n >= stream_lines || shown_at_[n]) continue;
            shown_at_[n] = now;
            ++shown_;
            if (last_shown_) longest_gap_ = std::max(longest_gap_, Millis(now - *last_shown_).count());
            last_shown_ = now;
        }
    }

    const vistra::EntryStore& entries_;
    std::vector<std::optional<Clock::time_point>> shown_at_;
    std::size_t shown_ = 0;
    std::uint64_t looked_from_ = 0;
    std::optional<Clock::time_point> last_shown_;
    double longest_gap_ = 0;
};

void look_at_display(void* lines) { static_cast<ShownLines*>(lines)->look(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * p))];
}

// A line still not shown this long after the stream ended counts as shown then.
constexpr auto patience = std::chrono::seconds(30);

void give_up(void* flag) {
    *static_cast<bool*>(flag) = true;
    dov::send_ui_message(dov::ui::UpdateClock{""});  // wakes the loop to see it
}

void run_case(benchmark::State& state, int triggers, const std::string& action) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    ProgramUnderBench& program = the_program();
    auto& context = *program.context;
    std::vector<double> lags;
    double longest_gap = 0;
    for (auto _ : state) {
        PacedServer server;
        program.open_tab(server.port(), trigger_package(triggers, action), 5000);
        program.settle();
        ShownLines lines(context.open_tabs.begin()->second.ui.display.entries());
        bool given_up = false;
        bool waiting = false;
        server.start();
        Fl::add_check(look_at_display, &lines);
        orvane::run_ui_loop(program.channel, [&](dov::UiMessage message) {
            orvane::handle_ui_message(context, std::move(message));
            lines.look();
            if (server.done() && !waiting) {
                waiting = true;
                Fl::add_timeout(std::chrono::duration<double>(patience).count(), give_up, &given_up);
            }
            return lines.all_shown() || given_up ? orvane::UiLoop::stop : orvane::UiLoop::keep_going;
        });
        Fl::remove_check(look_at_display, &lines);
        Fl::remove_timeout(give_up, &given_up);
        const auto end = Clock::now();
        lags.clear();
        for (std::size_t n = 0; n < stream_lines; ++n)
            lags.push_back(Millis(lines.shown_at()[n].value_or(end) - server.sent_at(n)).count());
        longest_gap = lines.longest_gap_ms();
        state.PauseTiming();
        program.close_tabs();
        state.ResumeTiming();
    }
    const auto third = lags.size() / 3;
    state.counters["lag_median_ms"] = percentile(lags, 0.5);
    state.counters["lag_p95_ms"] = percentile(lags, 0.95);
    state.counters["lag_max_ms"] = percentile(lags, 1.0);
    state.counters["lag_p95_first_third_ms"] = percentile({lags.begin(), lags.begin() + long(third)}, 0.95);
    state.counters["lag_p95_last_third_ms"] = percentile({lags.end() - long(third), lags.end()}, 0.95);
    state.counters["longest_no_new_line_ms"] = longest_gap;
}

void BM_BusyTriggers(benchmark::State& state) {
    run_case(state, int(state.range(0)), busy_action(int(state.range(1))));
}
BENCHMARK(BM_BusyTriggers)
    ->ArgNames({"triggers", "busy_ms"})
    ->Args({1, 40})
    ->Args({10, 20})
    ->Args({10, 40})
    ->Args({100, 20})
    ->Args({100, 40})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SleepingTrigger(benchmark::State& state) { run_case(state, 1, "sleep(1000) cmd(\"eat bread\")"); }
BENCHMARK(BM_SleepingTrigger)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
