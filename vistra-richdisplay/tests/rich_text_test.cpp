#include "vistra_richdisplay/rich_text.hpp"

#include "vistra_richdisplay/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vistra;

namespace {

// A view measured with fixed widths: 10 px per narrow character, line height 23 at size 16.
RichText make_rich_view(int w = 810, int h = 510) {
    return RichText(0, 0, w, h, nullptr, std::make_unique<FixedMeasurer>(10, 20, 18));
}

// A cursor position in flowing text: the text after it starts a line of its own.
void apply_position(RichText& view) {
    std::vector<DisplayPacket> packets;
    packets.push_back(packet::CursorPosition{3, 4});
    view.apply_packets(std::move(packets));
}

std::vector<std::string> texts(const RichText& view) {
    std::vector<std::string> out;
    for (const DisplayEntry& e : view.entries()) out.push_back(e.text);
    return out;
}

TEST(RichText, KeepsTheNewestEntriesUpToTheCacheSize) {
    RichText view = make_rich_view();
    for (int i = 0; i < 101; ++i) view.append_item(new_text_item(std::to_string(i) + "\n"));
    ASSERT_EQ(view.entries().size(), 100u);
    EXPECT_EQ(view.entries()[0].text, "1\n");
    EXPECT_EQ(view.entries()[99].text, "100\n");
    const Pos bottom = view.entries().back().bounds.bottom;

    view.set_cache_size(10);
    ASSERT_EQ(view.entries().size(), 10u);
    EXPECT_EQ(view.entries()[0].text, "91\n");
    EXPECT_EQ(view.entries().back().bounds.bottom, bottom);  // nothing laid out again
    view.set_cache_size(0);
    EXPECT_TRUE(view.entries().empty());
}

TEST(RichText, AppendSubstitutesTabsAndCarriageReturns) {
    RichText view = make_rich_view();
    view.append_item(new_text_item("a\tb\n"));
    view.append_item(new_text_item("x\r\ny"));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"a    b\n", "x\ny"}));
}

TEST(RichText, ItemsTakeTheViewDefaultsUnlessTheyKeepTheirOwn) {
    struct Case {
        bool custom_font, custom_color;
        Font font;
        std::int32_t size;
        Color color;
    };
    const std::vector<Case> cases = {
        {false, false, 4, 20, 0x11223300},
        {false, true, 4, 20, 0xAABBCC00},
        {true, false, 2, 30, 0x11223300},
        {true, true, 2, 30, 0xAABBCC00},
    };
    for (const Case& c : cases) {
        RichText view = make_rich_view();
        view.set_text_font(4);
        view.set_text_size(20);
        view.set_text_color(0x11223300);
        DisplayItem item = new_text_item("t");
        item.font = 2;
        item.size = 30;
        item.fg_color = 0xAABBCC00;
        item.custom_font = c.custom_font;
        item.custom_color = c.custom_color;
        view.append_item(item);
        const DisplayEntry& e = view.entries().back();
        EXPECT_EQ(e.font, c.font);
        EXPECT_EQ(e.size, c.size);
        EXPECT_EQ(e.fg_color, c.color);
    }
}

TEST(RichText, BackgroundIsTakenWhenAppended) {
    RichText view = make_rich_view();
    view.set_background_color(136);
    view.append_item(new_text_item("a"));
    DisplayItem own = new_text_item("b");
    own.bg_color = 0x20202000;
    view.append_item(own);
    view.set_background_color(56);
    EXPECT_EQ(view.entries()[0].bg_color, 136u);
    EXPECT_EQ(view.entries()[1].bg_color, 0x20202000u);
    EXPECT_EQ(view.background_color(), 56u);
}

TEST(RichText, TextSizeResizesTheCursorOnlyWhileEmpty) {
    RichText view = make_rich_view();
    view.set_text_size(20);
    EXPECT_EQ(view.layout_cursor().h, 28);
    EXPECT_EQ(*view.layout_cursor().bounds, (EntryBounds{5, 33, 5, 5}));

    view.append_item(new_text_item("a"));
    const LinePiece before = view.layout_cursor();
    view.set_text_size(40);
    EXPECT_EQ(view.text_size(), 40);
    EXPECT_EQ(view.layout_cursor().h, before.h);
}

TEST(RichText, GridSizeCountsCellsOfTheDefaultFont) {
    EXPECT_EQ(make_rich_view(810, 510).grid_size(), (std::pair{80, 21}));
    EXPECT_EQ(make_rich_view(8, 8).grid_size(), (std::pair{-1, -1}));
}

TEST(RichText, LaysOutAgainstTheFrameWidth) {
    RichText view = make_rich_view(110, 100);  // layout width 100
    view.append_item(new_text_item("abcdefghijklmno"));
    const auto& pieces = view.entries()[0].pieces;
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->text, "abcdefghi");
    EXPECT_EQ(view.layout_cursor().next_x, 65);
    EXPECT_EQ(view.layout_cursor().next_y, 28);
}

TEST(RichText, AppliesPacketsInOrder) {
    RichText view = make_rich_view();
    std::vector<DisplayPacket> packets;
    packets.push_back(data_packet(new_text_item("one ")));
    packets.push_back(packet::CursorNextLine{3});
    packets.push_back(packet::EraseLine{2});
    packets.push_back(packet::SetMode{"?25", true});
    DisplayItem two = new_text_item("two\n");
    two.fg_color = 0x11223300;
    two.custom_color = true;
    packets.push_back(data_packet(std::move(two)));
    packets.push_back(packet::RemoteFlowControl{1});
    view.apply_packets(std::move(packets));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"one ", "two\n"}));
    EXPECT_TRUE(view.cursor_visible());
    EXPECT_EQ(view.entries()[1].bounds.left, 5 + 40);  // continues the line of "one "

    std::vector<DisplayPacket> off;
    off.push_back(packet::SetMode{"?25", false});
    view.apply_packets(std::move(off));
    EXPECT_FALSE(view.cursor_visible());
}

TEST(RichText, FindsEntriesAppendedOutOfIdOrder) {
    RichText view = make_rich_view();
    view.set_cache_size(4);
    const std::vector<std::int64_t> ids = {50, 30, 90, 10, 70};
    for (std::int64_t id : ids) {
        DisplayItem item = new_text_item(std::to_string(id) + "\n");
        item.id = id;
        view.append_item(item);
    }
    const EntryStore& store = view.entries();
    EXPECT_FALSE(store.find(50));  // trimmed
    for (std::size_t i = 1; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        ASSERT_TRUE(store.find(ids[i]));
        EXPECT_EQ(store[*store.find(ids[i])].id, ids[i]);
    }
    EXPECT_FALSE(store.find(1234));
}

struct Placed {
    std::string text;
    std::int32_t x, w;
    Pos y;
    bool operator==(const Placed&) const = default;
};

std::vector<std::vector<Placed>> placed(const RichText& view) {
    std::vector<std::vector<Placed>> out;
    for (const DisplayEntry& e : view.entries()) {
        out.emplace_back();
        for (const SharedPiece& p : e.pieces) out.back().push_back({p->text, p->x, p->w, p->y});
    }
    return out;
}

// A line that arrives in pieces is kept and laid out as the same line arriving whole: one entry,
// wrapped at the same characters, the next text starting at the same place.
TEST(RichText, TextGoingOnWithAnUnfinishedLineGrowsItsEntry) {
    RichText whole = make_rich_view(110, 100);  // layout width 100
    whole.append_item(new_text_item("abcdefghijklmnopqrstuvw\r\nxy"));
    RichText cut = make_rich_view(110, 100);
    for (const char* part : {"abc", "defghijklm", "", "nopq", "rstuvw\r", "\nx", "y"}) cut.append_item(new_text_item(part));
    EXPECT_EQ(texts(cut), (std::vector<std::string>{"abcdefghijklmnopqrstuvw\nxy"}));
    EXPECT_EQ(placed(cut), placed(whole));
    EXPECT_EQ(cut.entries()[0].bounds, whole.entries()[0].bounds);
    EXPECT_EQ(cut.layout_cursor().next_x, whole.layout_cursor().next_x);
    EXPECT_EQ(cut.layout_cursor().next_y, whole.layout_cursor().next_y);
}

TEST(RichText, WhatOpensAnEntryOfItsOwn) {
    const auto coloured = [](std::string text) {
        DisplayItem item = new_text_item(std::move(text));
        item.fg_color = 0x11223300;
        item.custom_color = true;
        return item;
    };
    const auto linked = [](std::string text) {
        DisplayItem item = new_text_item(std::move(text));
        ItemAction action;
        action.items = {new_action_item("n", "n")};
        set_item_action(item, std::move(action));
        return item;
    };
    struct Case {
        const char* name;
        DisplayItem first, second;
        std::size_t entries;
    };
    const Case cases[] = {
        {"the same look goes on", new_text_item("[ Exits: "), new_text_item("n e ]"), 1},
        {"after a line end", new_text_item("done\n"), new_text_item("next"), 2},
        {"another colour", new_text_item("[ Exits: "), coloured("n"), 2},
        {"a link", new_text_item("[ Exits: "), linked("n"), 2},
        {"after a link", linked("n"), new_text_item(" ]"), 2},
        {"a link after a link", linked("n"), linked("e"), 2},
    };
    for (const Case& c : cases) {
        RichText view = make_rich_view();
        view.append_item(c.first);
        view.append_item(c.second);
        EXPECT_EQ(view.entries().size(), c.entries) << c.name;
    }
    RichText view = make_rich_view();
    view.append_item(new_text_item("Name: "));
    apply_position(view);
    view.append_item(new_text_item("status"));
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Name: ", "status"})) << "text placed by a cursor move";
}

// The cache counts entries: a line that came byte by byte is one of them.
TEST(RichText, TheCacheKeepsLinesThatCameInPieces) {
    RichText view = make_rich_view();
    view.set_cache_size(100);
    for (int i = 0; i < 300; ++i)
        for (const char c : "line " + std::to_string(i) + "\r\n") view.append_item(new_text_item(std::string(1, c)));
    ASSERT_EQ(view.entries().size(), 100u);
    EXPECT_EQ(view.entries()[0].text, "line 200\n");
    EXPECT_EQ(view.entries().back().text, "line 299\n");
}

// Where lines join, lines that came byte by byte make the entries they make appended whole, and
// the cache keeps as many of them.
TEST(RichText, JoinedLinesThatCameInPiecesMakeTheEntriesOfWholeAppends) {
    RichText whole = make_rich_view(), split = make_rich_view();
    for (RichText* view : {&whole, &split}) {
        view->set_cache_size(100);
        view->set_join_lines(true);
    }
    // Three lines in one look, then three in the other.
    const auto in_look = [](std::string text, int look) {
        DisplayItem item = new_text_item(std::move(text));
        item.fg_color = look % 2 ? 0x11223300 : 0x44556600;
        item.custom_color = true;
        return item;
    };
    for (int look = 0; look < 150; ++look) {
        std::string lines;
        for (int i = 3 * look; i < 3 * look + 3; ++i) lines += "line " + std::to_string(i) + "\r\n";
        for (const char c : lines) split.append_item(in_look(std::string(1, c), look));
        whole.append_item(in_look(std::move(lines), look));
    }
    EXPECT_EQ(texts(split), texts(whole));
    ASSERT_EQ(split.entries().size(), 100u);
    EXPECT_EQ(split.entries()[0].text, "line 150\nline 151\nline 152\n");
    EXPECT_EQ(split.entries().back().text, "line 447\nline 448\nline 449\n");
}

TEST(RichText, SharedCellsAndNotifierSlot) {
    RichText view = make_rich_view();
    RichText copy = view;
    copy.set_text_font(7);
    EXPECT_EQ(view.font_cell()->load(), 7);
    EXPECT_TRUE(view.panel_flow_flag()->load());
    EXPECT_EQ(view.panel_flow_flag(), copy.panel_flow_flag());
}

TEST(BreakAfterSentences, InsertsBreaks) {
    EXPECT_EQ(break_after_sentences("Go north. Then west。好吗？Yes!No"),
              "Go north. \nThen west。\n好吗？\nYes!\nNo");
    EXPECT_EQ(break_after_sentences("3.14 is pi"), "3.14 is pi");
}

}  // namespace
