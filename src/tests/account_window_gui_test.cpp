// The account window against a real database, the session's Secret Service and real widgets.
#include "app/account_window.hpp"
#include "app/folders.hpp"
#include "support/notice_on_screen.hpp"
#include "support/per_test_use.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "platform/credentials.hpp"
#include "platform/fonts.hpp"
#include "platform/log.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One database, one main window and one channel for the whole process, as in the program. Each
// test starts with no account stored and no tab open, and the channel lent to it.
struct AccountSession {
    testkit::TempDir dir;
    dov::UiChannel channel;
    UiContext context;

    AccountSession() {
        fs::create_directories(dir / "res");
        std::ofstream(dir / "outside.svg") << svg();
        std::ofstream(dir / "res" / "ok.SVG") << svg();
        write_png(dir / "res" / "photo.png");
        write_templates();
        set_command_line({"orvane", (dir / "logs").string(), (dir / "data").string(),
                          (dir / "config").string(), (dir / "res").string(), (dir / "history").string()});
        // Once per process: another suite of the same executable may have opened it already.
        if (!dov::db::db_pool()) { EXPECT_TRUE(dov::db::init_database((dir / "data").string())); }
        setup_fonts();
        context.main = build_main_window();
        set_throttle_clock([this] { return std::chrono::steady_clock::now() + clock_ahead; });
    }
    // The templates the tests open the window with, or others.
    void write_templates() {
        write_templates(R"({
            "b": {"icon": "ok.SVG"},
            "a": {"icon": "../outside.svg"},
            "c": {"icon": ")" + (dir / "outside.svg").string() + R"("},
            "d": {"address": "127.0.0.1", "port": 2323, "name_prompt": "账号：", "icon": "ok.SVG"},
            "e": {"icon": "photo.png"}, "f": {"icon": "missing.png"}})");
    }
    void write_templates(const std::string& json) { std::ofstream(dir / "res" / "servers.json") << json; }
    // A 64 x 64 picture of one colour, larger than the icon box shows it.
    static void write_png(const fs::path& path, unsigned char grey = 0x40) {
        std::vector<unsigned char> pixels(64 * 64 * 3, grey);
        ASSERT_TRUE(stbi_write_png(path.c_str(), 64, 64, 3, pixels.data(), 64 * 3));
    }
    static std::string svg() {
        return R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>)";
    }

    // Runs the toolkit and the UI loop's handling until `done`.
    bool pump_until(const std::function<bool()>& done) {
        return testkit::pump_until([&] {
            while (auto message = channel.try_take()) {
                const auto* list = std::get_if<dov::ui::ShowAccountList>(&*message);
                if (list && list->accounts) ++lists_shown;
                handle_ui_message(context, std::move(*message));
            }
            return done();
        });
    }
    // Runs until a list of the accounts loaded after this call is shown. A list loaded earlier
    // and shown late would undo what the test did since.
    bool pump_until_next_list(int shown_before) {
        return pump_until([&] { return lists_shown > shown_before; });
    }

    // What a test leaves goes: the tabs a connect opened (with their reconnect questions, so they
    // do not try again through the later tests), the notices, and the modal window itself.
    void close_what_the_test_opened() {
        test::close_tabs_of_a_test(context, channel);
        while (NoticeWindowWidget* notice = test::notice_on_screen()) destroy_notice_window(notice);
        account_window_instance().ui.account_window->hide();
    }

    // The actions' throttle reads this clock: a test moves it past the throttle instead of waiting.
    std::chrono::steady_clock::duration clock_ahead{};
    void move_clock_past_the_throttle() { clock_ahead += 1100ms; }

    int lists_shown = 0;
    test::PerTestUse& use = test::PerTestUse::add(channel, [this] { close_what_the_test_opened(); });
};

// Other files' tests of the same process store accounts too.
void forget_every_account() {
    for (const auto& account : dov::db::list_accounts().value_or(std::vector<dov::db::AccountInfoEntity>{})) {
        ASSERT_TRUE(dov::db::delete_account(*account.id));
    }
}

AccountSession& account_session() {
    static AccountSession* made = new AccountSession;  // lives until the process ends, like the program's
    made->use.begin();
    made->move_clock_past_the_throttle();  // an earlier test's clicks hold up none of this one's
    forget_every_account();
    return *made;
}

void collect_labels(Fl_Widget& widget, std::string& out) {
    if (widget.label()) out += std::string(widget.label()) + "\n";
    if (Fl_Group* group = widget.as_group()) {
        for (int i = 0; i < group->children(); ++i) collect_labels(*group->child(i), out);
    }
}

std::string notice_texts() {
    std::string out;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (dynamic_cast<NoticeWindowWidget*>(w)) collect_labels(*w, out);
    }
    return out;
}

// The label as the toolkit holds it: "@" escaped once, so it shows as typed.
std::string dialog_message(NoticeWindowWidget& dialog) {
    for (int i = 0; i < dialog.children(); ++i) {
        const char* label = dialog.child(i)->label();
        if (label && std::string_view(label).starts_with("确定要删除")) return label;
    }
    return {};
}

// Opens the account window and waits until it shows the list it loads.
AccountWindowState open_with_its_list(AccountSession& s) {
    const int shown = s.lists_shown;
    open_account_window();
    AccountWindowState state = show_account_window();
    EXPECT_TRUE(s.pump_until_next_list(shown));
    return state;
}

std::vector<dov::db::AccountInfoEntity> stored() { return dov::db::list_accounts().value_or(std::vector<dov::db::AccountInfoEntity>{}); }

TEST(AccountWindow, TemplatesInNameOrderWithTheirIconsAndTheyFillTheForm) {
    AccountSession& s = account_session();
    AccountWindowState state = open_with_its_list(s);
    Fl_Browser& browser = *state.ui.template_browser;
    // The icons are decoded off the UI thread and follow the names.
    ASSERT_TRUE(s.pump_until([&] { return browser.size() == 6 && browser.icon(5) != nullptr; }));
    for (int line = 1; line <= 6; ++line) EXPECT_EQ(browser.text(line), std::string(1, char('a' + line - 1)));
    EXPECT_EQ(browser.icon(1), nullptr);  // "../" leaves the folder
    EXPECT_NE(browser.icon(2), nullptr);  // extension in capitals
    EXPECT_NE(browser.icon(3), nullptr);  // absolute path
    EXPECT_EQ(browser.icon(2), browser.icon(4));  // one icon decoded once for both
    const Fl_Image* photo = browser.icon(5);
    EXPECT_EQ(photo->w(), state.ui.icon_box->w());
    EXPECT_EQ(photo->h(), state.ui.icon_box->w());
    EXPECT_EQ(browser.icon(6), nullptr);  // no such file

    browser.value(4);
    on_template_selected(state);
    EXPECT_STREQ(state.ui.address_input->value(), "127.0.0.1");
    EXPECT_EQ(state.ui.port_input->value(), 2323);
    EXPECT_STREQ(state.ui.uname_prompt_input->value(), "账号：");
    EXPECT_TRUE(state.ui.timers_on_login_radio->value());
    EXPECT_TRUE(state.ui.triggers_check->value());
    EXPECT_NE(state.ui.icon_box->image(), nullptr);
    const auto shot = testkit::screenshot(*state.ui.account_window, "account_window_template");
    EXPECT_GT(testkit::ink_on(shot, browser), 100);  // the names
    EXPECT_GT(testkit::ink_on(shot, *state.ui.address_input), 50);
}

// Icons named by their absolute paths, of files that are pictures or that no picture can be: a
// FIFO or a device would hold up the loader for ever, a huge file would fill its memory.
TEST(AccountWindow, AnIconByItsAbsolutePathShowsAndAFileNoIconCanBeIsRefusedUnread) {
    AccountSession& s = account_session();
    const fs::path icons = s.dir / "icons";
    fs::create_directories(icons);
    struct Restore {
        AccountSession& s;
        fs::path icons;
        ~Restore() {
            s.write_templates();
            fs::remove_all(icons);
        }
    } restore{s, icons};
    AccountSession::write_png(icons / "grey.png", 0x80);
    ASSERT_EQ(mkfifo((icons / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", icons / "device.png");
    // The picture followed by bytes it does not read, to the bound and past it.
    for (const auto& [name, size] : {std::pair{"at_bound.png", kTemplateIconMaxBytes},
                                     std::pair{"past_bound.png", kTemplateIconMaxBytes + 1}}) {
        fs::copy_file(icons / "grey.png", icons / name);
        fs::resize_file(icons / name, size);
    }
    const struct {
        const char* file;
        bool shows;
    } cases[] = {{"at_bound.png", true}, {"device.png", false}, {"fifo.png", false},
                 {"grey.png", true},     {"past_bound.png", false}};
    std::string json = "{";
    for (const auto& c : cases) json += std::string(json.size() > 1 ? "," : "") + "\"" + c.file + "\": {\"icon\": \"" + (icons / c.file).string() + "\"}";
    s.write_templates(json + "}");

    const auto logger = log::get("orvane::account");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(caught);
    AccountWindowState state = open_with_its_list(s);
    Fl_Browser& browser = *state.ui.template_browser;
    // Every line's icon lands at once, when the last is decoded.
    const bool shown = s.pump_until([&] { return browser.size() == 5 && browser.icon(4) != nullptr; });
    logger->sinks().pop_back();
    ASSERT_TRUE(shown);
    std::string warnings;
    for (const auto& record : caught->last_raw()) {
        if (record.level == spdlog::level::warn) warnings.append(record.payload.data(), record.payload.size()) += "\n";
    }
    for (int line = 1; line <= 5; ++line) {
        const auto& c = cases[line - 1];
        SCOPED_TRACE(c.file);
        ASSERT_EQ(browser.text(line), std::string(c.file));
        const std::string warning = "加载服务器模板图标失败: " + (icons / c.file).string() + "\n";
        EXPECT_EQ(warnings.find(warning) != std::string::npos, !c.shows) << warnings;
        const Fl_Image* icon = browser.icon(line);
        ASSERT_EQ(icon != nullptr, c.shows);
        if (!icon) continue;
        EXPECT_EQ(icon->w(), state.ui.icon_box->w());
        EXPECT_EQ(icon->h(), state.ui.icon_box->w());
        ASSERT_EQ(icon->d(), 3);
        const auto* pixels = reinterpret_cast<const unsigned char*>(icon->data()[0]);
        EXPECT_EQ(pixels[0], 0x80);
        EXPECT_EQ(pixels[(icon->w() * icon->h() - 1) * 3 + 2], 0x80);
    }
}

TEST(AccountWindow, SavedConnectedAndDeletedAccountsReachStorageAndTheSecretService) {
    AccountSession& s = account_session();
    AccountWindowState state = open_with_its_list(s);
    ASSERT_EQ(state.ui.account_table.table->rows(), 0);

    // A selection without a stored account deletes nothing and claims no success.
    set_accounts(state.ui.account_table, {dov::db::AccountInfoEntity{}});
    state.ui.account_table.table->set_selection(0, 0, 0, 5);
    confirm_delete_account(state);
    ASSERT_NE(test::notice_on_screen(), nullptr);
    // The delete ends by emptying the form and loading the list afresh: the form is filled after.
    int shown = s.lists_shown;
    test::notice_on_screen()->answer(true);
    ASSERT_TRUE(s.pump_until_next_list(shown));
    ASSERT_EQ(state.ui.account_table.table->rows(), 0);
    EXPECT_EQ(notice_texts().find("删除成功！"), std::string::npos);

    state.ui.address_input->value(" 127.0.0.1 ");
    state.ui.port_input->value(2323);
    state.ui.username_input->value("tester");
    state.ui.password_input->value("  pa ss  ");
    save_account_from_form(state);
    // The success notice closes itself after half a second: it is looked for while it shows.
    bool saved_notice = false;
    ASSERT_TRUE(s.pump_until([&] {
        saved_notice = saved_notice || notice_texts().find("保存成功！^_^") != std::string::npos;
        return state.ui.account_table.table->rows() == 1 && saved_notice;
    }));
    auto accounts = stored();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].server_address, "127.0.0.1");
    EXPECT_EQ(accounts[0].profile, "tester@127.0.0.1:2323");
    EXPECT_EQ(read_credential("tester.127.0.0.1:2323").value_or(std::optional<std::string>{}), std::optional<std::string>("  pa ss  "));

    connect_account(state);
    ASSERT_TRUE(s.pump_until([&] { return !state.ui.account_window->shown(); }));
    EXPECT_EQ(stored().at(0).login_count, 1);
    EXPECT_EQ(s.context.open_tabs.size(), 1u);

    open_with_its_list(s);
    ASSERT_EQ(state.ui.account_table.table->rows(), 1);
    state.ui.account_table.table->set_selection(0, 0, 0, 5);
    s.move_clock_past_the_throttle();
    confirm_delete_account(state);
    ASSERT_NE(test::notice_on_screen(), nullptr);
    EXPECT_EQ(dialog_message(*test::notice_on_screen()), "确定要删除 [tester@@127.0.0.1:2323] 吗？");
    shown = s.lists_shown;
    test::notice_on_screen()->answer(true);
    bool deleted_notice = false;
    ASSERT_TRUE(s.pump_until([&] {
        deleted_notice = deleted_notice || notice_texts().find("删除成功！") != std::string::npos;
        return deleted_notice && s.lists_shown > shown;
    }));
    EXPECT_TRUE(stored().empty());
}

// A save, or a connect (which saves first), still under way when the form moves on to a new
// record: the id stored stays with the record stored, so the next save stores the new record
// beside it instead of over it.
TEST(AccountWindow, ASaveOrConnectFinishingAfterTheFormMovedOnKeepsItsIdToItsOwnRecord) {
    AccountSession& s = account_session();
    AccountWindowState state = open_with_its_list(s);
    auto fill = [&](const char* user) {
        state.ui.address_input->value("127.0.0.1");
        state.ui.port_input->value(2323);
        state.ui.username_input->value(user);
        state.ui.password_input->value("pw");  // a Secret Service call: the save takes a while
    };
    const struct {
        const char* name;
        void (*action)(const AccountWindowState&);
        bool opens_a_tab;
    } starts[] = {{"save", save_account_from_form, false}, {"connect", connect_account, true}};
    for (const auto& first : starts) {
        SCOPED_TRACE(first.name);
        new_account(state);
        s.move_clock_past_the_throttle();
        fill("first");
        const int shown = s.lists_shown;
        first.action(state);
        new_account(state);
        // Done: the save's list shown, or the connect's tab open.
        ASSERT_TRUE(s.pump_until([&] {
            return stored().size() == 1 && (first.opens_a_tab ? !s.context.open_tabs.empty() : s.lists_shown > shown);
        }));
        open_with_its_list(s);  // a connect closed it
        ASSERT_EQ(state.ui.account_table.table->rows(), 1);
        {
            std::lock_guard lock(state.current_account->mutex);
            ASSERT_TRUE(state.current_account->value);
            EXPECT_FALSE(state.current_account->value->id);
        }
        s.move_clock_past_the_throttle();
        fill("second");
        save_account_from_form(state);
        ASSERT_TRUE(s.pump_until([&] { return stored().size() == 2 && state.ui.account_table.table->rows() == 2; }));
        std::vector<std::string> users;
        for (const auto& account : stored()) users.push_back(account.username.value_or(""));
        std::sort(users.begin(), users.end());
        EXPECT_EQ(users, (std::vector<std::string>{"first", "second"}));
        for (const auto& account : stored()) ASSERT_TRUE(dov::db::delete_account(*account.id));
        s.move_clock_past_the_throttle();
    }
}

}  // namespace
}  // namespace orvane
