// The menu's entries that work on the active tab, in a main window with real tabs.
#include "support/tab_session.hpp"
#include "support/telnet_peer.hpp"

#include "app/font_settings.hpp"
#include "app/menu.hpp"
#include "terminal/history_viewer.hpp"
#include "support/notice_on_screen.hpp"
#include "widgets/notice.hpp"

#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <X11/X.h>  // ControlMask: X11 itself, so this file is not batched
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::tab_session;

// A tab of its own account that never connects: no address.
TermTab& open_offline_tab(const std::string& profile, std::optional<std::int64_t> id = std::nullopt) {
    dov::db::AccountInfoEntity account;
    account.profile = profile;
    account.id = id;
    return tab_session().open(account);
}

// Sorted: the toolkit lists shown windows most recently used first.
std::vector<std::string> window_titles() {
    std::vector<std::string> titles;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) titles.push_back(w->label() ? w->label() : "");
    std::sort(titles.begin(), titles.end());
    return titles;
}

bool has_text(const vistra::RichText& display, const std::string& text) {
    for (const auto& entry : display.entries()) {
        if (entry.text.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(MenuOnTabs, TabEntriesDoNothingWithoutATab) {
    auto& s = tab_session();
    const auto before = window_titles();
    for (const char* label : {"聊天消息窗口", "连接当前页签", "查看当前记录"}) {
        on_menu_item(s.context, label);
        testkit::pump_for(20ms);
        EXPECT_EQ(window_titles(), before) << label;
    }
    EXPECT_TRUE(s.context.chat_windows.empty());
}

TEST(MenuOnTabs, ChatWindowIsTheActiveTabs) {
    auto& s = tab_session();
    TermTab& first = open_offline_tab("alpha@one");
    TermTab& second = open_offline_tab("beta@two");
    s.context.main.tab_strip->value(first.ui.tab_group);
    on_menu_item(s.context, "聊天消息窗口");
    ASSERT_TRUE(s.context.chat_windows.contains(first.tab_id));
    EXPECT_EQ(s.context.chat_windows.at(first.tab_id).message_window->label(), std::string("alpha@one - 公共消息"));
    EXPECT_TRUE(first.chat_window_open->load());
    EXPECT_FALSE(second.chat_window_open->load());
    EXPECT_EQ(s.context.chat_windows.size(), 1u);
}

TEST(MenuOnTabs, CtrlLInTheCommandInputOpensTheChatWindow) {
    auto& s = tab_session();
    Fl_Menu_Bar& menu = *s.context.main.menu_bar;
    const Fl_Callback_p callback = menu.callback();
    void* const data = menu.user_data();
    install_menu(s.context);
    TermTab& tab = open_offline_tab("keys@chat");
    s.context.main.tab_strip->value(tab.ui.tab_group);
    s.context.main.main_window->show();
    tab.ui.command_input->take_focus();
    ASSERT_TRUE(s.pump_until([&] { return Fl::focus() == tab.ui.command_input; }));
    tab.ui.command_input->value("look");

    testkit::press_key(*s.context.main.main_window, 'l', ControlMask);
    const bool opened = s.context.chat_windows.contains(tab.tab_id);
    menu.callback(callback, data);
    ASSERT_TRUE(opened);
    EXPECT_STREQ(tab.ui.command_input->value(), "look");
    s.context.chat_windows.at(tab.tab_id).message_window->hide();
}

TEST(MenuOnTabs, CurrentRecordShowsTheFileTheActiveTabWrites) {
    auto& s = tab_session();
    TermTab& tab = open_offline_tab("reader");
    fs::create_directories(history_dir());
    const fs::path file = fs::path(history_dir()) / "reader_record.txt";
    std::ofstream(file, std::ios::binary) << "^00:01.000002^ hello record\\x0d\\x0a\r\n";
    {
        std::unique_lock lock(tab.history_file->mutex);
        tab.history_file->value = file.string();
    }
    tab.text_size->store(21);
    on_menu_item(s.context, "查看当前记录");
    HistoryViewerUi viewer = history_viewer_instance();
    EXPECT_EQ(viewer.history_window->label(), std::string("查看历史消息 - reader_record.txt"));
    EXPECT_TRUE(has_text(viewer.display, "hello record"));
    EXPECT_EQ(viewer.display.text_size(), 21);
    viewer.history_window->hide();
}

TEST(MenuOnTabs, FontConfirmHandsTheSettingsToTheActiveTab) {
    auto& s = tab_session();
    TermTab& tab = open_offline_tab("fonts", 4242);
    open_offline_tab("other", 77);
    s.context.main.tab_strip->value(tab.ui.tab_group);
    on_menu_item(s.context, "字体");
    FontSettingsUi dialog = font_settings_window().value();
    dialog.mp_size_slider->value(23);
    dialog.mp_size_slider->do_callback();
    EXPECT_EQ(tab.ui.display.text_size(), 23);  // at once, before any confirmation

    while (s.channel.try_take()) {
    }
    dialog.confirm_button->do_callback();
    std::optional<dov::ui::ApplyTabFont> posted;
    while (auto message = s.channel.try_take()) {
        if (auto* apply = std::get_if<dov::ui::ApplyTabFont>(&*message)) posted = std::move(*apply);
    }
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->tab_id, tab.tab_id);
    EXPECT_EQ(posted->config.id, std::optional<std::int64_t>(4242));
    EXPECT_EQ(posted->config.mp_font_size, std::optional(23));
    EXPECT_EQ(posted->sender, tab.telnet_sender);
}

TEST(MenuOnTabs, ConnectAsksTheActiveTabForAnotherAttempt) {
    auto& s = tab_session();
    test::TelnetPeer peer;
    TermTab& tab = s.open(peer.port(), "again");
    const std::uint64_t id = tab.tab_id;
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 1 && tab.connected->load(); }));
    peer.hang_up();
    ASSERT_TRUE(s.pump_until([&] { return !tab.connected->load() && test::notice_on_screen() != nullptr; }));
    NoticeWindowWidget* question = test::notice_on_screen();  // the tab's own reconnect question stays unanswered

    on_menu_item(s.context, "连接当前页签");
    ASSERT_TRUE(s.pump_until([&] { return peer.connections() == 2 && tab.connected->load(); }));

    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id) && peer.client_closed(); }));
    question->answer(false);
}

}  // namespace
}  // namespace orvane
