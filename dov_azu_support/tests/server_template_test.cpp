#include "dov_azu_support/server_template.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(parsed->at("z"), ServerTemplate{.address = "later"});  // a repeated name: the later wins
}

TEST(ServerTemplates, FaultsFailTheWholeFile) {
    for (const char* text : {R"([])", R"({"a": {"port": "23"}})", R"({"a": {"port": 65536}})",
                             R"({"a": {"port": -1}})", R"({"a": {"port": 1, "port": 2}})",
                             R"({"a": ["h", 1]})", R"({"a": 1})", R"({} x)", ""}) {
        EXPECT_FALSE(parse_server_templates(text)) << text;
    }
    EXPECT_TRUE(parse_server_templates("{}"));
}

}  // namespace
}  // namespace dov
