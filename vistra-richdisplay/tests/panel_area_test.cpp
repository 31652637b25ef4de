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
    EXPECT_TRUE(view.entries().empty());
    EXPECT_EQ(texts(view.saved_entries()), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    EXPECT_EQ(view.panel()->row, 1u);
    EXPECT_EQ(view.panel()->column, 1u);
    EXPECT_TRUE(view.cursor_visible());
    EXPECT_FALSE(view.panel_flow_flag()->load());

    apply(view, data_packet(new_text_item("HP 100\r\nMP 50")));
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"HP 100\n", "MP 50"}));
    apply(view, packet::CursorPosition{1, 4});
    apply(view, data_packet(new_text_item("999")));
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"HP 100\n", "999", "MP 50"}));

    apply(view, packet::PanelFlowEnd{});
    EXPECT_EQ(view.panel(), nullptr);
    EXPECT_TRUE(view.panel_flow_flag()->load());
    EXPECT_EQ(texts(view.entries()), (std::vector<std::string>{"one\n", "two\n", "three\n"}));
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

TEST(PanelArea, PositionBeyondTheGridPlacesTheCursorUnclamped) {
    RichText view = make_view();
    apply(view, packet::CursorPosition{1, 1});
    apply(view, packet::CursorPosition{500, 500});
    EXPECT_EQ(view.panel()->max_row, 21u);
    EXPECT_EQ(view.layout_cursor().x, 499 * 10 + 5);
    EXPECT_EQ(view.layout_cursor().y, 499 * 23 + 5);
}

TEST(PanelArea, WithoutAPanelPositionsMoveTheTextAndReportsGoUnanswered) {
    RichText view = make_view();
    view.append_item(new_text_item("a"));
    bool answered = false;
    apply(view, packet::ReportCursorPosition{CprCallback([&](std::string) { answered = true; })});
    EXPECT_FALSE(answered);
    apply(view, packet::EraseLine{2});
    apply(view, packet::CursorPosition{2, 3});
    EXPECT_EQ(view.panel(), nullptr);
    apply(view, data_packet(new_text_item("b")));
    ASSERT_EQ(view.entries().size(), 3u);
    EXPECT_EQ(view.entries()[2].pieces[0]->x, 2 * 10 + 5);
    EXPECT_EQ(view.entries()[2].pieces[0]->y, 23 + 5);
}

TEST(PanelArea, EraseDisplayWithoutAPanelCutsThePageText) {
    RichText view = make_view();
    view.append_item(new_text_item("first line\n"));
    view.append_item(new_text_item("second line\n"));
    apply(view, packet::EraseDisplay{2});
    ASSERT_EQ(view.entries().size(), 2u);
    EXPECT_EQ(view.entries()[0].text, "");
    EXPECT_TRUE(view.entries()[1].pieces.empty());
}
