// The built program, started in fresh folders on the test display and closed like a user would.
#include "dov_azu_support/db_support/database.hpp"
#include "platform/credentials.hpp"
#include "support/program_run.hpp"
#include "testkit/loopback.hpp"
#include "testkit/other_windows.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace orvane::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::wait_until;

std::vector<std::string> arguments_in(const fs::path& dir) { return program_arguments_in(ORVANE_PROGRAM, dir); }

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path screenshot_folder() { return fs::path(ORVANE_PROGRAM).parent_path().parent_path() / "screenshots"; }

// Top-level windows of the display by title.
class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    std::optional<Window> find(const std::string& title) { return testkit::find_shown_window(display_, title); }

    std::optional<Window> wait_for(const std::string& title) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto w = find(title)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Whether anything is drawn in the rectangle: some pixel differs from its first one.
    bool has_ink(Window window, int x, int y, int w, int h) {
        XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long first = XGetPixel(image, 0, 0);
        bool ink = false;
        for (int row = 0; row < h && !ink; ++row) {
            for (int column = 0; column < w && !ink; ++column) ink = XGetPixel(image, column, row) != first;
        }
        XDestroyImage(image);
        return ink;
    }

    void request_close(Window window) { testkit::request_close(display_, window); }

    // A click with the first button at x, y inside the window.
    void click(Window window, int x, int y) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = display_;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(display_);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = Button1;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.same_screen = True;
            XSendEvent(display_, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XFlush(display_);
        std::this_thread::sleep_for(300ms);
    }

    // One key with the given modifier state (ShiftMask, ControlMask).
    void key(Window window, KeySym symbol, unsigned state = 0) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        for (int type : {KeyPress, KeyRelease}) {
            XEvent event{};
            event.xkey.type = type;
            event.xkey.display = display_;
            event.xkey.window = window;
            event.xkey.root = DefaultRootWindow(display_);
            event.xkey.keycode = XKeysymToKeycode(display_, symbol);
            event.xkey.state = state;
            event.xkey.same_screen = True;
            XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        XFlush(display_);
        std::this_thread::sleep_for(30ms);
    }

    // Lower-case letters, digits and blanks, as typed.
    void type(Window window, const std::string& text) {
        for (char c : text) key(window, c == ' ' ? XK_space : static_cast<KeySym>(c));
    }

private:
    ::Display* display_;
};

// A telnet server of one connection on 127.0.0.1: greets, then keeps what the client sends.
class ScriptedPeer {
public:
    ScriptedPeer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    bool connected() const { return connected_; }
    std::string received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve() {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_ && poll(&waiting, 1, 100) == 0) {
        }
        if (stop_) return;
        const int peer = accept(listener_, nullptr, nullptr);
        connected_ = true;
        const std::string greeting = "\x1b[32m欢迎来到测试服务器\x1b[0m\r\n请输入命令：\r\n";
        send(peer, greeting.data(), greeting.size(), MSG_NOSIGNAL);
        pollfd reading{peer, POLLIN, 0};
        while (!stop_) {
            if (poll(&reading, 1, 100) <= 0) continue;
            char buffer[512];
            const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard lock(mutex_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        close(peer);
    }

    int listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

void shoot(const std::string& name) {
    const std::string command = "import -window root '" + (screenshot_folder() / (name + ".png")).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// Windows that earlier tests of this process left shown sit where the program puts its own.
class Program : public testing::Test {
protected:
    void SetUp() override { testkit::hide_own_windows(); }
};

TEST_F(Program, StartsInFreshFoldersShowsItsWindowsAndEndsWhenTheyClose) {
    testkit::TempDir dir;
    fs::create_directories(dir / "res");
    std::ofstream(dir / "res" / "servers.json") << R"({"本地": {"address": "127.0.0.1", "port": 2323}})";
    const pid_t pid = start_program({ORVANE_PROGRAM, (dir / "logs" / "deep").string(), (dir / "data").string(),
                                     (dir / "config").string(), (dir / "res").string(), (dir / "hist").string()});
    ASSERT_GT(pid, 0);
    XConnection display;
    ASSERT_TRUE(display.ok());
    const auto accounts = display.wait_for("账号列表");
    const auto main = display.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);

    // Mapped windows still have to draw: the account window's title row and the main window's menu.
    ASSERT_TRUE(wait_until([&] { return display.has_ink(*accounts, 852, 28, 200, 18) && display.has_ink(*main, 0, 0, 300, 24); }));
    fs::create_directories(screenshot_folder());
    const std::string shot = (screenshot_folder() / "program_start.png").string();
    const std::string command = "import -window root '" + shot + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);

    EXPECT_TRUE(fs::exists(dir / "logs" / "deep" / "orvane.log"));
    EXPECT_TRUE(fs::exists(dir / "data" / "orvane.db"));
    EXPECT_TRUE(fs::exists(dir / "config" / "config.yml"));

    // The account window is modal: it goes first, then the main window ends the program.
    display.request_close(*accounts);
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (display.find("账号列表") && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    display.request_close(*main);
    const auto code = wait_exit(pid, 30s);
    if (!code) kill(pid, SIGKILL);
    EXPECT_EQ(code, std::optional(0));
}

// Quits through Ctrl+Q; Enter answers "不玩了". The question may take a while to show under
// load, so the answer is repeated until the program has ended.
std::optional<int> quit_through_the_menu(XConnection& display, Window main, pid_t pid) {
    display.key(main, XK_q, ControlMask);
    for (int tries = 0; tries < 6; ++tries) {
        wait_until([&] { return display.find("是否退出?").has_value(); }, 5s);
        if (tries == 0) shoot("program_quit_question");
        display.key(display.find("是否退出?").value_or(main), XK_Return);
        if (auto code = wait_exit(pid, 10s)) return code;
    }
    kill(pid, SIGKILL);
    return std::nullopt;
}

// The user's road: an account made from a template, saved with its password in the Secret
// Service, connected, a command typed to the server, and quitting through the menu.
TEST_F(Program, SavesAnAccountConnectsItAndQuitsThroughTheMenu) {
    testkit::TempDir dir;
    ScriptedPeer peer;
    fs::create_directories(dir / "res");
    std::ofstream(dir / "res" / "servers.json")
        << R"({"本地": {"address": "127.0.0.1", "port": )" << peer.port() << "}}";
    const pid_t pid = start_program(arguments_in(dir.path()));
    ASSERT_GT(pid, 0);
    XConnection display;
    ASSERT_TRUE(display.ok());
    const auto accounts = display.wait_for("账号列表");
    const auto main = display.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);
    // The template list arrives from a worker: its first line is drawn then.
    ASSERT_TRUE(wait_until([&] { return display.has_ink(*accounts, 852, 28, 200, 18); }));

    // The template fills address and port and hands the focus to the user name.
    display.click(*accounts, 900, 32);
    display.type(*accounts, "tester");
    display.click(*accounts, 560, 420);
    const std::string password = " pa ss ";  // kept as typed, blanks included
    display.type(*accounts, password);
    fs::create_directories(screenshot_folder());
    shoot("program_account_form");
    display.key(*accounts, XK_s, ControlMask);

    dov::db::DbHandle db(dir / "data" / "orvane.db");
    const auto saved = [&] {
        auto rows = db.query({"select username, server_address, server_port from account_info", {}});
        // The row may still hold no name when it is first read.
        if (!rows || rows->size() != 1) return false;
        const auto* name = std::get_if<std::string>(&rows->at(0).at(0).second);
        return name && *name == "tester";
    };
    ASSERT_TRUE(wait_until(saved));
    const std::string target = "tester.127.0.0.1:" + std::to_string(peer.port());
    auto stored = orvane::read_credential(target);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(*stored, std::optional(password));

    // The "保存成功" notice is modal while it shows; then Ctrl+Enter connects the account.
    ASSERT_TRUE(wait_until([&] { return !display.find("消息窗"); }));
    display.key(*accounts, XK_Return, ControlMask);
    ASSERT_TRUE(wait_until([&] { return peer.connected(); }));
    if (display.find("账号列表")) display.request_close(*accounts);
    ASSERT_TRUE(wait_until([&] { return !display.find("账号列表"); }));

    // The new tab's command input has the focus: a typed line reaches the server.
    display.type(*main, "look");
    display.key(*main, XK_Return);
    EXPECT_TRUE(wait_until([&] { return peer.received().find("look\r\n") != std::string::npos; }))
        << testing::PrintToString(peer.received());
    shoot("program_connected_tab");

    EXPECT_EQ(quit_through_the_menu(display, *main, pid), std::optional(0));
}

// A watch server that takes connections and never answers them.
class SilentPeer {
public:
    SilentPeer() : listener_(testkit::listen_on_loopback(4)) {
        thread_ = std::thread([this] {
            std::vector<int> held;
            pollfd waiting{listener_.socket, POLLIN, 0};
            while (!stop_) {
                if (poll(&waiting, 1, 50) <= 0) continue;
                held.push_back(accept(listener_.socket, nullptr, nullptr));
                ++connections_;
            }
            for (int fd : held) close(fd);
        });
    }
    ~SilentPeer() {
        stop_ = true;
        thread_.join();
        close(listener_.socket);
    }
    std::uint16_t port() const { return listener_.port; }
    int connections() const { return connections_; }

private:
    testkit::Listener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// The watch server and its key come from the settings file; a quit while an attempt to reach
// the server is under way ends the program at once, with no task left waiting.
TEST_F(Program, ReachesTheConfiguredWatchServerAndQuitsWhileAnAttemptRuns) {
    testkit::TempDir dir;
    SilentPeer watch;
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "remote_watch.yml")
        << "server: 127.0.0.1:" << watch.port()
        << "\nserver_key: 0232C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7\n";
    const pid_t pid = start_program(arguments_in(dir.path()));
    ASSERT_GT(pid, 0);
    XConnection display;
    ASSERT_TRUE(display.ok());
    const auto accounts = display.wait_for("账号列表");
    const auto main = display.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);
    display.request_close(*accounts);
    ASSERT_TRUE(wait_until([&] { return !display.find("账号列表"); }));

    display.key(*main, XK_q, Mod1Mask);
    const auto code_window = display.wait_for("微信连接码");
    ASSERT_TRUE(code_window);
    EXPECT_TRUE(wait_until([&] { return watch.connections() > 0; }));
    display.request_close(*code_window);
    ASSERT_TRUE(wait_until([&] { return !display.find("微信连接码"); }));
    display.request_close(*main);
    const auto code = wait_exit(pid, 30s);
    if (!code) kill(pid, SIGKILL);
    EXPECT_EQ(code, std::optional(0));
    EXPECT_EQ(read_all(dir / "logs" / "orvane.log").find("退出时仍有"), std::string::npos);
}

TEST_F(Program, EndsWithCodeOneAndALoggedReasonWhenTheDatabaseCannotOpen) {
    testkit::TempDir dir;
    std::ofstream(dir / "data") << "a file where the data folder should be";
    const pid_t pid = start_program({ORVANE_PROGRAM, (dir / "logs").string(), (dir / "data").string()});
    ASSERT_GT(pid, 0);
    const auto code = wait_exit(pid, 30s);
    if (!code) kill(pid, SIGKILL);
    EXPECT_EQ(code, std::optional(1));
    EXPECT_NE(read_all(dir / "logs" / "orvane.log").find("初始化数据库连接时异常： "), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "config"));
}

}  // namespace
