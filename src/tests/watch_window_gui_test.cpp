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
#include <FL/Fl_PNG_Image.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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

// Pixels of the area whose every channel is below 0x60.
int dark_pixels_of_area(const std::filesystem::path& png, int left, int top, int w, int h) {
    Fl_PNG_Image image(png.c_str());
    if (image.w() < left + w || image.h() < top + h || image.d() < 3) return 0;
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.data()[0]);
    const int line = image.ld() ? image.ld() : image.w() * image.d();
    int dark = 0;
    for (int y = top; y < top + h; ++y) {
        for (int x = left; x < left + w; ++x) {
            const unsigned char* p = pixels + y * line + x * image.d();
            dark += p[0] < 0x60 && p[1] < 0x60 && p[2] < 0x60;
        }
    }
    return dark;
}

// No server listens on the port: every attempt fails.
std::uint16_t port_nobody_serves() {
    const auto listener = testkit::listen_on_loopback();
    ::close(listener.socket);
    return listener.port;
}

// A key of the right form: attempts go as far as the server that is not there.
constexpr const char* well_formed_server_key = "0232C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";

WatchSettings settings_of_unreachable_server(const char* key) {
    WatchSettings settings = default_watch_settings();
    settings.server = "127.0.0.1:" + std::to_string(port_nobody_serves());
    settings.server_key = key;
    return settings;
}

// The window opens once in a process, as in the program: each case runs in a process of its own
// (ConnectionCodeWindowAlone below), and hides the modal window at its end.
struct ConnectionCodeWindow : ::testing::Test {
    static dov::UiChannel& channel() {
        static dov::UiChannel ui_channel;
        return ui_channel;
    }
    static void SetUpTestSuite() {
        dov::install_ui_channel(&channel());
        dov::create_control_channel();
        apply_watch_settings(settings_of_unreachable_server(well_formed_server_key));
        init_connection_code_window();
        // Each test starts once the window has given up on the server.
        testkit::pump_until([] { return code_status_text(*connection_code_state()) == "连接失败"; });
    }
    // What the UI loop does with the window's messages.
    bool pump_until(const std::function<bool()>& done) {
        return testkit::pump_until([&] {
            while (auto message = channel().try_take()) {
                if (std::holds_alternative<dov::ui::ReconnectWatch>(*message)) handle_watch_connection_lost(state);
            }
            return done();
        }, 20s);
    }
    // The window is modal: shown, it would take the input of the tests after these.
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

    // Back to where every test of the window starts: the server tried and given up on.
    testkit::click(*state.ui.refresh_button);
    EXPECT_TRUE(pump_until([&] { return code_status_text(state) == "连接失败" && state.ui.refresh_button->active(); }));
}

TEST_F(ConnectionCodeWindow, DISABLED_WithoutAServerKeyItSaysSoAndNamesTheSettingsFile) {
    ASSERT_TRUE(pump_until([&] { return state.ui.refresh_button->active(); }));
    apply_watch_settings(settings_of_unreachable_server(""));
    testkit::click(*state.ui.refresh_button);
    ASSERT_TRUE(pump_until([&] { return code_status_text(state) == "未配置观察服务器，见 remote_watch.yml"; }))
        << code_status_text(state);
    const char* help = state.ui.image_box->label();
    ASSERT_NE(help, nullptr);
    EXPECT_NE(std::string(help).find("没有配置观察服务器"), std::string::npos) << help;
    EXPECT_NE(std::string(help).find("remote_watch.yml"), std::string::npos) << help;
    EXPECT_EQ(state.ui.image_box->image(), nullptr);
    EXPECT_TRUE(state.ui.refresh_button->active());
    testkit::pump_for(100ms);
    const auto shot = testkit::screenshot(*state.ui.window, "connection_code_unconfigured");
    EXPECT_GT(dark_pixels_of_area(shot, 5, 5, 390, 390), 50);  // the help text's strokes over the box's grey

    // With the key back, the same button tries the server again.
    apply_watch_settings(settings_of_unreachable_server(well_formed_server_key));
    testkit::click(*state.ui.refresh_button);
    EXPECT_TRUE(pump_until([&] { return code_status_text(state) == "连接失败" && state.ui.refresh_button->active(); }))
        << code_status_text(state);
    EXPECT_EQ(state.ui.image_box->label(), nullptr);
}

TEST(ConnectionCodeWindowAlone, EachCaseRunsInAProcessOfItsOwn) {
    for (const char* name : {"DISABLED_OpensOnceAndShowsItsCodeAsAQrCode", "DISABLED_ReconnectsBySelfOnlyWhileAllowedAndCounted",
                             "DISABLED_WithoutAServerKeyItSaysSoAndNamesTheSettingsFile"}) {
        EXPECT_TRUE(testkit::run_test_in_child("ConnectionCodeWindow", name, {}));
    }
}

}  // namespace
}  // namespace orvane
