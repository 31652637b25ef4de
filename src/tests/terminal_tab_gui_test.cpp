// A terminal tab against real telnet servers on 127.0.0.1: a scripted peer that the test drives
// byte by byte, and Debian's telnetd.
#include "support/telnet_peer.hpp"

#include "app/folders.hpp"
#include "terminal/tab_tasks.hpp"
#include "support/notice_on_screen.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/date_time.hpp"
#include "platform/fonts.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "telnet_client/iac_handler.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Session = test::TabSession;

Session& session() { return test::tab_session(); }

std::string shown_text(const TermTab& tab) {
    std::string text;
    for (const auto& entry : tab.ui.display.entries()) text += entry.text;
    return text;
}

const vistra::DisplayEntry* entry_with(const TermTab& tab, const std::string& text) {
    for (const auto& entry : tab.ui.display.entries()) {
        if (entry.text.find(text) != std::string::npos) return &entry;
    }
    return nullptr;
}

// The window-size bytes of the display's grid (below 255 here, so nothing is escaped).
std::string naws_of(const TermTab& tab) {
    auto [columns, rows] = tab.ui.display.grid_size();
    const auto size = telnet::naws_size_bytes(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
    return std::string(size.begin(), size.end());
}

// Types a line into the command input as the user does: focus, text, Enter.
void type_line(Session& s, TermTab& tab, const std::string& line) {
    tab.ui.command_input->take_focus();
    s.pump_until([&] { return Fl::focus() == tab.ui.command_input; });
    tab.ui.command_input->value(line.c_str());
    testkit::press_key(*s.context.main.main_window, FL_Enter);
}

// As drawn: the labels hold "@" doubled.
std::string dialog_text(NoticeWindowWidget& dialog) {
    std::string text;
    for (int i = 0; i < dialog.children(); ++i) {
        if (const char* label = dialog.child(i)->label()) text += label;
    }
    for (std::size_t at = text.find("@@"); at != std::string::npos; at = text.find("@@", at + 1)) text.erase(at, 1);
    return text;
}

// Sockets of this process to `port` that the server has closed and the client has not.
int half_closed_sockets_to(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    int count = 0;
    char remote_port[5] = {};
    std::snprintf(remote_port, sizeof remote_port, "%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote.ends_with(std::string(":") + remote_port) && state == "08") ++count;  // CLOSE_WAIT
    }
    return count;
}

std::size_t count_in_text(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A port on 127.0.0.1 that a peer listened on and nothing listens on any more.
std::uint16_t port_of_gone_peer() {
    test::TelnetPeer gone;
    return gone.port();
}

// A tab on a new connection to `peer`, once its success line shows.
TermTab& tab_connected_to(Session& s, test::TelnetPeer& peer, const std::string& name) {
    TermTab& tab = s.open(peer.port(), name);
    if (!s.pump_until([&] { return shown_text(tab).find("成功！") != std::string::npos; }))
        ADD_FAILURE() << "no connection to the peer";
    return tab;
}

const std::string peer_asks_window_size = "\xff\xfd\x1f";
const std::string iac_will_echo = "\xff\xfb\x01";
const std::string iac_wont_echo = "\xff\xfc\x01";

TEST(TerminalTab, TalksToAScriptedServerFromConnectToClose) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "peer@one");
    const std::uint64_t id = tab.tab_id;
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    EXPECT_EQ(tab.ui.tab_group->label(), std::string(6, ' ') + "peer(1)" + std::string(7, ' ') + "\n" +
                                             std::string(8, ' ') + "one" + std::string(9, ' '));

    // The window size goes out only once the server asked for it, with the grid of the display.
    peer.send(peer_asks_window_size + "\x1b[1;31mRed hello\x1b[0m plain\r\n");
    const std::string announced = "\xff\xfb\x1f\xff\xfa\x1f" + naws_of(tab) + "\xff\xf0";
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find(announced) != std::string::npos; }))
        << testing::PrintToString(peer.received());
    ASSERT_TRUE(s.pump_until([&] { return entry_with(tab, "Red hello") != nullptr; }));
    const std::string connect_line = "连接 127.0.0.1:" + std::to_string(peer.port()) + " ... 成功！";
    EXPECT_NE(shown_text(tab).find(connect_line), std::string::npos) << shown_text(tab);
    EXPECT_EQ(entry_with(tab, "Red hello")->fg_color, dov::sgr_color("31", true, false).color);
    EXPECT_EQ(entry_with(tab, "成功！")->fg_color, dov::sgr_color("32", true, false).color);
    testkit::screenshot(*s.context.main.main_window, "terminal_tab_connected");

    type_line(s, tab, "look");
    ASSERT_TRUE(s.pump_until([&] { return (peer.received().find("look\r\n") != std::string::npos); }))
        << testing::PrintToString(peer.received());
    EXPECT_EQ(tab.command->recall.back(), "look");

    // The command box's forms, in the order typed: a sequence, then an alias made and used.
    type_line(s, tab, "#w;2e");
    type_line(s, tab, "@go #n;s");
    type_line(s, tab, "@go");
    ASSERT_TRUE(s.pump_until([&] {
        return peer.received().find("look\r\nw\r\ne\r\ne\r\nn\r\ns\r\nn\r\ns\r\n") != std::string::npos;
    })) << testing::PrintToString(peer.received());

    // A password typed while the server echoes is neither shown, nor kept for recall.
    tab.echo->store(true);
    peer.send(iac_will_echo + "Password: ");
    ASSERT_TRUE(s.pump_until([&] { return tab.negotiation->server_echo.load(); }));
    type_line(s, tab, "s3cret");
    ASSERT_TRUE(s.pump_until([&] { return (peer.received().find("s3cret\r\n") != std::string::npos); }));
    peer.send(iac_wont_echo + "\r\nWelcome\r\n");
    ASSERT_TRUE(s.pump_until([&] { return !tab.negotiation->server_echo.load(); }));
    type_line(s, tab, "say hi");
    ASSERT_TRUE(s.pump_until([&] { return entry_with(tab, "say hi") != nullptr; }));
    EXPECT_EQ(entry_with(tab, "s3cret"), nullptr);
    EXPECT_EQ(std::count(tab.command->recall.begin(), tab.command->recall.end(), "s3cret"), 0);
    EXPECT_EQ(tab.command->recall.back(), "say hi");
    tab.echo->store(false);

    // A smaller window: the new grid leaves as a plain subnegotiation, IAC-escaped.
    auto& window = *s.context.main.main_window;
    window.size(window.w() - 200, window.h() - 120);
    ASSERT_TRUE(s.pump_until([&] {
        return peer.received().find("\xff\xfa\x1f" + naws_of(tab) + "\xff\xf0") != std::string::npos &&
               naws_of(tab) != announced.substr(6, 4);
    })) << testing::PrintToString(peer.received());

    // The server hangs up: the question names the profile; 取消 leaves the tab offline.
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    EXPECT_NE(dialog_text(*test::notice_on_screen()).find("连接到 peer@one 已失败或已断开，重新连接吗？"), std::string::npos)
        << dialog_text(*test::notice_on_screen());
    testkit::screenshot(*test::notice_on_screen(), "terminal_tab_reconnect_question");
    test::notice_on_screen()->answer(true);
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 2; }));
    ASSERT_TRUE(s.pump_until([&] {
        auto text = shown_text(tab);
        return text.find(connect_line) != text.rfind(connect_line);
    }));
    type_line(s, tab, "again");
    ASSERT_TRUE(s.pump_until([&] { return (peer.received().find("again\r\n") != std::string::npos); }));

    // Closing the tab ends the connection at once, and its question goes with it unanswered.
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    Fl_Widget_Tracker question(test::notice_on_screen());
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
    EXPECT_TRUE(s.pump_until([&] { return question.deleted(); }));
    testkit::pump_for(300ms);
    EXPECT_EQ(peer.connections(), 2);
}

TEST(TerminalTab, AReceiveCacheOfZeroFromAnOlderDatabaseIsReadAsTheSmallestAndTheTabShowsWhatArrives) {
    Session& s = session();
    test::TelnetPeer peer;
    // The row as an older version stored it: its cache column took 0.
    const std::int64_t id = next_id();
    const std::string now = format_date_time(now_local());
    ASSERT_TRUE(dov::db::db_pool()->execute(dov::db::Sql{
        "insert into account_info (id, cache_size, server_address, server_port, profile, ctime, utime, login_count, "
        "description, max_config_versions, toggle_timers, toggle_triggers) "
        "values (?, 0, '127.0.0.1', ?, 'zero@cache', ?, ?, 0, '', 10, 0, 0)",
        {id, std::int64_t{peer.port()}, now, now}}));
    struct RowRemoved {
        std::int64_t id;
        ~RowRemoved() { EXPECT_TRUE(dov::db::delete_account(id)); }
    } removed{id};
    // Read as the account window reads its table.
    const auto accounts = dov::db::list_accounts();
    ASSERT_TRUE(accounts);
    const auto account = std::ranges::find(*accounts, std::optional<std::int64_t>(id), &dov::db::AccountInfoEntity::id);
    ASSERT_NE(account, accounts->end());
    EXPECT_EQ(account->cache_size, dov::db::smallest_cache_size);

    TermTab& tab = s.open(*account);
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
    peer.send("first line\r\nlast line\r\n");
    ASSERT_TRUE(s.pump_until([&] { return entry_with(tab, "last line") != nullptr; })) << shown_text(tab);
    EXPECT_EQ(tab.ui.display.entries().size(), 1u);
}

TEST(TerminalTab, APasswordIsJudgedWhenEnterIsPressedNotWhenItIsReleased) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "password");
    type_line(s, tab, "look");
    type_line(s, tab, "pw");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("look\r\npw\r\n") != std::string::npos; }));
    tab.echo->store(true);
    peer.send(iac_will_echo + "Password: ");
    ASSERT_TRUE(s.pump_until([&] { return tab.negotiation->server_echo.load(); }));

    // The server stops echoing as soon as the password arrives, before the key comes up.
    tab.ui.command_input->take_focus();
    ASSERT_TRUE(s.pump_until([&] { return Fl::focus() == tab.ui.command_input; }));
    tab.ui.command_input->value("s3cret");
    auto& window = *s.context.main.main_window;
    testkit::key_down(window, FL_Enter);
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("s3cret\r\n") != std::string::npos; }));
    peer.send(iac_wont_echo + "\r\nWelcome\r\n");
    ASSERT_TRUE(s.pump_until([&] { return entry_with(tab, "Welcome") != nullptr; }));
    ASSERT_FALSE(tab.negotiation->server_echo.load());
    testkit::key_up(window, FL_Enter);

    EXPECT_EQ(std::count(tab.command->recall.begin(), tab.command->recall.end(), "s3cret"), 0);
    EXPECT_STREQ(tab.ui.command_input->value(), "");
    EXPECT_EQ(entry_with(tab, "s3cret"), nullptr);
    // Recall starts from the last kept line: the field no longer shows it.
    for (const char* shown : {"pw", "look", "look"}) {
        testkit::press_key(window, FL_Up);
        EXPECT_STREQ(tab.ui.command_input->value(), shown);
    }
    tab.echo->store(false);
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
}

TEST(TerminalTab, UpAfterSendingShowsTheLineSentLast) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "recall");
    tab.ui.command_input->take_focus();
    ASSERT_TRUE(s.pump_until([&] { return Fl::focus() == tab.ui.command_input; }));
    auto& window = *s.context.main.main_window;
    for (const std::string line : {"score", "look"}) {
        for (char c : line) testkit::press_key(window, static_cast<unsigned char>(c));
        testkit::press_key(window, FL_Enter);
    }
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("score\r\nlook\r\n") != std::string::npos; }))
        << testing::PrintToString(peer.received());
    // The field keeps the sent line selected: BackSpace empties it.
    testkit::press_key(window, FL_BackSpace);
    EXPECT_STREQ(tab.ui.command_input->value(), "");
    for (const auto& [key, shown] : {std::pair{FL_Up, "look"}, {FL_Up, "score"}, {FL_Up, "score"}, {FL_Down, "look"}}) {
        testkit::press_key(window, key);
        EXPECT_STREQ(tab.ui.command_input->value(), shown);
    }
    // An edited line is given back by Up before older ones.
    testkit::press_key(window, 'x');
    testkit::press_key(window, FL_Up);
    EXPECT_STREQ(tab.ui.command_input->value(), "look");
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
}

TEST(TerminalTab, ClosingAConnectedTabShutsTheSocket) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "");
    const std::uint64_t id = tab.tab_id;
    EXPECT_EQ(tab.ui.tab_group->label(), std::string());
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return peer.client_closed() && !s.context.open_tabs.contains(id); }));
    EXPECT_EQ(test::notice_on_screen(), nullptr);
}

TEST(TerminalTab, InstantModeSendsEachKeyToTheServerInOrder) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "keys");
    testkit::click(*tab.ui.instant_check);
    ASSERT_TRUE(s.pump_until([&] { return tab.instant->load(); }));
    for (unsigned key : {unsigned('n'), unsigned(FL_Left), unsigned(FL_Enter)}) {
        testkit::press_key(*s.context.main.main_window, key);
    }
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("n\x1b[A\r\n") != std::string::npos; }))
        << testing::PrintToString(peer.received());
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
}

TEST(TerminalTab, ARefusedConnectionShowsTheFailureAndAsksNothing) {
    Session& s = session();
    const std::uint16_t port = port_of_gone_peer();
    TermTab& tab = s.open(port, "nobody");
    ASSERT_TRUE(s.pump_until([&] { return shown_text(tab).find("失败！") != std::string::npos; }));
    EXPECT_NE(shown_text(tab).find("连接 127.0.0.1:" + std::to_string(port) + " ... 失败！"), std::string::npos);
    EXPECT_FALSE(tab.connected->load());
    EXPECT_EQ(test::notice_on_screen(), nullptr);
    (*tab.close_action)();
}

TEST(TerminalTab, AConnectionTheServerEndedIsClosedAndLaterLinesFailAloud) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "declined");
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    test::notice_on_screen()->answer(false);
    ASSERT_TRUE(s.pump_until([&] { return half_closed_sockets_to(peer.port()) == 0; }));

    const auto logger = log::get("orvane::ui_utils");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    logger->sinks().push_back(caught);
    type_line(s, tab, "look");
    const bool told = s.pump_until([&] {
        for (const std::string& line : caught->last_formatted()) {
            if (line.find("命令失败：channel closed") != std::string::npos) return true;
        }
        return false;
    });
    logger->sinks().pop_back();
    EXPECT_TRUE(told);
    EXPECT_EQ(peer.connections(), 1);
    (*tab.close_action)();
}

// Escape hides the question without an answer: it neither declines nor stops the countdown,
// which reconnects when it runs out, counted from when the question appeared.
TEST(TerminalTab, EscapeHidesTheReconnectQuestionWhileItsCountdownGoesOn) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "escaped");
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    NoticeWindowWidget* question = test::notice_on_screen();
    Fl_Widget_Tracker tracker(question);
    Fl_Widget* message = question->child(0);
    ASSERT_TRUE(s.pump_until([&] { return std::string(message->label()).ends_with("(29秒后重连)"); }));
    testkit::press_key(*question, FL_Escape);
    EXPECT_EQ(test::notice_on_screen(), nullptr);
    ASSERT_TRUE(s.pump_until([&] { return tracker.deleted() || std::string(message->label()).ends_with("(28秒后重连)"); }))
        << "the countdown stopped";
    EXPECT_FALSE(tracker.deleted()) << "Escape answered the question";
    EXPECT_EQ(peer.connections(), 1);
    (*tab.close_action)();
    EXPECT_TRUE(s.pump_until([&] { return tracker.deleted(); }));
}

TEST(TerminalTab, ALineTypedWhileTheServerDoesNotReadIsSentLaterOrShownAsNotSent) {
    Session& s = session();
    test::TelnetPeer peer;
    TermTab& tab = tab_connected_to(s, peer, "no@reader");
    peer.stop_reading(true);
    // Long lines (a paste) fill the sockets' buffers, which grow to megabytes, in a few hundred.
    const auto line = [](int n) { return "say " + std::to_string(n) + " " + std::string(30000, 'x'); };
    const std::string refused = "命令未发送：";
    // Typed until the queues are full and a line is refused, and a few lines beyond.
    int typed = 0;
    std::optional<int> first_refused;
    while (typed < 2000 && (!first_refused || typed < *first_refused + 5)) {
        type_line(s, tab, line(typed++));
        if (!first_refused && shown_text(tab).find(refused) != std::string::npos) first_refused = typed;
    }
    ASSERT_TRUE(first_refused) << "the server's buffers took " << typed << " lines";

    // Once the server reads again, every line has either reached it or is shown as not sent. The
    // lines are looked for in the order typed: each only after the one before.
    peer.stop_reading(false);
    struct Found {
        bool reached, shown;
    };
    std::string received, text;
    std::size_t received_at = 0, shown_at = 0;
    const auto find = [](const std::string& in, const std::string& part, std::size_t& at) {
        const std::size_t found = in.find(part, at);
        if (found != std::string::npos) at = found + part.size();
        return found != std::string::npos;
    };
    const auto look_for = [&](int n) {
        return Found{find(received, line(n) + "\r\n", received_at), find(text, refused + line(n) + "\n", shown_at)};
    };
    int accounted = 0;
    EXPECT_TRUE(s.pump_until([&] {
        received = peer.received();
        text = shown_text(tab);
        for (Found found{}; accounted < typed && ((found = look_for(accounted)).reached || found.shown);) ++accounted;
        return accounted == typed;
    })) << "line " << accounted << " vanished";
    received_at = shown_at = 0;
    for (int n = 0; n < typed; ++n) {
        const Found found = look_for(n);
        EXPECT_NE(found.reached, found.shown) << "line " << n;
    }
    (*tab.close_action)();
}

TEST(TerminalTab, BackToBackAttemptsEachShowTheirOutcomeBeforeTheNextBegins) {
    Session& s = session();
    const std::uint16_t port = port_of_gone_peer();
    TermTab& tab = s.open(port, "twice");
    const std::string attempt = "连接 127.0.0.1:" + std::to_string(port) + " ... 失败！";
    ASSERT_TRUE(s.pump_until([&] { return count_in_text(shown_text(tab), attempt) == 1; }));
    std::optional<ConnectSignalQueue::Sender> signals;
    {
        std::shared_lock lock(tab.connect_signal_slot->mutex);
        signals = tab.connect_signal_slot->value;
    }
    ASSERT_TRUE(signals);
    for (int i = 0; i < 2; ++i) runtime().spawn(send_connect_signal_task(*signals, true));
    signals.reset();
    ASSERT_TRUE(s.pump_until([&] { return count_in_text(shown_text(tab), " 失败！") == 3; })) << shown_text(tab);
    EXPECT_EQ(count_in_text(shown_text(tab), attempt), 3u) << shown_text(tab);
    (*tab.close_action)();
}

// A stored trigger as the account's version holds it: not marked for compiling.
dov::db::TriggerItem stored_trigger(const std::string& name, std::vector<std::string> patterns,
                                    const std::string& action, bool after_decoded = false) {
    dov::db::TriggerItem item;
    item.name = name;
    auto& info = item.info.emplace();
    info.trg_name = name;
    info.enable = 1;
    info.result_combine_type = 0;
    info.after_decoded = std::uint8_t(after_decoded);
    info.action = action;
    for (auto& pattern : patterns) {
        dov::db::TriggerExpressionEntity expression;
        expression.expr = std::move(pattern);
        expression.enable = 1;
        item.expressions.push_back(std::move(expression));
    }
    return item;
}

TEST(TerminalTab, TriggersCompileOnceAndAnswerTheServerAcrossReconnects) {
    Session& s = session();
    test::TelnetPeer peer;
    dov::db::TriggerSetItem set;
    set.set = dov::db::new_trigger_set(0, "s", 0, std::nullopt, 1);
    set.set_name = "s";
    set.triggers = {stored_trigger("hungry", {"^你饿了"}, "cmd('eat')"),
                    stored_trigger("bold", {"^HP low$"}, "cmd('rest')", true),
                    stored_trigger("broken", {"(", "[a", "*"}, "cmd('never')")};
    dov::db::VersionPackage package;
    package.trigger_sets.push_back(std::move(set));
    TermTab& tab = s.open(peer.port(), "triggers", std::move(package));
    // The compile runs beside the connection: its line comes when it is done.
    const std::string compiled = "编译表达式... 完成，错误数：3，耗时：";
    ASSERT_TRUE(s.pump_until([&] {
        const std::string text = shown_text(tab);
        return text.find("成功！") != std::string::npos && text.find(compiled) != std::string::npos;
    })) << shown_text(tab);
    const vistra::DisplayEntry* count = nullptr;
    for (const auto& entry : tab.ui.display.entries()) {
        if (entry.text == "3") count = &entry;
    }
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->fg_color, dov::sgr_color("31", true, false).color);

    // Before decoding the raw line matches; after it, the styled piece's text.
    peer.send("你饿了\r\n");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("eat\r\n") != std::string::npos; }));
    peer.send("\x1b[1mHP low\x1b[0m\r\n");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("rest\r\n") != std::string::npos; }));

    // A reconnect keeps the compiled triggers working and compiles nothing again. The server
    // speaks at once: its line neither breaks the connect line nor is matched as part of it.
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    test::notice_on_screen()->answer(true);
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 2; }));
    peer.send("你饿了\r\n");
    ASSERT_TRUE(s.pump_until([&] { return peer.received().find("eat\r\n") != std::string::npos; }));
    const std::string connect_line = "连接 127.0.0.1:" + std::to_string(peer.port()) + " ... 成功！";
    ASSERT_TRUE(s.pump_until([&] {
        const std::string text = shown_text(tab);
        return text.find(connect_line) != text.rfind(connect_line);
    })) << shown_text(tab);
    const std::string text = shown_text(tab);
    EXPECT_EQ(text.find("编译表达式"), text.rfind("编译表达式")) << text;
    EXPECT_EQ(peer.received().find("never"), std::string::npos);
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return peer.client_closed(); }));
}

// The status payload by its index: the X11 headers make "Status" a macro here.
const auto* remote_status_in(const dov::RemoteData& data) {
    const auto* payload = std::get_if<1>(&data);
    return payload ? &payload->status : nullptr;
}

// What remote watch was sent about one tab, as it arrives on the app-wide broadcast.
struct WatchLog {
    dov::ControlListener listener = dov::control_channel()->subscribe();
    std::string tid;
    std::vector<dov::RemoteData> seen;

    void take() {
        for (;;) {
            auto message = listener.try_recv();
            if (!message) {
                if (message.error().is(orvane::ChannelErrc::lagged)) continue;
                return;
            }
            auto* remote = std::get_if<dov::control::RemoteData>(&*message);
            if (remote && addressed(remote->data)) seen.push_back(remote->data);
        }
    }
    bool addressed(const dov::RemoteData& data) const {
        if (const auto* status = remote_status_in(data)) return status->tid == tid;
        if (const auto* visible = std::get_if<dov::remote::Visible>(&data)) return visible->data.tid == tid;
        if (const auto* added = std::get_if<dov::remote::AddTab>(&data)) return added->tab.tid == tid;
        return false;
    }
    std::size_t count_status(dov::TabStatus st) const {
        return std::count_if(seen.begin(), seen.end(), [&](const dov::RemoteData& data) {
            const auto* status = remote_status_in(data);
            return status && status->st == st;
        });
    }
    bool shows_text(const std::string& text) const {
        for (const auto& data : seen) {
            if (auto* v = std::get_if<dov::remote::Visible>(&data)) {
                for (const auto& fragment : v->data.d) {
                    if (fragment.t && fragment.t->find(text) != std::string::npos) return true;
                }
            }
        }
        return false;
    }
};

TEST(TerminalTab, TellsRemoteWatchItsOutputAndStates) {
    Session& s = session();
    test::TelnetPeer peer;
    WatchLog watch;
    dov::db::AccountInfoEntity account;
    account.profile = "watched";
    account.server_address = "127.0.0.1";
    account.server_port = peer.port();
    open_terminal_tab(account, s.context.open_tabs, {}, &s.context.main, WatchPeriods{.idle = 150ms, .no_response = 150ms});
    TermTab& tab = std::prev(s.context.open_tabs.end())->second;
    watch.tid = std::to_string(tab.tab_id);
    ASSERT_TRUE(s.pump_until([&] { return shown_text(tab).find("成功！") != std::string::npos; }));
    watch.take();
    ASSERT_FALSE(watch.seen.empty());
    EXPECT_EQ(watch.seen.front(), dov::RemoteData(dov::remote::AddTab{{watch.tid, "watched"}}));
    EXPECT_FALSE(watch.shows_text("成功！"));  // not mirrored while remote watch is away

    dov::set_watch_connected(true);
    peer.send("hello watcher\r\n");
    ASSERT_TRUE(s.pump_until([&] {
        watch.take();
        return watch.shows_text("hello watcher");
    }));
    // A silent server, and a user who sent one line and then nothing.
    type_line(s, tab, "look");
    ASSERT_TRUE(s.pump_until([&] {
        watch.take();
        return watch.count_status(dov::TabStatus::NoResp) >= 2 && watch.count_status(dov::TabStatus::Idle) >= 2;
    }));
    dov::set_watch_connected(false);

    peer.hang_up();
    ASSERT_TRUE(s.pump_until([&] {
        watch.take();
        return watch.count_status(dov::TabStatus::Offline) == 1;
    }));
    ASSERT_TRUE(s.pump_until([] { return test::notice_on_screen() != nullptr; }));
    test::notice_on_screen()->answer(false);
    // Both watches ended with the connection: nothing follows the Offline status.
    testkit::pump_for(500ms);
    watch.take();
    const auto* last = remote_status_in(watch.seen.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->st, dov::TabStatus::Offline);
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(std::stoull(watch.tid)); }));
}

TEST(TerminalTab, PlaysThroughDebiansTelnetDaemon) {
    if (!fs::exists("/usr/sbin/telnetd") || !fs::exists("/usr/bin/socat")) GTEST_SKIP() << "no telnetd or socat";
    Session& s = session();
    const std::uint16_t port = testkit::free_loopback_port();
    testkit::Telnetd daemon(port);
    ASSERT_TRUE(daemon.running());
    // socat listens a moment after it starts: the menu's reconnect is the user's way to retry.
    TermTab& tab = s.open(port, "telnetd");
    ASSERT_TRUE(s.pump_until([&] {
        if (shown_text(tab).find("成功！") != std::string::npos) return true;
        if (!tab.connected->load() && shown_text(tab).find("失败！") != std::string::npos) {
            std::shared_lock lock(tab.connect_signal_slot->mutex);
            if (tab.connect_signal_slot->value) (void)tab.connect_signal_slot->value->try_send(ConnectSignal::Connect);
        }
        return false;
    }));
    // /bin/cat gets the line through the daemon's pty and writes it back.
    type_line(s, tab, "hello daemon");
    ASSERT_TRUE(s.pump_until([&] { return entry_with(tab, "hello daemon") != nullptr; })) << shown_text(tab);
    EXPECT_TRUE(tab.negotiation->naws_agreed.load());
    const std::uint64_t id = tab.tab_id;
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
}

}  // namespace
}  // namespace orvane
