#include "dov_azu_support/server_template.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace dov {
namespace {

TEST(ServerTemplates, ObjectsArraysAndNullsAreRead) {
    auto parsed = parse_server_templates(R"( {"z": {"port": 23, "desc": null, "x": 1},
        "a": ["h", 5555, "u", "p", "ok", 200, "d", "i.svg", "f", "[", "]"], "z": {"address": "later"}} )");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(parsed->begin()->first, "a");
    EXPECT_EQ(parsed->at("a").port, std::uint16_t{5555});
    EXPECT_EQ(parsed->at("a").chat_suffix, "]");
    ServerTemplate later;
    later.address = "later";
    EXPECT_EQ(parsed->at("z"), later);  // a repeated name: the later wins
}

TEST(ServerTemplates, FaultsFailTheWholeFile) {
    for (const char* text : {R"([])", R"({"a": {"port": "23"}})", R"({"a": {"port": 65536}})",
                             R"({"a": {"port": -1}})", R"({"a": {"port": 1, "port": 2}})",
                             R"({"a": ["h", 1]})", R"({"a": 1})", R"({} x)", ""}) {
        EXPECT_FALSE(parse_server_templates(text)) << text;
    }
    const std::string deep = R"({"a": {"x": )" + std::string(1u << 20, '[') + std::string(1u << 20, ']') + "}}";
    EXPECT_FALSE(parse_server_templates(deep));
    EXPECT_TRUE(parse_server_templates(R"({"a": {"x": [[[[[1]]]]]}})"));
    EXPECT_TRUE(parse_server_templates("{}"));
}

TEST(ServerTemplates, ChatPrefixIsOneTextOrAList) {
    auto parsed = parse_server_templates(
        R"({"one": {"chat_prefix": "【闲聊】"}, "two": {"chat_prefix": ["【闲聊】", "【谣言】"]}})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("one").chat_prefix, std::vector<std::string>{"【闲聊】"});
    EXPECT_EQ(parsed->at("two").chat_prefix, (std::vector<std::string>{"【闲聊】", "【谣言】"}));
    EXPECT_FALSE(parse_server_templates(R"({"a": {"chat_prefix": [1]}})"));
}

TEST(ServerTemplates, TableIsMadeOnceAndShared) {
    std::shared_ptr<ServerTemplateTable> first, second;
    std::thread one([&] { first = server_template_table(); });
    std::thread two([&] { second = server_template_table(); });
    one.join();
    two.join();
    EXPECT_EQ(first, second);
    {
        std::unique_lock lock(first->lock);
        first->templates["table test"].chat_suffix = "end";
    }
    EXPECT_EQ(find_server_template("table test")->chat_suffix, "end");
    EXPECT_FALSE(find_server_template("not there").has_value());
}

}  // namespace
}  // namespace dov
