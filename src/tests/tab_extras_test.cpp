#include <gtest/gtest.h>

#include "dov_azu_support/ui_message.hpp"
#include "terminal/display_actions.hpp"
#include "testkit/testkit.hpp"

#include "terminal/chat_window.hpp"  // these bring in X11 macros
#include "terminal/history_viewer.hpp"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

std::string bytes_text(const telnet::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

vistra::DisplayPacket text_packet(const std::string& text) { return vistra::data_packet(vistra::new_text_item(text)); }

std::vector<std::string> texts_of(const std::vector<vistra::DisplayPacket>& packets) {
    std::vector<std::string> texts;
    for (const auto& packet : packets) {
        if (const auto* data = std::get_if<vistra::packet::Data>(&packet)) texts.push_back((*data->item).text);
        else texts.push_back("<control>");
    }
    return texts;
}

TEST(ChatRouting, MarkedOutputGoesToTheChatWindowAndWithKeepToTheTabToo) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::int64_t> marks;
        bool keep;
        Texts main, chat;
    };
    const std::vector<Case> cases = {
        {"nothing marked", {0, 0, 0}, false, {"a", "b", "c"}, {}},
        {"marks missing count as 0", {}, false, {"a", "b", "c"}, {}},
        {"channel line to the chat only", {0, 9, 9}, false, {"a"}, {"b", "c"}},
        {"channel line kept in the tab, in order", {0, 9, 0}, true, {"a", "b", "c"}, {"b"}},
        {"all marked, kept", {5, 6, 6}, true, {"a", "b", "c"}, {"a", "b", "c"}},
        {"fewer marks than packets", {3}, false, {"b", "c"}, {"a"}},
    };
    for (const Case& c : cases) {
        std::vector<vistra::DisplayPacket> packets = {text_packet("a"), text_packet("b"), text_packet("c")};
        const ChatRoute route = split_chat_output(std::move(packets), c.marks, c.keep);
        EXPECT_EQ(texts_of(route.main), c.main) << c.name;
        EXPECT_EQ(texts_of(route.chat), c.chat) << c.name;
    }
}

TEST(ChatRouting, APipelineBatchKeepsEachMarkWithItsPacket) {
    std::vector<dov::MarkedPacket> batch;
    batch.push_back({text_packet("room"), 0});
    batch.push_back({text_packet("[闲聊] hi"), 12});
    batch.push_back({vistra::packet::EraseLine{0}, 12});
    dov::ui::DisplayItems items = dov::marked_display_items(std::move(batch), 5);
    EXPECT_EQ(items.tab_id, 5u);
    EXPECT_EQ(items.chat_marks, (std::vector<std::int64_t>{0, 12, 12}));
    const ChatRoute route = split_chat_output(std::move(items.packets), items.chat_marks, false);
    EXPECT_EQ(texts_of(route.main), (std::vector<std::string>{"room"}));
    EXPECT_EQ(texts_of(route.chat), (std::vector<std::string>{"[闲聊] hi", "<control>"}));
}

TEST(ChatRouting, AKeptCopyIsAWholeSeparateItemWithTheSameId) {
    vistra::DisplayItem item = vistra::new_text_item("闲聊 hi");
    item.action = vistra::ItemAction{};
    item.action->title = "t";
    item.action->items = {vistra::new_action_item("看", "look")};
    item.fg_color = 0x11223300;
    const std::int64_t id = item.id;
    std::vector<vistra::DisplayPacket> packets = {vistra::data_packet(item), vistra::packet::EraseLine{2}};
    ChatRoute route = split_chat_output(std::move(packets), {4, 4}, true);
    ASSERT_EQ(route.main.size(), 2u);
    ASSERT_EQ(route.chat.size(), 2u);
    auto& kept = *std::get<vistra::packet::Data>(route.main[0]).item;
    auto& chat = *std::get<vistra::packet::Data>(route.chat[0]).item;
    EXPECT_EQ(kept.id, id);
    EXPECT_EQ(chat.id, id);
    EXPECT_EQ(kept.action, chat.action);
    EXPECT_EQ(kept.fg_color, chat.fg_color);
    kept.text = "changed";
    EXPECT_EQ(chat.text, "闲聊 hi");
    EXPECT_EQ(std::get<vistra::packet::EraseLine>(route.chat[1]).n, 2);
}

TEST(PageBreak, OnlyTheFirstPromptLineLosesItsPrompt) {
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"a\n== 未完继续 (12%) == (ENTER 继续下一页)\nb", "a\n\nb"},
        {"== 未完继续 x 继续下一页) y 继续下一页)\nz", "\nz"},
        {"== 未完继续 1 继续下一页)\n== 未完继续 2 继续下一页)\n", "\n== 未完继续 2 继续下一页)\n"},
        {"x == 未完继续 继续下一页)\n", "x == 未完继续 继续下一页)\n"},  // not at a line start
        {"== 未完继续 but no closing\n", "== 未完继续 but no closing\n"},
        {"plain text", "plain text"},
    };
    for (const Case& c : cases) EXPECT_EQ(remove_page_break(c.text), c.shown) << c.text;
}

TEST(ImageSave, OffersTheAddressFileNameAndCopiesTheCachedFile) {
    EXPECT_EQ(image_file_name("https://mud.example/pics/map.png"), "map.png");
    EXPECT_EQ(image_file_name("https://mud.example/pics/"), std::nullopt);
    EXPECT_EQ(image_file_name(""), std::nullopt);

    testkit::TempDir dir;
    std::ofstream(dir / "cached.png") << "picture";
    std::ofstream(dir / "old.png") << "an older, longer file";
    ASSERT_TRUE(save_cached_image(vistra::CacheFile{.path = (dir / "cached.png").string()}, (dir / "old.png").string()));
    std::ifstream saved(dir / "old.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "picture");

    const auto missing = save_cached_image(std::nullopt, (dir / "x.png").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "图片缓存文件路径为空！");
    EXPECT_FALSE(save_cached_image(vistra::CacheFile{.path = (dir / "gone.png").string()}, (dir / "y.png").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "y.png"));
}

struct ActionFixture {
    ActionFixture() {
        tab.telnet_sender = std::make_shared<dov::CommandSenderSlot>(telnet::TelnetSender(std::move(ends.sender)));
        tab.report_size = [this](const vistra::notice::Resized& size, telnet::TelnetSender) { sizes.push_back(size); };
    }
    telnet::OutgoingQueue::Ends ends = telnet::OutgoingQueue::make(8);
    DisplayActionTarget tab;
    std::vector<vistra::notice::Resized> sizes;

    std::optional<std::string> next_sent() {
        auto sent = ends.receiver.recv_for(std::chrono::seconds(5));
        if (!sent) return std::nullopt;
        return bytes_text(*sent);
    }
};

vistra::notice::Item picked(std::optional<std::string> command) {
    vistra::DisplayItem item = vistra::new_text_item("north");
    item.action = vistra::ItemAction{};
    item.action->items = {vistra::new_action_item("走", "north")};
    item.action->chosen_cmd = std::move(command);
    return {std::move(item)};
}

TEST(DisplayActions, APickedLinkSendsItsCommandOncePerPickAndSizesGoToTheWatch) {
    ActionFixture f;
    on_display_action(f.tab, picked("north"));
    EXPECT_EQ(f.next_sent(), "north\r\n");
    on_display_action(f.tab, picked(std::nullopt));  // menu entries only
    on_display_action(f.tab, vistra::notice::Item{vistra::new_text_item("plain")});
    on_display_action(f.tab, vistra::notice::Resized{1, 2, 3, 4, 147, 26});
    on_display_action(f.tab, picked("look"));
    // Had one of the others sent anything, it would come before this.
    EXPECT_EQ(f.next_sent(), "look\r\n");
    EXPECT_EQ(f.ends.receiver.try_recv().error().code, ChannelErrc::empty);
    ASSERT_EQ(f.sizes.size(), 1u);
    EXPECT_EQ(f.sizes[0].cols, 147);
    EXPECT_EQ(f.sizes[0].rows, 26);
}

}  // namespace
}  // namespace orvane::test
