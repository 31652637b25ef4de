#include "dov_azu_support/command_help.hpp"

#include <gtest/gtest.h>

#include "dov_azu_support/ui_message.hpp"

namespace {

std::vector<std::string> texts(const std::vector<vistra::DisplayItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text);
    return out;
}

void expect_title(const vistra::DisplayItem& item) {
    EXPECT_EQ(item.fg_color, 63u);
    EXPECT_TRUE(item.custom_color);
    EXPECT_EQ(item.font, 14);
    EXPECT_EQ(item.size, 32);
    EXPECT_TRUE(item.custom_font);
}

void expect_text(const vistra::DisplayItem& item) {
    EXPECT_EQ(item.fg_color, 95u);
    EXPECT_TRUE(item.custom_color);
    EXPECT_FALSE(item.custom_font);
}

TEST(CommandHelp, SlashListsTheFixedNames) {
    const auto items = dov::command_help_items(std::nullopt);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"\n可用的内置命令：\n", " #      ", " @      ",
                                                      " /debug ", " /echo  ", " /get   ", " /set   ",
                                                      " /rm_alias ", " /tm    ", " /trg   "}));
    expect_text(items.front());
    for (std::size_t i = 1; i < items.size(); ++i) expect_title(items[i]);
}

TEST(CommandHelp, EmptyTopicShowsEveryEntryInTableOrder) {
    const auto items = dov::command_help_items(std::string());
    ASSERT_EQ(items.size(), 23u);
    EXPECT_EQ(items[0].text, "\n");
    EXPECT_FALSE(items[0].custom_color);
    const std::vector<std::string> order = {"#",    "/",        "/?",   "/debug", "/echo", "/get",
                                            "/rm_alias", "/set", "/tm", "/trg",   "@"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(items[1 + 2 * i].text, " " + order[i] + " : ");
        expect_title(items[1 + 2 * i]);
        EXPECT_EQ(items[2 + 2 * i].text, dov::command_help_table().at(order[i]) + "\n\n");
        expect_text(items[2 + 2 * i]);
    }
}

TEST(CommandHelp, OneTopicByExactName) {
    const auto items = dov::command_help_items(std::string("/tm"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "\n /tm : ");
    expect_title(items[0]);
    // The document's escapes are decoded: quotes, line feeds and U+FE0F.
    EXPECT_EQ(items[1].text.rfind("例1：'/tm false,健康'，例2", 0), 0u);
    EXPECT_NE(items[1].text.find("半角逗号\",\"或全角逗号\"，\"分隔。\n参数1"), std::string::npos);
    EXPECT_NE(items[1].text.find("保存(✖\xEF\xB8\x8F)到磁盘缓存。\n\n"), std::string::npos);
    expect_text(items[1]);
    for (const char* unknown : {"tm", "/TM", "/timers", " /tm"})
        EXPECT_TRUE(dov::command_help_items(std::string(unknown)).empty()) << unknown;
    EXPECT_EQ(dov::command_help_table().size(), 11u);
    EXPECT_EQ(dov::command_help_table().at("/rm_alias"), "例1：'/rm_alias dz'。实际输入时没有首尾单引号。\n删除别名。");
}

TEST(CommandHelp, ParseAcceptsBothEntryFormsAndRefusesOthers) {
    const auto parsed = dov::parse_command_help(R"([{"desc":"d1","name":"n1"},["n2","d2"]])");
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(*parsed, (std::vector<dov::CmdHelp>{{"n1", "d1"}, {"n2", "d2"}}));
    for (const char* bad : {R"({"name":"n","desc":"d"})", R"([{"name":"n"}])", R"([{"name":1,"desc":"d"}])",
                            R"([["n"]])", R"([["n","d","e"]])", "[", ""})
        EXPECT_FALSE(dov::parse_command_help(bad).ok()) << bad;
}

TEST(CommandHelp, PrintPostsOneMessageOrNothing) {
    dov::UiChannel channel;
    dov::install_ui_channel(&channel);
    dov::print_command_help(std::string("#"), 7);
    dov::print_command_help(std::string("nope"), 7);
    auto message = channel.try_take();
    EXPECT_FALSE(channel.try_take());
    dov::install_ui_channel(nullptr);
    ASSERT_TRUE(message);
    const auto* output = std::get_if<dov::ui::DisplayCommandOutput>(&*message);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->tab_id, 7u);
    ASSERT_EQ(output->packets.size(), 2u);
    const auto* data = std::get_if<vistra::packet::Data>(&output->packets[0]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->item->text, "\n # : ");
}

}  // namespace
