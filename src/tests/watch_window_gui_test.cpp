// The connection-code window on the test display: its code, the QR picture as a phone reads it,
// and the session controls with no watch server to reach.
#include "remote_watch/watch_window.hpp"

#include "remote_watch/watch_settings.hpp"

#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "testkit/child_test.hpp"
#include "testkit/loopback.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

std::string code_status_text(const ConnectionCodeState& state) {
    const char* label = state.ui.status_box->label();
    return label ? label : "";
}

// What a phone's reader makes of the picture.
std::string decoded_qr(const std::filesystem::path& png) {
    const std::string command = "zbarimg --raw -q -Sbinary '" + png.string() + "'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// No server listens on the port: every attempt fails.
std::uint16_t port_nobody_serves() {
    const auto listener = testkit::listen_on_loopback();
    ::close(listener.socket);
    return listener.port;
}

// The window opens once in a process, as in the program: each case runs in a process of its own
// (ConnectionCodeWindowAlone below), and hides the modal window at its end.
struct ConnectionCodeWindow : ::testing::Test {
    static void SetUpTestSuite() {
        static dov::UiChannel channel;
        dov::install_ui_channel(&channel);
        dov::create_control_channel();
        set_watch_server({"127.0.0.1:" + std::to_string(port_nobody_serves()), nullptr});
        init_connection_code_window();
    }
    void TearDown() override { state.ui.window->hide(); }
    ConnectionCodeState& state = *connection_code_state();
};

TEST_F(ConnectionCodeWindow, DISABLED_OpensOnceAndShowsItsCodeAsAQrCode) {
    const ConnectionCodeUi& ui = state.ui;
    EXPECT_STREQ(ui.window->label(), "微信连接码");
    EXPECT_TRUE(ui.window->shown());
    // The status and the button change in two steps of the UI loop.
    ASSERT_TRUE(testkit::pump_until([&] { return code_status_text(state) == "连接失败" && ui.refresh_button->active(); }));
    const std::string first_code = connection_token();
    EXPECT_EQ(first_code.size(), 32u);
    EXPECT_FALSE(connection_token_expired());

    // A second opening keeps the window and makes a new code.
    init_connection_code_window();
    const std::string code = connection_token();
    EXPECT_NE(code, first_code);
    EXPECT_EQ(code.size(), 32u);
    EXPECT_EQ(connection_code_state(), &state);

    show_connection_qr_code(state);
    testkit::pump_for(100ms);
    const auto shot = testkit::screenshot(*ui.window, "connection_code_qr");
    EXPECT_EQ(decoded_qr(shot), watcher_page_base_url() + "test/" + code);
}

TEST_F(ConnectionCodeWindow, DISABLED_ReconnectsBySelfOnlyWhileAllowedAndCounted) {
    ASSERT_TRUE(testkit::pump_until([&] { return code_status_text(state) == "连接失败"; }));
    // 断开 stops reconnecting: a lost session then starts nothing and counts nothing.
    testkit::click(*state.ui.disconnect_button);
    EXPECT_FALSE(watch_auto_reconnect().load());
    EXPECT_EQ(code_status_text(state), "连接已断开");
    watch_retry_count().store(1);
    handle_watch_connection_lost(state);
    EXPECT_EQ(watch_retry_count().load(), 1u);

    // Past three retries the counter still rises, and nothing starts.
    watch_auto_reconnect().store(true);
    watch_retry_count().store(3);
    handle_watch_connection_lost(state);
    testkit::pump_for(100ms);
    EXPECT_EQ(watch_retry_count().load(), 4u);
    EXPECT_EQ(code_status_text(state), "连接已断开");

    // 刷新/重连 while an attempt runs only says so, and allows reconnecting again.
    watch_auto_reconnect().store(false);
    watch_registering().store(true);
    testkit::click(*state.ui.refresh_button);
    watch_registering().store(false);
    EXPECT_TRUE(watch_auto_reconnect().load());
    EXPECT_EQ(code_status_text(state), "正在注册连接码，请稍候...");
    EXPECT_EQ(watch_retry_count().load(), 4u);
}

TEST(ConnectionCodeWindowAlone, EachCaseRunsInAProcessOfItsOwn) {
    for (const char* name : {"DISABLED_OpensOnceAndShowsItsCodeAsAQrCode", "DISABLED_ReconnectsBySelfOnlyWhileAllowedAndCounted"}) {
        EXPECT_TRUE(testkit::run_test_in_child("ConnectionCodeWindow", name, {}));
    }
}

}  // namespace
}  // namespace orvane
