#include "dov_azu_support/text_escapes.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(ExpandEscapes, Cases) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {R"(a\x41b)", "aAb"},
        {R"(\x1b[0m)", "\x1b[0m"},
        {R"(\xe9)", "\xC3\xA9"},
        {R"(\x4)", R"(\x4)"},
        {R"(\\x41)", R"(\\x41)"},
        {R"(a\nb)", "a\nb"},
        {R"(\r\n)", "\r\n"},
        {R"(\\n\\r)", R"(\\n\\r)"},
        {R"(\u{4E2D})", "中"},
        {R"(\u{E9}\u{7FF})", "\xC3\xA9\xDF\xBF"},
        {R"(\u{1F600}\u{41})", "\xF0\x9F\x98\x80" "A"},
        {R"(a\u{110000}b\u{D800}c\u{FFFFFFFFF}d)", "abcd"},
        {R"(\\u{41})", "\\A"},
        {R"(\u{}\u{g})", R"(\u{}\u{g})"},
        {R"(\x5cn)", "\n"},
        {"中文 plain", "中文 plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dov::expand_escapes(c.in), c.out);
    }
}

TEST(ExpandGlobalVars, Cases) {
    const std::map<std::string, std::string> rendered = {
        {"my_name", "abc"}, {"hp", "500"}, {"a", "1"}, {"b", "2"}, {"raw", "x\xFFy"}};
    std::vector<std::string> asked;
    const dov::GlobalVarText lookup = [&](const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        if (name == "bad") return std::nullopt;
        const auto found = rendered.find(name);
        return found == rendered.end() ? "nil" : found->second;
    };
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"hello ${my_name}", "hello abc"},
        {"${hp}", "500"},
        {"${nope}", "nil"},
        {"${ my_name }", "nil"},
        {"${a}${b}", "12"},
        {"${}", "${}"},
        {"$my_name", "$my_name"},
        {"${a}}", "1}"},
        {"x${bad}y", "xy"},
        {"${raw}", "x\xEF\xBF\xBDy"},
        {"${中}", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(dov::expand_global_vars(c.in, lookup), c.out);
    }
    EXPECT_EQ(std::count(asked.begin(), asked.end(), " my_name "), 1);
}

}  // namespace
