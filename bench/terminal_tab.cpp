// A terminal tab fed by a server that sends 1,000,000 coloured lines as fast as the tab takes
// them: the whole path (socket, telnet, processor chain, UI loop, display) under the program's
// own UI loop. Reports the lines per second the tab sustains and the heap it keeps, which the
// display's cache bounds.
#include "app/folders.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "platform/fonts.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace {

constexpr std::size_t stream_lines = 1'000'000;
constexpr std::uint16_t cache_entries = 5000;

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Accepts one client and writes the whole stream to it.
class StreamServer {
public:
    StreamServer() : listener_(testkit::listen_on_loopback()) {
        thread_ = std::thread([this] { serve(); });
    }
    ~StreamServer() {
        thread_.join();
        ::close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }

private:
    void serve() {
        const int client = ::accept(listener_.socket, nullptr, nullptr);
        std::string block;
        for (std::size_t n = 0; n < stream_lines; ++n) {
            block += "\x1b[1;3" + std::to_string(1 + n % 7) + "m[闲聊]\x1b[0m 张三说道：You see a path to the north " +
                     std::to_string(n) + ".\r\n";
            if (block.size() > 64 * 1024 || n + 1 == stream_lines) {
                testkit::send_all(client, block);
                block.clear();
            }
        }
        ::close(client);
    }

    testkit::Listener listener_;
    std::thread thread_;
};

std::size_t line_ends(const std::vector<vistra::DisplayPacket>& packets) {
    std::size_t n = 0;
    for (const auto& packet : packets) {
        if (const auto* data = std::get_if<vistra::packet::Data>(&packet)) {
            n += static_cast<std::size_t>(std::count(data->item->text.begin(), data->item->text.end(), '\n'));
        }
    }
    return n;
}

void BM_MillionLinesThroughATab(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    Fl::lock();
    testkit::TempDir dir;
    orvane::set_command_line({"orvane", (dir / "logs").string(), (dir / "data").string(),
                              (dir / "config").string(), (dir / "res").string(), (dir / "history").string()});
    (void)dov::db::init_database((dir / "data").string());
    dov::UiChannel channel;
    dov::install_ui_channel(&channel);
    orvane::setup_fonts();
    orvane::UiContext context{orvane::build_main_window()};
    std::size_t kept = 0;
    std::size_t entries = 0;
    for (auto _ : state) {
        StreamServer server;
        dov::db::AccountInfoEntity account;
        account.server_address = "127.0.0.1";
        account.server_port = server.port();
        account.cache_size = cache_entries;
        orvane::handle_ui_message(context, dov::ui::OpenTerminalTab{account, {}});
        const std::size_t before = heap_in_use();
        std::size_t lines = 0;
        orvane::run_ui_loop(channel, [&](dov::UiMessage message) {
            if (auto* items = std::get_if<dov::ui::DisplayItems>(&message)) lines += line_ends(items->packets);
            orvane::handle_ui_message(context, std::move(message));
            return lines >= stream_lines ? orvane::UiLoop::stop : orvane::UiLoop::keep_going;
        });
        state.PauseTiming();
        kept = heap_in_use() - std::min(heap_in_use(), before);
        auto& tab = context.tabs.begin()->second;
        entries = tab.ui.display.entries().size();
        (*tab.close_action)();
        while (!context.tabs.empty()) {
            Fl::wait(0.01);
            while (auto message = channel.try_take()) orvane::handle_ui_message(context, std::move(*message));
        }
        state.ResumeTiming();
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(stream_lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["entries_kept"] = static_cast<double>(entries);
    state.counters["heap_kept_mb"] = static_cast<double>(kept) / (1024.0 * 1024.0);
    dov::install_ui_channel(nullptr);
}
BENCHMARK(BM_MillionLinesThroughATab)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
