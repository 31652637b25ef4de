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

TEST(ConnectTexts, ElapsedTimeAndReconnectQuestion) {
    using namespace std::chrono;
    EXPECT_EQ(elapsed_text(2500ms), "2.5s");
    EXPECT_EQ(elapsed_text(nanoseconds(12'034'500)), "12.0345ms");
    EXPECT_EQ(elapsed_text(nanoseconds(850)), "850ns");
    EXPECT_EQ(elapsed_text(microseconds(3)), "3µs");
    EXPECT_EQ(elapsed_text(seconds(1)), "1s");
    EXPECT_EQ(reconnect_question("me@host"), "连接到 me@host 已失败或已断开，重新连接吗？");
}

}  // namespace
}  // namespace orvane
