// The built program, started as a child process on the test display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "orvane_restore/restore.hpp"
#include "platform/fonts.hpp"
#include "platform/process.hpp"
#include "testkit/other_windows.hpp"
#include "testkit/testkit.hpp"
#include "restore_fixture.hpp"

#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <optional>
#include <random>

extern char** environ;

namespace {

using namespace restore_test;

const char* const title = "Orvane恢复数据";

// Starts the program with stderr in `error_file`; returns its process id, or 0.
pid_t start_tool(const std::vector<std::string>& arguments, const fs::path& error_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copies = {ORVANE_RESTORE_PROGRAM};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ORVANE_RESTORE_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Runs the program to its end with stderr in `error_file`; returns its exit code.
int run_to_end(const std::vector<std::string>& arguments, const fs::path& error_file) {
    const pid_t pid = start_tool(arguments, error_file);
    if (pid == 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RestoreProgram, MissingArgumentsEndWith101AndSayWhich) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "缺少备份文件参数"},
        {{"backup.zip"}, "缺少缓存目录参数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        testkit::TempDir dir;
        EXPECT_EQ(run_to_end(c.arguments, dir / "stderr"), 101);
        EXPECT_NE(read_file(dir / "stderr").find(c.message), std::string::npos) << read_file(dir / "stderr");
    }
}

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

constexpr Rgb working{191, 255, 255};
constexpr Rgb done{191, 255, 63};
constexpr Rgb failed{255, 145, 127};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture capture(Display* display, Window window) {
    XWindowAttributes size{};
    XGetWindowAttributes(display, window, &size);
    Picture picture{size.width, size.height, {}};
    XImage* image = XGetImage(display, window, 0, 0, size.width, size.height, AllPlanes, ZPixmap);
    if (!image) return {};
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const auto p = XGetPixel(image, x, y);
            picture.pixels.push_back({static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)});
        }
    XDestroyImage(image);
    return picture;
}

// The tool's window on the display, seen from outside the tool.
class ToolWindow {
public:
    // The tool's window may close between two looks: the errors that brings must not end the
    // test process, as Xlib's own handler would.
    ToolWindow() : display_(XOpenDisplay(nullptr)), previous_handler_(XSetErrorHandler(ignore_error)) {}
    ~ToolWindow() {
        if (display_) XCloseDisplay(display_);
        XSetErrorHandler(previous_handler_);
    }

    // Waits for a shown top-level window with the tool's title.
    bool find() {
        for (int i = 0; display_ && i < 3000 && !window_; ++i) {
            window_ = testkit::find_shown_window(display_, title).value_or(0);
            if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return window_ != 0;
    }

    int screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
    int screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

    XWindowAttributes geometry() const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window_, &attributes);
        return attributes;
    }

    Picture capture() const { return ::capture(display_, window_); }

    // Waits until the tool's window is gone from the display.
    static bool gone() {
        Display* display = XOpenDisplay(nullptr);
        bool shown = true;
        for (int i = 0; display && i < 3000 && shown; ++i) {
            shown = testkit::find_shown_window(display, title).has_value();
            if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (display) XCloseDisplay(display);
        return !shown;
    }

    bool viewable() const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window_, &attributes) && attributes.map_state == IsViewable;
    }

    // Waits until the window's background (its corner) has the colour; false once it is gone.
    bool shows(Rgb colour) const {
        for (int i = 0; i < 3000 && viewable(); ++i) {
            auto picture = capture();
            if (picture.width > 0 && picture.at(2, 2) == colour) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void ask_to_close() const { testkit::request_close(display_, window_); }

    // Whether the tool has handled every event sent to it before this call: X delivers one
    // sender's events in order, so once a mark painted over the corner is repainted in
    // answer to an Expose sent now, the earlier ones are handled too.
    bool handled_what_was_sent(Rgb background) const {
        GC gc = XCreateGC(display_, window_, 0, nullptr);
        XSetForeground(display_, gc, 0xff00ff);
        XFillRectangle(display_, window_, gc, 0, 0, 8, 8);
        XFreeGC(display_, gc);
        XSync(display_, False);
        XEvent expose{};
        expose.xexpose.type = Expose;
        expose.xexpose.window = window_;
        expose.xexpose.width = 8;
        expose.xexpose.height = 8;
        XSendEvent(display_, window_, False, NoEventMask, &expose);
        XFlush(display_);
        return shows(background);
    }

    fs::path screenshot(const std::string& name) const {
        fs::create_directories(ORVANE_SCREENSHOT_DIR);
        const fs::path path = fs::path(ORVANE_SCREENSHOT_DIR) / (name + ".png");
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", window_);
        if (auto pid = orvane::start_program("/usr/bin/import", {"-window", id, path.string()})) ::waitpid(*pid, nullptr, 0);
        return path;
    }

private:
    static int ignore_error(Display*, XErrorEvent*) { return 0; }

    Display* display_;
    XErrorHandler previous_handler_;
    Window window_ = 0;
};

// A child process that is waited for in every case.
class Tool {
public:
    explicit Tool(const std::vector<std::string>& arguments) : pid_(start_tool(arguments, errors_ / "stderr")) {}
    ~Tool() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(std::exchange(pid_, 0), nullptr, 0);
    }
    // Waits until the tool has written `line` to stderr.
    bool said(const std::string& line) const {
        for (int i = 0; running() && i < 3000; ++i) {
            if (read_file(errors_ / "stderr").find(line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int exit_code() {
        int status = 0;
        ::waitpid(std::exchange(pid_, 0), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    testkit::TempDir errors_;
    pid_t pid_ = 0;
};

// Rows of the picture that hold the label's (dark) strokes, as bands of touching rows, and the
// widest stroke extent of any band.
struct Ink {
    int lines = 0;
    int widest = 0;
};

Ink ink_of(const Picture& picture, Rgb background) {
    Ink ink;
    bool in_line = false;
    int left = picture.width, right = -1;
    for (int y = 0; y <= picture.height; ++y) {
        bool row_inked = false;
        for (int x = 0; y < picture.height && x < picture.width; ++x) {
            const auto p = picture.at(x, y);
            if (p == background || p.r + p.g + p.b > 3 * 128) continue;
            row_inked = true;
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (row_inked && !in_line) ++ink.lines;
        if (!row_inked && in_line) {
            ink.widest = std::max(ink.widest, right - left + 1);
            left = picture.width;
            right = -1;
        }
        in_line = row_inked;
    }
    return ink;
}

// The failure window as this process draws it for `cause`, in the screen's corner, where the
// tool's centred window does not cover it: the tool's window shows the cause when the two agree
// pixel for pixel.
Picture failure_showing(const std::string& cause) {
    orvane::setup_fonts();
    orvane::RestoreWindow ui;
    orvane::build_restore_window(ui);
    ui.window->label("expected");  // never taken for the tool's window
    ui.window->position(0, 0);
    orvane::show_restore_outcome(ui, orvane::fail(cause));
    testkit::draw_now(*ui.window);
    Picture picture = capture(fl_display, fl_xid(ui.window));
    delete ui.window;
    XSync(fl_display, False);
    return picture;
}

// How many pixels differ; every one when the sizes do.
std::size_t differences(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height) return std::max(a.pixels.size(), b.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] == b.pixels[i] ? 0 : 1;
    return count;
}

// Where the tool stops, its window names the cause.
void expect_failure_shown(const ToolWindow& window, const std::string& cause, const std::string& name) {
    ASSERT_TRUE(window.shows(failed)) << window.capture().at(2, 2);
    window.screenshot(name);
    const Picture shown = window.capture();
    EXPECT_EQ(differences(shown, failure_showing(cause)), 0u) << cause;
    EXPECT_GE(ink_of(shown, failed).lines, 2);
}

TEST(RestoreProgram, ShowsTheOutcomeAndEndsWithZeroWhenClosed) {
    struct Case {
        const char* title;
        bool good_archive;
    };
    for (const Case& c : {Case{"done", true}, Case{"failed", false}}) {
        SCOPED_TRACE(c.title);
        testkit::TempDir dir;
        const std::string db = client_database();
        if (c.good_archive)
            write_zip(dir / "backup.zip", {file("orvane.db", db), file("orvane.db-shm", "shm"), file("orvane.db-wal", "wal")});
        else
            write_file(dir / "backup.zip", "not a zip archive");
        Tool tool({(dir / "backup.zip").string(), (dir / "data").string()});
        ToolWindow window;
        ASSERT_TRUE(window.find());

        if (c.good_archive) {
            ASSERT_TRUE(window.shows(done)) << window.capture().at(2, 2);
            window.screenshot("restore_done");
            const auto ink = ink_of(window.capture(), done);
            EXPECT_EQ(ink.lines, 2);
            EXPECT_GE(ink.widest, 300);  // 8 glyphs at size 48
            EXPECT_LE(ink.widest, 450);
        } else {
            expect_failure_shown(window, "无法打开备份文件: Not a zip archive", "restore_failed");
        }
        const auto size = window.geometry();
        EXPECT_EQ(size.width, 600);
        EXPECT_EQ(size.height, 200);
        EXPECT_EQ(size.x, (window.screen_width() - 600) / 2);
        EXPECT_EQ(size.y, (window.screen_height() - 200) / 2);

        window.ask_to_close();
        EXPECT_EQ(tool.exit_code(), 0);
        if (c.good_archive)
            EXPECT_EQ(contents_of(dir / "data"),
                      (Contents{{"orvane.db", db}, {"orvane.db-shm", "shm"}, {"orvane.db-wal", "wal"}}));
        else
            EXPECT_FALSE(fs::exists(dir / "data"));
    }
}

// Started with a file-size limit, its signal ignored, every write past `bytes` fails as on a
// full disk: the tool inherits both.
void start_with_file_limit(rlim_t bytes, const std::function<void()>& start) {
    const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    start();
    ::setrlimit(RLIMIT_FSIZE, &saved);  // the test's own files are written again
    std::signal(SIGXFSZ, previous_signal);
}

TEST(RestoreProgram, AFullDiskIsNamedAndLeavesTheDatabaseAsItWas) {
    testkit::TempDir dir;
    const fs::path data = dir / "data";
    write_file(data / "orvane.db", "old db");
    write_zip(dir / "backup.zip", {file("orvane.db", std::string(std::size_t{2} << 20, 'd'))});
    std::optional<Tool> tool;
    start_with_file_limit(std::size_t{1} << 20, [&] { tool.emplace(std::vector<std::string>{(dir / "backup.zip").string(), data.string()}); });
    ToolWindow window;
    ASSERT_TRUE(window.find());

    expect_failure_shown(window, "写入文件失败: " + (data / "orvane.db").string() + ": File too large", "restore_full_disk");
    EXPECT_EQ(contents_of(data), (Contents{{"orvane.db", "old db"}}));
    window.ask_to_close();
    EXPECT_EQ(tool->exit_code(), 0);
}

std::string random_bytes(std::size_t size) {
    std::mt19937 generator(20240601);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// The client would not start on any of these: the current database stays as it was, still the
// client's, and the window says which file was refused and why.
TEST(RestoreProgram, ADatabaseTheClientCouldNotStartOnReplacesNothing) {
    const std::string whole = client_database();
    struct Case {
        const char* title;
        std::string database;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"random bytes", random_bytes(whole.size()), "file is not a database"},
        {"plain text", "这不是数据库，只是一段文字。\n", "file is not a database"},
        {"cut to half its size", whole.substr(0, whole.size() / 2), "database disk image is malformed"},
        {"empty", "", "文件是空的"},
        {"another program's", another_programs_database(), "不是本程序的数据库"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir dir;
        const fs::path data = dir / "data";
        write_file(data / "orvane.db", client_database("insert into global_var values (1, 'string', 'kept', 'v', 't', 't')"));
        const Contents before = contents_of(data);
        write_zip(dir / "backup.zip", {file("settings.json", "{}"), file("orvane.db", c.database), file("orvane.db-wal", "")});
        Tool tool({(dir / "backup.zip").string(), data.string()});
        ToolWindow window;
        ASSERT_TRUE(window.find());

        expect_failure_shown(window, "orvane.db 不是有效的数据库（" + c.cause + "）", "restore_bad_database");
        EXPECT_EQ(contents_of(data), before);
        auto reopened = dov::db::open_database(data / "orvane.db");
        ASSERT_TRUE(reopened) << reopened.error().message;
        auto kept = (*reopened)->query({"select var_value from global_var where var_name = 'kept'", {}});
        ASSERT_TRUE(kept) << kept.error().message;
        EXPECT_EQ(kept->size(), 1u);
        window.ask_to_close();
        EXPECT_EQ(tool.exit_code(), 0);
    }
}

// The hidden partial copies a restore writes beside the files it replaces.
std::vector<std::string> replacements_in(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const bool six_of_its_own = name.size() > 8 && name[name.size() - 7] == '.' &&
                                    std::all_of(name.end() - 6, name.end(), [](unsigned char c) { return std::isalnum(c); });
        if (name.starts_with(".orvane.db") && six_of_its_own) found.push_back(name);
    }
    return found;
}

TEST(RestoreProgram, WhatARestoreKilledPartWayLeftIsRemovedByTheNext) {
    testkit::TempDir dir;
    const fs::path data = dir / "data";
    write_file(data / "orvane.db", "old db");
    write_file(data / "notes.txt", "mine");
    write_file(data / ".orvane.db.notes", "mine too");
    const std::string big(std::size_t{48} << 20, 'b');
    write_zip(dir / "big.zip", {file("orvane.db", big), file("orvane.db-shm", big), file("orvane.db-wal", big)});
    {
        Tool killed({(dir / "big.zip").string(), data.string()});
        for (int i = 0; i < 30000 && replacements_in(data).empty() && killed.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        killed.kill();
    }
    ASSERT_FALSE(replacements_in(data).empty()) << "the restore ended before it was killed";
    ASSERT_TRUE(ToolWindow::gone());

    const std::string new_db = client_database();
    write_zip(dir / "backup.zip", {file("orvane.db", new_db)});
    Tool tool({(dir / "backup.zip").string(), data.string()});
    ToolWindow window;
    ASSERT_TRUE(window.find());
    ASSERT_TRUE(window.shows(done)) << window.capture().at(2, 2);
    EXPECT_EQ(contents_of(data), (Contents{{"orvane.db", new_db}, {"notes.txt", "mine"}, {".orvane.db.notes", "mine too"}}));
    window.ask_to_close();
    EXPECT_EQ(tool.exit_code(), 0);
}

// While the worker waits for the client to let go of the database, the window shows the
// working text and refuses to close.
TEST(RestoreProgram, StaysOpenWhileWorking) {
    testkit::TempDir dir, signals;
    write_file(dir / "data" / "orvane.db", "old db");
    const std::string new_db = client_database();
    write_zip(dir / "backup.zip", {file("orvane.db", new_db)});
    Holder holder(dir / "data" / "orvane.db", signals.path());
    ASSERT_TRUE(holder.holding());
    Tool tool({(dir / "backup.zip").string(), (dir / "data").string()});
    ToolWindow window;
    ASSERT_TRUE(window.find());
    ASSERT_TRUE(window.shows(working));
    ASSERT_TRUE(tool.said(orvane::waiting_for_release_text));
    window.screenshot("restore_working");
    const auto ink = ink_of(window.capture(), working);
    EXPECT_EQ(ink.lines, 2);
    EXPECT_GE(ink.widest, 250);  // 7 glyphs
    EXPECT_LE(ink.widest, 400);

    window.ask_to_close();
    ASSERT_TRUE(window.handled_what_was_sent(working));  // still shown after the request
    EXPECT_TRUE(tool.running());
    EXPECT_EQ(read_file(dir / "data" / "orvane.db"), "old db");

    holder.release();
    ASSERT_TRUE(window.shows(done));
    EXPECT_EQ(read_file(dir / "data" / "orvane.db"), new_db);
    window.ask_to_close();
    EXPECT_EQ(tool.exit_code(), 0);
}

}  // namespace
