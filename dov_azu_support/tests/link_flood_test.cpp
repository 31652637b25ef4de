// A flood of lines full of links through a tab's receive chain (panel flow, ANSI, tab, MXP), in
// reads the size a network gives: every link is kept and every line shows plain.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dov {
namespace {

// A link as servers that agree MXP by negotiation write it: each tag in a secure line of its own.
std::string link(const std::string& text) { return "\x1b[1z<send>\x1b[7z" + text + "\x1b[1z</send>\x1b[7z"; }

// A line of two links, in a colour of its own or as plain text.
std::string flood_line(std::size_t i, bool coloured) {
    const std::string n = std::to_string(i);
    const std::string exits = "[ Exits: " + link("n" + n) + " " + link("e" + n) + " ]";
    return coloured ? "\x1b[0;32m" + exits + "\x1b[0m\r\n" : exits + "\r\n";
}
std::string plain_line(std::size_t i) {
    const std::string n = std::to_string(i);
    return "[ Exits: n" + n + " e" + n + " ]\r\n";
}

struct Shown {
    std::string text;
    std::vector<std::string> links;  // each link's text, the command it sends after ">"
};

struct Chain {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(16);
    ProcessorChain chain;
    Shown shown;

    Chain() {
        telnet::TelnetSender sender(queue.sender);
        chain.push_back(std::make_unique<PanelFlowProcessor>());
        chain.push_back(std::make_unique<AnsiProcessor>(std::nullopt, sender, "", nullptr));
        chain.push_back(std::make_unique<TabProcessor>());
        auto mxp = std::make_unique<MxpProcessor>(sender, std::make_shared<const std::atomic<bool>>(true));
        mxp->add_tag_handler(std::make_shared<MxpSendProcessor>());
        chain.push_back(std::move(mxp));
    }
    void note(const std::vector<MarkedPacket>& packets) {
        for (const MarkedPacket& marked : packets) {
            const auto* data = std::get_if<vistra::packet::Data>(&marked.packet);
            if (!data) continue;
            const vistra::DisplayItem& item = *data->item;
            shown.text += item.text;
            if (!item.action) continue;
            std::string l = item.text + ">";
            for (const auto& entry : item.action->items) l += entry.cmd;
            shown.links.push_back(std::move(l));
        }
    }
    // The text in reads of `size` bytes; then the server goes quiet.
    const Shown& run(const std::string& text, std::size_t size) {
        for (std::size_t at = 0; at < text.size(); at += size)
            note(run_processor_chain(chain, std::string_view(text).substr(at, size)));
        note(release_held_text(chain));
        return shown;
    }
};

struct Flood {
    std::vector<std::string> lines;
    std::string bytes, text;
    std::vector<std::string> links;
};

Flood flood(std::size_t lines, bool coloured) {
    Flood f;
    for (std::size_t i = 0; i < lines; ++i) {
        f.lines.push_back(flood_line(i, coloured));
        f.bytes += f.lines.back();
        f.text += plain_line(i);
        const std::string n = std::to_string(i);
        f.links.push_back("n" + n + ">n" + n);
        f.links.push_back("e" + n + ">e" + n);
    }
    return f;
}

// Compares link by link, so a failure names the first link lost instead of printing them all.
void expect_shown(const Shown& shown, const Flood& f, const std::string& how) {
    EXPECT_EQ(shown.links.size(), f.links.size()) << how;
    for (std::size_t i = 0; i < std::min(shown.links.size(), f.links.size()); ++i)
        if (shown.links[i] != f.links[i]) {
            ADD_FAILURE() << how << ": link " << i << " is " << shown.links[i] << ", not " << f.links[i];
            break;
        }
    EXPECT_TRUE(shown.text == f.text) << how << ": the text differs";
}

TEST(LinkFlood, SixThousandLinesOfTwoLinksKeepEveryLinkInReadsOfAnySize) {
    for (bool coloured : {true, false}) {
        const Flood f = flood(6000, coloured);
        // 4 KB writes as they arrive, one read a little shorter, the telnet client's largest read,
        // and the whole flood at once.
        for (std::size_t size : {std::size_t{4096}, std::size_t{4093}, std::size_t{131072}, f.bytes.size()})
            expect_shown(Chain().run(f.bytes, size), f,
                         std::string(coloured ? "coloured" : "plain") + " lines in reads of " + std::to_string(size));
    }
}

// Every read ends at the same place of a line, so each read but the last ends inside a link: the
// text before the held link goes on however many reads in a row end so.
TEST(LinkFlood, ReadsThatAllEndInsideALinkKeepEveryLink) {
    struct Cut {
        const char* name;
        std::size_t (*at)(const std::string& line);
    };
    const Cut cuts[] = {
        {"inside the mode sequence", [](const std::string& l) { return l.find("\x1b[1z") + 2; }},
        {"inside the open tag", [](const std::string& l) { return l.find("<send>") + 3; }},
        {"after the open tag", [](const std::string& l) { return l.find("<send>") + 6; }},
        {"after the open tag and ESC [", [](const std::string& l) { return l.find("<send>") + 8; }},
        {"after the link text", [](const std::string& l) { return l.find("\x1b[1z</send>"); }},
        {"inside the close tag", [](const std::string& l) { return l.find("</send>") + 3; }},
        {"after the close tag", [](const std::string& l) { return l.find("</send>") + 7; }},
    };
    for (bool coloured : {true, false}) {
        const Flood f = flood(1000, coloured);
        for (const Cut& cut : cuts) {
            const std::string how = std::string(coloured ? "coloured" : "plain") + " lines, cut " + cut.name;
            Chain chain;
            std::string rest;
            std::size_t sent = 0, most_held = 0;
            for (std::size_t i = 0; i < f.lines.size(); ++i) {
                const std::size_t at = cut.at(f.lines[i]);
                chain.note(run_processor_chain(chain.chain, rest + f.lines[i].substr(0, at)));
                rest = f.lines[i].substr(at);
                sent += i > 0 ? plain_line(i - 1).size() : 0;
                most_held = std::max(most_held, sent - std::min(sent, chain.shown.text.size()));
            }
            chain.note(run_processor_chain(chain.chain, rest));
            chain.note(release_held_text(chain.chain));
            expect_shown(chain.shown, f, how);
            EXPECT_LE(most_held, MxpProcessor::kPendingLimit) << how << ": whole lines waited behind the link";
        }
    }
}

}  // namespace
}  // namespace dov
