#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <gtest/gtest.h>

namespace {

using dov::MarkedPacket;
using dov::TabProcessor;

std::vector<std::string> expand(TabProcessor& processor, std::vector<std::string> texts) {
    std::vector<MarkedPacket> packets;
    for (auto& text : texts) packets.push_back({vistra::data_packet(vistra::new_text_item(text)), 0});
    processor.process("", packets);
    std::vector<std::string> out;
    for (const auto& p : packets) out.push_back(std::get<vistra::packet::Data>(p.packet).item->text);
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> items;
    std::vector<std::string> expanded;
};

TEST(TabProcessor, LearnsStopsAndPadsLaterRows) {
    const std::vector<Case> cases = {
        {"learned row, later rows padded to its stop",
         {"a\tb\n", "x\tb\n", "xy\tb\n"},
         {"a  b\n", "x  b\n", "xy b\n"}},
        {"a TAB on its stop or past it still moves on",
         {"a\tb\n", "xyz\tb\n", "wxyz\tb\n"},
         {"a  b\n", "xyz b\n", "wxyz b\n"}},
        {"two TABs use two stops",
         {"a\tb\tc\n", "aa\tb\tc\n", "x\ty\tz\n"},
         {"a  b  c\n", "aa b  c\n", "x  y  z\n"}},
        {"stops counted in bytes",
         {"名\tx\n", "a\tx\n"},
         {"名  x\n", "a    x\n"}},
        {"the next item goes on from where the last one ended",
         {"a\tb\n", "x", "\tb\n"},
         {"a  b\n", "x", "  b\n"}},
        {"text without TABs unchanged", {"plain\n", "line\n"}, {"plain\n", "line\n"}},
    };
    for (const auto& c : cases) {
        TabProcessor processor;
        EXPECT_EQ(expand(processor, c.items), c.expanded) << c.what;
    }
}

TEST(TabProcessor, ForgetsStopsAfterTheTableEnds) {
    TabProcessor processor;
    expand(processor, {"a\tb\n"});
    EXPECT_EQ(processor.tab_stops(), std::vector<std::size_t>{3});
    EXPECT_EQ(processor.break_counter(), 1);
    EXPECT_EQ(processor.column_offset(), 0u);
    expand(processor, {"end of table\n"});
    EXPECT_EQ(processor.tab_stops(), std::vector<std::size_t>{0}) << "the list keeps its length";
    EXPECT_EQ(expand(processor, {"abcd\tb\n"}), std::vector<std::string>{"abcd  b\n"}) << "learned anew";
}

TEST(TabProcessor, LeavesOtherPacketsAlone) {
    TabProcessor processor;
    std::vector<MarkedPacket> packets;
    packets.push_back({vistra::packet::CursorPosition{1, 1}, 0});
    packets.push_back({vistra::data_packet(vistra::new_text_item("a\tb")), 42});
    processor.process("", packets);
    EXPECT_EQ(std::get<vistra::packet::Data>(packets[1].packet).item->text, "a  b");
    EXPECT_EQ(packets[1].chat_mark, 42);
    EXPECT_TRUE(std::holds_alternative<vistra::packet::CursorPosition>(packets[0].packet));
}

}  // namespace

// The rows of a table cut into items anywhere (colours, reads) are padded as the whole rows are.
TEST(TabProcessor, RowsCutIntoItemsArePaddedAsWholeRows) {
    const std::vector<std::string> rows = {"Name\tLevel\tClass\n", "Rover\t1\tThief\n", "名字\t10\t战士\n", "done\n",
                                           "x\ty\n"};
    TabProcessor whole_rows;
    std::string whole;
    for (const std::string& text : expand(whole_rows, rows)) whole += text;
    for (const std::size_t size : {1, 2, 3, 5}) {
        std::vector<std::string> items;
        for (const std::string& row : rows)
            for (std::size_t at = 0; at < row.size(); at += size) items.push_back(row.substr(at, size));
        TabProcessor cut_rows;
        std::string cut;
        for (const std::string& text : expand(cut_rows, items)) cut += text;
        EXPECT_EQ(cut, whole) << "items of " << size << " bytes";
    }
}
