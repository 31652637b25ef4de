#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"

#include <gtest/gtest.h>

namespace dov {
namespace {

// Appends one text item naming itself, after checking how many packets came before it.
class Stamp : public ContentProcessor {
public:
    Stamp(std::string label, std::vector<std::size_t>& seen) : label_(std::move(label)), seen_(seen) {}
    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override {
        seen_.push_back(packets.size());
        packets.push_back({vistra::data_packet(vistra::new_text_item(label_ + ":" + std::string(chunk))), 0});
    }
    std::string_view name() const override { return label_; }

private:
    std::string label_;
    std::vector<std::size_t>& seen_;
};

class Silent : public ContentProcessor {
public:
    explicit Silent(int& calls) : calls_(calls) {}
    void process(std::string_view, std::vector<MarkedPacket>&) override { ++calls_; }
    std::string_view name() const override { return "silent"; }

private:
    int& calls_;
};

std::string text_of(const MarkedPacket& p) { return std::get<vistra::packet::Data>(p.packet).item->text; }

TEST(ProcessorChain, RunsEveryProcessorInOrderOverOneList) {
    ProcessorChain empty;
    EXPECT_TRUE(run_processor_chain(empty, "x").empty());

    std::vector<std::size_t> seen;
    int silent_calls = 0;
    ProcessorChain chain;
    chain.push_back(std::make_unique<Stamp>("a", seen));
    chain.push_back(std::make_unique<Silent>(silent_calls));
    chain.push_back(std::make_unique<Stamp>("b", seen));
    auto packets = run_processor_chain(chain, "chunk");
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(text_of(packets[0]), "a:chunk");
    EXPECT_EQ(text_of(packets[1]), "b:chunk");
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(silent_calls, 1);
    // Each run starts a fresh list, also when it is one given back after its packets went on.
    EXPECT_EQ(run_processor_chain(chain, "next").size(), 2u);
    give_back_packet_list(std::move(packets));
    const auto again = run_processor_chain(chain, "again");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(text_of(again[0]), "a:again");
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 0, 1, 0, 1}));
}

TEST(PanelFlowProcessor, EndOfPanelScreen) {
    struct Case {
        const char* name;
        bool on_screen;
        std::string chunk;
        bool ends;
    };
    const std::string nul("\0", 1);
    const Case cases[] = {
        {"flowing text is never looked at", false, "\x1b[5;1H\x1b[Kline", false},
        {"row 5, a line of text", true, "\x1b[5;1H\x1b[Kline of text\r\n", true},
        {"CR LF and nothing after", true, "\x1b[12;1H\r\n\x1b[K", true},
        {"column 2", true, "\x1b[12;2H\r\n\x1b[K", false},
        {"text before the sequence", true, "x\x1b[12;1H\x1b[K", false},
        {"NUL after the erase", true, "\x1b[12;1H\x1b[Kab" + nul + "c", false},
        {"no row number", true, "\x1b[;1H\x1b[K", false},
        {"Chinese text", true, "\x1b[3;1H\x1b[K中文", true},
    };
    for (const auto& c : cases) {
        ProcessorChain chain;
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        if (c.on_screen) run_processor_chain(chain, "\x1b[H");
        auto packets = run_processor_chain(chain, c.chunk);
        ASSERT_EQ(packets.size(), c.ends ? 1u : 0u) << c.name;
        if (c.ends) {
            EXPECT_TRUE(std::holds_alternative<vistra::packet::PanelFlowEnd>(packets[0].packet)) << c.name;
            EXPECT_EQ(packets[0].chat_mark, 0) << c.name;
        }
    }
    EXPECT_EQ(PanelFlowProcessor().name(), "REMOTE_FLOW_CONTROL");
}

// The processor knows a screen is up from the bytes it has passed on, whatever the display's
// flag says at that moment.
TEST(PanelFlowProcessor, FollowsTheSequencesThatOpenAScreen) {
    const std::string end = "\x1b[24;1H\x1b[Kback to the game\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> before;
        bool ends;
    };
    const Case cases[] = {
        {"plain text opens nothing", {"hello\r\n"}, false},
        {"a cursor home", {"\x1b[H"}, true},
        {"a home with ones", {"x\x1b[1;1Hy"}, true},
        {"a clear", {"\x1b[2J"}, true},
        {"a cursor move", {"a\x1b[4Cb"}, true},
        {"a position elsewhere", {"\x1b[5;3H"}, false},
        {"a home cut across reads", {"text\x1b", "[H"}, true},
        {"a clear cut inside its parameters", {"\x1b[", "2J"}, true},
        {"colours open nothing", {"\x1b[1;31mred\x1b[0m"}, false},
    };
    for (const Case& c : cases) {
        ProcessorChain chain;
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        for (const std::string& chunk : c.before) EXPECT_TRUE(run_processor_chain(chain, chunk).empty()) << c.name;
        EXPECT_EQ(run_processor_chain(chain, end).size(), c.ends ? 1u : 0u) << c.name;
        EXPECT_TRUE(run_processor_chain(chain, end).empty()) << c.name << ": the end is sent once";
    }
}

}  // namespace
}  // namespace dov
