// A terminal tab against the login sequences of real MUD servers, replayed byte for byte by a
// scripted peer on 127.0.0.1: screen clears, cursor moves in ordinary text and MXP links.
#include "support/telnet_peer.hpp"

#include "terminal/tab_tasks.hpp"
#include "support/notice_on_screen.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <map>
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
const std::string iac_will_mxp = "\xff\xfb\x5b";
const std::string iac_do_mxp = "\xff\xfd\x5b";
const std::string mxp_starts = "\xff\xfa\x5b\xff\xf0";

// A link as servers that agree MXP by negotiation write it: each tag in a secure line of its own.
std::string mxp_link(const std::string& text) { return "\x1b[1z<send>\x1b[7z" + text + "\x1b[1z</send>\x1b[7z"; }

// The scroll-back (the reviewer's text), then the rows of a screen still up, one line each.
std::string kept_text(const vistra::RichText& display) {
    const vistra::PanelArea* panel = display.panel();
    std::string text;
    for (const auto& entry : panel ? display.saved_entries() : display.entries()) text += entry.text;
    if (!panel || panel->lines.empty()) return text;
    for (std::uint64_t row = 1; row <= panel->lines.rbegin()->first; ++row) {
        if (const auto found = panel->lines.find(row); found != panel->lines.end())
            for (const auto& entry : found->second) text += entry.text;
        if (row != panel->row || panel->column == 1) text += '\n';  // the cursor's row may go on
    }
    return text;
}

// The lines the live view draws whole, top to bottom: the text of the pieces on each.
std::vector<std::string> drawn_lines(const vistra::RichText& display) {
    const auto& entries = display.entries();
    if (entries.empty()) return {};
    const int h = display.frame()->h();
    const vistra::Pos bottom = entries.back().bounds.bottom;
    const vistra::Pos offset = bottom + 5 > h ? bottom + 5 - h : 0;
    std::map<vistra::Pos, std::string> lines;
    for (const auto& entry : entries)
        for (const auto& piece : entry.pieces)
            if (piece->y >= offset && piece->y + piece->h <= offset + h) {
                std::string text = piece->text;
                if (text.ends_with('\n')) text.pop_back();
                if (!text.empty()) lines[piece->top] += text;
            }
    std::vector<std::string> out;
    for (auto& [y, line] : lines) out.push_back(std::move(line));
    return out;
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

// Opens the reviewer and returns its text ("" when it does not open).
std::string reviewed_text(vistra::RichText& display) {
    std::string text;
    EXPECT_TRUE(display.open_reviewer().value_or(false));
    if (const auto reviewer = display.reviewer())
        for (const auto& entry : reviewer->entries()) text += entry.text;
    return text;
}

bool no_escape_anywhere(const vistra::RichText& display) {
    for (const auto* store : {&display.saved_entries(), &display.entries()})
        for (const auto& entry : *store)
            if (entry.text.find('\x1b') != std::string::npos) return false;
    return true;
}

std::size_t occurrences_in(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

std::string connect_line_of(const test::TelnetPeer& peer) {
    return "连接 127.0.0.1:" + std::to_string(peer.port()) + " ... 成功！";
}

void close_tab(Session& s, TermTab& tab) {
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

TermTab& tab_on_server(Session& s, test::TelnetPeer& peer, const std::string& profile) {
    TermTab& tab = s.open(peer.port(), profile);
    tab.ui.display.set_cache_size(5000);
    EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    EXPECT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find(connect_line_of(peer)) != std::string::npos; }));
    return tab;
}

TEST(RealServer, LoginWithAScreenClearKeepsEveryLineInOrder) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@login");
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
    const std::string reviewed = reviewed_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(reviewed, expected), "");
    tab.ui.display.auto_close_reviewer();
    close_tab(s, tab);
}

// Fewer lines after the login's clear than a screen holds: the screen is still up, the first lines
// scrolled off it and the rest on it.
TEST(RealServer, TheReviewerAndSearchHoldTheLinesOfAScreenStillUp) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@screen-up");
    peer.send("\r\nAttempting to Detect Client, Please Wait...\r\n" + iac_do_ttype);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_will_ttype) != std::string::npos; }));
    std::string login = "\r\n\x1b[H\x1b[J";
    std::vector<std::string> expected{connect_line_of(peer), "Attempting to Detect Client"};
    for (int i = 1; i <= 35; ++i) {
        const std::string line = "Line " + std::to_string(i);
        login += "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + line + "\x1b[0m\r\n";
        expected.push_back(line + "\n");
    }
    peer.send(login);
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Line 35") != std::string::npos; }));
    ASSERT_NE(tab.ui.display.panel(), nullptr) << "the screen is still up";

    const std::string reviewed = reviewed_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(reviewed, expected), "") << reviewed;
    for (std::size_t i = 2; i < expected.size(); ++i) EXPECT_EQ(occurrences_in(reviewed, expected[i]), 1u) << expected[i];
    ASSERT_TRUE(tab.ui.display.search("Line 20"));
    auto reviewer = tab.ui.display.reviewer();
    ASSERT_TRUE(reviewer && reviewer->hit_position());
    EXPECT_EQ(reviewer->entries()[reviewer->hit_position()->first].text, "Line 20\n");
    reviewer->scroll_to_end();
    testkit::pump_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(tab.ui.display.auto_close_reviewer());
    close_tab(s, tab);
}

TEST(RealServer, AScreenLeftUpEndsWithTheConnection) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@screen");
    peer.send("\x1b[2J\x1b[1;1HStatus: ready\r\n\x1b[3;5HMenu entry\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Menu entry") != std::string::npos; }));
    EXPECT_NE(tab.ui.display.panel(), nullptr);
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([&] { return tab.ui.display.panel() == nullptr; }));
    EXPECT_EQ(first_missing_in_order(kept_text(tab.ui.display), {connect_line_of(peer), "Status: ready", "Menu entry"}), "")
        << kept_text(tab.ui.display);
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    test::notice_on_screen()->answer(false);
    close_tab(s, tab);
}


TEST(RealServer, ScreenClearsKeepMenusBlankLinesAndSpaces) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@clears");
    peer.send("\x1b[1z<SUPPORT>");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("<SUPPORTS") != std::string::npos; }));

    const std::string shown =
        "\nDetecting client...\n"
        "\n"
        "[Client] ansi | [MXP] Yes\n"
        "\n"
        "                  T  B  A\n"
        "\n"
        "By what name? "
        "Welcome!\n"
        "0) Exit.\n"
        "1) Enter the game.\n"
        "\n"
        "   Make your choice: \n"
        "May your visit here be... Enlightening\n"
        "\n"
        "\n"
        "The Temple\n"
        "[ Exits: n e  d ]\n";
    peer.send("\r\nDetecting client...\r\n" + iac_do_ttype + "\r\n\x1b[H\x1b[J\x1b[1;31m[Client]\x1b[0m ansi | "
              "\x1b[1;31m[MXP]\x1b[0m Yes\r\n\r\n                  T  B  A\r\n\r\nBy what name? ");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_will_ttype) != std::string::npos; }));
    // The menu sits between two clears; the next screen follows it.
    peer.send("Welcome!\r\n0) Exit.\r\n1) Enter the game.\r\n\r\n   Make your choice: \x1b[H\x1b[J"
              "May your visit here be... Enlightening\r\n\r\n\r\nThe Temple\r\n[ Exits: " +
              mxp_link("n") + " " + mxp_link("e") + "  " + mxp_link("d") + " ]\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Exits") != std::string::npos; }));
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find(" ]") != std::string::npos; }));
    EXPECT_NE(kept_text(tab.ui.display).find(connect_line_of(peer) + "\n" + shown), std::string::npos)
        << kept_text(tab.ui.display);
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));

    // The reviewer has the menu the second clear pushed off the screen.
    const std::string reviewed = reviewed_text(tab.ui.display);
    EXPECT_NE(reviewed.find("1) Enter the game.\n\n   Make your choice: \n"), std::string::npos) << reviewed;
    tab.ui.display.auto_close_reviewer();
    close_tab(s, tab);
}

TEST(RealServer, ACursorMoveInFlowingTextKeepsTheEarlierLinesDrawn) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@indent");
    std::string room;
    for (int i = 0; i < 60; ++i) room += "Room line " + std::to_string(i) + "\r\n";
    peer.send(room + "\x1b[4CAn indented line\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("An indented line") != std::string::npos; }));
    ASSERT_NE(tab.ui.display.panel(), nullptr) << "the move opened a screen";
    testkit::pump_for(std::chrono::milliseconds(100));  // the render settles

    const std::vector<std::string> lines = drawn_lines(tab.ui.display);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "An indented line");
    EXPECT_EQ(lines[lines.size() - 2], "Room line 59");
    EXPECT_EQ(lines.front(), "Room line " + std::to_string(61 - lines.size())) << "the view is full of text";
    EXPECT_NE(kept_text(tab.ui.display).find("Room line 59\n    An indented line"), std::string::npos);
    close_tab(s, tab);
}

TEST(RealServer, AScreenProgramRewritingOneRowKeepsOneRow) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@progress");
    std::string frames = "\x1b[2J";
    for (int i = 0; i < 5000; ++i) frames += "\x1b[3;1H\x1b[1;32mProgress " + std::to_string(i) + "\x1b[0m";
    peer.send(frames);
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Progress 4999") != std::string::npos; }));
    const vistra::PanelArea* panel = tab.ui.display.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->lines.size(), 1u);
    const std::string text = kept_text(tab.ui.display);
    EXPECT_EQ(occurrences_in(text, "Progress"), 1u);
    EXPECT_TRUE(text.ends_with(connect_line_of(peer) + "\n\n\nProgress 4999")) << text;
    EXPECT_EQ(drawn_lines(tab.ui.display).back(), "Progress 4999");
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
    TermTab& tab = tab_on_server(s, peer, "mud@mxp");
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
    ASSERT_FALSE(look->extras().action->items.empty());
    EXPECT_EQ(look->extras().action->items.front().cmd, "look");
    const vistra::DisplayEntry* north = entry_with_action(tab.ui.display, "north");
    ASSERT_NE(north, nullptr) << "the link cut between reads is one link";
    ASSERT_FALSE(north->extras().action->items.empty());
    EXPECT_EQ(north->extras().action->items.front().cmd, "north");
    close_tab(s, tab);
}

// The server offers MXP and the client agrees; no <SUPPORT> query comes.
void agree_mxp(Session& s, test::TelnetPeer& peer) {
    peer.send("\r\nDetecting client...\r\n" + iac_will_mxp);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_do_mxp) != std::string::npos; }));
    peer.send(mxp_starts + "\x1b[7z");
}

TEST(RealServer, MxpAgreedByNegotiationGivesLinksThatSendTheirTextAndNoMarkup) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@agreed");
    agree_mxp(s, peer);
    peer.send("\r\nIs that right, Rover (" + mxp_link("Y") + "/" + mxp_link("N") + ")? ");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Rover (Y/N)? ") != std::string::npos; }))
        << kept_text(tab.ui.display);
    peer.send("\r\nA calm morning.\r\n\r\n\x1b[1z<VERSION>\x1b[7z\r\n\x1b[0;36m[ Exits: " + mxp_link("n") + " " + mxp_link("e") +
              " ]\x1b[0m\r\nstray \x1b[1z</SEND>\r\na < b and </b>\r\n");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("and </b>") != std::string::npos; }));

    const std::string text = kept_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(text, {connect_line_of(peer), "Is that right, Rover (Y/N)? \nA calm morning.\n\n\n",
                                            "[ Exits: n e ]\nstray \na < b and </b>\n"}),
              "")
        << text;
    EXPECT_EQ(text.find('<'), text.find("< b")) << "markup shown: " << text;
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));
    for (const char* command : {"Y", "N", "n", "e"}) {
        const vistra::DisplayEntry* entry = entry_with_action(tab.ui.display, command);
        ASSERT_NE(entry, nullptr) << command;
        ASSERT_EQ(entry->extras().action->items.size(), 1u) << command;
        EXPECT_EQ(entry->extras().action->items.front().cmd, command);
    }
    close_tab(s, tab);
}

bool no_control_byte_anywhere(const vistra::RichText& display) {
    for (const auto* store : {&display.saved_entries(), &display.entries()})
        for (const auto& entry : *store)
            for (const unsigned char c : entry.text)
                if (c < 0x20 && c != '\n' && c != '\t') return false;
    return true;
}

TEST(RealServer, APromptIsShownWhenItArrivesAndNoControlByteReachesTheView) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@prompt");
    agree_mxp(s, peer);
    // A prompt that looks like a cut-off tag, then one whose tag never closes: nothing more comes
    // until the player answers.
    peer.send("\r\nEnter a number <");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Enter a number <") != std::string::npos; }));
    peer.send("\r\nSay \x1b[1z<B>something: ");
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Say something: ") != std::string::npos; }))
        << kept_text(tab.ui.display);
    peer.send(std::string("hello\x1b[1z</B>\r\ntop - 10:00\r\0\nTasks:\0 1\x07\x08\r\n", 42));
    ASSERT_TRUE(s.pump_until([&] { return kept_text(tab.ui.display).find("Tasks: 1") != std::string::npos; }))
        << kept_text(tab.ui.display);
    const std::string text = kept_text(tab.ui.display);
    EXPECT_EQ(first_missing_in_order(text, {"Enter a number <\nSay something: hello\ntop - 10:00\nTasks: 1\n"}), "")
        << text;
    EXPECT_TRUE(no_control_byte_anywhere(tab.ui.display));
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));
    close_tab(s, tab);
}

TEST(RealServer, ACorruptCompressedStreamEndsTheConnectionWithOneErrorLine) {
    Session& s = test::tab_session();
    test::TelnetPeer peer;
    TermTab& tab = tab_on_server(s, peer, "mud@mccp");
    peer.send("Welcome\r\n" + iac_will_compress2);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(iac_do_compress2) != std::string::npos; }));
    peer.send(compression_starts + "not zlib at all");
    // The reconnect question comes once the connection has ended.
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    EXPECT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
    const std::string text = kept_text(tab.ui.display);
    const std::string error_line = "服务器发来的压缩数据已损坏，连接已断开！";
    EXPECT_EQ(occurrences_in(text, error_line), 1u) << text;
    EXPECT_EQ(first_missing_in_order(text, {connect_line_of(peer), "Welcome\n" + error_line + "\n"}), "") << text;
    EXPECT_TRUE(no_escape_anywhere(tab.ui.display));
    test::notice_on_screen()->answer(false);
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
    TermTab& tab = tab_on_server(s, peer, "mud@lflow");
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
    TermTab& first = tab_on_server(s, first_peer, "twin@one");
    TermTab& second = tab_on_server(s, second_peer, "twin@one");
    const auto first_file = history_file_of(first), second_file = history_file_of(second);
    ASSERT_TRUE(first_file && second_file);
    EXPECT_NE(*first_file, *second_file);
    close_tab(s, second);
    close_tab(s, first);
}

}  // namespace
}  // namespace orvane
