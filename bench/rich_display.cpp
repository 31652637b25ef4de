// The rich display's hot paths: appending and laying out a long session of mixed-style lines,
// and redrawing a full view. Memory per stored entry is reported as a counter.
#include "vistra_richdisplay/rich_text.hpp"

#include "platform/flex.hpp"
#include "platform/fonts.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int session_lines = 100'000;

// A line as a server sends it: a few coloured pieces, now and then a link, Chinese text or a
// line long enough to wrap.
std::vector<vistra::DisplayItem> session_line(int n) {
    using vistra::new_text_item;
    std::vector<vistra::DisplayItem> items;
    vistra::DisplayItem name = new_text_item(n % 3 ? "【闲聊】张三：" : "[room] ");
    name.fg_color = 0x00FF0000 + static_cast<vistra::Color>(n % 7) * 0x10000000;
    name.custom_color = true;
    items.push_back(std::move(name));
    vistra::DisplayItem body = new_text_item(
        n % 10 == 0 ? std::string(260, 'x') + " 长长的一行，会在视图的宽度处折行。"
                    : "You see a path to the north " + std::to_string(n) + ".");
    body.bold = n % 2 == 0;
    items.push_back(std::move(body));
    if (n % 5 == 0) {
        vistra::DisplayItem link = new_text_item(" north");
        vistra::set_item_action(link, vistra::ItemAction{"Walk north.", {{"走", "north"}}, {}, {}, false});
        items.push_back(std::move(link));
    }
    items.push_back(new_text_item("\n"));
    return items;
}

std::vector<vistra::DisplayPacket> session_packets(int lines) {
    std::vector<vistra::DisplayPacket> packets;
    for (int n = 0; n < lines; ++n)
        for (vistra::DisplayItem& item : session_line(n)) packets.push_back(vistra::data_packet(std::move(item)));
    return packets;
}

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped ones
}

bool open_display() {
    if (!std::getenv("DISPLAY")) return false;
    fl_open_display();
    return true;
}

void BM_AppendAndLayOutSession(benchmark::State& state) {
    const bool toolkit = state.range(0) != 0;
    if (toolkit && !open_display()) {
        state.SkipWithError("no display for the toolkit's measurement");
        return;
    }
    if (toolkit) orvane::setup_fonts();
    double bytes_per_entry = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Taken before the packets exist: they are released when the batch has been applied.
        const std::size_t before = heap_in_use();
        std::vector<vistra::DisplayPacket> packets = session_packets(session_lines);
        auto view = std::make_unique<vistra::RichText>(
            0, 0, 1190, 610, nullptr,
            toolkit ? nullptr : std::make_unique<vistra::FixedMeasurer>(9, 16, 18));
        view->set_cache_size(session_lines * 4);
        state.ResumeTiming();

        view->apply_packets(std::move(packets));

        state.PauseTiming();
        entries = view->entries().size();
        bytes_per_entry = static_cast<double>(heap_in_use() - before) / static_cast<double>(entries);
        delete view->container();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(session_lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes_per_entry"] = bytes_per_entry;
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_AppendAndLayOutSession)->Arg(0)->Arg(1)->ArgNames({"toolkit"})->Unit(benchmark::kMillisecond)->UseRealTime();

// One long line in one colour run, wrapped at the view's width: 200 KB of Latin text, or 20,000
// Chinese characters.
void BM_LayOutLongLine(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display for the toolkit's measurement");
        return;
    }
    orvane::setup_fonts();
    const bool chinese = state.range(0) != 0;
    std::string text;
    for (int i = 0; i < (chinese ? 4'000 : 20'000); ++i) text += chinese ? "中文显示赢" : "abcdefghij";
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<vistra::RichText>(0, 0, 1190, 610);
        state.ResumeTiming();

        view->append_item(vistra::new_text_item(text));

        state.PauseTiming();
        rows = view->entries().back().pieces.size();
        delete view->container();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LayOutLongLine)->Arg(0)->Arg(1)->ArgNames({"chinese"})->Unit(benchmark::kMillisecond)->UseRealTime();

// One server line of many pieces: links (each its own entry, with a menu) or colour runs, and
// such a line followed by lines of links. The packets come in batches as a flooded tab shows
// them, and the view is painted after each batch. "per_entry" is the time per stored entry: it
// stays flat as the line grows when placing an entry does not depend on what its line holds.
vistra::DisplayItem link_item(int n) {
    vistra::DisplayItem link = vistra::new_text_item("[go" + std::to_string(n % 100) + "] ");
    vistra::set_item_action(link, vistra::ItemAction{"Go there.", {{"走", "go"}}, {}, {}, false});
    return link;
}

vistra::DisplayItem colour_run(int n) {
    vistra::DisplayItem run = vistra::new_text_item("ab ");
    run.fg_color = 0x00FF0000 + static_cast<vistra::Color>(n % 7) * 0x10000000;
    run.custom_color = true;
    return run;
}

enum class Pieces { links, colour_runs };

void add_line(std::vector<vistra::DisplayPacket>& packets, Pieces kind, int pieces) {
    for (int n = 0; n < pieces; ++n)
        packets.push_back(vistra::data_packet(kind == Pieces::links ? link_item(n) : colour_run(n)));
    packets.push_back(vistra::data_packet(vistra::new_text_item("\n")));
}

void BM_LineOfManyPieces(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display for the toolkit's measurement");
        return;
    }
    orvane::setup_fonts();
    constexpr std::size_t batch = 2048;  // what a flooded tab shows in one go
    const auto kind = static_cast<Pieces>(state.range(0));
    const int pieces = static_cast<int>(state.range(1));
    const int link_lines = static_cast<int>(state.range(2));
    std::size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<vistra::DisplayPacket> packets;
        add_line(packets, kind, pieces);
        for (int n = 0; n < link_lines; ++n) add_line(packets, Pieces::links, 1);
        auto window = std::make_unique<Fl_Double_Window>(1190, 610);
        vistra::RichText view(0, 0, 1190, 610);
        window->end();
        view.set_cache_size(packets.size());
        window->show();
        Fl_Box* frame = view.frame();
        state.ResumeTiming();

        for (std::size_t from = 0; from < packets.size(); from += batch) {
            const auto begin = packets.begin() + static_cast<std::ptrdiff_t>(from);
            const auto end = packets.begin() + static_cast<std::ptrdiff_t>(std::min(from + batch, packets.size()));
            view.apply_packets({std::make_move_iterator(begin), std::make_move_iterator(end)});
            // A new height makes the frame paint its buffer again at once.
            frame->resize(frame->x(), frame->y(), frame->w(), 610 - static_cast<int>(from / batch % 2));
            frame->redraw();
            Fl::flush();
        }

        state.PauseTiming();
        entries = view.entries().size();
        window.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(entries),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineOfManyPieces)
    ->ArgNames({"colour_runs", "pieces", "link_lines"})
    ->Args({0, 1'000, 0})
    ->Args({0, 10'000, 0})
    ->Args({0, 100'000, 0})
    ->Args({1, 40'000, 0})
    ->Args({1, 40'000, 6'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A full view of the bottom of a long session, painted again each time (its buffer is remade
// because the frame alternates between two heights).
void BM_RedrawFullView(benchmark::State& state) {
    if (!open_display()) {
        state.SkipWithError("no display");
        return;
    }
    orvane::setup_fonts();
    Fl_Double_Window window(1190, 610);
    vistra::RichText view(0, 0, 1190, 610);
    window.end();
    view.set_cache_size(session_lines);
    view.apply_packets(session_packets(session_lines));
    window.show();
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    Fl_Box* frame = view.frame();
    int n = 0;
    for (auto _ : state) {
        frame->resize(frame->x(), frame->y(), frame->w(), 610 - (++n & 1));
        frame->redraw();
        Fl::flush();
        XSync(fl_display, False);
    }
    state.counters["redraws_per_second"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RedrawFullView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
