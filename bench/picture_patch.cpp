// A picture from a server, in two halves: decoding it (on the download's thread) and putting it
// into the view in place of its placeholder, which is all the UI thread does per picture.
#include "vistra_richdisplay/image_patch.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl_Group.H>
#include <benchmark/benchmark.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

namespace {

// A side x side RGB picture with some structure, saved as PNG.
std::string picture_file(const testkit::TempDir& dir, int side) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    const std::string path = (dir / ("p" + std::to_string(side) + ".png")).string();
    stbi_write_png(path.c_str(), side, side, 3, rgb.data(), side * 3);
    return path;
}

void BM_DecodeOffTheUiThread(benchmark::State& state) {
    testkit::TempDir dir;
    const std::string path = picture_file(dir, static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vistra::image_file_patch(path, 1, 0, 0));
}
BENCHMARK(BM_DecodeOffTheUiThread)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The UI thread's share: the decoded patch applied to the view's placeholder.
void BM_UiThreadTimePerPicture(benchmark::State& state) {
    testkit::TempDir dir;
    const vistra::ItemPatch decoded = vistra::image_file_patch(picture_file(dir, static_cast<int>(state.range(0))), 0, 0, 0);
    Fl_Group* outer = Fl_Group::current();
    Fl_Group::current(nullptr);
    vistra::RichText view(0, 0, 800, 600);
    Fl_Group::current(outer);
    for (auto _ : state) {
        state.PauseTiming();
        vistra::DisplayItem placeholder =
            vistra::set_item_text(vistra::new_image_item(nullptr, 16, 16, 16, 16, "http://x/p.png"), "loading...");
        vistra::ItemPatch patch = decoded;
        patch.id = placeholder.id;
        view.append_item(std::move(placeholder));
        state.ResumeTiming();
        view.patch_item_by_id(patch);
    }
}
// A fixed count: every iteration keeps its picture in the view.
BENCHMARK(BM_UiThreadTimePerPicture)->Arg(256)->Arg(1024)->Arg(2048)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
