#include "vistra_richdisplay/panel_area.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vistra;

namespace {

// 10 px per character, 18 px lines; 810 x 510 gives a grid of 80 columns by 21 rows.
RichText make_view() { return RichText(0, 0, 810, 510, nullptr, std::make_unique<FixedMeasurer>(10, 20, 18)); }

DisplayEntry entry_of(std::string text) {
    DisplayEntry e;
    e.text = std::move(text);
    return e;
}

// A panel whose cursor row holds the given entries.
PanelArea panel_with(std::vector<std::string> row, std::uint64_t column) {
    PanelArea panel;
    panel.rows = 5;
    panel.columns = 6;
    panel.row = 2;
    panel.column = column;
    for (std::string& text : row) panel.lines[2].push_back(entry_of(std::move(text)));
    return panel;
}

std::vector<std::string> row_texts(const PanelArea& panel, std::uint64_t row) {
    std::vector<std::string> out;
    const auto it = panel.lines.find(row);
    if (it == panel.lines.end()) return out;
    for (const DisplayEntry& e : it->second) out.push_back(e.text);
    return out;
}

void apply(RichText& view, DisplayPacket packet) {
    std::vector<DisplayPacket> packets;
    packets.push_back(std::move(packet));
    view.apply_packets(std::move(packets));
}

std::vector<std::string> texts(const EntryStore& store) {
    std::vector<std::string> out;
    for (const DisplayEntry& e : store) out.push_back(e.text);
    return out;
}

}  // namespace

// The cursor's cell is character column - 1; every erase includes it.
TEST(PanelErase, ErasesWithinTheCursorRow) {
    struct Case {
        const char* name;
        bool display;
        std::uint8_t n;
        std::uint64_t column;
        std::vector<std::string> row, expected;
    };
    const std::vector<Case> cases = {
        {"line 0 at column 1 empties the row", false, 0, 1, {"abc", "de"}, {}},
        {"display 0 at column 1 empties the row too", true, 0, 1, {"abc", "de"}, {}},
        {"line 0 inside an entry", false, 0, 2, {"abc", "de"}, {"a  "}},
        {"line 0 on the last cell of an entry", false, 0, 3, {"abc", "de"}, {"ab "}},
        {"line 0 at an entry's first cell", false, 0, 4, {"abc", "de"}, {"abc"}},
        {"line 0 in the second entry", false, 0, 5, {"abc", "de"}, {"abc", "d "}},
        {"line 0 past the text", false, 0, 9, {"abc", "de"}, {"abc", "de"}},
        {"line 1 through the cursor", false, 1, 2, {"abc", "de"}, {"  c", "de"}},
        {"line 1 on the last cell of an entry", false, 1, 3, {"abc", "de"}, {"   ", "de"}},
        {"line 1 at an entry's first cell", false, 1, 4, {"abc", "de"}, {"   ", " e"}},
        {"line 1 past the text", false, 1, 9, {"abc", "de"}, {"   ", "  "}},
        {"line 2 leaves one row of spaces", false, 2, 2, {"ab", "cd", "ef"}, {"      "}},
        {"characters, not bytes", false, 0, 2, {"中文字"}, {"中  "}},
    };
    for (const Case& c : cases) {
        PanelArea panel = panel_with(c.row, c.column);
        if (c.display)
            panel_erase_display(panel, c.n);
        else
            panel_erase_line(panel, c.n);
        EXPECT_EQ(row_texts(panel, 2), c.expected) << c.name;
    }
}

TEST(PanelErase, EraseDisplayBlanksTheRowsOnItsSide) {
    struct Case {
        std::uint8_t n;
        std::vector<std::string> row1, row2, row3;
    };
    const std::vector<Case> cases = {
        {0, {"r1"}, {"a "}, {"      "}},
        {1, {"      "}, {"  ", "cd"}, {"r3"}},
        {2, {"      "}, {"      "}, {"      "}},
        {3, {"      "}, {"      "}, {"      "}},
    };
    for (const Case& c : cases) {
        PanelArea panel = panel_with({"ab", "cd"}, 2);
        panel.lines[1].push_back(entry_of("r1"));
        panel.lines[3].push_back(entry_of("r3"));
        panel_erase_display(panel, c.n);
        EXPECT_EQ(row_texts(panel, 1), c.row1) << int(c.n);
        EXPECT_EQ(row_texts(panel, 2), c.row2) << int(c.n);
        EXPECT_EQ(row_texts(panel, 3), c.row3) << int(c.n);
        EXPECT_FALSE(panel.lines.count(4)) << "missing rows stay missing";
    }
}

TEST(PanelArea, CursorHomeSavesTheFlowingTextAndTheFlowEndBringsItBack) {
    RichText view = make_view();
    for (const char* text : {"one\n", "two\n", "three\n"}) view.append_item(new_text_item(text));
    apply(view, packet::CursorPosition{1, 1});
    ASSERT_NE(view.panel(), nullptr);
    EXPECT_EQ(texts(view.saved_entries()), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    EXPECT_EQ(texts(view.entries()), texts(view.saved_entries())) << "the view still shows the text above the screen";
    EXPECT_EQ(view.panel()->row, 1u);
    EXPECT_EQ(view.panel()->column, 1u);
    EXPECT_TRUE(view.cursor_visible());
    EXPECT_FALSE(view.panel_flow_flag()->load());

    apply(view, data_packet(new_text_item("HP 100\r\nMP 50")));
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"one\n", "two\n", "three\n", "HP 100\n", "MP 50"}));
    apply(view, packet::CursorPosition{1, 4});
    apply(view, data_packet(new_text_item("999")));
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"one\n", "two\n", "three\n", "HP ", "999\n", "MP 50\n"}))
        << "text overwrites the cells it covers; the cursor left the second row a whole line";

    apply(view, packet::PanelFlowEnd{});
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_TRUE(view.panel_flow_flag()->load());
    EXPECT_EQ(texts(view.entries()),
              (std::vector<std::string>{"one\n", "two\n", "three\n", "HP ", "999\n", "MP 50\n"}))
        << "the screen joins the flowing text, each row a line";
    apply(view, packet::PanelFlowEnd{});
    EXPECT_EQ(view.entries().size(), 6u) << "a second end changes nothing";
}

TEST(PanelArea, CursorMovesThatMakeThePanelKeepTheFlowingText) {
    RichText view = make_view();
    view.append_item(new_text_item("history\n"));
    apply(view, packet::CursorUp{2});
    ASSERT_NE(view.panel(), nullptr);
    EXPECT_EQ(texts(view.saved_entries()), (std::vector<std::string>{"history\n"}));
    apply(view, packet::PanelFlowEnd{});
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"history\n"}));
}

TEST(PanelArea, CursorMovesAndPositions) {
    struct Case {
        std::vector<DisplayPacket> moves;
        std::uint64_t row, column;
    };
    std::vector<Case> cases;
    const auto add = [&](std::uint64_t row, std::uint64_t column, auto... moves) {
        Case c{{}, row, column};
        (c.moves.push_back(moves), ...);
        cases.push_back(std::move(c));
    };
    add(1, 1, packet::CursorPosition{3, 4}, packet::CursorUp{5}, packet::CursorBack{10});
    add(5, 12, packet::CursorPosition{3, 4}, packet::CursorDown{2}, packet::CursorForward{8});
    add(2, 1, packet::CursorPosition{3, 1}, packet::CursorUp{0});  // a count of 0 moves one
    add(21, 80, packet::CursorPosition{500, 500});
    add(3, 7, packet::CursorPosition{3, 7}, packet::CursorNextLine{2}, packet::CursorColumn{9},
        packet::RemoteFlowControl{1});
    for (Case& c : cases) {
        RichText view = make_view();
        apply(view, packet::CursorPosition{0, 0});  // home opens the panel
        for (DisplayPacket& p : c.moves) apply(view, std::move(p));
        ASSERT_NE(view.panel(), nullptr);
        EXPECT_EQ(view.panel()->row, c.row);
        EXPECT_EQ(view.panel()->column, c.column);
        std::string answer;
        apply(view, packet::ReportCursorPosition{CprCallback([&](std::string a) { answer = std::move(a); })});
        EXPECT_EQ(answer, "\x1b[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "R");
    }
}

TEST(PanelArea, PositionsAndMovesStayOnTheGrid) {
    RichText view = make_view();
    apply(view, packet::CursorPosition{1, 1});
    apply(view, packet::CursorPosition{1000000000000000000u, 1000000000000000000u});
    EXPECT_EQ(view.panel()->row, 21u);
    EXPECT_EQ(view.panel()->column, 80u);
    EXPECT_EQ(view.layout_cursor().x, 79 * 10 + 5);
    EXPECT_EQ(view.layout_cursor().y, 20 * 23 + 5);
    apply(view, packet::CursorDown{~0ull});
    apply(view, packet::CursorForward{~0ull});
    EXPECT_EQ(view.panel()->row, 21u);
    EXPECT_EQ(view.panel()->column, 80u);
    EXPECT_EQ(view.layout_cursor().y, 20 * 23 + 5);
    EXPECT_LE(view.layout_cursor().x, 810 - 5);
    apply(view, packet::CursorUp{~0ull});
    EXPECT_EQ(view.panel()->row, 1u);
    EXPECT_EQ(view.layout_cursor().y, 5);
}

TEST(PanelArea, ReportsGoUnansweredWithoutAPanel) {
    RichText view = make_view();
    view.append_item(new_text_item("a"));
    bool answered = false;
    apply(view, packet::ReportCursorPosition{CprCallback([&](std::string) { answered = true; })});
    EXPECT_FALSE(answered);
    apply(view, packet::EraseLine{2});
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"a"}));
}

// Whatever opens the screen, the text before it waits in the saved entries and the screen
// starts below it.
TEST(PanelArea, OpeningTheScreenKeepsTheTextAndStartsBelowIt) {
    const std::vector<std::pair<const char*, DisplayPacket>> openers = {
        {"home", packet::CursorPosition{1, 1}},
        {"clear", packet::EraseDisplay{2}},
        {"erase below", packet::EraseDisplay{0}},
        {"forward", packet::CursorForward{4}},
    };
    for (const auto& [name, opener] : openers) {
        RichText view = make_view();
        view.append_item(new_text_item("first line\n"));
        view.append_item(new_text_item("second line\n"));
        apply(view, opener);
        ASSERT_NE(view.panel(), nullptr) << name;
        EXPECT_EQ(texts(view.saved_entries()), (std::vector<std::string>{"first line\n", "second line\n"})) << name;
        EXPECT_EQ(view.saved_entries()[1].pieces[0]->text, "second line\n") << name;
        const Pos below = view.saved_entries()[1].bounds.bottom;
        apply(view, data_packet(new_text_item("b")));
        ASSERT_FALSE(view.entries().empty()) << name;
        EXPECT_EQ(view.entries().back().text, "b") << name;
        EXPECT_GE(view.entries().back().pieces[0]->top, below - 23) << name;
    }
}

// Flowing text has no rows to address: the text goes on below, from the asked column.
TEST(PanelArea, APositionInFlowingTextStartsALineOfItsOwn) {
    RichText view = make_view();
    view.append_item(new_text_item("a\n"));
    view.append_item(new_text_item("prompt> "));
    apply(view, packet::CursorPosition{2, 3});
    apply(view, data_packet(new_text_item("b")));
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"a\n", "prompt> ", "b"}));
    EXPECT_EQ(view.entries()[2].pieces[0]->x, 2 * 10 + 5);
    EXPECT_EQ(view.entries()[2].pieces[0]->top, view.entries()[1].bounds.bottom);
    apply(view, packet::CursorPosition{1000000000000000000u, 1000000000000000000u});
    EXPECT_LE(view.layout_cursor().x, 800);
}

std::vector<std::string> numbered(const char* prefix, int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i) + "\n");
    return out;
}

TEST(PanelArea, ALineFeedOnTheLastRowScrollsTheTopRowIntoTheSavedText) {
    RichText view = make_view();
    view.set_cache_size(1000);
    view.append_item(new_text_item("before\n"));
    apply(view, packet::CursorPosition{1, 1});
    for (const std::string& line : numbered("L", 0, 25)) apply(view, data_packet(new_text_item(line)));
    ASSERT_NE(view.panel(), nullptr);
    std::vector<std::string> expected{"before\n"};
    for (const std::string& line : numbered("L", 0, 5)) expected.push_back(line);
    EXPECT_EQ(texts(view.saved_entries()), expected) << "rows 1 to 5 scrolled off";
    for (const std::string& line : numbered("L", 5, 25)) expected.push_back(line);
    EXPECT_EQ(texts(view.entries()), expected) << "the view shows the scrolled rows above the screen";
    EXPECT_EQ(view.panel()->row, 21u);

    // A whole page scrolled through with no cursor addressing is flowing text again.
    for (const std::string& line : numbered("M", 0, 16)) apply(view, data_packet(new_text_item(line)));
    for (const std::string& line : numbered("M", 0, 16)) expected.push_back(line);
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_TRUE(view.panel_flow_flag()->load());
    EXPECT_EQ(texts(view.entries()), expected);
    view.append_item(new_text_item("after\n"));
    expected.push_back("after\n");
    EXPECT_EQ(texts(view.entries()), expected);
    for (std::size_t i = 1; i < view.entries().size(); ++i)
        EXPECT_GT(view.entries()[i].bounds.top, view.entries()[i - 1].bounds.top) << "entry " << i;
}

TEST(PanelArea, LeavingTheScreenKeepsPositionsGrowing) {
    RichText view = make_view();
    view.append_item(new_text_item("flowing\n"));
    apply(view, packet::CursorPosition{1, 1});
    apply(view, data_packet(new_text_item("row one\r\nrow two\r\nrow three\r\n")));
    apply(view, packet::CursorPosition{1, 5});  // rewrite inside row one, cursor left up there
    apply(view, data_packet(new_text_item("ONE")));
    apply(view, packet::PanelFlowEnd{});
    view.append_item(new_text_item("later\n"));
    EXPECT_EQ(texts(view.entries()),
              (std::vector<std::string>{"flowing\n", "row ", "ONE\n", "row two\n", "row three\n", "later\n"}));
    const EntryStore& e = view.entries();
    for (std::size_t i = 1; i < e.size(); ++i) EXPECT_GE(e[i].bounds.top, e[i - 1].bounds.top) << "entry " << i;
    EXPECT_GT(e[e.size() - 1].bounds.top, e[e.size() - 2].bounds.top) << "later text starts below the screen";
}

TEST(PanelArea, RewritingAFieldKeepsTheRowBounded) {
    RichText view = make_view();
    apply(view, packet::CursorPosition{1, 1});
    apply(view, data_packet(new_text_item("HP: 100/100 MP: 50")));
    apply(view, packet::CursorPosition{1, 5});
    apply(view, data_packet(new_text_item("99 ")));
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"HP: ", "99 ", "/100 MP: 50"}));
    EXPECT_EQ(view.entries()[2].pieces[0]->x, 5 + 7 * 10) << "the kept tail stays where it was drawn";
    for (int i = 0; i < 5000; ++i) {
        apply(view, packet::CursorPosition{2, 10});
        apply(view, data_packet(new_text_item("gold " + std::to_string(i % 10))));
    }
    ASSERT_EQ(view.panel()->lines.size(), 2u);
    EXPECT_EQ(row_texts(*view.panel(), 2), (std::vector<std::string>{"         ", "gold 9"}))
        << "the blank cells before the field, then the field";
}

// Servers that move the cursor inside ordinary text lose no line.
TEST(PanelArea, CursorMovesInFlowingTextLoseNoLine) {
    RichText view = make_view();
    view.set_cache_size(1000);
    std::vector<std::string> expected = numbered("a", 0, 3);
    for (const std::string& line : expected) view.append_item(new_text_item(line));
    apply(view, packet::CursorForward{4});
    expected.push_back("    ");
    for (const std::string& line : numbered("b", 0, 60)) {
        apply(view, data_packet(new_text_item(line)));
        expected.push_back(line);
    }
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_EQ(texts(view.entries()), expected);
}

// A screen row written in pieces in one look is one entry, on the screen and once it scrolls off;
// a field rewritten in place still cuts the row.
TEST(PanelArea, ARowWrittenInPiecesIsOneEntry) {
    RichText view = make_view();
    view.set_cache_size(1000);
    apply(view, packet::CursorPosition{1, 1});
    for (const char* part : {"Wel", "come", "!\r", "\n", "By what ", "name? "}) apply(view, data_packet(new_text_item(part)));
    EXPECT_EQ(row_texts(*view.panel(), 1), (std::vector<std::string>{"Welcome!"}));
    EXPECT_EQ(row_texts(*view.panel(), 2), (std::vector<std::string>{"By what name? "}));
    ASSERT_EQ(view.panel()->lines.at(1).front().pieces.size(), 1u);
    EXPECT_EQ(view.panel()->lines.at(1).front().pieces[0]->w, 80);
    apply(view, packet::CursorPosition{1, 4});
    apply(view, data_packet(new_text_item("COME")));
    EXPECT_EQ(row_texts(*view.panel(), 1), (std::vector<std::string>{"Wel", "COME", "!"}));
    apply(view, packet::PanelFlowEnd{});
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"Wel", "COME", "!\n", "By what name? \n"}));
}
