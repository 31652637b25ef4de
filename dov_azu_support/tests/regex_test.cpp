#include "dov_azu_support/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using dov::Regex;
using dov::RegexEngine;

TEST(Regex, PlainEngineRefusesLookAroundAndBackReferences) {
    struct Case {
        const char* pattern;
        bool plain_ok;
    };
    const Case cases[] = {
        {R"((?<n>\d+)-(?P<m>\w+))", true},
        {R"([(?=]x)", true},      // inside a class it is not a group
        {R"(\(?=x)", true},       // escaped parenthesis
        {R"(\Q(?=\Ex)", true},    // quoted
        {R"(a(?=b))", false},
        {R"((?<!\\)x)", false},
        {R"((?<=a)b)", false},
        {R"(a(?!b))", false},
        {R"((*pla:a)b)", false},
        {R"((a)\1)", false},
        {R"((?<n>a)\k<n>)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Regex::compile(c.pattern, RegexEngine::Plain).ok(), c.plain_ok);
        EXPECT_TRUE(Regex::compile(c.pattern, RegexEngine::Extended).ok());
    }
    EXPECT_FALSE(Regex::compile("a(", RegexEngine::Extended).ok());
}

TEST(Regex, FlagsAndEscapesKeepTheirMeaning) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::optional<std::string> found;  // the whole match; none: no match
    };
    const Case cases[] = {
        {"(?mR)^b$", "a\r\nb\r\nc", "b"},
        {"(?R)a.", "a\r", std::nullopt},  // in CR LF mode '.' takes no CR
        {"(?m)^b$", "a\nb\nc", "b"},
        {"(?u)\\w+", "中文 x", "中文"},
        {"(?-u:x)", "x", "x"},
        {"(?iu:A)", "a", "a"},
        {"(?i)A", "a", "a"},
        {"(?s)a.b", "a\nb", "a\nb"},
        {"(?x) a b ", "ab", "ab"},
        {"(?U)a+", "aaa", "a"},
        {"\\u{4e2d}", "中", "中"},
        {"[\\u{4e00}-\\u{9fff}]+", "x中文", "中文"},
        {"\\u4e2d", "中", "中"},
        {"\\U{1F600}", "\U0001F600", "\U0001F600"},
        {"a{,3}", "aaaa", "aaa"},
        {"a{,3}", "{,3}", ""},
        {"a{2}", "aaa", "aa"},
        {"\\Q(?u){,3}\\E", "(?u){,3}", "(?u){,3}"},
        {"[(?u)]+", "(?u)", "(?u)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        for (const auto engine : {RegexEngine::Plain, RegexEngine::Extended}) {
            const auto regex = Regex::compile(c.pattern, engine);
            ASSERT_TRUE(regex.ok()) << regex.error().message;
            const std::string subject = c.subject;
            const auto match = regex->find(subject);
            ASSERT_EQ(match.has_value(), c.found.has_value());
            if (match) {
                EXPECT_EQ(*match->group(subject, 0), *c.found);
            }
        }
    }
}

TEST(Regex, FindGivesGroupsNamedGroupsAndUnicodeClasses) {
    const auto regex = Regex::compile(R"((?<num>\d+)(x)?(?P<word>\w+))", RegexEngine::Plain);
    ASSERT_TRUE(regex.ok());
    const std::string subject = "-- ٣4中文 ";
    const auto match = regex->find(subject);
    ASSERT_TRUE(match);
    EXPECT_EQ(*match->group(subject, 0), "٣4中文");
    EXPECT_EQ(*match->group(subject, *regex->group_index("num")), "٣4");
    EXPECT_FALSE(match->group(subject, 2));
    EXPECT_EQ(*match->group(subject, *regex->group_index("word")), "中文");
    EXPECT_FALSE(regex->group_index("none"));
    EXPECT_EQ(regex->group_count(), 3u);
    EXPECT_FALSE(regex->find(subject, match->whole().end));
}

TEST(Regex, ReplaceAllCoversEveryMatchAndEmptyMatches) {
    const auto digits = Regex::compile(R"(\d)", RegexEngine::Plain);
    const auto empty = Regex::compile("x*", RegexEngine::Plain);
    ASSERT_TRUE(digits.ok() && empty.ok());
    const auto mark = [](const dov::RegexMatch&) { return std::string("<>"); };
    EXPECT_EQ(digits->replace_all("a1b22c", mark), "a<>b<><>c");
    EXPECT_EQ(digits->replace_all("abc", mark), "abc");
    EXPECT_EQ(empty->replace_all("中x", mark), "<>中<><>");
}

TEST(Regex, HittingTheMatchLimitCountsAsNoMatch) {
    const auto regex = Regex::compile("(a+)+$", RegexEngine::Extended);
    ASSERT_TRUE(regex.ok());
    const std::string subject = std::string(40, 'a') + "b";
    EXPECT_FALSE(regex->find(subject));
    EXPECT_FALSE(regex->find(subject));
    EXPECT_FALSE(regex->matches(subject));
    EXPECT_TRUE(regex->matches("aaa"));
}

// The prefix is a promise about every match, so each case's subject that starts otherwise
// must not match, and one that starts with it may.
TEST(Regex, AnchoredPrefixIsTextEveryMatchStartsWith) {
    struct Case {
        const char* pattern;
        std::string_view prefix;
        const char* matching;  // a subject that matches
    };
    const Case cases[] = {
        {R"(^HP: (\d+)/(\d+))", "HP: ", "HP: 1/2"},
        {R"(^你向(东|南|西|北)走去)", "你向", "你向北走去"},
        {R"(\Ahello world)", "hello world", "hello world!"},
        {R"(^张三说道：.*\d+$)", "张三说道：", "张三说道：好 12"},
        {R"(^a\.b\[c)", "a.b[c", "a.b[c"},
        {R"(^abc?d)", "ab", "abd"},
        {R"(^abc*d)", "ab", "abd"},
        {R"(^abc{0,2}d)", "ab", "abd"},
        {R"(^ab+c)", "ab", "abbc"},
        {R"(^ab\d)", "ab", "ab1"},
        {R"(^ab|cd)", "", "cd"},          // only one branch is anchored
        {R"(^(?i)abc)", "", "ABC"},       // the flag changes what follows
        {R"(^[ab]c)", "", "bc"},
        {R"(^\Qa.b\E)", "", "a.b"},
        {R"(abc)", "", "xabc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto regex = Regex::compile(c.pattern, RegexEngine::Extended);
        ASSERT_TRUE(regex.ok());
        EXPECT_EQ(regex->anchored_prefix(), c.prefix);
        EXPECT_TRUE(regex->matches(c.matching));
        EXPECT_TRUE(std::string_view(c.matching).starts_with(c.prefix));
    }
}

TEST(Regex, WalkThatHitsTheLimitEndsThereWithTheMatchesBefore) {
    const auto regex = Regex::compile("ok|(a+)+$", RegexEngine::Extended);
    ASSERT_TRUE(regex.ok());
    const std::string subject = "ok ok " + std::string(40, 'a') + "b";
    std::vector<std::string> seen;
    const auto walked = regex->for_each_match(subject, [&](const dov::RegexMatch& m) {
        seen.emplace_back(*m.group(subject, 0));
    });
    EXPECT_FALSE(walked.ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "ok"}));
}

}  // namespace
