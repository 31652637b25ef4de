// A check run by hand: a real tab connects to a server on 127.0.0.1 (such as a replay of a
// recorded session), runs until the server closes, and writes what the tab keeps, line by line.
// Skipped unless ORVANE_REPLAY_PORT names the port and ORVANE_REPLAY_KEPT the file to write;
// ORVANE_REPLAY_TYPED may name a recording whose typed lines ("C" reads ending a line) are sent
// at once, for a server that waits for them in turn.
#include "terminal/term_tab.hpp"
#include "support/notice_on_screen.hpp"
#include "widgets/notice.hpp"

#include "platform/runtime.hpp"

#include <FL/Fl.H>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <shared_mutex>
#include <string>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

// The client's lines of a recording: its "C" reads that end a line and are not telnet commands.
telnet::Bytes typed_lines(const std::string& path) {
    telnet::Bytes typed;
    std::ifstream in(path);
    std::string direction, ms, hex;
    while (in >> direction >> ms >> hex) {
        telnet::Bytes bytes;
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        const bool line = bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n';
        if (direction == "C" && line && bytes.front() != 0xFF) typed.insert(typed.end(), bytes.begin(), bytes.end());
    }
    return typed;
}

const std::string connected_line = "成功！\n";

std::string all_text(const vistra::RichText& display) {
    std::string text;
    for (const auto* store : {&display.saved_entries(), &display.entries()})
        for (const auto& entry : *store) text += entry.text;
    return text;
}

// The tab's text after its own connect line.
std::string server_text(const vistra::RichText& display) {
    const std::string text = all_text(display);
    const std::size_t at = text.find(connected_line);
    return at == std::string::npos ? text : text.substr(at + connected_line.size());
}

TEST(ReplayCheck, WritesWhatTheTabKeeps) {
    const auto port = env("ORVANE_REPLAY_PORT");
    const auto kept = env("ORVANE_REPLAY_KEPT");
    if (!port || !kept) GTEST_SKIP() << "by hand: set ORVANE_REPLAY_PORT and ORVANE_REPLAY_KEPT";
    test::TabSession& s = test::tab_session();
    TermTab& tab = s.open(static_cast<std::uint16_t>(std::stoi(*port)), "replay@check");
    tab.ui.display.set_cache_size(1'000'000);
    ASSERT_TRUE(s.pump_until([&] { return all_text(tab.ui.display).find(connected_line) != std::string::npos; }));
    // Lives as long as the connection: the send holds on to it.
    const telnet::TelnetSender sender = [&] {
        std::shared_lock lock(tab.telnet_sender->mutex);
        return tab.telnet_sender->sender;
    }();
    if (const auto typed = env("ORVANE_REPLAY_TYPED")) {
        telnet::Bytes lines = typed_lines(*typed);
        boost::asio::co_spawn(runtime().executor(), telnet::send_bytes(sender, std::move(lines)), boost::asio::detached);
    }
    // The server's close ends the connection, and the tab asks whether to connect again.
    ASSERT_TRUE(testkit::pump_until(
        [&] {
            while (auto message = s.channel.try_take()) handle_ui_message(s.context, std::move(*message));
            return test::notice_on_screen() != nullptr;
        },
        std::chrono::minutes(10)));
    test::notice_on_screen()->answer(false);
    std::ofstream(*kept, std::ios::binary) << server_text(tab.ui.display);
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

}  // namespace
}  // namespace orvane
