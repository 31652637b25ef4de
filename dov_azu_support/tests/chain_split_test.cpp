// The processors a tab's received text goes through, fed the same text in one read and cut into
// reads of every shape: what comes out (text, links) is the same however the text was cut.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace dov {
namespace {

// A link as servers that agree MXP by negotiation write it: each tag in a secure line of its own.
std::string link(const std::string& text) { return "\x1b[1z<send>\x1b[7z" + text + "\x1b[1z</send>\x1b[7z"; }

// A new player's first minutes on a MUD that speaks MXP, as its text reaches the processors.
const std::string first_minutes =
    "\x1b[7z\x1b[H\x1b[J\x1b[1;37m        Welcome to the realm!\x1b[0m\r\n\r\n   Based on an old code base.\r\n\r\n"
    "By what name do you wish to be known? " "\r\nDid I get that right, Rover (" + link("Y") + "/" + link("N") +
    ")? \r\nNew character.\r\nGive me a password for Rover: \r\n\r\nWhat is your sex (" + link("M") + "/" +
    link("F") + ")? \r\nSelect a class:\r\n  [" + link("c") + "]leric\r\n  [" + link("t") + "]hief\r\n  [" +
    link("w") + "]arrior\r\n\r\nClass: \r\n\x1b[1z<VERSION>\x1b[7z\r\n"
    "\x1b[0;36mThe Temple Of Midgaard\x1b[0m\r\n   You are in the southern end of the temple hall.\t\tA  \r\n"
    "\x1b[0;32m[ Exits: " + link("n") + " " + link("e") + " " + link("s") + " " + link("d") + " ]\x1b[0m\r\n"
    "\x1b[1;33mA cityguard is here, watching over the temple.\x1b[0m\r\n\r\n"
    "\x1b[1z<send href=\"buy sword\" hint=\"Buy it|Look at it\">\x1b[7z\x1b[1;31m红色的剑\x1b[0m 一把\x1b[1z</send>\x1b[7z\r\n"
    "[ Return to continue, (q)uit, (r)efresh, (b)ack, or page number (1/3) ]"
    "\r\n18H 100M 83V (news) (motd) > " "\x1b[1z<send \"look|north\" hint=\"Look|Go north\">\x1b[7zthere";

struct Seen {
    std::string text;
    std::vector<std::string> links;  // text > commands
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    out << seen.text << "\nlinks:";
    for (const auto& l : seen.links) out << " [" << l << "]";
    return out;
}

ProcessorChain history_like_chain() {
    ProcessorChain chain;
    auto queue = telnet::OutgoingQueue::make(8);
    telnet::TelnetSender sender(std::move(queue.sender));
    chain.push_back(std::make_unique<AnsiProcessor>(std::nullopt, sender, "", nullptr));
    chain.push_back(std::make_unique<TabProcessor>());
    auto mxp = std::make_unique<MxpProcessor>(sender, std::make_shared<const std::atomic<bool>>(true));
    mxp->add_tag_handler(std::make_shared<MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                            std::make_shared<std::atomic<std::int32_t>>(16),
                                                            [](vistra::Font f) { return f | 1; }));
    mxp->add_tag_handler(std::make_shared<MxpSendProcessor>());
    mxp->add_tag_handler(std::make_shared<MxpExpireProcessor>());
    chain.push_back(std::move(mxp));
    return chain;
}

void note(std::vector<MarkedPacket> packets, Seen& seen) {
    for (const MarkedPacket& marked : packets) {
        const auto* data = std::get_if<vistra::packet::Data>(&marked.packet);
        if (!data) continue;
        const vistra::DisplayItem& item = *data->item;
        seen.text += item.text;
        if (!item.action) continue;
        std::string l = item.text + " >";
        for (const auto& entry : item.action->items) l += " " + entry.cmd;
        seen.links.push_back(std::move(l));
    }
}

// Runs the text through a fresh chain in reads of the given sizes, round and round; then the
// server goes quiet.
Seen through_chain(const std::string& text, const std::vector<std::size_t>& sizes) {
    ProcessorChain chain = history_like_chain();
    Seen seen;
    std::size_t turn = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(sizes[turn++ % sizes.size()], text.size() - at);
        // The telnet client hands on whole characters only.
        while (at + n < text.size() && (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) ++n;
        note(run_processor_chain(chain, std::string_view(text).substr(at, n)), seen);
        at += n;
    }
    note(release_held_text(chain), seen);
    return seen;
}

std::vector<std::size_t> seeded_sizes(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> size(1, 97);
    std::vector<std::size_t> sizes(300);
    for (auto& s : sizes) s = size(random);
    return sizes;
}

TEST(ReceiveChain, TextAndLinksDoNotDependOnHowTheReadsCutThem) {
    const Seen whole = through_chain(first_minutes, {first_minutes.size()});
    EXPECT_EQ(whole.links, (std::vector<std::string>{"Y > Y", "N > N", "M > M", "F > F", "c > c", "t > t", "w > w",
                                                     "n > n", "e > e", "s > s", "d > d", "红色的剑 > buy sword",
                                                     " 一把 > buy sword"}));
    EXPECT_EQ(whole.text.find('<'), std::string::npos) << whole;
    EXPECT_TRUE(whole.text.ends_with("(motd) > there")) << "the prompt's unclosed link shows as text";
    EXPECT_EQ(whole.text.find('\x1b'), std::string::npos) << whole;
    struct Cut {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    const Cut cuts[] = {{"1-byte reads", {1}}, {"7-byte reads", {7}}, {"64-byte reads", {64}},
                        {"seeded 1", seeded_sizes(1)}, {"seeded 2", seeded_sizes(2)}, {"seeded 3", seeded_sizes(3)}};
    for (const Cut& cut : cuts) EXPECT_EQ(through_chain(first_minutes, cut.sizes), whole) << cut.name;
    // Reads of 7 bytes from every phase, a first read of 1 to 6 bytes shifting the rest.
    for (std::size_t phase = 1; phase < 7; ++phase) {
        std::vector<std::size_t> sizes(first_minutes.size(), 7);
        sizes[0] = phase;
        EXPECT_EQ(through_chain(first_minutes, sizes), whole) << "7-byte reads after " << phase;
    }
}

// Every tag of a line that one mode sequence opens is read, the line whole or read byte by byte.
TEST(ReceiveChain, EveryTagOfASecureLineIsReadWhateverTheCut) {
    struct Case {
        const char* name;
        std::string text;
        Seen seen;
    };
    const Case cases[] = {
        {"two links", "\x1b[1z<SEND>north</SEND> <SEND>east</SEND>\r\n",
         {"north east\r\n", {"north > north", "east > east"}}},
        {"nested links", "\x1b[1z<send href=\"d\"><send href=\"e\">deep</send></send>\r\n", {"deep\r\n", {"deep > e"}}},
        {"a link inside a link", "\x1b[1z<send href=\"d\">a<send href=\"e\">b</send>c</send>\r\n",
         {"abc\r\n", {"a > d", "b > e", "c > d"}}},
        {"bold, then a link", "\x1b[1z<B>bold</B> or <send href=\"go\">x</send>\r\n", {"bold or x\r\n", {"x > go"}}},
        {"unclosed tags", "\x1b[1z<send href=\"d\"><send href=\"e\">deep\r\nnext\r\n", {"deep\r\nnext\r\n", {}}},
        {"the next line is text", "\x1b[1z<B>x</B>\r\n<B>y</B>\r\n", {"x\r\n<B>y</B>\r\n", {}}},
    };
    for (const Case& c : cases)
        for (std::size_t size : {c.text.size(), std::size_t{1}, std::size_t{7}})
            EXPECT_EQ(through_chain(c.text, {size}), c.seen) << c.name << ", reads of " << size;
}

}  // namespace
}  // namespace dov

