// The scroll-back reviewer over a long session: opening it over 100,000 and over 1,000,000 stored
// entries, scrolling through it, a page per step, each step painted, and searching a letter that
// every entry holds. The opening and the search report the heap they add.
#include "vistra_richdisplay/rich_text.hpp"

#include "platform/fonts.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "live_heap.hpp"

namespace {

constexpr int stored_entries = 100'000;
constexpr int million = 1'000'000;

// Every line holds an "e"; every tenth wraps.
struct Session {
    Fl_Double_Window window{1190, 810};
    vistra::RichText view{0, 0, 1190, 810};
    explicit Session(int entries = stored_entries) {
        window.end();
        view.set_cache_size(static_cast<std::uint64_t>(entries));
        for (int n = 0; n < entries; ++n) {
            vistra::DisplayItem item = vistra::new_text_item(
                n % 10 == 0 ? std::string(200, 'x') + " the line wraps 长长的一行，会在视图的宽度处折行。\n"
                            : "[room] You see a path to the north " + std::to_string(n) + ".\n");
            item.fg_color = 0x00FF0000 + static_cast<vistra::Color>(n % 7) * 0x10000000;
            item.custom_color = true;
            view.append_item(std::move(item));
        }
        window.show();
        for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    }
};

double heap_mb() { return static_cast<double>(live_heap::bytes_in_use()) / (1024.0 * 1024.0); }

bool open_display() {
    if (!std::getenv("DISPLAY")) return false;
    fl_open_display();
    orvane::setup_fonts();
    return true;
}

void settle() {
    Fl::flush();
    XSync(fl_display, False);
}

void BM_OpenReviewer(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display");
        return;
    }
    const int entries = static_cast<int>(state.range(0));
    Session session(entries);
    double added_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = heap_mb();
        state.ResumeTiming();
        if (!session.view.open_reviewer().value_or(false)) state.SkipWithError("the reviewer did not open");
        settle();
        state.PauseTiming();
        added_mb = std::max(added_mb, heap_mb() - before);
        session.view.auto_close_reviewer();
        Fl::wait(0.0);  // deletes the closed reviewer's widgets
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
    state.counters["heap_added_mb"] = added_mb;
}
BENCHMARK(BM_OpenReviewer)->ArgName("entries")->Arg(stored_entries)->Arg(million)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first step of a search for a letter every entry holds: every entry is a hit.
void BM_SearchALetterInEveryEntry(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display");
        return;
    }
    Session session(million);
    if (!session.view.open_reviewer().value_or(false)) {
        state.SkipWithError("the reviewer did not open");
        return;
    }
    settle();
    double added_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.view.search(std::nullopt);
        const double before = heap_mb();
        state.ResumeTiming();
        if (!session.view.search("e")) state.SkipWithError("no hit");
        settle();
        state.PauseTiming();
        added_mb = std::max(added_mb, heap_mb() - before);
        state.ResumeTiming();
    }
    state.counters["entries"] = million;
    state.counters["heap_added_mb"] = added_mb;
}
BENCHMARK(BM_SearchALetterInEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollReviewer(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display");
        return;
    }
    Session session;
    if (!session.view.open_reviewer().value_or(false)) {
        state.SkipWithError("the reviewer did not open");
        return;
    }
    Fl_Scroll& scroll = *session.view.reviewer()->scroll();
    const int page = scroll.h();
    const int end = session.view.reviewer()->content_height(page) - page;
    int position = 0;
    for (auto _ : state) {
        position = position + page > end ? 0 : position + page;
        scroll.scroll_to(0, position);
        scroll.redraw();
        settle();
    }
    state.counters["pages_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScrollReviewer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
