// A terminal tab fed by a server that sends 1,000,000 coloured lines (plain, 16-colour,
// 256-colour, truecolour and Chinese) as fast as the tab takes them: the whole path (socket,
// telnet, processor chain, trigger workers, UI loop, display) under the program's own UI loop,
// with no triggers and with 1,000. Reports the lines per second the tab sustains, the peak
// resident memory, and how long a key pressed during the flood waits for the UI thread
// (95th percentile). A second benchmark measures the CPU the client spends with one connected,
// silent tab.
#include "app/folders.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/db_support/triggers.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/fonts.hpp"
#include "platform/process.hpp"
#include "vistra_richdisplay/entry_store.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"

#include "coloured_corpus.hpp"
#include "live_heap.hpp"
#include "peak_resident.hpp"

#include <FL/Fl.H>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_under_bench.hpp"  // last: it brings in X11 macros
#include <FL/x.H>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

// ORVANE_BENCH_LINES streams fewer lines, for a quick look.
const std::size_t stream_lines = [] {
    const char* lines = std::getenv("ORVANE_BENCH_LINES");
    return lines ? std::stoul(lines) : std::size_t{1'000'000};
}();
constexpr std::uint16_t cache_entries = 5000;

// What the allocator has handed out, with what it keeps for reuse.
std::size_t malloc_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}


double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times any thread of the process gave up its core, waiting or pre-empted.
double context_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw) + double(usage.ru_nivcsw);
}

// The stream's last line; with triggers, one trigger in each phase shows when it matched it.
constexpr std::string_view end_line = "END OF STREAM\r\n";
constexpr std::string_view end_line_shown = "END OF STREAM\n";
const std::string raw_done = "raw phase done", decoded_done = "decoded phase done";

// Accepts one client and, once started, writes the whole stream to it.
class StreamServer {
public:
    StreamServer() : listener_(testkit::listen_on_loopback()) {
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer() {
        start();
        thread_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }
    void start() {
        started_ = true;
        started_.notify_one();
    }

private:
    void serve() {
        const int client = ::accept(listener_.socket, nullptr, nullptr);
        started_.wait(false);
        std::string block;
        for (std::size_t n = 0; n < stream_lines; ++n) {
            block += corpus_line(n);
            if (n + 1 == stream_lines) block += end_line;
            if (block.size() > 64 * 1024 || n + 1 == stream_lines) {
                testkit::send_all(client, block);
                block.clear();
            }
        }
        ::close(client);
    }

    testkit::Listener listener_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

dov::db::TriggerItem trigger(int n, std::string pattern, bool after_decoded, std::string action) {
    dov::db::TriggerItem item;
    item.name = "t" + std::to_string(n);
    auto& info = item.info.emplace();
    info.enable = 1;
    info.after_decoded = std::uint8_t(after_decoded);
    info.action = std::move(action);
    dov::db::TriggerExpressionEntity e;
    e.expr = std::move(pattern);
    e.enable = 1;
    e.enhanced = 0;
    e.require_captures = std::uint8_t(n % 10 == 0);
    item.expressions = {std::move(e)};
    item.changed = true;
    return item;
}

// `count` anchored triggers that never match, half of them before decoding, two after
// decoding that match one line in a thousand, and one in each phase for the end line.
dov::db::VersionPackage trigger_package(int count) {
    static const char* const starts[] = {
        "你向%d(东|南|西|北)走去",        "HP: (\\d+)/(\\d+) %d",   "tell%d you: (.*)",
        "【闲聊】李四%d说道：(.*)",       "A guard%d says: (.*)", "You see a path to the south %d",
        "The sky glows over the %d",       "你获得了%d点经验",      "(\\w+) hits you %d"};
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "bench", 0, std::nullopt, 1);
    set.set_name = "bench";
    for (int n = 0; n < count; ++n) {
        char pattern[160];
        std::snprintf(pattern, sizeof pattern, starts[n % std::size(starts)], n);
        set.triggers.push_back(trigger(n, std::string("^") + pattern, n % 2 == 1, ""));
    }
    if (count > 0) {
        // A piece is a run of one style and may hold several lines, each ending with the CR LF
        // the server sent: the lines these look for seldom open one.
        set.triggers.push_back(trigger(count, R"((?m)^You see a path to the north \d*000\.\r?$)", true, "seen = 1"));
        set.triggers.push_back(trigger(count + 1, R"((?m)^张三说道：.*\d*999\r?$)", true, "said = 1"));
        set.triggers.push_back(trigger(count + 2, "END OF STREAM", false, "echo('" + raw_done + "')"));
        set.triggers.push_back(trigger(count + 3, R"((?m)^END OF STREAM\r?$)", true, "echo('" + decoded_done + "')"));
    }
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    return package;
}

// What the tab's display has shown so far; looks at the entries added since it last looked
// (a handled message may add none: the display applies its batches once per frame), with the
// two before them, for the end line may arrive in pieces and be followed at once by an echo.
// With triggers the stream is through once both end-line triggers have shown their echo:
// every line has been matched, not only shown.
struct Progress {
    bool with_triggers = false;
    bool end_shown = false;
    bool raw_matched = false;
    bool decoded_matched = false;
    std::uint64_t looked_from = 0;  // the last entry looked at, which may still grow
    bool given_up = false;          // no echo came within `echo_patience` of the end line

    void look(const vistra::EntryStore& entries) {
        const std::uint64_t end = entries.serial(entries.size());
        const std::uint64_t first = std::max(looked_from - std::min<std::uint64_t>(looked_from, 2), entries.serial(0));
        looked_from = std::max(looked_from, end - std::min<std::uint64_t>(end, 1));
        std::string text;
        for (auto serial = first; serial < end; ++serial) text += entries[*entries.index_of_serial(serial)].text;
        end_shown |= text.find(end_line_shown) != std::string::npos;
        raw_matched |= text.find(raw_done) != std::string::npos;
        decoded_matched |= text.find(decoded_done) != std::string::npos;
    }
    bool done() const { return given_up || (end_shown && (!with_triggers || (raw_matched && decoded_matched))); }
};

ProgramUnderBench& the_program() {
    static ProgramUnderBench program;
    return program;
}

// Presses a key in the main window from a connection of its own now and then, and keeps how
// long each press waited until the UI thread's toolkit saw it.
class KeyProbe {
public:
    explicit KeyProbe(Fl_Window& window) : xid_(fl_xid(&window)) {
        Fl::add_system_handler(&KeyProbe::seen, this);
        thread_ = std::thread([this] { press_until_stopped(); });
    }
    ~KeyProbe() {
        stop_ = true;
        thread_.join();
        Fl::remove_system_handler(&KeyProbe::seen);
    }

    // Milliseconds; 0 when no press was handled.
    double percentile_95() {
        std::lock_guard lock(mutex_);
        if (delays_.empty()) return 0;
        std::sort(delays_.begin(), delays_.end());
        return delays_[delays_.size() * 95 / 100];
    }

private:
    static constexpr unsigned probe_key = XK_F35;

    static int seen(void* event, void* data) {
        auto& self = *static_cast<KeyProbe*>(data);
        const auto& key = static_cast<XEvent*>(event)->xkey;
        if (key.type != KeyPress || !key.send_event || key.window != self.xid_ || key.state != 0x4000) return 0;
        const auto delay = std::chrono::duration<double, std::milli>(Clock::now() - self.sent_at_.load());
        {
            std::lock_guard lock(self.mutex_);
            self.delays_.push_back(delay.count());
        }
        self.handled_ = true;
        return 1;
    }

    void press_until_stopped() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.window = xid_;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, probe_key);
        event.xkey.state = 0x4000;  // no real modifier: marks the probe's presses
        event.xkey.same_screen = True;
        while (!stop_) {
            handled_ = false;
            sent_at_ = Clock::now();
            XSendEvent(display, xid_, False, KeyPressMask, &event);
            XFlush(display);
            const auto give_up = Clock::now() + std::chrono::seconds(2);
            while (!handled_ && !stop_ && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(display);
    }

    Window xid_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> handled_{false};
    std::atomic<Clock::time_point> sent_at_{};
    std::mutex mutex_;
    std::vector<double> delays_;
    std::thread thread_;
};

// How long the end-line triggers may take to echo once the display has shown the end line.
constexpr double echo_patience = 60;

void give_up(void* progress) {
    static_cast<Progress*>(progress)->given_up = true;
    dov::send_ui_message(dov::ui::UpdateClock{""});  // wakes the loop to see it
}

void BM_MillionLinesThroughATab(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    ProgramUnderBench& program = the_program();
    auto& context = *program.context;
    std::size_t kept = 0;
    std::size_t malloc_kept = 0;
    std::size_t entries = 0;
    double peak_mb = 0;
    double key_wait_ms = 0;
    double cpu = 0;
    double switches = 0;
    Progress progress;
    for (auto _ : state) {
        state.PauseTiming();
        progress = Progress{.with_triggers = state.range(0) > 0};
        bool waiting_for_echo = false;
        StreamServer server;
        program.open_tab(server.port(), trigger_package(static_cast<int>(state.range(0))), cache_entries);
        // What a tab costs before any text (its first frame opens the fonts its labels use,
        // once for the process) is not what its entries keep.
        program.settle();
        peak_resident::reset();
        const std::size_t before = live_heap::bytes_in_use();
        const std::size_t malloc_before = malloc_in_use();
        state.ResumeTiming();
        const double cpu_before = cpu_seconds();
        const double switches_before = context_switches();
        server.start();
        {
            KeyProbe probe(*context.main.main_window);
            orvane::run_ui_loop(program.channel, [&](dov::UiMessage message) {
                orvane::handle_ui_message(context, std::move(message));
                progress.look(context.open_tabs.begin()->second.ui.display.entries());
                if (progress.end_shown && !progress.done() && !waiting_for_echo) {
                    waiting_for_echo = true;
                    Fl::add_timeout(echo_patience, give_up, &progress);
                }
                return progress.done() ? orvane::UiLoop::stop : orvane::UiLoop::keep_going;
            });
            key_wait_ms = probe.percentile_95();
        }
        Fl::remove_timeout(give_up, &progress);
        state.PauseTiming();
        cpu = cpu_seconds() - cpu_before;
        switches = context_switches() - switches_before;
        peak_mb = peak_resident::megabytes();
        kept = live_heap::bytes_in_use() - std::min(live_heap::bytes_in_use(), before);
        malloc_kept = malloc_in_use() - std::min(malloc_in_use(), malloc_before);
        entries = context.open_tabs.begin()->second.ui.display.entries().size();
        program.close_tabs();
        state.ResumeTiming();
    }
    if (progress.given_up) state.SkipWithError("the end-line triggers showed no echo");
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(stream_lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entries_kept"] = static_cast<double>(entries);
    // The blocks the tab holds after the flood; the malloc figure adds what the allocator
    // keeps for reuse.
    state.counters["heap_kept_mb"] = static_cast<double>(kept) / (1024.0 * 1024.0);
    state.counters["malloc_kept_mb"] = static_cast<double>(malloc_kept) / (1024.0 * 1024.0);
    state.counters["peak_resident_mb"] = peak_mb;
    state.counters["key_wait_p95_ms"] = key_wait_ms;
    // The whole process (the stream's server thread included) per million lines.
    const double millions = static_cast<double>(stream_lines) / 1e6;
    state.counters["cpu_seconds_per_million"] = cpu / millions;
    state.counters["switches_per_million"] = switches / millions;
}
BENCHMARK(BM_MillionLinesThroughATab)->ArgName("triggers")->Arg(0)->Arg(1000)->Iterations(1)
    ->Unit(benchmark::kSecond)->UseRealTime();

// CPU seconds the whole process spends per wall-clock second while one connected tab hears
// nothing. Long enough that the history file's first flush, three seconds after the connect
// line, weighs little.
void BM_IdleClientWithASilentTab(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    constexpr double measured_seconds = 20;
    ProgramUnderBench& program = the_program();
    auto& context = *program.context;
    double cpu_per_second = 0;
    for (auto _ : state) {
        QuietServer server;
        program.open_tab(server.port(), {}, cache_entries);
        program.settle();
        bool done = false;
        const auto stop = [](void* flag) {
            *static_cast<bool*>(flag) = true;
            dov::send_ui_message(dov::ui::UpdateClock{""});
        };
        const double cpu_before = cpu_seconds();
        const auto wall_before = Clock::now();
        Fl::add_timeout(measured_seconds, stop, &done);
        orvane::run_ui_loop(program.channel, [&](dov::UiMessage message) {
            orvane::handle_ui_message(context, std::move(message));
            return done ? orvane::UiLoop::stop : orvane::UiLoop::keep_going;
        });
        const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
        cpu_per_second = (cpu_seconds() - cpu_before) / wall;
        state.PauseTiming();
        program.close_tabs();
        state.ResumeTiming();
    }
    state.counters["cpu_seconds_per_second"] = cpu_per_second;
}
BENCHMARK(BM_IdleClientWithASilentTab)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
