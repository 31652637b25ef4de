// The account window opened under the program's own UI loop with "servers.json" holding 200 and
// 2,000 templates, each with an icon of its own, a 2048 x 2048 PNG. The benchmark's time is the
// UI loop's longest turn from the opening until every icon shows: what the player feels as a
// frozen window. "shown_s" is how long the last icon took to show.
#include "app/account_window.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Window.H>
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_under_bench.hpp"  // last: it brings in X11 macros

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int icon_side = 2048;

// One picture, linked under a name per template: every icon is decoded, none shared.
void write_templates(const fs::path& resources, std::int64_t count) {
    fs::create_directories(resources / "icons");
    const fs::path picture = resources / "picture.png";
    if (!fs::exists(picture)) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(icon_side) * icon_side * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i / 3 % icon_side / 8);
        stbi_write_png(picture.c_str(), icon_side, icon_side, 3, pixels.data(), icon_side * 3);
    }
    std::ofstream json(resources / "servers.json");
    json << "{";
    for (std::int64_t n = 0; n < count; ++n) {
        const std::string icon = "icons/" + std::to_string(n) + ".png";
        if (!fs::exists(resources / icon)) fs::create_hard_link(picture, resources / icon);
        json << (n ? ",\n" : "") << "\"服务器" << n << R"(": {"address": "mud.example", "port": 5555, "icon": ")" << icon
             << "\"}";
    }
    json << "}";
}

ProgramUnderBench& the_program() {
    static ProgramUnderBench program;
    return program;
}

void BM_AccountWindowWithIcons(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    ProgramUnderBench& program = the_program();
    const auto count = static_cast<int>(state.range(0));
    write_templates(program.dir / "res", count);
    const orvane::AccountListUi& ui = orvane::account_window_instance().ui;
    Fl_Browser& browser = *ui.template_browser;
    double shown_seconds = 0;
    for (auto _ : state) {
        browser.clear();
        const auto opened = Clock::now();
        orvane::open_account_window();
        Clock::duration longest{};
        while (browser.size() != count || !browser.icon(count)) {
            const auto turn = Clock::now();
            program.handle_waiting(0.001);
            longest = std::max(longest, Clock::now() - turn);
            if (Clock::now() - opened > std::chrono::minutes(2)) {
                state.SkipWithError("the icons never showed");
                break;
            }
        }
        shown_seconds = std::chrono::duration<double>(Clock::now() - opened).count();
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        ui.account_window->hide();
        program.handle_waiting();
    }
    state.counters["shown_s"] = shown_seconds;
}
BENCHMARK(BM_AccountWindowWithIcons)
    ->ArgName("templates")
    ->Arg(200)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
