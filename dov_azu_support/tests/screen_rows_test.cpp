// Screens drawn with cursor moves and clears, through a tab's receive chain into a view: what the
// scroll-back keeps and what the live view draws.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include "vistra_richdisplay/layout.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Fl_Box.H>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace dov {
namespace {

using namespace std::chrono_literals;

constexpr int kCell = 10;  // px per character of the view's measurer

// A view of 80 columns by 21 rows fed by the processors of a tab, MXP on.
struct Screen {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(16);
    ProcessorChain chain;
    vistra::RichText view{0, 0, 810, 510, nullptr, std::make_unique<vistra::FixedMeasurer>(kCell, 20, 18)};

    Screen() {
        view.set_cache_size(100000);
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        chain.push_back(std::make_unique<AnsiProcessor>(std::nullopt, std::nullopt, "", nullptr));
        chain.push_back(std::make_unique<TabProcessor>());
        auto mxp = std::make_unique<MxpProcessor>(telnet::TelnetSender(queue.sender));
        mxp->add_tag_handler(std::make_shared<MxpSendProcessor>());
        chain.push_back(std::move(mxp));
        feed("\x1b[1z<SUPPORT>");
        EXPECT_TRUE(queue.receiver.recv_for(10s));
        view.clear();
    }

    void feed(std::string_view read) {
        std::vector<vistra::DisplayPacket> packets;
        for (MarkedPacket& marked : run_processor_chain(chain, read)) packets.push_back(std::move(marked.packet));
        view.apply_packets(std::move(packets));
    }

    // What the scroll-back holds while a screen is up.
    std::string scroll_back() const {
        std::string text;
        for (const vistra::DisplayEntry& e : view.panel() ? view.saved_entries() : view.entries()) text += e.text;
        return text;
    }

    // Everything kept once the screen has joined the flowing text.
    std::string kept() {
        view.set_panel_flow(true);
        return scroll_back();
    }

    // The rows the live view draws whole, top to bottom, each piece at its cell.
    std::vector<std::string> drawn_rows() const {
        const vistra::EntryStore& entries = view.entries();
        if (entries.empty()) return {};
        const int h = view.frame()->h();
        const vistra::Pos bottom = entries.back().bounds.bottom;
        const vistra::Pos offset = bottom + 5 > h ? bottom + 5 - h : 0;
        std::map<vistra::Pos, std::string> rows;
        for (const vistra::DisplayEntry& e : entries)
            for (const vistra::SharedPiece& piece : e.pieces) {
                std::string text = piece->text;
                if (text.ends_with('\n')) text.pop_back();
                if (text.empty() || piece->y < offset || piece->y + piece->h > offset + h) continue;
                std::string& row = rows[piece->top];
                const std::size_t column = static_cast<std::size_t>((piece->x - vistra::left_margin) / kCell);
                if (row.size() < column) row.resize(column, ' ');
                row.replace(column, text.size(), text);
            }
        std::vector<std::string> out;
        for (auto& [y, row] : rows) out.push_back(std::move(row));
        return out;
    }
};

std::string link(const std::string& text) { return "\x1b[1z<send>\x1b[7z" + text + "\x1b[1z</send>\x1b[7z"; }

TEST(ScreenRows, EverythingWrittenOnAScreenIsKeptInOrder) {
    struct Case {
        const char* name;
        std::string bytes, kept;
    };
    const Case cases[] = {
        {"a clear after a menu", "Hello\r\n\x1b[H\x1b[2JMenu:\r\n 1) Play\r\n\r\n 2) Quit\r\n\x1b[H\x1b[2JBye\r\n",
         "Hello\nMenu:\n 1) Play\n\n 2) Quit\nBye\n"},
        {"text between two home-and-erase clears", "\x1b[H\x1b[JLogin menu\r\nChoice: \x1b[H\x1b[JNext\r\n",
         "Login menu\nChoice: \nNext\n"},
        {"blank rows written through a screen", "\x1b[H\x1b[JWelcome... Enlightening\r\n\r\n\r\nWelcome.\r\n",
         "Welcome... Enlightening\n\n\nWelcome.\n"},
        {"spaces between items", "\x1b[H\x1b[J[ Exits: " + link("n") + " " + link("e") + "  " + link("s") + " ]\r\n",
         "[ Exits: n e  s ]\n"},
        {"cursor forward in flowing text", "a\r\n\x1b[4Cb\r\nc\r\n", "a\n    b\nc\n"},
        {"cursor forward after a prompt", "Name: \x1b[2Cx\r\n", "Name:   x\n"},
        {"unwritten rows between addressed rows", "\x1b[2J\x1b[1;1HTitle\x1b[4;3HFooter", "Title\n\n\n  Footer"},
        {"a field rewritten in place", "\x1b[2J\x1b[1;1HHP:  10 MP\x1b[1;6H9", "HP:  90 MP"},
        {"a counter rewritten in place", "\x1b[2J\x1b[1;1HLoading 1\x1b[1;1HLoading 2\x1b[1;1HLoading 3\r\n",
         "Loading 3\n"},
        {"a partial erase blanks cells in place", "\x1b[2J\x1b[1;1Habcdef\x1b[1;3H\x1b[Kxy\r\n", "abxy  \n"},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.feed(c.bytes);
        EXPECT_EQ(screen.kept(), c.kept) << c.name;
    }
}

TEST(ScreenRows, AClearPushesTheScreenToTheScrollBackAtOnce) {
    Screen screen;
    screen.feed("\x1b[H\x1b[2JMenu\r\n\r\nPick: ");
    EXPECT_EQ(screen.scroll_back(), "");
    screen.feed("\x1b[H\x1b[2J");
    EXPECT_EQ(screen.scroll_back(), "Menu\n\nPick: \n");
    screen.feed("Second\r\n");
    EXPECT_EQ(screen.drawn_rows(), (std::vector<std::string>{"Menu", "Pick: ", "Second"}))
        << "the cleared rows stay in view above the new page";
    EXPECT_EQ(screen.kept(), "Menu\n\nPick: \nSecond\n");
}

TEST(ScreenRows, ACursorMoveInFlowingTextKeepsEarlierLinesInView) {
    Screen screen;
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    screen.feed(text + "\x1b[4Cindented\r\n");
    ASSERT_NE(screen.view.panel(), nullptr);
    std::vector<std::string> expected;
    for (int i = 10; i < 30; ++i) expected.push_back("line " + std::to_string(i));
    expected.push_back("    indented");
    EXPECT_EQ(screen.drawn_rows(), expected);
    screen.feed("after\r\n");
    expected.erase(expected.begin());
    expected.push_back("after");
    EXPECT_EQ(screen.drawn_rows(), expected);
}

TEST(ScreenRows, RowsRewrittenInPlaceStayBounded) {
    Screen screen;
    screen.feed("\x1b[2J");
    for (int i = 0; i < 5000; ++i) screen.feed("\x1b[3;1HProgress " + std::to_string(i));
    ASSERT_NE(screen.view.panel(), nullptr);
    EXPECT_EQ(screen.view.panel()->lines.size(), 1u);
    EXPECT_EQ(screen.view.entries().size(), 1u);
    EXPECT_EQ(screen.kept(), "\n\nProgress 4999");

    // A program that redraws every row, past the grid and back, over and over.
    Screen redraw;
    for (int frame = 0; frame < 50; ++frame)
        for (int row = 1; row <= 30; ++row)
            redraw.feed("\x1b[" + std::to_string(row) + ";1H\x1b[2Krow " + std::to_string(row) + " frame " +
                        std::to_string(frame));
    redraw.feed("\x1b[999;999H");
    const vistra::PanelArea* panel = redraw.view.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->row, panel->max_row);
    EXPECT_EQ(panel->column, panel->max_column);
    EXPECT_LE(panel->lines.size(), panel->rows);
    for (const auto& [row, entries] : panel->lines) EXPECT_LE(entries.size(), 2u) << "row " << row;
    EXPECT_TRUE(redraw.view.saved_entries().empty());
}

}  // namespace
}  // namespace dov
