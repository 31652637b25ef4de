// What a terminal tab's display keeps, against a scripted server on 127.0.0.1: a trigger's echo
// stands after the line that fired it however much text is in flight, and the client's own
// connection lines start on a row of their own.
#include "support/telnet_peer.hpp"

#include "terminal/tab_output.hpp"
#include "support/notice_on_screen.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

using Session = test::TabSession;

std::string kept_text(const TermTab& tab) {
    std::string text;
    for (const auto& entry : tab.ui.display.entries()) text += entry.text;
    return text;
}

std::string connect_line_of(const test::TelnetPeer& peer, const std::string& outcome) {
    return "连接 127.0.0.1:" + std::to_string(peer.port()) + " ... " + outcome;
}

bool shows(Session& s, const TermTab& tab, const std::string& text) {
    return s.pump_until([&] { return kept_text(tab).find(text) != std::string::npos; });
}

void close_tab(Session& s, TermTab& tab) {
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

// Numbered lines in changing colours, as a server writes a long answer; `plain` gets the text
// the display keeps of them.
std::string coloured_lines(int first, int count, std::string* plain = nullptr) {
    std::string bytes;
    for (int i = first; i < first + count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Line %05d of a long answer", i);
        bytes += "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + line + "\x1b[0m\r\n";
        if (plain) *plain += std::string(line) + "\n";
    }
    return bytes;
}

// A stored trigger whose action echoes `echoed` on a line of its own.
dov::db::TriggerItem echo_trigger(const std::string& name, const std::string& pattern, const std::string& echoed,
                                  bool after_decoded) {
    dov::db::TriggerItem item;
    item.name = name;
    auto& info = item.info.emplace();
    info.trg_name = name;
    info.enable = 1;
    info.after_decoded = std::uint8_t(after_decoded);
    info.action = "echo('" + echoed + "\\n')";
    dov::db::TriggerExpressionEntity expression;
    expression.expr = pattern;
    expression.enable = 1;
    item.expressions.push_back(std::move(expression));
    return item;
}

// The two echoing triggers of one phase among dozens that never fire, in both phases.
dov::db::VersionPackage echo_package(bool after_decoded) {
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "echoes", 0, std::nullopt, 1);
    set.set_name = "echoes";
    for (int i = 0; i < 40; ++i)
        set.triggers.push_back(echo_trigger("idle" + std::to_string(i), "^never seen " + std::to_string(i) + "$",
                                            "never", i % 2 == 0));
    set.triggers.push_back(echo_trigger("middle", "THE MATCHED LINE", "ECHO OF THE MATCHED LINE", after_decoded));
    set.triggers.push_back(echo_trigger("end", "END OF THE FLOOD", "ECHO OF THE END", after_decoded));
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    return package;
}

TEST(TabOutput, ATriggersEchoStandsAfterTheLineThatFiredIt) {
    Session& s = test::tab_session();
    for (const bool after_decoded : {false, true}) {
        SCOPED_TRACE(after_decoded ? "after decoding" : "before decoding");
        test::TelnetPeer peer;
        TermTab& tab = s.open(peer.port(), "echo@order", echo_package(after_decoded));
        tab.ui.display.set_cache_size(20000);
        ASSERT_TRUE(shows(s, tab, connect_line_of(peer, "成功！")));

        // The matched line in the middle of one write of about 100 KB: the echo comes after it,
        // at most behind the rest of the text the read that carried it held.
        std::string rest;
        peer.send(coloured_lines(0, 1100) + "THE MATCHED LINE\r\n" + coloured_lines(1100, 1100, &rest));
        ASSERT_TRUE(shows(s, tab, "Line 02199"));
        ASSERT_TRUE(shows(s, tab, "ECHO OF THE MATCHED LINE\n"));
        std::string text = kept_text(tab);
        const std::size_t matched = text.find("THE MATCHED LINE\n");
        const std::size_t echo = text.find("ECHO OF THE MATCHED LINE\n");
        ASSERT_NE(matched, std::string::npos);
        ASSERT_GT(echo, matched) << "the echo stands above the line it matched";
        const std::size_t after_matched = matched + std::string("THE MATCHED LINE\n").size();
        EXPECT_TRUE(rest.starts_with(text.substr(after_matched, echo - after_matched)))
            << "the echo cuts into a line";

        // A flood the display is far behind: the last line's echo follows it directly.
        peer.send(coloured_lines(0, 20000) + "END OF THE FLOOD\r\n");
        ASSERT_TRUE(shows(s, tab, "ECHO OF THE END\n"));
        text = kept_text(tab);
        EXPECT_TRUE(text.ends_with("Line 19999 of a long answer\nEND OF THE FLOOD\nECHO OF THE END\n"))
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 400));
        EXPECT_EQ(text.find("never"), std::string::npos);
        close_tab(s, tab);
    }
}

// The reconnect question of the connection that just ended, answered.
void reconnect(Session& s, bool accept) {
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    test::notice_on_screen()->answer(accept);
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() == nullptr; }));
}

TEST(TabOutput, TheClientsConnectionLinesStartOnARowOfTheirOwn) {
    Session& s = test::tab_session();
    auto peer = std::make_unique<test::TelnetPeer>();
    TermTab& tab = s.open(peer->port(), "own@rows");
    const std::string connected = connect_line_of(*peer, "成功！");
    ASSERT_TRUE(shows(s, tab, connected));

    // A prompt the server never ended, then the connection goes.
    peer->send("Name: ");
    ASSERT_TRUE(shows(s, tab, "Name: "));
    peer->hang_up();
    reconnect(s, true);
    EXPECT_TRUE(shows(s, tab, "Name: \n" + connected + "\n")) << kept_text(tab);

    // A finished line gets no blank row after it.
    peer->send("Bye.\r\n");
    ASSERT_TRUE(shows(s, tab, "Bye.\n"));
    peer->hang_up();
    reconnect(s, true);
    EXPECT_TRUE(shows(s, tab, "Bye.\n" + connected + "\n")) << kept_text(tab);

    // The server is gone by the time the user says yes: the failure has its row too.
    peer->send("Password: ");
    ASSERT_TRUE(shows(s, tab, "Password: "));
    const std::string failed = connect_line_of(*peer, "失败！");
    peer->hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    peer.reset();
    reconnect(s, true);
    EXPECT_TRUE(shows(s, tab, "Password: \n" + failed + "\n")) << kept_text(tab);
    close_tab(s, tab);
}

}  // namespace
}  // namespace orvane
