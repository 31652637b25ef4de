// What real servers send, through a tab's receive chain (panel flow, ANSI, tab, MXP), in one read
// and cut into two reads at every byte: no escape byte and no markup reaches an item, no line
// feed is lost, and the cut changes nothing that is shown.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace dov {
namespace {

using namespace std::chrono_literals;

struct Chain {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(16);
    ProcessorChain chain;

    Chain() {
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        chain.push_back(std::make_unique<AnsiProcessor>(std::nullopt, std::nullopt, "", nullptr));
        chain.push_back(std::make_unique<TabProcessor>());
        auto mxp = std::make_unique<MxpProcessor>(telnet::TelnetSender(queue.sender));
        mxp->add_tag_handler(std::make_shared<MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                                std::make_shared<std::atomic<std::int32_t>>(16),
                                                                [](vistra::Font f) { return f; }));
        mxp->add_tag_handler(std::make_shared<MxpSendProcessor>());
        mxp->add_tag_handler(std::make_shared<MxpExpireProcessor>());
        chain.push_back(std::move(mxp));
        run("\x1b[1z<SUPPORT>");
        EXPECT_TRUE(queue.receiver.recv_for(10s));
    }
    // MXP agreed by telnet negotiation instead of a query.
    explicit Chain(ReadOnlyFlag agreed) {
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        chain.push_back(std::make_unique<AnsiProcessor>(std::nullopt, std::nullopt, "", nullptr));
        chain.push_back(std::make_unique<TabProcessor>());
        auto mxp = std::make_unique<MxpProcessor>(telnet::TelnetSender(queue.sender), std::move(agreed));
        mxp->add_tag_handler(std::make_shared<MxpSendProcessor>());
        chain.push_back(std::move(mxp));
    }

    // The items' texts joined, links marked as [text]; adjacent link items read as one link.
    std::string run(std::string_view read) {
        for (const MarkedPacket& marked : run_processor_chain(chain, read)) {
            const auto* data = std::get_if<vistra::packet::Data>(&marked.packet);
            if (!data || data->item->text.empty()) continue;
            const vistra::DisplayItem& item = *data->item;
            if (item.action && shown.ends_with(']'))
                shown.insert(shown.size() - 1, item.text);
            else
                shown += item.action ? "[" + item.text + "]" : item.text;
        }
        return shown;
    }
    std::string shown;
};

TEST(ReceiveChain, RealServerTextShowsNoEscapeOrMarkupWhereverTheReadsAreCut) {
    struct Case {
        const char* name;
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"lower-case link with mode sequences", "Exits: \x1b[1z<send>\x1b[7zY\x1b[1z</send>\x1b[7z\r\n",
         "Exits: [Y]\r\n"},
        {"links in a room", "\x1b[1z<SEND \"north\">north\x1b[1z</SEND> and \x1b[1z<Send href=\"look\">look</send>.\r\n",
         "[north] and [look].\r\n"},
        {"a lone mode sequence", "a\x1b[7zb\r\n", "ab\r\n"},
        {"a lone string terminator", "a\x1b\\b\r\n", "ab\r\n"},
        {"a private mode sequence", "a\x1b[?1zb\r\n", "ab\r\n"},
        {"colours in either order", "\x1b[41;1mred\x1b[1;41m red\x1b[0m\r\n", "red red\r\n"},
        {"a clear and a banner", "\r\nDetecting client...\r\n\x1b[H\x1b[J\x1b[1;32mWelcome\x1b[0m\r\nName: ",
         "\r\nDetecting client...\r\nWelcome\r\nName: "},
        {"a stray close in chat", "Bob says: a</ b\r\n", "Bob says: a</ b\r\n"},
        {"an unknown tag", "\x1b[1z<COLOR red>warm\x1b[1z</COLOR>\r\n", "warm\r\n"},
        {"an unclosed tag at a line end", "\x1b[1z<B>bold\r\nnext\r\n", "bold\r\nnext\r\n"},
        {"a line break inside a colour", "\x1b[1;3\r\n1mx\r\n", "\r\nx\r\n"},
        {"an unterminated title", "\x1b]0;title\r\nline\r\n", "\r\nline\r\n"},
        {"control bytes", std::string("top\r\0line\0 \x07x\x08y\r\n", 17), "top\rline xy\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chain().run(c.bytes), c.shown) << c.name;
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            Chain chain;
            chain.run(std::string_view(c.bytes).substr(0, cut));
            EXPECT_EQ(chain.run(std::string_view(c.bytes).substr(cut)), c.shown) << c.name << ", cut at " << cut;
        }
    }
}

// A line of links as servers that agree MXP by negotiation send it, cut into three reads at
// every pair of places: the reads hold a tag at most until its line ends.
TEST(ReceiveChain, NegotiatedMxpLinesShowNoMarkupWhereverTheyAreCutIntoThreeReads) {
    struct Case {
        const char* name;
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"exits", "\x1b[0;36m[ Exits: \x1b[1z<send>\x1b[7zn\x1b[1z</send>\x1b[7z \x1b[1z<send>\x1b[7ze\x1b[1z</send>\x1b[7z ]\x1b[0m\r\n",
         "[ Exits: [n] [e] ]\r\n"},
        {"a version query", "ing\r\n\r\n\x1b[1z<VERSION>\x1b[7z\r\nWelcome.\r\n", "ing\r\n\r\n\r\nWelcome.\r\n"},
    };
    const auto agreed = std::make_shared<const std::atomic<bool>>(true);
    for (const Case& c : cases) {
        EXPECT_EQ(Chain(agreed).run(c.bytes), c.shown) << c.name;
        const std::string_view bytes = c.bytes;
        for (std::size_t first = 1; first + 1 < bytes.size(); ++first)
            for (std::size_t second = first + 1; second < bytes.size(); ++second) {
                Chain chain(agreed);
                chain.run(bytes.substr(0, first));
                chain.run(bytes.substr(first, second - first));
                ASSERT_EQ(chain.run(bytes.substr(second)), c.shown) << c.name << ", cut at " << first << " and " << second;
            }
    }
}

}  // namespace
}  // namespace dov
