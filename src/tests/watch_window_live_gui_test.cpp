// The connection-code window against a watch server on 127.0.0.1: registering, the status texts,
// a tab mirrored to the watcher and the watcher's commands reaching the tab, reconnecting, and
// quitting with a session up.
#include "support/telnet_peer.hpp"
#include "support/watch_peer.hpp"

#include "remote_watch/watch_settings.hpp"
#include "remote_watch/watch_window.hpp"

#include "platform/channels.hpp"
#include "testkit/child_test.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

// The SM2 curve's base point, compressed: a valid key whose private half nobody needs here.
constexpr const char* valid_key = "0232C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";

std::string live_status_of(const ConnectionCodeState& state) {
    const char* label = state.ui.status_box->label();
    return label ? label : "";
}

// The payloads of one kind that connection `index` sent, deflated ones inflated.
std::vector<std::string> payloads(const test::WatchPeer& peer, int index, WatchFrameKind kind) {
    std::vector<std::string> found;
    WatchInflater inflater;
    for (const auto& message : peer.received(index)) {
        if (!message.binary || message.bytes.empty() || message.bytes[0] != static_cast<char>(kind)) continue;
        const std::string payload = message.bytes.substr(1);
        if (kind != WatchFrameKind::Visible) {
            found.push_back(payload);
            continue;
        }
        auto text = inflater.inflate({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
        if (text) found.emplace_back(*text);
    }
    return found;
}

bool sent(const test::WatchPeer& peer, int index, WatchFrameKind kind, const std::string& payload) {
    const auto found = payloads(peer, index, kind);
    return std::find(found.begin(), found.end(), payload) != found.end();
}

// The text of a tab's mirrored output, as the watcher's page puts it together.
std::string mirrored_text(const test::WatchPeer& peer, const std::string& tid) {
    std::string text;
    for (const auto& json : payloads(peer, 0, WatchFrameKind::Visible)) {
        const auto visible = nlohmann::json::parse(json);
        if (visible["tid"] != tid) continue;
        for (const auto& fragment : visible["d"])
            if (fragment.contains("t")) text += fragment["t"].get<std::string>();
    }
    return text;
}

void send_command(test::WatchPeer& peer, const std::string& tid, const std::string& command) {
    WatchCompressor compressor;
    auto payload = compressor.compress_watch_payload(nlohmann::json{{"tid", tid}, {"c", command}}.dump());
    ASSERT_TRUE(payload);
    const WatchBytes frame = make_watch_frame(WatchFrameKind::Control, *payload);
    peer.send_binary(std::string(frame.begin(), frame.end()));
}

std::string registered_code(const test::WatchPeer& peer, int index) {
    const auto received = peer.received(index);
    if (received.empty() || received[0].binary) return {};
    return nlohmann::json::parse(received[0].bytes).value("token", "");
}

// The window opens once in a process and a quit ends remote watch for good, as in the program: each
// case runs in a process of its own (LiveConnectionCodeAlone below).
struct LiveConnectionCode : ::testing::Test {
    void SetUp() override {
        apply_watch_settings({watch.address(), valid_key, default_watch_settings().watcher_page_base_url});
        set_watch_server({watch.address(), test::WatchPeer::client_tls()});
    }
    void TearDown() override {
        if (ConnectionCodeState* state = connection_code_state()) state->ui.window->hide();
    }

    ConnectionCodeState& open_window() {
        init_connection_code_window();
        return *connection_code_state();
    }

    // Quits as the program does; every remote-watch task has ended then.
    void quit() {
        disconnect_watch_for_quit();
        EXPECT_TRUE(s.pump_until([] { return parked_coroutines() == 0 && !watch_registering().load(); }))
            << parked_coroutines() << " tasks still wait";
    }

    test::TabSession& s = test::tab_session();
    test::WatchPeer watch;
};

TEST_F(LiveConnectionCode, DISABLED_RegistersThenMirrorsATabAndPassesOnTheWatchersCommands) {
    watch.hold_handshakes(true);
    ConnectionCodeState& state = open_window();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "正在注册连接码，请稍候..."; }));
    EXPECT_FALSE(state.ui.refresh_button->active());
    watch.hold_handshakes(false);
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接成功2" && state.ui.refresh_button->active(); }));
    EXPECT_TRUE(dov::watch_connected());

    // The registration carries the code the QR link shows, then the encrypted greeting.
    ASSERT_TRUE(s.pump_until([&] { return watch.received(0).size() >= 2; }));
    const auto registration = watch.received(0);
    ASSERT_GE(registration.size(), 2u);
    EXPECT_EQ(registration[0].bytes, registration_text(connection_token()));
    ASSERT_TRUE(registration[1].binary);
    EXPECT_EQ(registration[1].bytes[0], static_cast<char>(WatchFrameKind::Greeting));

    test::TelnetPeer game;
    TermTab& tab = s.open(game.port(), "watched");
    const std::uint64_t id = tab.tab_id;
    const std::string tid = std::to_string(id);
    const std::string tab_json = R"({"tid":")" + tid + R"(","p":"watched"})";
    ASSERT_TRUE(s.pump_until([&] { return sent(watch, 0, WatchFrameKind::AddTab, tab_json) && game.connections() == 1; }));

    game.send("hello watcher\r\n");
    ASSERT_TRUE(s.pump_until([&] { return mirrored_text(watch, tid).find("hello watcher") != std::string::npos; }));

    send_command(watch, tid, "look");
    ASSERT_TRUE(s.pump_until([&] { return game.received().find("look\r\n") != std::string::npos; }));

    watch.send_binary(std::string(1, static_cast<char>(WatchFrameKind::TabList)));
    ASSERT_TRUE(s.pump_until([&] { return sent(watch, 0, WatchFrameKind::Tabs, "[" + tab_json + "]"); }));

    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] {
        return !s.context.open_tabs.contains(id) && sent(watch, 0, WatchFrameKind::DelTab, R"({"tid":")" + tid + R"(","p":""})");
    }));
    quit();
    EXPECT_TRUE(s.pump_until([&] { return watch.closed_by_client(0); }));
}

TEST_F(LiveConnectionCode, DISABLED_ReconnectsWhenTheServerEndsTheSessionAndTakesANewCodeOnRefresh) {
    ConnectionCodeState& state = open_window();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接成功2"; }));
    const std::string first_code = connection_token();

    watch.close();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接已断开"; }));
    ASSERT_TRUE(s.pump_until([&] {
        return watch.connections() == 2 && live_status_of(state) == "连接成功1" && state.ui.refresh_button->active();
    }));
    EXPECT_EQ(watch_retry_count().load(), 0u);
    EXPECT_EQ(registered_code(watch, 1), first_code);

    // With a session up, 刷新/重连 makes a new code, and the next registration carries it.
    testkit::click(*state.ui.refresh_button);
    const std::string second_code = connection_token();
    EXPECT_NE(second_code, first_code);
    ASSERT_TRUE(s.pump_until([&] { return watch.closed_by_client(1); }));
    // The status still reads 连接成功1 from the session before: the new one counts once its
    // registration has come.
    ASSERT_TRUE(s.pump_until([&] {
        return watch.connections() >= 3 && !registered_code(watch, watch.connections() - 1).empty() &&
               live_status_of(state) == "连接成功1";
    }));
    EXPECT_EQ(registered_code(watch, watch.connections() - 1), second_code);
    quit();
}

TEST_F(LiveConnectionCode, DISABLED_DisconnectDuringTheReconnectPauseLeavesTheSessionDown) {
    ConnectionCodeState& state = open_window();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接成功2"; }));
    watch.close();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接已断开"; }));
    EXPECT_FALSE(state.ui.refresh_button->active());

    // The reconnection ends without its attempts: nothing can start one after it.
    testkit::click(*state.ui.disconnect_button);
    ASSERT_TRUE(s.pump_until([&] { return state.ui.refresh_button->active(); }));
    EXPECT_EQ(watch.connections(), 1);
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(watch_auto_reconnect().load());
    quit();
}

TEST_F(LiveConnectionCode, DISABLED_QuitEndsTheSessionAndEveryWatchTask) {
    ConnectionCodeState& state = open_window();
    ASSERT_TRUE(s.pump_until([&] { return live_status_of(state) == "连接成功2"; }));
    EXPECT_GT(parked_coroutines(), 0u);
    quit();
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_TRUE(s.pump_until([&] { return watch.closed_by_client(0); }));
}

TEST(LiveConnectionCodeAlone, EachCaseRunsInAProcessOfItsOwn) {
    for (const char* name : {"DISABLED_RegistersThenMirrorsATabAndPassesOnTheWatchersCommands",
                             "DISABLED_ReconnectsWhenTheServerEndsTheSessionAndTakesANewCodeOnRefresh",
                             "DISABLED_DisconnectDuringTheReconnectPauseLeavesTheSessionDown",
                             "DISABLED_QuitEndsTheSessionAndEveryWatchTask"}) {
        EXPECT_TRUE(testkit::run_test_in_child("LiveConnectionCode", name, {}));
    }
}

}  // namespace
}  // namespace orvane
