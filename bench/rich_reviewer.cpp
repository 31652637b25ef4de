// The scroll-back reviewer over a long session: opening it (copying 100,000 stored entries) and
// scrolling through it, a page per step, each step painted.
#include "vistra_richdisplay/rich_text.hpp"

#include "platform/fonts.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int stored_entries = 100'000;

struct Session {
    Fl_Double_Window window{1190, 810};
    vistra::RichText view{0, 0, 1190, 810};
    Session() {
        window.end();
        view.set_cache_size(stored_entries);
        for (int n = 0; n < stored_entries; ++n) {
            vistra::DisplayItem item = vistra::new_text_item(
                n % 10 == 0 ? std::string(200, 'x') + " 长长的一行，会在视图的宽度处折行。\n"
                            : "[room] You see a path to the north " + std::to_string(n) + ".\n");
            item.fg_color = 0x00FF0000 + static_cast<vistra::Color>(n % 7) * 0x10000000;
            item.custom_color = true;
            view.append_item(std::move(item));
        }
        window.show();
        for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    }
};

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
    Session session;
    for (auto _ : state) {
        if (!session.view.open_reviewer().value_or(false)) state.SkipWithError("the reviewer did not open");
        settle();
        state.PauseTiming();
        session.view.auto_close_reviewer();
        Fl::wait(0.0);  // deletes the closed reviewer's widgets
        state.ResumeTiming();
    }
    state.counters["entries"] = stored_entries;
}
BENCHMARK(BM_OpenReviewer)->Unit(benchmark::kMillisecond)->UseRealTime();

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
