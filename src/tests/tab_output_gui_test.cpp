// What a terminal tab's display keeps, against a scripted server on 127.0.0.1: a trigger's echo
// stands after the line that fired it however much text is in flight, and the client's own
// connection lines start on a row of their own.
#include "support/telnet_peer.hpp"

#include "terminal/tab_output.hpp"
#include "support/notice_on_screen.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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

// A trigger named `trigger` that shows `shown` on a row of its own after server line `line`.
struct LineEcho {
    std::string trigger;
    int line;
    bool after_decoded;
    std::string shown;
};

dov::db::VersionPackage line_echoes(const std::vector<LineEcho>& echoes) {
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "numbered", 0, std::nullopt, 1);
    set.set_name = "numbered";
    for (const auto& echo : echoes) {
        char line[32];
        std::snprintf(line, sizeof line, "Line %05d of", echo.line);
        set.triggers.push_back(echo_trigger(echo.trigger, line, echo.shown, echo.after_decoded));
    }
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    return package;
}

std::string numbered(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// A hundred triggers of one phase: ECHOnnn after line `first + n * every`.
std::vector<LineEcho> numbered_echoes(bool after_decoded, int first, int every) {
    std::vector<LineEcho> echoes;
    for (int n = 0; n < 100; ++n) {
        const auto name = numbered("ECHO%03d", n);
        echoes.push_back({name, first + n * every, after_decoded, name});
    }
    return echoes;
}

// A set's triggers are keyed by their place in it: the last line's trigger comes first.
dov::db::VersionPackage keyed_against_their_lines(std::vector<LineEcho> echoes) {
    std::reverse(echoes.begin(), echoes.end());
    return line_echoes(echoes);
}

// Lines 10, 50 and 90, after decoding.
std::vector<LineEcho> echoes_of_three_lines() {
    std::vector<LineEcho> echoes;
    for (const int line : {10, 50, 90})
        echoes.push_back({numbered("d%03d", 100 - line), line, true, numbered("ECHO%03d", line)});
    return echoes;
}

// Fifty lines, each matched in both phases: the echo before decoding comes first.
std::vector<LineEcho> echoes_of_both_phases(int every) {
    std::vector<LineEcho> echoes;
    for (int n = 0; n < 50; ++n) {
        const int line = every / 2 + n * every;
        echoes.push_back({numbered("raw%02d", n), line, false, numbered("ECHO RAW %05d", line)});
        echoes.push_back({numbered("decoded%02d", n), line, true, numbered("ECHO DECODED %05d", line)});
    }
    return echoes;
}

// Numbered lines without colours, one piece of text to each read after decoding.
std::string plain_lines(int count, std::string* plain) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const auto line = numbered("Line %05d of a long answer", i);
        bytes += line + "\r\n";
        *plain += line + "\n";
    }
    return bytes;
}

std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

// The client reads at most this much at a time.
constexpr std::size_t one_read = 128 * 1024;

// What the tab keeps from the first server line on: each server line whole on a row of its own,
// the echoes on rows between them in the order given (that of their lines), each after its line
// and at most one read (and the line in progress) behind it.
void expect_echoes_between_whole_lines(const std::string& kept, const std::string& server_text,
                                       const std::vector<LineEcho>& in_order) {
    const auto server_rows = rows_of(server_text);
    const auto rows = rows_of(kept.substr(kept.find(server_rows.front())));
    std::size_t next_row = 0, server_bytes = 0;
    std::size_t echoes = 0;
    for (const auto& row : rows) {
        if (row.starts_with("ECHO")) {
            ASSERT_LT(echoes, in_order.size()) << "an echo too many: " << row;
            ASSERT_EQ(row, in_order[echoes].shown) << "an echo out of order";
            const auto line = static_cast<std::size_t>(in_order[echoes].line);
            ASSERT_GT(next_row, line) << row << " stands above its line";
            std::size_t line_end = 0;
            for (std::size_t r = 0; r <= line; ++r) line_end += server_rows[r].size() + 1;
            EXPECT_LE(server_bytes - line_end, one_read + server_rows[line].size()) << row << " stands far from its line";
            ++echoes;
            continue;
        }
        ASSERT_LT(next_row, server_rows.size()) << "a row the server did not send: " << row;
        ASSERT_EQ(row, server_rows[next_row]) << "server line " << next_row << " does not read back whole";
        server_bytes += row.size() + 1;
        ++next_row;
    }
    EXPECT_EQ(next_row, server_rows.size());
    EXPECT_EQ(echoes, in_order.size());
}

TEST(TabOutput, EchoesStandBetweenWholeServerLinesInTheOrderOfTheirLines) {
    Session& s = test::tab_session();
    struct Case {
        const char* name;
        bool coloured;  // else plain text: one piece for a whole read after decoding
        int lines;
        std::size_t write_size;  // 0: all in one write
        std::vector<LineEcho> echoes;  // in the order of their lines
    };
    const std::vector<Case> cases = {
        {"before decoding, a flood in 4 KB writes", true, 20000, 4096, numbered_echoes(false, 100, 200)},
        {"after decoding, a flood in 4 KB writes", true, 20000, 4096, numbered_echoes(true, 100, 200)},
        {"before decoding, one write of 100 KB", true, 2500, 0, numbered_echoes(false, 12, 25)},
        {"after decoding, one write of 100 KB", true, 2500, 0, numbered_echoes(true, 12, 25)},
        {"after decoding, one write of plain lines", false, 100, 0, echoes_of_three_lines()},
        {"both phases, a plain flood in 4 KB writes", false, 20000, 4096, echoes_of_both_phases(400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TelnetPeer peer;
        TermTab& tab = s.open(peer.port(), "echo@lines", keyed_against_their_lines(c.echoes));
        tab.ui.display.set_cache_size(60000);
        ASSERT_TRUE(shows(s, tab, connect_line_of(peer, "成功！")));
        std::string plain;
        const std::string bytes = c.coloured ? coloured_lines(0, c.lines, &plain) : plain_lines(c.lines, &plain);
        const std::size_t write_size = c.write_size ? c.write_size : bytes.size();
        for (std::size_t at = 0; at < bytes.size(); at += write_size) peer.send(bytes.substr(at, write_size));
        ASSERT_TRUE(shows(s, tab, numbered("Line %05d", c.lines - 1)));
        ASSERT_TRUE(shows(s, tab, c.echoes.back().shown + "\n"));
        expect_echoes_between_whole_lines(kept_text(tab), plain, c.echoes);
        close_tab(s, tab);
    }
}

// An echo of a line waits for the end of the line that follows it, even across a short pause,
// and goes on from a prompt the server leaves standing.
TEST(TabOutput, AnEchoWaitsForTheLineInProgressOrFollowsAPrompt) {
    Session& s = test::tab_session();
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "moods", 0, std::nullopt, 1);
    set.set_name = "moods";
    set.triggers.push_back(echo_trigger("hungry", "You are hungry", "HUNGRY", false));
    set.triggers.push_back(echo_trigger("prompt", "^HP> $", "PROMPT", false));
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "echo@prompt", std::move(package));
    ASSERT_TRUE(shows(s, tab, connect_line_of(peer, "成功！")));

    struct Case {
        const char* name;
        std::vector<std::string> writes;  // 50 ms apart
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"a line, then a prompt that fires its own echo", {"You are hungry.\r\nHP> "},
         "You are hungry.\nHP> HUNGRY\nPROMPT\n"},
        {"a line, then one cut by a pause", {"You are hungry.\r\nA rat is gnaw", "ing on a bone.\r\n"},
         "You are hungry.\nA rat is gnawing on a bone.\nHUNGRY\n"},
        {"a line, then a prompt no trigger knows", {"You are hungry.\r\nEnter: "},
         "You are hungry.\nEnter: HUNGRY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& write : c.writes) {
            peer.send(write);
            testkit::pump_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(s.pump_until([&] { return kept_text(tab).ends_with(c.kept); })) << kept_text(tab);
    }

    // Two triggers' echoes of a line that end no row, with the connection's end between them
    // (it shows no text): the second goes on from the first, as soon as it comes.
    const std::uint64_t batch = tab.batches_shown + 1;
    auto text = [&](std::string shown, std::uint64_t follows) {
        dov::ui::DisplayItems items{{vistra::data_packet(vistra::new_text_item(std::move(shown)))}, tab.tab_id};
        if (follows == 0) items.batch = batch;
        items.follows_batch = follows;
        return items;
    };
    show_tab_output(text("You are tired.\n", 0), s.context.open_tabs, s.context.chat_windows);
    show_tab_output(text("[RAW]", batch), s.context.open_tabs, s.context.chat_windows);
    show_tab_output(dov::ui::DisplayItems{{vistra::packet::PanelFlowEnd{}}, tab.tab_id}, s.context.open_tabs,
                    s.context.chat_windows);
    show_tab_output(text("[DECODED]", batch), s.context.open_tabs, s.context.chat_windows);
    EXPECT_TRUE(kept_text(tab).ends_with("You are tired.\n[RAW][DECODED]")) << kept_text(tab);
    close_tab(s, tab);
}

// A trigger whose script sleeps holds no text back: what the server sends after its line is
// shown long before the sleep ends, after the echo the script made before it slept.
TEST(TabOutput, TextGoesOnWhileATriggersScriptSleeps) {
    Session& s = test::tab_session();
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "naps", 0, std::nullopt, 1);
    set.set_name = "naps";
    auto& nap = set.triggers.emplace_back(echo_trigger("nap", "^You lie down", "", true));
    nap.info->action = "echo('DOZING\\n') sleep(10000) echo('AWAKE\\n')";
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "echo@sleep", std::move(package));
    ASSERT_TRUE(shows(s, tab, connect_line_of(peer, "成功！")));

    peer.send("You lie down for a nap.\r\n");
    ASSERT_TRUE(shows(s, tab, "You lie down for a nap.\nDOZING\n"));
    peer.send("A rat squeaks.\r\nThe wind blows.\r\n");
    const auto shown_before_the_sleep_ends = testkit::pump_until(
        [&] {
            while (auto message = s.channel.try_take()) handle_ui_message(s.context, std::move(*message));
            return kept_text(tab).ends_with("You lie down for a nap.\nDOZING\nA rat squeaks.\nThe wind blows.\n");
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(shown_before_the_sleep_ends) << kept_text(tab);
    close_tab(s, tab);
}

// Scripts far behind the text hold none of it back: with the job queue full behind a script
// that waits, the reads that follow are shown as they come, and every job runs once the script
// goes on.
TEST(TabOutput, TextGoesOnWhileTriggersScriptsAreFarBehind) {
    Session& s = test::tab_session();
    testkit::TempDir folder;
    const auto gate = folder / "gate";
    constexpr int lines = 1100;  // a job each, more than the job queue holds
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "behind", 0, std::nullopt, 1);
    set.set_name = "behind";
    auto& wait = set.triggers.emplace_back(echo_trigger("wait", "^Line \\d+ of", "", true));
    wait.info->action = "local f repeat f = io.open('" + gate.string() + "') until f f:close() ran = (ran or 0) + 1 "
                        "if ran == " + std::to_string(lines) + " then echo('ALL RAN\\n') end";
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "echo@behind", std::move(package));
    tab.ui.display.set_cache_size(5000);
    ASSERT_TRUE(shows(s, tab, connect_line_of(peer, "成功！")));

    peer.send(coloured_lines(0, lines));
    ASSERT_TRUE(shows(s, tab, "Line 01099 of a long answer\n"));
    // Reads of their own, far more than a few.
    for (int n = 1; n <= 30; ++n) {
        peer.send("A rat squeaks " + std::to_string(n) + ".\r\n");
        testkit::pump_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(shows(s, tab, "A rat squeaks 30.\n"));
    EXPECT_EQ(kept_text(tab).find("ALL RAN"), std::string::npos);

    std::ofstream{gate};
    EXPECT_TRUE(shows(s, tab, "A rat squeaks 30.\nALL RAN\n"));
    close_tab(s, tab);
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
