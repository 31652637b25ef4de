#pragma once
// The program's state for tests of terminal tabs: folders, database, channels and a main window
// whose UI loop the test pumps. One per test process, alive until it exits like the program's;
// each test finds it with no tab and no chat window.
#include "app/folders.hpp"
#include "app/start.hpp"
#include "support/per_test_use.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/channels.hpp"
#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <string>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane::test {

inline constexpr auto tab_guard = std::chrono::seconds(20);  // generous: a broken tab fails instead of hanging

// Closes the tabs a test opened and lets their tasks end, handling what they post meanwhile.
inline void close_tabs_of_a_test(UiContext& context, dov::UiChannel& channel) {
    if (context.open_tabs.empty()) return;
    close_all_terminal_tabs(context.open_tabs);
    EXPECT_TRUE(testkit::pump_until(
        [&] {
            while (auto message = channel.try_take()) handle_ui_message(context, std::move(*message));
            return parked_coroutines() == 0;
        },
        std::chrono::seconds(5)))
        << parked_coroutines() << " tasks of the test's tabs still wait";
}

struct TabSession {
    testkit::TempDir dir;
    dov::UiChannel channel;
    UiContext context;

    TabSession() {
        set_command_line({"orvane", (dir / "logs").string(), (dir / "data").string(), (dir / "config").string(),
                          (dir / "res").string(), (dir / "history").string()});
        // Once per process: another suite of the same executable may have opened it already.
        if (!dov::db::db_pool()) { EXPECT_TRUE(dov::db::init_database((dir / "data").string())); }
        dov::create_control_channel();
        dov::install_remote_flow_display();
        setup_fonts();
        context.main = build_main_window();
    }

    // What a test opened goes when it ends: its tabs (their tasks get to end) and chat windows.
    void close_what_the_test_opened() {
        close_tabs_of_a_test(context, channel);
        for (auto& [id, chat] : context.chat_windows) Fl::delete_widget(chat.message_window);
        context.chat_windows.clear();
    }

    PerTestUse& use = PerTestUse::add(channel, [this] { close_what_the_test_opened(); });

    // Runs the UI loop's handling until `done`.
    bool pump_until(const std::function<bool()>& done) {
        return testkit::pump_until(
            [&] {
                while (auto message = channel.try_take()) handle_ui_message(context, std::move(*message));
                return done();
            },
            tab_guard);
    }

    // Opens the account's tab through the UI loop, as the account window does. The new tab is
    // the one of a new id: a tab closed just before may leave the map meanwhile.
    TermTab& open(const dov::db::AccountInfoEntity& account, dov::db::VersionPackage package = {}) {
        const std::uint64_t newest = context.open_tabs.empty() ? 0 : context.open_tabs.rbegin()->first;
        dov::send_ui_message(dov::ui::OpenTerminalTab{account, std::move(package)});
        EXPECT_TRUE(pump_until([&] { return !context.open_tabs.empty() && context.open_tabs.rbegin()->first > newest; }));
        return std::prev(context.open_tabs.end())->second;
    }

    // A tab on a local peer; a package with trigger sets switches the account's triggers on.
    TermTab& open(std::uint16_t port, const std::string& profile, dov::db::VersionPackage package = {}) {
        dov::db::AccountInfoEntity account;
        account.profile = profile;
        account.server_address = "127.0.0.1";
        account.server_port = port;
        if (!package.trigger_sets.empty()) account.toggle_triggers = 1;
        return open(account, std::move(package));
    }
};

// The process ends as the program does when it quits: the tabs close and their tasks end, so no
// task frame is still parked (and reported as leaked) when the last test's tab was closed just
// before the exit.
class TabSessionEnd : public testing::Environment {
public:
    explicit TabSessionEnd(TabSession& session) : session_(session) {}
    void TearDown() override {
        EXPECT_EQ(close_tabs_and_drain(session_.context, session_.channel), 0u) << "tasks still wait at the exit";
    }

private:
    TabSession& session_;
};

inline TabSession& tab_session() {
    static TabSession* made = [] {
        auto* session = new TabSession;
        testing::AddGlobalTestEnvironment(new TabSessionEnd(*session));  // gtest owns it
        return session;
    }();
    made->use.begin();
    return *made;
}

}  // namespace orvane::test
