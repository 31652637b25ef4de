// What a terminal tab shows of a server's MXP markup, from a scripted peer on 127.0.0.1 that
// agrees MXP by negotiation: every tag of a secure line.
#include "support/telnet_peer.hpp"

#include "terminal/term_tab.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {
// The names stay apart from those of the test files compiled with this one.
namespace mxp_tab {

using Session = test::TabSession;
using namespace std::chrono_literals;

// IAC WILL MXP, then the start of MXP once the tab has answered DO.
const std::string offer_mxp = "\xff\xfb\x5b";
const std::string start_mxp = "\xff\xfa\x5b\xff\xf0";

struct Kept {
    std::string text;
    std::vector<std::string> links;  // text > commands
};

// What the tab keeps after its own connect line.
Kept kept_after_connect(const vistra::RichText& display) {
    Kept kept;
    bool connected = false;
    for (const auto& entry : display.entries()) {
        if (!connected) {
            connected = entry.text.find("成功！") != std::string::npos;
            continue;
        }
        kept.text += entry.text;
        if (!entry.extras().action || entry.is_image) continue;
        std::string link = entry.text + " >";
        for (const auto& item : entry.extras().action->items) link += " " + item.cmd;
        kept.links.push_back(std::move(link));
    }
    return kept;
}

// A tab whose peer has agreed MXP with it.
TermTab& open_mxp_tab(Session& s, test::TelnetPeer& peer) {
    TermTab& tab = s.open(peer.port(), "probe");
    s.context.main.tab_strip->value(tab.ui.tab_group);
    EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    peer.send(offer_mxp);
    EXPECT_TRUE(s.pump_until([&] { return peer.received().find("\xff\xfd\x5b") != std::string::npos; }));
    peer.send(start_mxp);
    return tab;
}

void close_tab(Session& s, TermTab& tab) {
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    EXPECT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

TEST(MxpTab, EveryTagOfASecureLineWorksWholeAndInOneByteWrites) {
    const std::string lines =
        "\x1b[1z<SEND>north</SEND> <SEND>east</SEND>\r\n"
        "\x1b[1z<send href=\"d\"><send href=\"e\">deep</send></send>\r\n"
        "\x1b[1z<B>bold</B> or <send href=\"go\">x</send>\r\n"
        "\x1b[1z<send href=\"d\"><send href=\"e\">unclosed\r\n"
        "end\r\n";
    Session& s = test::tab_session();
    for (const std::size_t write : {lines.size(), std::size_t{1}}) {
        SCOPED_TRACE("writes of " + std::to_string(write) + " bytes");
        test::TelnetPeer peer;
        TermTab& tab = open_mxp_tab(s, peer);
        std::thread writer([&] {
            for (std::size_t at = 0; at < lines.size(); at += write) {
                peer.send(lines.substr(at, write));
                std::this_thread::sleep_for(200us);
            }
        });
        const bool ended = s.pump_until([&] { return kept_after_connect(tab.ui.display).text.ends_with("end\n"); });
        writer.join();
        EXPECT_TRUE(ended);
        const Kept kept = kept_after_connect(tab.ui.display);
        EXPECT_EQ(kept.text, "\nnorth east\ndeep\nbold or x\nunclosed\nend\n") << "the connect line's end, then the lines";
        EXPECT_EQ(kept.links, (std::vector<std::string>{"north > north", "east > east", "deep > e", "x > go"}));
        close_tab(s, tab);
    }
}

}  // namespace mxp_tab
}  // namespace
}  // namespace orvane
