// The built program, started in fresh folders on the test display and closed like a user would.
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t start_program(const std::vector<std::string>& arguments) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit code, or none while it still runs after `patience`.
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Top-level windows of the display by title.
class Display {
public:
    Display() : display_(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    std::optional<Window> find(const std::string& title) {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable) {
                continue;
            }
            XTextProperty name;
            if (XGetWMName(display_, children[i], &name) && name.value) {
                if (std::string(reinterpret_cast<char*>(name.value), name.nitems) == title) found = children[i];
                XFree(name.value);
            }
        }
        if (children) XFree(children);
        return found;
    }

    std::optional<Window> wait_for(const std::string& title) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (auto w = find(title)) return w;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // What a window manager sends when the user clicks a window's close box.
    void request_close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    ::Display* display_;
};

fs::path screenshot_folder() { return fs::path(ORVANE_PROGRAM).parent_path().parent_path() / "screenshots"; }

TEST(Program, StartsInFreshFoldersShowsItsWindowsAndEndsWhenTheyClose) {
    testkit::TempDir dir;
    fs::create_directories(dir / "res");
    std::ofstream(dir / "res" / "servers.json") << R"({"本地": {"address": "127.0.0.1", "port": 2323}})";
    const pid_t pid = start_program({ORVANE_PROGRAM, (dir / "logs" / "deep").string(), (dir / "data").string(),
                                     (dir / "config").string(), (dir / "res").string(), (dir / "hist").string()});
    ASSERT_GT(pid, 0);
    Display display;
    ASSERT_TRUE(display.ok());
    const auto accounts = display.wait_for("账号列表");
    const auto main = display.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);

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

TEST(Program, EndsWithCodeOneAndALoggedReasonWhenTheDatabaseCannotOpen) {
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
