// The terminal tab's plain pieces: page headers, the adaptation file, progress texts.
#include "terminal/adapt_config.hpp"
#include "terminal/tab_tasks.hpp"
#include "terminal/term_tab_labels.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

std::string spaces(std::size_t n) { return std::string(n, ' '); }

TEST(FitTabLabel, NumbersPerTextAndCentresEveryLine) {
    struct Case {
        std::string text, header;
    };
    const Case cases[] = {
        {"abc", spaces(7) + "abc(1)" + spaces(7)},
        {"abc", spaces(7) + "abc(2)" + spaces(7)},
        {"a@b", spaces(8) + "a(1)" + spaces(8) + "\n" + spaces(9) + "b" + spaces(10)},
        {"甲乙", spaces(7) + "甲乙(1)" + spaces(8)},
        {"twenty-characters-xx", "twenty-characters-xx(1)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_tab_label(c.text), c.header) << c.text;
    EXPECT_EQ(tab_ordinal("abc"), 2u);
    EXPECT_EQ(tab_ordinal("never opened"), std::nullopt);
    EXPECT_EQ(tab_ordinal(""), std::nullopt);  // a blank label is not counted
}

TEST(AdaptFile, GivesTheFirstEntryOfTheServerOrNothing) {
    testkit::TempDir dir;
    const auto file = dir / "adapt.json";
    struct Case {
        const char* json;
        std::optional<std::vector<std::string>> list;
    };
    using List = std::vector<std::string>;
    const Case cases[] = {
        {R"({"list":[{"server_path":"10.0.0.5:4000","ignore_ansi_seq":["?25","1"]}]})", List{"?25", "1"}},
        {R"({"list":[{"server_path":"x:1","ignore_ansi_seq":["2"]},{"server_path":"10.0.0.5:4000","ignore_ansi_seq":[""]}]})",
         List{""}},
        {R"({"list":[]})", std::nullopt},
        {R"({"list":[{"server_path":"10.0.0.5:4000","ignore_ansi_seq":[]},{"server_path":"10.0.0.5:4000","ignore_ansi_seq":["1"]}]})",
         std::nullopt},
        {R"({"list":[{"server_path":"10.0.0.5:04000","ignore_ansi_seq":["1"]},{"server_path":"10.0.0.5: 4000","ignore_ansi_seq":["1"]}]})",
         std::nullopt},
        {R"({"list":[{"server_path":"10.0.0.5:4000","ignore_ansi_seq":["1"]},{"server_path":"y:2"}]})", std::nullopt},
        {R"({"list":[{"server_path":"10.0.0.5:4000","server_path":"10.0.0.5:4000","ignore_ansi_seq":["1"]}]})",
         std::nullopt},
        {R"({"list":[{"server_path":"10.0.0.5:4000","ignore_ansi_seq":[1]}]})", std::nullopt},
        {"{\"list\":[{\"server_path\":\"10.0.0.5:4000\",\"ignore_ansi_seq\":[\"\xff\"]}]}", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.json;
        EXPECT_EQ(lookup_ignore_ansi_seq("10.0.0.5:4000", file), c.list) << c.json;
    }
    EXPECT_EQ(lookup_ignore_ansi_seq("10.0.0.5:4000", dir / "missing.json"), std::nullopt);
}

// A file past the bounds is passed over unbuilt: a real one is small and shallow. The entry
// that matches comes after the huge part, so only a refusal gives nothing.
TEST(AdaptFile, AHugeOrDeepFileGivesNothing) {
    testkit::TempDir dir;
    const auto file = dir / "adapt.json";
    const std::string entry = R"({"server_path":"10.0.0.5:4000","ignore_ansi_seq":["1"]})";
    const std::string padding(1u << 20, ' ');
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string shallow = R"([[[[[[1]]]]]])";
    struct Case {
        std::string json;
        std::optional<std::vector<std::string>> list;
    };
    const Case cases[] = {
        {R"({"list":[)" + entry + R"(], "extra": )" + shallow + "}", std::vector<std::string>{"1"}},
        {R"({"list":[)" + entry + "]" + padding + "}", std::nullopt},
        {R"({"extra": )" + deep + R"(, "list":[)" + entry + "]}", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::trunc) << c.json;
        EXPECT_EQ(lookup_ignore_ansi_seq("10.0.0.5:4000", file), c.list) << c.json.substr(0, 60);
    }
}

TEST(ConnectTexts, CompileResultAndReconnectQuestion) {
    using namespace std::chrono;
    struct Case {
        std::int32_t errors;
        nanoseconds elapsed;
        std::string text;
    };
    const Case cases[] = {
        {0, 2500ms, " \x1b[1;32m完成！\x1b[0m耗时：2.5s\r\n"},
        {-1, nanoseconds(850), " \x1b[1;32m完成！\x1b[0m耗时：850ns\r\n"},
        {3, nanoseconds(12'034'500),
         " \x1b[1;32m完成\x1b[0m，错误数：\x1b[1;31m3\x1b[0m，耗时：12.0345ms\x1b[0m\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_result_text(c.errors, c.elapsed), c.text) << c.errors;
    EXPECT_EQ(reconnect_question("me@host"), "连接到 me@host 已失败或已断开，重新连接吗？");
}

}  // namespace
}  // namespace orvane
