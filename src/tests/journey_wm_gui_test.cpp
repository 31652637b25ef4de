// A new player's way through the built program, from empty folders, under a window manager,
// with nothing but the pointer and the keyboard (the X server's test input): an account for a
// scripted server, the login, a first trigger that echoes, a repeating timer, an alias, and the
// export that brings it all into a second empty install. Every window it opens lies wholly on
// the screen.
#include "dov_azu_support/db_support/database.hpp"
#include "support/program_run.hpp"
#include "support/telnet_peer.hpp"
#include "testkit/other_windows.hpp"
#include "testkit/real_input.hpp"
#include "testkit/testkit.hpp"
#include "testkit/window_frame.hpp"
#include "windows/account_list.hpp"
#include "windows/main_window.hpp"
#include "windows/timer_editor_layout.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "windows/trigger_editor_layout.hpp"  // last: they bring in X11 macros
#include "windows/timer_editor_text.hpp"

#include <FL/Fl_Tree.H>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;
namespace input = testkit::real_input;
using namespace std::chrono_literals;
using testkit::wait_until;

// The whole screen as a PNG under the build's screenshot folder, for a look after a run.
void shoot(const std::string& name) {
    fs::create_directories(ORVANE_SCREENSHOT_DIR);
    const std::string command = "import -window root '" + (fs::path(ORVANE_SCREENSHOT_DIR) / (name + ".png")).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A place inside a window, relative to its client area.
struct Spot {
    int x = 0, y = 0;
    bool operator==(const Spot&) const = default;
};

Spot centre_of(const Fl_Widget& widget) { return {widget.x() + widget.w() / 2, widget.y() + widget.h() / 2}; }
ScreenRect rect_of(const Fl_Widget& widget) { return {widget.x(), widget.y(), widget.w(), widget.h()}; }

// A table's first cell, below its column headers, and its middle.
ScreenRect first_cell_rect(Fl_Table& table) {
    const int x = table.x() + Fl::box_dx(table.box()) + (table.row_header() ? table.row_header_width() : 0);
    const int y = table.y() + Fl::box_dy(table.box()) + (table.col_header() ? table.col_header_height() : 0);
    return {x, y, table.col_width(0), table.row_height(0)};
}
Spot first_cell(Fl_Table& table) {
    const ScreenRect cell = first_cell_rect(table);
    return {cell.x + cell.w / 2, cell.y + cell.h / 2};
}

// Where the program's widgets lie in their windows: the windows' own builders lay them out here,
// in this process, the same as in the program.
struct Layout {
    struct {
        Spot address, port, username, password, name_prompt, password_prompt, success_prompt, timers_on_login,
            triggers, first_row, icon;
        ScreenRect username_field, first_row_cell;
    } accounts;
    ScreenRect tab_area;
    struct {
        ScreenRect tree, path;
        Spot regex, action, save_apply;
    } triggers;
    struct {
        ScreenRect groups, timers;
        Spot repeat, interval, script, save_restart;
    } timers;
};

const Layout& layout() {
    static const Layout made = [] {
        Layout l;
        {
            const AccountListUi ui = build_account_list_window();
            const std::unique_ptr<Fl_Window> owned(ui.account_window);
            ui.account_table.table->rows(1);  // the row the imported account takes
            l.accounts = {centre_of(*ui.address_input), centre_of(*ui.port_input),
                          centre_of(*ui.username_input),       centre_of(*ui.password_input),
                          centre_of(*ui.uname_prompt_input),   centre_of(*ui.pass_prompt_input),
                          centre_of(*ui.login_suc_prompt_input), centre_of(*ui.timers_on_login_radio),
                          centre_of(*ui.triggers_check),       first_cell(*ui.account_table.table),
                          centre_of(*ui.icon_box),             rect_of(*ui.username_input),
                          first_cell_rect(*ui.account_table.table)};
        }
        {
            const MainWindowUi ui = build_main_window();
            const std::unique_ptr<Fl_Window> owned(ui.main_window);
            l.tab_area = rect_of(*ui.tab_strip);
        }
        {
            const TriggerEditorUi ui = build_trigger_editor_window();
            const std::unique_ptr<Fl_Window> owned(ui.window);
            l.triggers = {rect_of(*ui.trigger_tree), rect_of(*ui.status_line), centre_of(*ui.expr_editor), centre_of(*ui.action_editor),
                          centre_of(*ui.save_apply_button)};
        }
        {
            const TimerEditorUi ui = build_timer_editor_window();
            const std::unique_ptr<Fl_Window> owned(ui.window);
            l.timers = {rect_of(*ui.group_list),           rect_of(*ui.item_list),
                        centre_of(*ui.repeat_radio),       centre_of(*ui.interval_input.input),
                        centre_of(*ui.script_editor),      centre_of(*ui.save_restart_button)};
        }
        testkit::pump_for(50ms);
        return l;
    }();
    return made;
}

// The command field of the tab: the last 40 pixels of the tab, above the row of the tabs' own
// labels at the bottom of the tab area.
Spot command_field() {
    const ScreenRect& tabs = layout().tab_area;
    return {tabs.x + 200, tabs.y + tabs.h - 50};
}

// Rows of a window's area that hold ink (a pixel differing from the rest of its row), gathered
// into bands of at least three rows: a line of text is one band.
std::vector<std::pair<int, int>> ink_bands(Display* display, Window window, const ScreenRect& area) {
    std::vector<std::pair<int, int>> bands;
    XImage* image = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.w),
                              static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    if (!image) return bands;
    bool in_band = false;
    for (int row = 0; row < area.h; ++row) {
        const unsigned long first = XGetPixel(image, 0, row);
        bool ink = false;
        for (int column = 1; column < area.w && !ink; ++column) ink = XGetPixel(image, column, row) != first;
        if (ink && !in_band) bands.emplace_back(row, row);
        if (ink) bands.back().second = row;
        in_band = ink;
    }
    XDestroyImage(image);
    // A line of one or two rows is a frame or a dotted focus box, not text.
    std::erase_if(bands, [](const auto& band) { return band.second - band.first < 3; });
    return bands;
}

// The pixels of a window's area, to see when what it shows changes.
std::vector<unsigned long> picture(Display* display, Window window, const ScreenRect& area) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.w),
                              static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int row = 0; row < area.h; ++row)
        for (int column = 0; column < area.w; ++column) pixels.push_back(XGetPixel(image, column, row));
    XDestroyImage(image);
    return pixels;
}

// Whether an area shows text: more columns of ink off its ground (its first pixel) than a text
// cursor or a frame gives.
bool shows_text(Display* display, Window window, const ScreenRect& area) {
    const std::vector<unsigned long> pixels = picture(display, window, area);
    if (pixels.empty()) return false;
    int columns = 0;
    for (int column = 0; column < area.w; ++column) {
        bool ink = false;
        for (int row = 0; row < area.h && !ink; ++row) ink = pixels[row * area.w + column] != pixels[0];
        columns += ink;
    }
    return columns > 8;
}

constexpr auto kPlayersPace = 500ms;

// The test's own view of the screen, and the player's hands.
class Player {
public:
    Player() : display_(XOpenDisplay(nullptr)) {}
    ~Player() {
        if (display_) XCloseDisplay(display_);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    Display* display() const { return display_; }

    // The window whose title starts with `title`, once the manager shows it; every window the
    // player meets is checked to lie wholly on the screen.
    std::optional<Window> wait_for(const std::string& title) {
        std::optional<Window> found;
        if (!wait_until([&] { return (found = testkit::find_managed_window(display_, title)).has_value(); }))
            return std::nullopt;
        expect_on_screen(*found, title);
        return found;
    }
    // A window that was not among `before`, once the manager shows it.
    std::optional<Window> wait_for_new_window(const std::vector<unsigned long>& before) {
        std::optional<Window> found;
        const auto opened = [&] {
            for (unsigned long w : testkit::managed_windows(display_)) {
                if (std::find(before.begin(), before.end(), w) == before.end()) found = w;
            }
            return found.has_value();
        };
        if (!wait_until(opened)) return std::nullopt;
        expect_on_screen(*found, "a new window");
        return found;
    }
    bool wait_gone(const std::string& title) {
        return wait_until([&] { return !testkit::find_managed_window(display_, title); });
    }

    // A click, at a player's pace: keys typed at once after a click may reach the program before
    // the manager and the program have moved the focus where the click puts it, which a player's
    // hand never does.
    void click(Window window, Spot at, unsigned button = 1) {
        const ScreenRect client = testkit::client_on_screen(display_, window);
        input::click_at(display_, client.x + at.x, client.y + at.y, button);
        std::this_thread::sleep_for(kPlayersPace);
    }
    void key(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {}) {
        input::press_key(display_, keysym, modifiers);
    }
    void type(const std::string& text) { input::type_text(display_, text); }
    // Clicks into a field, empties it and types `text`.
    void fill(Window window, Spot field, const std::string& text) {
        click(window, field);
        key(XK_End);
        for (int i = 0; i < 40; ++i) key(XK_BackSpace);
        type(text);
    }
    // A right click at `at`, then the menu's entry `index` (0 the first) by the arrow keys.
    void pick_from_menu(Window window, Spot at, int index) {
        const std::vector<unsigned long> before = testkit::unmanaged_windows(display_);
        click(window, at, 3);
        ASSERT_NO_FATAL_FAILURE(choose_in_new_menu(before, {}, index));
    }
    // The main window's menu `menu` (0 the first, "文件") and its entry `entry`, by the keys.
    void pick_from_menu_bar(Window main, int menu, int entry) {
        const std::vector<unsigned long> before = testkit::unmanaged_windows(display_);
        click(main, {20, 12});
        ASSERT_NO_FATAL_FAILURE(choose_in_new_menu(before, menu, entry));
    }
    // Answers a name dialog of the editors: its title, then the name typed over what it offers.
    void answer_name_dialog(const std::string& title, const std::string& name) {
        const auto dialog = wait_for(title);
        ASSERT_TRUE(dialog) << title;
        key(XK_End);
        for (int i = 0; i < 10; ++i) key(XK_BackSpace);
        type(name);
        key(XK_Return);
        ASSERT_TRUE(wait_gone(title)) << title;
    }

    std::vector<std::pair<int, int>> bands(Window window, const ScreenRect& area) {
        return ink_bands(display_, window, area);
    }
    std::vector<unsigned long> look_at(Window window, const ScreenRect& area) { return picture(display_, window, area); }
    bool sees_text(Window window, const ScreenRect& area) { return shows_text(display_, window, area); }

    void close(Window window) { testkit::request_close(display_, window); }

private:
    // Menus are windows the manager leaves alone: the one that opened after `before` was taken.
    // `right` moves to a neighbouring menu of a menu bar first, one menu at a time.
    void choose_in_new_menu(std::vector<unsigned long> before, int right, int index) {
        std::optional<unsigned long> menu;
        const auto opened = [&] {
            for (unsigned long w : testkit::unmanaged_windows(display_)) {
                if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
            }
            return menu.has_value();
        };
        ASSERT_TRUE(wait_until(opened)) << "no menu opened";
        for (int i = 0; i < right; ++i) {
            before = testkit::unmanaged_windows(display_);
            menu.reset();
            key(XK_Right);
            ASSERT_TRUE(wait_until(opened)) << "the next menu did not open";
        }
        for (int i = 0; i <= index; ++i) key(XK_Down);
        key(XK_Return);
        ASSERT_TRUE(wait_until([&] {
            const auto shown = testkit::unmanaged_windows(display_);
            return std::find(shown.begin(), shown.end(), *menu) == shown.end();
        })) << "the menu stayed open";
    }

    void expect_on_screen(Window window, const std::string& title) {
        std::optional<ScreenRect> frame;
        // The manager frames a window as it maps it, and may still move it.
        wait_until([&] { return (frame = testkit::frame_on_screen(display_, window)).has_value(); }, 5s);
        ASSERT_TRUE(frame) << title << " was never framed";
        XWindowAttributes root{};
        XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
        EXPECT_TRUE(frame->x >= 0 && frame->y >= 0 && frame->x + frame->w <= root.width &&
                    frame->y + frame->h <= root.height)
            << title << ": frame at " << frame->x << "," << frame->y << " " << frame->w << "x" << frame->h
            << " on a screen of " << root.width << "x" << root.height;
    }

    Display* display_;
};

// The scripted server: it asks for the account and the password, each on a line it leaves open as
// a game does, and greets once both came.
void log_in(TelnetPeer& server) {
    ASSERT_TRUE(wait_until([&] { return server.connections() > 0; }));
    server.send("Login: ");
    ASSERT_TRUE(wait_until([&] { return server.received().find("tester\r\n") != std::string::npos; }))
        << testing::PrintToString(server.received());
    server.send("\r\nPassword: ");
    ASSERT_TRUE(wait_until([&] { return server.received().find("secret\r\n") != std::string::npos; }))
        << testing::PrintToString(server.received());
    server.send("\r\nWelcome to the test world.\r\n");
}

std::optional<std::string> text_cell(const dov::db::Row& row, std::size_t column) {
    const auto* text = std::get_if<std::string>(&row.at(column).second);
    return text ? std::optional(*text) : std::nullopt;
}

// One install of the program: its folders, and the program while it runs.
class Install {
public:
    explicit Install(const fs::path& root) : root_(root) {}
    ~Install() { stop(); }
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;

    void start() { pid_ = start_program(program_arguments_in(ORVANE_PROGRAM, root_)); }
    // Quits through the menu (Ctrl+Q, "不玩了"); the exit code.
    std::optional<int> quit(Player& player, Window main) {
        player.click(main, command_field());
        const std::vector<unsigned long> before = testkit::managed_windows(player.display());
        player.key(XK_q, {XK_Control_L});
        // The question "是否退出?" is a window without a title of its own; a click on its icon
        // gives it the keys, and Enter answers its default "不玩了".
        const auto question = player.wait_for_new_window(before);
        if (!question) return std::nullopt;
        player.click(*question, {20, 20});
        player.key(XK_Return);
        const auto code = wait_exit(pid_, 30s);
        if (code) pid_ = -1;
        return code;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            (void)wait_exit(pid_, 10s);
        }
        pid_ = -1;
    }
    fs::path database() const { return root_ / "data" / "orvane.db"; }

    // The rows of a query on the install's database; empty when it fails.
    std::vector<dov::db::Row> rows(const std::string& sql) const {
        dov::db::DbHandle db(database());
        auto found = db.query({sql, {}});
        return found ? *found : std::vector<dov::db::Row>{};
    }

private:
    fs::path root_;
    pid_t pid_ = -1;
};

class Journey : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(player.display());
        ASSERT_TRUE(testkit::window_manager_runs(player.display()))
            << "run under scripts/with-test-session, which starts openbox for *_wm_gui_tests";
        ASSERT_TRUE(input::available(player.display()));
        (void)layout();
    }

    // From the first start on empty folders to the logged-in tab: an account typed into the
    // account window, saved, and connected.
    void make_account_and_log_in(Install& install, TelnetPeer& server) {
        install.start();
        accounts = player.wait_for("账号列表");
        main = player.wait_for("Orvane");
        ASSERT_TRUE(accounts && main);
        const auto& form = layout().accounts;
        player.fill(*accounts, form.address, "127.0.0.1");
        player.fill(*accounts, form.port, std::to_string(server.port()));
        player.fill(*accounts, form.username, "tester");
        player.fill(*accounts, form.password, "secret");
        player.fill(*accounts, form.name_prompt, "Login:");
        player.fill(*accounts, form.password_prompt, "Password:");
        player.fill(*accounts, form.success_prompt, "^Welcome");
        player.click(*accounts, form.timers_on_login);
        player.click(*accounts, form.triggers);
        shoot("journey_account_form");
        player.key(XK_s, {XK_Control_L});
        ASSERT_TRUE(wait_until([&] {
            const auto saved = install.rows("select username, server_address from account_info");
            return saved.size() == 1 && text_cell(saved[0], 0) == "tester";
        })) << "the account was never saved";
        // The notice of the save is modal while it shows.
        ASSERT_TRUE(player.wait_for("消息窗"));
        ASSERT_TRUE(player.wait_gone("消息窗"));
        // A click on the window, off its fields, gives it the keys again: Ctrl+Enter connects the
        // account of the form.
        player.click(*accounts, form.icon);
        player.key(XK_Return, {XK_Control_L});
        ASSERT_NO_FATAL_FAILURE(log_in(server));
        // The account window closes on connecting.
        ASSERT_TRUE(player.wait_gone("账号列表"));
    }

    // Lines of text in the tab: bands of ink where every line starts, at the display's left.
    int tab_lines() {
        const ScreenRect& tabs = layout().tab_area;
        return static_cast<int>(player.bands(*main, {tabs.x + 8, tabs.y + 8, 40, tabs.h - 110}).size());
    }

    Player player;
    std::optional<Window> accounts, main;
};

// Rows of nodes in the tree, top to bottom, as the tree draws them: the ink of their labels in a
// strip right of the deepest level's lines and icons, which long names reach at every level.
std::vector<Spot> tree_rows(Player& player, Window editor) {
    const ScreenRect& tree = layout().triggers.tree;
    std::vector<Spot> rows;
    for (const auto& [top, bottom] : player.bands(editor, {tree.x + 110, tree.y + 2, 60, tree.h - 4}))
        rows.push_back({tree.x + 120, tree.y + 2 + (top + bottom) / 2});
    return rows;
}

// The rows `read` finds once there are `count` of them, one row height apart, in two looks in a
// row: a menu, a dialog or a tooltip over the list while it goes adds bands of its own.
std::vector<Spot> settled_rows(const std::function<std::vector<Spot>()>& read, std::size_t count) {
    std::vector<Spot> before, now;
    const auto evenly_spaced = [&] {
        for (std::size_t i = 2; i < now.size(); ++i) {
            if (std::abs((now[i].y - now[i - 1].y) - (now[1].y - now[0].y)) > 2) return false;
        }
        return true;
    };
    const bool settled = wait_until([&] {
        before = std::exchange(now, read());
        return now.size() == count && now == before && evenly_spaced();
    });
    return settled ? now : std::vector<Spot>{};
}

TEST_F(Journey, AFirstTriggerMadeByHandEchoesWhenTheServerSendsItsLine) {
    testkit::TempDir dir;
    TelnetPeer server;
    Install install(dir.path());
    ASSERT_NO_FATAL_FAILURE(make_account_and_log_in(install, server));

    // The trigger editor of the new account: its tree is empty.
    player.click(*main, command_field());
    player.key(XK_g, {XK_Alt_L});
    const auto editor = player.wait_for("Orvane 触发器设置");
    ASSERT_TRUE(editor);
    const ScreenRect& tree = layout().triggers.tree;
    const Spot empty{tree.x + tree.w / 2, tree.y + tree.h - 40};
    player.click(*editor, empty);
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, empty, 0));  // 新建集合包
    ASSERT_NO_FATAL_FAILURE(player.answer_name_dialog("新增集合", "kittenwatchers"));
    const auto nodes = [&] { return tree_rows(player, *editor); };
    std::vector<Spot> rows = settled_rows(nodes, 1);
    shoot("journey_first_set");
    ASSERT_EQ(rows.size(), 1u) << "no set in the tree";

    player.click(*editor, rows[0]);
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, rows[0], 0));  // 新建触发器
    ASSERT_NO_FATAL_FAILURE(player.answer_name_dialog("新增触发器", "purringkitten"));
    ASSERT_EQ((rows = settled_rows(nodes, 2)).size(), 2u) << "no trigger";
    const Spot trigger = rows[1];
    for (std::size_t made = 1; made <= 2; ++made) {
        player.click(*editor, trigger);
        ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, trigger, 0));  // 新建表达式
        ASSERT_NO_FATAL_FAILURE(player.answer_name_dialog("新增表达式", "expressionnumber" + std::to_string(made)));
        ASSERT_EQ((rows = settled_rows(nodes, 2 + made)).size(), 2 + made) << "expression " << made;
    }
    const struct {
        Spot node;
        const char* pattern;
    } expressions[] = {{rows[2], "kitten"}, {rows[3], "purrs"}};
    for (const auto& e : expressions) {
        // The editor has taken the expression once its path above the pages names it.
        const ScreenRect& path = layout().triggers.path;
        const std::vector<unsigned long> shown = player.look_at(*editor, path);
        player.click(*editor, e.node);
        ASSERT_TRUE(wait_until([&] { return player.look_at(*editor, path) != shown; })) << e.pattern;
        player.click(*editor, layout().triggers.regex);
        player.type(e.pattern);
    }
    // The trigger's page shows once the path names the trigger alone.
    const ScreenRect& path = layout().triggers.path;
    const std::vector<unsigned long> on_expression = player.look_at(*editor, path);
    player.click(*editor, trigger);
    ASSERT_TRUE(wait_until([&] { return player.look_at(*editor, path) != on_expression; })) << "the trigger's page";
    player.click(*editor, layout().triggers.action);
    // Typed in full: the closers typed step over the ones the editor put in.
    player.type("echo(\"MEOW\")");
    // New nodes start switched off: the set is switched on as a whole (整体启用, Ctrl+Shift+E).
    player.click(*editor, rows[0]);
    player.key(XK_e, {XK_Control_L, XK_Shift_L});
    shoot("journey_trigger_made");
    player.click(*editor, layout().triggers.save_apply);
    ASSERT_TRUE(wait_until([&] {
        const auto stored = install.rows(
            "select t.action from trigger_info t join trigger_set s on t.s_id = s.id"
            " where s.enable = 1 and t.enable = 1 order by t.ctime desc limit 1");
        return stored.size() == 1 && text_cell(stored[0], 0) == "echo(\"MEOW\")";
    })) << "the trigger was never saved switched on with its action";
    const auto expressions_stored = install.rows(
        "select expr from trigger_expression where enable = 1 and ctime = (select max(ctime) from trigger_expression)"
        " order by expr_order");
    ASSERT_EQ(expressions_stored.size(), 2u);
    EXPECT_EQ(text_cell(expressions_stored[0], 0), "kitten");
    EXPECT_EQ(text_cell(expressions_stored[1], 0), "purrs");
    // Done with the editor once the notice of the save, modal while it shows, went: closed, it
    // leaves the tab in sight.
    ASSERT_TRUE(player.wait_gone("消息窗"));
    player.close(*editor);
    ASSERT_TRUE(player.wait_gone("Orvane 触发器设置"));
    player.click(*main, command_field());

    // A line that matches one expression only adds itself; the matching line adds the echo too.
    const int before = tab_lines();
    server.send("A kitten sleeps.\r\n");
    ASSERT_TRUE(wait_until([&] { return tab_lines() == before + 1; })) << tab_lines() << " lines after " << before;
    server.send("A kitten purrs.\r\n");
    EXPECT_TRUE(wait_until([&] { return tab_lines() == before + 3; })) << tab_lines() << " lines after " << before;
    shoot("journey_trigger_echoed");

    EXPECT_EQ(install.quit(player, *main), std::optional(0));
}

// Lines of a list, top to bottom: the ink of their names, right of their icons.
std::vector<Spot> list_rows(Player& player, Window window, const ScreenRect& list) {
    std::vector<Spot> rows;
    for (const auto& [top, bottom] : player.bands(window, {list.x + 20, list.y + 2, 40, list.h - 4}))
        rows.push_back({list.x + 40, list.y + 2 + (top + bottom) / 2});
    return rows;
}

constexpr int kArchiveMenu = 4;  // 文件, 工具, 操作, 选项, 备份
constexpr int kExportEntry = 3, kImportEntry = 4;

// Chooses `path` in the file chooser titled `title`: typed as a whole into its name field.
void choose_file(Player& player, const std::string& title, const fs::path& path) {
    ASSERT_TRUE(player.wait_for(title)) << title;
    player.key(XK_a, {XK_Control_L});
    player.type(path.string());
    player.key(XK_Return);
    ASSERT_TRUE(player.wait_gone(title)) << title;
}

// Commands typed into the tab's command field reach the server as lines.
void send_command(Player& player, Window main, const std::string& line) {
    player.type(line);
    player.key(XK_Return);
    (void)main;
}

bool server_got(TelnetPeer& server, const std::string& line, std::size_t times = 1) {
    const std::string text = server.received();
    std::size_t found = 0;
    for (std::size_t at = text.find(line + "\r\n"); at != std::string::npos; at = text.find(line + "\r\n", at + 1))
        ++found;
    return found >= times;
}

// The timer typed into the timer editor: a group, a repeating timer of a second whose script
// sends "ping", both switched on, saved and restarted.
void make_repeating_timer(Player& player, Window main) {
    player.click(main, command_field());
    player.key(XK_t, {XK_Alt_L});
    const auto editor = player.wait_for("Orvane 定时器设置");
    ASSERT_TRUE(editor);
    const auto& timers = layout().timers;
    const Spot groups{timers.groups.x + timers.groups.w / 2, timers.groups.y + timers.groups.h / 2};
    player.click(*editor, groups);
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, groups, 0));  // 新建组
    ASSERT_NO_FATAL_FAILURE(player.answer_name_dialog("输入组名称", "ticks"));
    std::vector<Spot> rows = settled_rows([&] { return list_rows(player, *editor, timers.groups); }, 1);
    ASSERT_EQ(rows.size(), 1u) << "no group";
    player.click(*editor, rows[0]);
    player.key(XK_e, {XK_Control_L, XK_Shift_L});  // 启用组
    const Spot items{timers.timers.x + timers.timers.w / 2, timers.timers.y + timers.timers.h / 2};
    player.click(*editor, items);
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, items, 0));  // 新建项
    ASSERT_NO_FATAL_FAILURE(player.answer_name_dialog("输入项目名称", "pinger"));
    ASSERT_EQ((rows = settled_rows([&] { return list_rows(player, *editor, timers.timers); }, 1)).size(), 1u)
        << "no timer";
    const Spot timer = rows[0];
    player.click(*editor, timers.repeat);
    player.fill(*editor, timers.interval, "1000");
    player.click(*editor, timers.script);
    player.type("cmd(\"ping\")");
    player.click(*editor, timer);
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu(*editor, timer, 3));  // 启用项
    shoot("journey_timer_made");
    player.click(*editor, timers.save_restart);
    player.close(*editor);
    ASSERT_TRUE(player.wait_gone("Orvane 定时器设置"));
}

TEST_F(Journey, ATimerAndAnAliasMadeByHandComeAlongIntoASecondInstall) {
    testkit::TempDir dir;
    TelnetPeer server;
    Install first(dir / "first");
    ASSERT_NO_FATAL_FAILURE(make_account_and_log_in(first, server));

    // An alias: defined with its first use, then used by its name.
    player.click(*main, command_field());
    send_command(player, *main, "@gg get gold");
    send_command(player, *main, "@gg");
    EXPECT_TRUE(wait_until([&] { return server_got(server, "get gold", 2); }))
        << testing::PrintToString(server.received());
    ASSERT_TRUE(wait_until([&] { return first.rows("select alias_value from cmd_alias").size() == 1; }));

    ASSERT_NO_FATAL_FAILURE(make_repeating_timer(player, *main));
    EXPECT_TRUE(wait_until([&] { return server_got(server, "ping", 2); })) << testing::PrintToString(server.received());
    const auto stored_timers = first.rows("select name, timer_type, interval, enable, action from timer_info");
    ASSERT_FALSE(stored_timers.empty());

    // Export, through the archive menu, its confirmation and the file chooser.
    const fs::path archive = dir / "journey_export.zip";
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu_bar(*main, kArchiveMenu, kExportEntry));
    shoot("journey_export_asked");
    ASSERT_TRUE(player.wait_for("消息窗"));
    player.key(XK_Return);  // 确认
    ASSERT_NO_FATAL_FAILURE(choose_file(player, "请指定导出文件", archive));
    ASSERT_TRUE(wait_until([&] { return fs::exists(archive) && fs::file_size(archive) > 0; }, 60s));
    EXPECT_EQ(first.quit(player, *main), std::optional(0));

    // A second empty install imports it, and starts again on what it imported.
    Install second(dir / "second");
    second.start();
    accounts = player.wait_for("账号列表");
    main = player.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);
    player.close(*accounts);
    ASSERT_TRUE(player.wait_gone("账号列表"));
    ASSERT_NO_FATAL_FAILURE(player.pick_from_menu_bar(*main, kArchiveMenu, kImportEntry));
    ASSERT_TRUE(player.wait_for("消息窗"));
    player.key(XK_Return);  // 确认
    ASSERT_NO_FATAL_FAILURE(choose_file(player, "从导出文件中导入所有数据", archive));
    ASSERT_TRUE(wait_until([&] { return second.rows("select alias_value from cmd_alias").size() == 1; }, 60s));
    ASSERT_TRUE(wait_until([&] { return second.rows("select username from account_info").size() == 1; }));
    EXPECT_EQ(second.quit(player, *main), std::optional(0));

    second.start();
    accounts = player.wait_for("账号列表");
    main = player.wait_for("Orvane");
    ASSERT_TRUE(accounts && main);
    const int before = server.connections();
    // The imported account is the table's only row: picked once the list shows it, then
    // connected as it was saved.
    const ScreenRect& cell = layout().accounts.first_row_cell;
    ASSERT_TRUE(wait_until([&] { return player.sees_text(*accounts, {cell.x + 4, cell.y + 3, cell.w - 8, cell.h - 6}); }))
        << "the list never showed the imported account";
    player.click(*accounts, layout().accounts.first_row);
    // Connected only once the form shows the account: its name in the account field.
    const ScreenRect& field = layout().accounts.username_field;
    const bool filled =
        wait_until([&] { return player.sees_text(*accounts, {field.x + 4, field.y + 3, field.w - 8, field.h - 6}); });
    shoot("journey_imported_account");
    ASSERT_TRUE(filled) << "the form never showed the imported account";
    player.key(XK_Return, {XK_Control_L});
    ASSERT_TRUE(wait_until([&] { return server.connections() > before; }));
    ASSERT_NO_FATAL_FAILURE(log_in(server));
    EXPECT_TRUE(wait_until([&] { return server_got(server, "ping", 2); })) << testing::PrintToString(server.received());
    player.click(*main, command_field());
    send_command(player, *main, "@gg");
    EXPECT_TRUE(wait_until([&] { return server_got(server, "get gold"); })) << testing::PrintToString(server.received());
    EXPECT_EQ(second.quit(player, *main), std::optional(0));
}

}  // namespace
}  // namespace orvane::test
