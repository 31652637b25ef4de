// The history viewer filled from a long session's history file: 1,000,000 coloured lines
// (plain, 16-colour, 256-colour, truecolour and Chinese) in the file's own form, replayed
// through the viewer's processors into its display, which keeps them all. Reports the lines
// per second and the resident memory once the viewer holds them.
#include "app/history_menu.hpp"
#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "live_heap.hpp"

#include "terminal/history_viewer.hpp"  // last: it brings in X11 macros

namespace {

// ORVANE_BENCH_LINES replays fewer lines, for a quick look.
const std::size_t history_lines = [] {
    const char* lines = std::getenv("ORVANE_BENCH_LINES");
    return lines ? std::stoul(lines) : std::size_t{1'000'000};
}();
constexpr std::size_t lines_per_chunk = 200;

// Line n as the logger records it: ESC and CR LF written out, as received.
std::string recorded_line(std::size_t n) {
    const std::string number = std::to_string(n);
    const std::string esc = "\\x1b";
    const std::string end = "\\x0d\\x0a\r\n";
    switch (n % 10) {
        case 0: case 1: case 2:
            return "You see a path to the north " + number + "." + end;
        case 3: case 4: case 5:
            return esc + "[1;3" + std::to_string(1 + n % 7) + "mA guard" + esc + "[0m says: move along, traveller " +
                   number + "." + end;
        case 6: case 7:
            return esc + "[38;5;" + std::to_string(16 + n % 200) + "mHP: 1234/1500" + esc + "[0m  MP: 321/400  EXP: " +
                   number + end;
        case 8:
            return esc + "[38;2;" + std::to_string(n % 256) + ";128;64mThe sky glows over the old city wall " + number +
                   esc + "[0m" + end;
        default:
            return esc + "[33m【闲聊】" + esc + "[0m张三说道：有人一起去扬州吗？" + number + end;
    }
}

void write_history_file(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t n = 0; n < history_lines; ++n) {
        if (n % lines_per_chunk == 0) out << "^12:34.567890^";
        out << recorded_line(n);
    }
}

double status_mb(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

void BM_FillHistoryViewer(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    Fl::lock();
    orvane::setup_fonts();
    testkit::TempDir dir;
    const std::filesystem::path file = dir / "history.txt";
    write_history_file(file);
    orvane::HistoryViewerUi viewer = orvane::history_viewer_instance();
    viewer.history_window->show();
    auto size_cell = std::make_shared<std::atomic<std::int32_t>>(16);
    auto font_cell = std::make_shared<std::atomic<vistra::Font>>(0);
    double resident_mb = 0, before_mb = 0, heap_mb = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        viewer.display.clear();
        for (int i = 0; i < 10; ++i) Fl::wait(0.01);
        before_mb = status_mb("VmRSS");
        state.ResumeTiming();
        if (!orvane::replay_history_file(file, viewer.display, size_cell, font_cell))
            state.SkipWithError("the history file did not open");
        state.PauseTiming();
        for (int i = 0; i < 10; ++i) Fl::wait(0.01);
        resident_mb = status_mb("VmRSS");
        heap_mb = static_cast<double>(live_heap::bytes_in_use()) / (1024.0 * 1024.0);
        entries = viewer.display.entries().size();
        state.ResumeTiming();
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(history_lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["resident_mb"] = resident_mb;
    state.counters["resident_before_mb"] = before_mb;
    state.counters["heap_mb"] = heap_mb;
}
BENCHMARK(BM_FillHistoryViewer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
