#include <gtest/gtest.h>  // before the toolkit headers, which bring in X11 macros

#include "terminal/display_actions.hpp"

#include "terminal/chat_window.hpp"
#include "terminal/history_viewer.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> entry_texts(const vistra::RichText& display) {
    std::vector<std::string> texts;
    for (const auto& entry : display.entries()) texts.push_back(entry.text);
    return texts;
}

vistra::DisplayPacket line(const std::string& text) { return vistra::data_packet(vistra::new_text_item(text + "\n")); }

// A tab as far as the chat window looks: its widgets, account and two flags.
struct ChatTab {
    TermTabUi ui;
    dov::db::AccountInfoEntity account = {};
    std::shared_ptr<std::atomic<bool>> chat_window_open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> chat_keep = std::make_shared<std::atomic<bool>>(false);
};

class ChatWindowTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        window = std::make_unique<Fl_Double_Window>(800, 400, "tab");
        ChatTab tab{.ui = build_term_tab_widgets(0, 0, 800, 400, std::nullopt)};
        window->end();
        tab.account.profile = "侠客";
        tab.account.cache_size = 300;
        tab.ui.display.set_text_size(18);
        tab.ui.display.set_text_color(0xC0C0C000);
        tab.ui.display.set_background_color(0x1C1C1C00);
        tab.ui.display.container()->color(0x1C1C1C00);
        window->show();
        tabs.emplace(id, std::move(tab));
        testkit::pump_for(50ms);
    }
    void TearDown() override {
        for (auto& [tab_id, chat] : windows) delete chat.message_window;
    }
    ChatTab& tab() { return tabs.at(id); }
    void append(std::vector<std::string> texts, std::vector<std::int64_t> marks) {
        std::vector<vistra::DisplayPacket> packets;
        for (const auto& text : texts) packets.push_back(line(text));
        chat_window_append(std::move(packets), marks, id, tabs, windows);
    }
    const std::uint64_t id = 4242;
    std::unique_ptr<Fl_Double_Window> window;
    std::unordered_map<std::uint64_t, ChatTab> tabs;
    ChatWindowMap windows;
};

TEST_F(ChatWindowTest, ChannelLinesGoToTheChatWindowAndStayInTheTabWhenKept) {
    append({"before"}, {});
    show_chat_window(tab(), id, windows);
    ASSERT_EQ(windows.size(), 1u);
    ChatWindow& chat = windows.at(id);
    EXPECT_STREQ(chat.message_window->label(), "侠客 - 公共消息");
    EXPECT_TRUE(tab().chat_window_open->load());
    EXPECT_EQ(chat.display.text_size(), 18);
    EXPECT_EQ(chat.display.text_color(), 0xC0C0C000u);
    EXPECT_EQ(chat.display.background_color(), 0x1C1C1C00u);
    EXPECT_EQ(chat.display.container()->color(), 0x1C1C1C00u);

    append({"走廊", "【闲聊】小二：客官里面请"}, {0, 77});
    EXPECT_EQ(entry_texts(tab().ui.display), (std::vector<std::string>{"before\n", "走廊\n"}));
    EXPECT_EQ(entry_texts(chat.display), (std::vector<std::string>{"【闲聊】小二：客官里面请\n"}));

    tab().chat_keep->store(true);
    append({"【谣言】有人说", "大街"}, {78, 0});
    EXPECT_EQ(entry_texts(tab().ui.display),
              (std::vector<std::string>{"before\n", "走廊\n", "【谣言】有人说\n", "大街\n"}));
    EXPECT_EQ(entry_texts(chat.display).back(), "【谣言】有人说\n");

    // Hidden, it keeps collecting; shown again, it is the same window.
    tab().chat_keep->store(false);
    chat.message_window->hide();
    append({"【闲聊】武松：好酒"}, {79});
    EXPECT_EQ(entry_texts(tab().ui.display).back(), "大街\n");
    show_chat_window(tab(), id, windows);
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_TRUE(chat.message_window->shown());
    EXPECT_EQ(entry_texts(chat.display).size(), 3u);
    testkit::pump_for(200ms);
    testkit::screenshot(*chat.message_window, "chat_window");

    // Unmarked batches leave it alone; a closed tab's channel lines still reach it.
    append({"只在页签"}, {0});
    EXPECT_EQ(entry_texts(chat.display).size(), 3u);
    tabs.clear();
    append({"无页签", "【闲聊】仍在"}, {0, 80});
    EXPECT_EQ(entry_texts(chat.display).back(), "【闲聊】仍在\n");
}

TEST_F(ChatWindowTest, AnAccountWithoutProfileGivesABareTitleAndTheCacheSizeHolds) {
    tab().account.profile.reset();
    tab().account.cache_size = 2;
    show_chat_window(tab(), id, windows);
    ChatWindow& chat = windows.at(id);
    EXPECT_STREQ(chat.message_window->label(), " - 公共消息");
    append({"【闲聊】一", "【闲聊】二", "【闲聊】三"}, {1, 1, 1});
    EXPECT_EQ(entry_texts(chat.display), (std::vector<std::string>{"【闲聊】二\n", "【闲聊】三\n"}));
}

HistoryViewerUi viewer_with_fonts() {
    setup_fonts();
    return history_viewer_instance();
}

class HistoryViewerTest : public testing::Test {
protected:
    HistoryViewerTest() : viewer(viewer_with_fonts()) {}
    void SetUp() override {
        viewer.history_window->show();
        std::vector<vistra::DisplayPacket> packets;
        for (int i = 0; i < 400; ++i) packets.push_back(line(i == 40 ? "一条青龙 dragon 飞过" : "第 " + std::to_string(i) + " 行"));
        viewer.display.apply_packets(std::move(packets));
        testkit::pump_for(100ms);
    }
    void TearDown() override { viewer.history_window->hide(); }
    HistoryViewerUi viewer;
};

TEST_F(HistoryViewerTest, IsOneWindowThatPagesFindsAndEmptiesWhenClosed) {
    EXPECT_EQ(history_viewer_instance().history_window, viewer.history_window);
    // Opening a record names it in the title; the viewer is the process's, other tests may have.
    EXPECT_TRUE(std::string(viewer.history_window->label()).starts_with("查看历史消息"));
    EXPECT_EQ(viewer.display.background_color(), 0x1C1C1C00u);
    ASSERT_EQ(viewer.display.entries().size(), 400u);

    // PageUp opens the reviewer and puts the field to sleep, so the reviewer gets the keys.
    Fl::focus(viewer.search_input);
    testkit::press_key(*viewer.history_window, FL_Page_Up);
    ASSERT_TRUE(viewer.display.reviewer().has_value());
    EXPECT_FALSE(viewer.search_input->active());

    // A click on the sleeping field wakes it; Enter searches towards older output.
    testkit::click(*viewer.search_input);
    EXPECT_TRUE(viewer.search_input->active());
    Fl::focus(viewer.search_input);
    viewer.search_input->value("dragon");
    testkit::press_key(*viewer.history_window, FL_Enter);
    const auto reviewer = viewer.display.reviewer();
    ASSERT_TRUE(reviewer.has_value());
    EXPECT_EQ(reviewer->keyword(), "dragon");
    ASSERT_TRUE(reviewer->hit_position().has_value());
    EXPECT_EQ(reviewer->hit_position()->first, 40u);
    testkit::pump_for(200ms);
    testkit::screenshot(*viewer.history_window, "history_viewer_found");

    // Away from the end PageDown does not close it; at the end it does and wakes the field.
    testkit::press_key(*viewer.history_window, FL_Page_Down);
    EXPECT_TRUE(viewer.display.reviewer().has_value());
    EXPECT_FALSE(viewer.search_input->active());
    viewer.display.reviewer()->scroll_to_end();
    testkit::pump_for(100ms);
    testkit::press_key(*viewer.history_window, FL_Page_Down);
    EXPECT_FALSE(viewer.display.reviewer().has_value());
    EXPECT_TRUE(viewer.search_input->active());

    // Closing drops the text, so the next file shows alone.
    viewer.history_window->hide();
    testkit::pump_for(50ms);
    EXPECT_TRUE(viewer.display.entries().empty());
    viewer.history_window->show();
    viewer.display.apply_packets({line("下一个文件")});
    EXPECT_EQ(entry_texts(viewer.display), (std::vector<std::string>{"下一个文件\n"}));
}

TEST(ImageMenu, CopyUrlPutsTheAddressOnTheClipboard) {
    setup_fonts();
    Fl_Double_Window window(300, 60, "paste");
    Fl_Input field(10, 10, 280, 30);
    window.end();
    window.show();
    testkit::pump_for(50ms);
    DisplayActionTarget tab;
    const auto image = [](std::string cmd, std::optional<std::string> src) {
        return vistra::notice::ImageCommand{std::move(cmd), std::move(src), std::nullopt, 0, 0, 9, 16, 16};
    };
    on_display_action(tab, image("copy_url", "https://mud.example/pics/map.png"));
    on_display_action(tab, image("copy_url", std::nullopt));  // keeps what is there
    on_display_action(tab, image("refresh", std::nullopt));
    on_display_action(tab, image("unknown", "https://mud.example/other.png"));
    Fl::focus(&field);
    Fl::paste(field, 1);
    ASSERT_TRUE(testkit::pump_until([&] { return field.size() > 0; }));
    EXPECT_STREQ(field.value(), "https://mud.example/pics/map.png");
}

}  // namespace
}  // namespace orvane::test
