// A terminal tab against the login sequences of real MUD servers, replayed byte for byte by a
// scripted peer on 127.0.0.1: screen clears, cursor moves in ordinary text and MXP links.
#include "support/telnet_peer.hpp"

#include "terminal/tab_tasks.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

using Session = test::TabSession;

const std::string iac_do_ttype = "\xff\xfd\x18";
const std::string iac_will_ttype = "\xff\xfb\x18";
const std::string iac_do_naws = "\xff\xfd\x1f";
const std::string iac_will_naws = "\xff\xfb\x1f";
const std::string iac_will_compress2 = "\xff\xfb\x56";
const std::string iac_do_compress2 = "\xff\xfd\x56";
const std::string compression_starts = "\xff\xfa\x56\xff\xf0";
const std::string iac_do_lflow = "\xff\xfd\x21";
const std::string iac_will_lflow = "\xff\xfb\x21";

// What the reviewer shows while a screen is up (the saved text), then the live view.
std::string kept_text(const vistra::RichText& display) {
    std::string text;
    for (const auto& entry : display.saved_entries()) text += entry.text;
    for (const auto& entry : display.entries()) text += entry.text;
    return text;
}

// The first line of `lines` that is not found after the one before it; "" when all are.
std::string first_missing_in_order(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        if (found == std::string::npos) return line;
        at = found + line.size();
    }
    return "";
}

bool no_escape_anywhere(const vistra::RichText& display) {
    for (const auto* store : {&display.saved_entries(), &display.entries()})
        for (const auto& entry : *store)
            if (entry.text.find('\x1b') != std::string::npos) return false;
    return true;
}

std::string connect_line_of(const test::TelnetPeer& peer) {
    return "连接 127.0.0.1:" + std::to_string(peer.port()) + " ... 成功！";
}

NoticeWindowWidget* shown_dialog() {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (auto* dialog = dynamic_cast<NoticeWindowWidget*>(w)) return dialog;
    return nullptr;
}

void close_tab(Session& s, TermTab& tab) {
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.tabs.contains(id); }));
}

TermTab& connected_tab(Session& s, test::TelnetPeer& peer, const std::string& profile) {
    TermTab& tab = s.open(peer.port(), profile);
    tab.ui.display.set_cache_size(5000);
    EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    EXPECT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find(connect_line_of(peer)) != std::string::npos; }));
    return tab;
}

TEST(RealServer, LoginWithAScreenClearKeepsEveryLineInOrder) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = connected_tab(s, peer, "mud@login");
    std::vector<std::string> expected{connect_line_of(peer), "Detecting client..."};

    std::string login = "\r\nDetecting client...\r\n" + iac_do_ttype + "\r\n\x1b[H\x1b[J";
    for (int i = 0; i < 30; ++i) {
        const std::string line = "Banner line " + std::to_string(i);
        login += "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + line + "\x1b[0m\r\n";
        expected.push_back(line);
    }
    login += "By what name do you wish to be known? ";
    expected.push_back("By what name do you wish to be known? ");
    peer.send(login);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_will_ttype) != std::string::npos; }));

    std::string room;
    for (int i = 0; i < 300; ++i) {
        // One line moves the cursor inside ordinary text, as some servers indent.
        const std::string line = "Room line " + std::to_string(i);
        room += (i == 7 ? "\x1b[4C" : "") + line + "\r\n";
        expected.push_back(line);
    }
    peer.send(room);
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Room line 299") != std::string::npos; }))
        << kept_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(kept_text(tab.ui.display), expected), "") << kept_text(tab.ui.display);
    EXPECT_EQ(tab.ui.display.panel(), nullptr) << "a page of flowing text ends the screen";
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));

    // The reviewer shows the same lines, the tab's own connect line first.
    ASSERT_TRUE(tab.ui.display.open_reviewer().value_or(false));
    std::string reviewed;
    for (const auto& entry : tab.ui.display.reviewer()->entries()) reviewed += entry.text;
    EXPECT_EQ(first_missing_in_order(reviewed, expected), "");
    tab.ui.display.auto_close_reviewer();
    close_tab(s, tab);
}

TEST(RealServer, AScreenLeftUpEndsWithTheConnection) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = connected_tab(s, peer, "mud@screen");
    peer.send("\x1b[2J\x1b[1;1HStatus: ready\r\n\x1b[3;5HMenu entry\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Menu entry") != std::string::npos; }));
    EXPECT_NE(tab.ui.display.panel(), nullptr);
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([&] { return tab.ui.display.panel() == nullptr; }));
    EXPECT_EQ(first_missing_in_order(kept_text(tab.ui.display), {connect_line_of(peer), "Status: ready", "Menu entry"}), "")
        << kept_text(tab.ui.display);
    ASSERT_TRUE(s.pump_until([] { return shown_dialog() != nullptr; }));
    shown_dialog()->answer(false);
    close_tab(s, tab);
}

const vistra::DisplayEntry* entry_with_action(const vistra::RichText& display, const std::string& text) {
    for (const auto& entry : display.entries())
        if (entry.text == text && entry.extras().action) return &entry;
    return nullptr;
}

TEST(RealServer, MxpLinksShowNoMarkup) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = connected_tab(s, peer, "mud@mxp");
    peer.send("\x1b[1z<SUPPORT>\r\n");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("<SUPPORTS") != std::string::npos; }));

    peer.send("Obvious exits: \x1b[1z<send>\x1b[7zY\x1b[1z</send>\x1b[7z \x1b[1z<Send href=\"look\">look</send>\r\n");
    // A link cut between two reads: the client has read the first part once it answers the
    // option that ends it.
    peer.send("You may go \x1b[1z<SEND \"north\">nor" + iac_do_naws);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_will_naws) != std::string::npos; }));
    peer.send("th</SEND>.\r\n");
    ASSERT_TRUE(s.pump_until([&] {
        const std::string text = kept_text(tab.ui.display);
        const std::size_t go = text.find("You may go");
        return go != std::string::npos && text.find('.', go) != std::string::npos;
    })) << kept_text(tab.ui.display);

    const std::string text = kept_text(tab.ui.display);
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display)) << text;
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    EXPECT_NE(text.find("Obvious exits: Y look"), std::string::npos) << text;
    EXPECT_NE(text.find("You may go north."), std::string::npos) << text;
    const vistra::DisplayEntry* y = entry_with_action(tab.ui.display, "Y");
    ASSERT_NE(y, nullptr);
    const vistra::DisplayEntry* look = entry_with_action(tab.ui.display, "look");
    ASSERT_NE(look, nullptr);
    ASSERT_FALSE(look->action->items.empty());
    EXPECT_EQ(look->action->items.front().cmd, "look");
    const vistra::DisplayEntry* nor = entry_with_action(tab.ui.display, "nor");
    ASSERT_NE(nor, nullptr);
    ASSERT_FALSE(nor->action->items.empty());
    EXPECT_EQ(nor->action->items.front().cmd, "north");
    ASSERT_NE(entry_with_action(tab.ui.display, "th"), nullptr);
    close_tab(s, tab);
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

TEST(RealServer, ACorruptCompressedStreamEndsTheConnectionWithOneErrorLine) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = connected_tab(s, peer, "mud@mccp");
    peer.send("Welcome\r\n" + iac_will_compress2);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_do_compress2) != std::string::npos; }));
    peer.send(compression_starts + "not zlib at all");
    // The reconnect question comes once the connection has ended.
    ASSERT_TRUE(s.pump_until([] { return shown_dialog() != nullptr; }));
    EXPECT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
    const std::string text = kept_text(tab.ui.display);
    const std::string error_line = "服务器发来的压缩数据已损坏，连接已断开！";
    EXPECT_EQ(count_of(text, error_line), 1u) << text;
    EXPECT_EQ(first_missing_in_order(text, {connect_line_of(peer), "Welcome\n" + error_line + "\n"}), "") << text;
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));
    shown_dialog()->answer(false);
    close_tab(s, tab);
}

// Handles what waits for the UI, as the loop does, noting each remote-flow packet that goes to
// `tab_id` with its chat mark.
bool note_remote_flow(Session& s, std::uint64_t tab_id, std::vector<std::pair<int, std::int64_t>>& flow) {
    while (auto message = s.channel.try_take()) {
        if (const auto* items = std::get_if<dov::ui::DisplayItems>(&*message); items && items->tab_id == tab_id) {
            for (std::size_t i = 0; i < items->packets.size(); ++i) {
                const auto* packet = std::get_if<vistra::packet::RemoteFlowControl>(&items->packets[i]);
                if (packet) flow.emplace_back(packet->value, i < items->chat_marks.size() ? items->chat_marks[i] : 0);
            }
        }
        handle_ui_message(s.context, std::move(*message));
    }
    return !flow.empty();
}

TEST(RealServer, RemoteFlowControlGoesToTheTabsDisplayAndChangesNothingThere) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = connected_tab(s, peer, "mud@lflow");
    peer.send(iac_do_lflow + "before\r\n");
    ASSERT_TRUE(s.pump_until([&] {
        return peer.received().find(iac_will_lflow) != std::string::npos &&
               kept_text(tab.ui.display).find("before") != std::string::npos;
    }));
    peer.send("\xff\xfa\x21\x01\xff\xf0");
    std::vector<std::pair<int, std::int64_t>> flow;
    ASSERT_TRUE(testkit::pump_until([&] { return note_remote_flow(s, tab.tab_id, flow); }, test::tab_guard));
    EXPECT_EQ(flow, (std::vector<std::pair<int, std::int64_t>>{{1, 0}}));

    peer.send("after\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("after") != std::string::npos; }));
    const std::string text = kept_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(text, {connect_line_of(peer), "before\n", "after\n"}), "") << text;
    EXPECT_EQ(text.find("远程流控制"), std::string::npos) << text;
    EXPECT_EQ(tab.ui.display.panel(), nullptr);
    close_tab(s, tab);
}

std::optional<std::string> history_file_of(const TermTab& tab) {
    std::shared_lock lock(tab.history_file->mutex);
    return tab.history_file->value;
}

TEST(RealServer, TwoTabsOfOneProfileWriteTwoHistoryFiles) {
    Session& s = test::tab_session();
    test::TelnetPeer first_peer, second_peer;
    TermTab& first = connected_tab(s, first_peer, "twin@one");
    TermTab& second = connected_tab(s, second_peer, "twin@one");
    const auto first_file = history_file_of(first), second_file = history_file_of(second);
    ASSERT_TRUE(first_file && second_file);
    EXPECT_NE(*first_file, *second_file);
    close_tab(s, second);
    close_tab(s, first);
}

}  // namespace
}  // namespace orvane
