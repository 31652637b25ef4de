// What a tab keeps of a server's bytes does not depend on how the network cut them: a scripted
// peer on 127.0.0.1 sends the same session whole, in writes of 1, 7 and 64 bytes and at seeded
// random points, also with pauses longer than a prompt's wait between writes, and the tab keeps
// the same text and the same links each time, in about as many entries. The sessions are
// fixtures in the shapes real servers send, and every recording in the shared recordings folder
// where there is one (ORVANE_RECORDINGS names another).
#include "support/telnet_peer.hpp"

#include "support/notice_on_screen.hpp"
#include "terminal/tab_tasks.hpp"
#include "terminal/term_tab.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {
// The names stay apart from those of the test files compiled with this one.
namespace receive_split {

using Session = test::TabSession;
using namespace std::chrono_literals;

// A link as servers that agree MXP by negotiation write it: each tag in a secure line of its own.
std::string link(const std::string& text) { return "\x1b[1z<send>\x1b[7z" + text + "\x1b[1z</send>\x1b[7z"; }

const std::string iac_ga = "\xff\xf9";
const std::string offers = "\xff\xfd\x18\xff\xfd\x1f\xff\xfb\x2a\xff\xfb\x45\xff\xfb\x46\xff\xfb\xc8\xff\xfb\x5b";
const std::string mxp_starts = "\xff\xfa\x5b\xff\xf0\x1b[7z";

// A new player's first minutes: offers at connect, MXP agreed by negotiation, a screen clear and
// then flowing text, prompts without a line end, menus and exits as links, a pager, Chinese text,
// an escaped data byte 255.
std::string new_player() {
    return offers + mxp_starts + "\x1b[H\x1b[J\x1b[1;37m        Welcome to the realm!\x1b[0m\r\n\r\n" +
           "   Based on an old code base.    Created by   friends.\r\n\r\nBy what name do you wish to be known? " +
           iac_ga + "\r\nDid I get that right, Rover (" + link("Y") + "/" + link("N") + ")? " + iac_ga +
           "\r\nNew character.\r\nGive me a password for Rover: \xff\xfb\x01" + "\r\n\xff\xfc\x01" +
           "\r\nWhat is your sex (" + link("M") + "/" + link("F") + ")? \r\nSelect a class:\r\n  [" + link("c") +
           "]leric\r\n  [" + link("t") + "]hief\r\n  [" + link("w") + "]arrior\r\n\r\nClass: \r\n" +
           "\x1b[1z<VERSION>\x1b[7z\r\n" + "\x1b[0;36mThe Temple Of Midgaard\x1b[0m\r\n" +
           "   You are in the southern end of the temple hall.\tThe \xff\xff sign.  \r\n" +
           "\x1b[0;32m[ Exits: " + link("n") + " " + link("e") + " " + link("s") + " " + link("d") + " ]\x1b[0m\r\n" +
           "\x1b[1;33mA cityguard is here, watching over the temple.\x1b[0m\r\n\x1b[1;31m红色的剑\x1b[0m 在地上。\r\n\r\n" +
           "18H 100M 83V (news) (motd) > " + iac_ga;
}

// A returning player: the menu, a long help page through the pager, a walk and the quit.
std::string returning_player() {
    std::string text = offers + mxp_starts + "\x1b[H\x1b[J\r\nWelcome back!\r\n\r\n" + "\x1b[1;36m*** MENU ***\x1b[0m\r\n" +
                       "[" + link("0") + "] Exit.\r\n[" + link("1") + "] Enter the game.\r\n[" + link("2") +
                       "] Enter a description.\r\n\r\n   Make your choice: ";
    for (int page = 1; page <= 3; ++page) {
        for (int line = 0; line < 22; ++line)
            text += "\r\nHELP line " + std::to_string(page) + "." + std::to_string(line) + ":   a  spaced   text   ";
        text += "\r\n[ Return to continue, (q)uit, (r)efresh, (b)ack, or page number (" + std::to_string(page) + "/3) ]";
    }
    for (const char* room : {"Main Street", "Market Square", "The Bank"})
        text += std::string("\r\n\x1b[0;36m") + room + "\x1b[0m\r\n[ Exits: " + link("n") + " " + link("w") +
                " ]\r\n\r\n> ";
    return text + "\r\nGoodbye, friend.. Come back soon!\r\n";
}

struct Kept {
    std::string text;
    std::vector<std::string> links;  // text > commands
    std::size_t entries = 0;
};

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the tab keeps after its own connect line, once the connection has ended.
Kept kept_after_connect(const vistra::RichText& display) {
    Kept kept;
    bool connected = false;
    for (const auto& entry : display.entries()) {
        if (!connected) {
            connected = holds(entry.text, "成功！");
            continue;
        }
        ++kept.entries;
        kept.text += entry.text;
        if (!entry.extras().action) continue;
        std::string l = entry.text + " >";
        for (const auto& item : entry.extras().action->items) l += " " + item.cmd;
        kept.links.push_back(std::move(l));
    }
    return kept;
}

// Cuts at fixed sizes, round and round.
std::vector<std::string> cut(const std::string& bytes, const std::vector<std::size_t>& sizes) {
    std::vector<std::string> pieces;
    std::size_t turn = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = std::min(sizes[turn++ % sizes.size()], bytes.size() - at);
        pieces.push_back(bytes.substr(at, n));
        at += n;
    }
    return pieces;
}

std::vector<std::size_t> seeded_sizes(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, 97);
    std::vector<std::size_t> sizes(500);
    for (auto& s : sizes) s = size(random);
    return sizes;
}

// Pieces cut inside the first links' tags and text: inside the open tag, after it and inside
// the close tag.
std::vector<std::string> cut_inside_links(const std::string& bytes, std::size_t links) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = bytes.find("<send>"); at != std::string::npos && cuts.size() < 3 * links;
         at = bytes.find("<send>", at + 1)) {
        const std::size_t close = bytes.find("</send>", at);
        if (close != std::string::npos) cuts.insert(cuts.end(), {at + 3, at + 6, close + 4});
    }
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(bytes.substr(from));
    return pieces;
}

// A tab on a peer that sends the pieces one write each, `pause` apart (a little by default, so
// that the tab mostly reads them one by one), then ends the connection; what the tab kept once it
// asks to connect again.
Kept through_a_tab(Session& s, const std::vector<std::string>& pieces, std::chrono::microseconds pause = 100us) {
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "split@check");
    tab.ui.display.set_cache_size(100'000);
    EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    std::atomic<bool> sent{false};
    std::thread writer([&] {
        for (const std::string& piece : pieces) {
            peer.send(piece);
            std::this_thread::sleep_for(pause);
        }
        peer.finish();
        sent = true;
    });
    const bool asked = testkit::pump_until(
        [&] {
            while (auto message = s.channel.try_take()) handle_ui_message(s.context, std::move(*message));
            return sent && test::notice_on_screen() != nullptr;
        },
        std::chrono::minutes(5));
    writer.join();
    EXPECT_TRUE(asked) << "the connection's end was never noticed";
    if (asked) test::notice_on_screen()->answer(false);
    Kept kept = kept_after_connect(tab.ui.display);
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    EXPECT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
    return kept;
}

void expect_split_invariant(const std::string& name, const std::string& bytes) {
    Session& s = test::tab_session();
    const Kept whole = through_a_tab(s, {bytes});
    EXPECT_EQ(whole.text.find('\x1b'), std::string::npos) << name;
    struct Cut {
        std::string name;
        std::vector<std::string> pieces;
        std::chrono::microseconds pause = 100us;
    };
    // Pauses longer than a prompt's wait, as a lagging or lossy link holds bytes back.
    const Cut cuts[] = {{"1-byte writes", cut(bytes, {1})},
                        {"7-byte writes", cut(bytes, {7})},
                        {"64-byte writes", cut(bytes, {64})},
                        {"seeded writes", cut(bytes, seeded_sizes(static_cast<unsigned>(bytes.size())))},
                        {"300-byte writes 400 ms apart", cut(bytes, {300}), 400ms},
                        {"pauses inside links", cut_inside_links(bytes, 3), 300ms}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(name + ", " + c.name);
        const Kept split = through_a_tab(s, c.pieces, c.pause);
        EXPECT_EQ(split.text, whole.text);
        EXPECT_EQ(split.links, whole.links);
        EXPECT_LE(split.entries * 2, whole.entries * 3) << split.entries << " entries, whole " << whole.entries;
    }
}

TEST(ReceiveSplit, FixturesKeepTheirTextLinksAndEntriesHoweverTheyAreCut) {
    const std::string first = new_player();
    expect_split_invariant("new player", first);
    const std::string second = returning_player();
    expect_split_invariant("returning player", second);
}

// Six thousand lines of two links each, in 4 KB writes 20 ms apart and in one write: the tab
// keeps every link, whichever of them the end of a read cuts, and every line's text.
TEST(ReceiveSplit, AFloodOfLinkLinesKeepsEveryLink) {
    std::string bytes = offers + mxp_starts;
    std::vector<std::string> links;
    for (int i = 0; i < 6000; ++i) {
        const std::string n = std::to_string(i);
        bytes += "[ Exits: " + link("n" + n) + " " + link("e" + n) + " ]\r\n";
        links.insert(links.end(), {"n" + n + " > n" + n, "e" + n + " > e" + n});
    }
    Session& s = test::tab_session();
    const Kept whole = through_a_tab(s, {bytes});
    const Kept split = through_a_tab(s, cut(bytes, {4096}), 20ms);
    for (const Kept* kept : {&whole, &split}) {
        SCOPED_TRACE(kept == &whole ? "one write" : "4 KB writes 20 ms apart");
        EXPECT_EQ(kept->links.size(), links.size());
        const auto lost = std::mismatch(links.begin(), links.end(), kept->links.begin(), kept->links.end());
        EXPECT_TRUE(lost.first == links.end()) << "first link lost: " << *lost.first;
        EXPECT_TRUE(holds(kept->text, "[ Exits: n5999 e5999 ]")) << "the last line";
        EXPECT_FALSE(holds(kept->text, "<") || holds(kept->text, "\x1b")) << "markup shown";
    }
    EXPECT_TRUE(split.text == whole.text) << "the text depends on the writes";
}

// Every recording's server side, as one stream of bytes.
std::vector<std::pair<std::string, std::string>> recordings() {
    const char* named = std::getenv("ORVANE_RECORDINGS");
    const std::filesystem::path folder =
        named && *named ? std::filesystem::path(named)
                        : std::filesystem::path(ORVANE_TEST_DATA) / ".." / ".." / ".." / ".." / "shared" / "recordings";
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return out;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        if (file.path().extension() != ".rec") continue;
        std::ifstream in(file.path());
        std::string direction, ms, hex, bytes;
        while (in >> direction >> ms >> hex)
            if (direction == "S")
                for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
                    bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        out.emplace_back(file.path().filename().string(), std::move(bytes));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ReceiveSplit, RecordingsKeepTheirTextLinksAndEntriesHoweverTheyAreCut) {
    const auto found = recordings();
    if (found.empty()) GTEST_SKIP() << "no recordings here";
    for (const auto& [name, bytes] : found) expect_split_invariant(name, bytes);
}

// The text the telnet framing hands on: commands and sub-negotiations dropped, IAC IAC a data byte.
std::string telnet_text(const std::string& bytes) {
    constexpr char iac = '\xff', sb = '\xfa', se = '\xf0';
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] != iac) {
            text.push_back(bytes[at]);
        } else if (at + 1 < bytes.size() && bytes[at + 1] == iac) {
            text.push_back(iac);
            ++at;
        } else if (at + 1 < bytes.size() && bytes[at + 1] == sb) {
            const std::size_t end = bytes.find(std::string{iac, se}, at);
            at = end == std::string::npos ? bytes.size() : end + 1;
        } else {
            const bool with_option = at + 1 < bytes.size() && bytes[at + 1] >= '\xfb' && bytes[at + 1] <= '\xfe';
            at += with_option ? 2 : 1;
        }
    }
    return text;
}

// The entries a tab's display makes of the text through the tab's own processors, in reads of
// `size` bytes (whole characters, as the telnet client hands them on), then the server quiet.
std::size_t display_entries(const std::string& text, std::size_t size) {
    const testkit::TempDir history;
    TabTasks tab;
    tab.history_dir = history.path();
    tab.font_cell = std::make_shared<std::atomic<vistra::Font>>(0);
    tab.text_size = std::make_shared<std::atomic<std::int32_t>>(16);
    tab.history_file = std::make_shared<HistoryFileSlot>();
    auto [outgoing, outgoing_rx] = telnet::OutgoingQueue::make(64);
    auto [texts, texts_rx] = telnet::TerminalQueue::make(1);
    AttemptLink link{telnet::TelnetSender(std::move(outgoing)), std::move(texts_rx), nullptr, std::nullopt};
    dov::ProcessorChain chain = build_processor_chain(tab, link);
    Fl_Window window(800, 600);
    vistra::RichText display(0, 0, 800, 600);
    window.end();
    display.set_cache_size(100'000);
    display.set_join_lines(true);  // as a tab's display has it
    const auto show = [&](std::vector<dov::MarkedPacket> packets) {
        std::vector<vistra::DisplayPacket> shown;
        for (dov::MarkedPacket& marked : packets) shown.push_back(std::move(marked.packet));
        display.apply_packets(std::move(shown));
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(size, text.size() - at);
        while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
        show(dov::run_processor_chain(chain, std::string_view(text).substr(at, n)));
        at += n;
    }
    show(dov::release_held_text(chain));
    return display.entries().size();
}

// A session read byte by byte keeps about the entries it makes in one read, so the cache, which
// counts entries, keeps about as much of it.
TEST(ReceiveSplit, RecordingsReadByteByByteMakeAboutTheEntriesOfOneRead) {
    const auto found = recordings();
    if (found.empty()) GTEST_SKIP() << "no recordings here";
    for (const auto& [name, bytes] : found) {
        const std::string text = telnet_text(bytes);
        const std::size_t whole = display_entries(text, text.size()), split = display_entries(text, 1);
        EXPECT_LE(split * 2, whole * 3) << name << ": " << split << " entries, whole " << whole;
    }
}

}  // namespace receive_split
}  // namespace
}  // namespace orvane
