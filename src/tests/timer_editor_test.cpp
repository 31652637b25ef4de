// The timer editor's pure rules: form numbers, name lists and test-run error texts.
#include "editors/editor_test_run.hpp"
#include "editors/timer_editor.hpp"
#include "editors/timer_lists.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TimerForm, NumbersAreDigitsWithAnOptionalPlusWithinSixtyFourBits) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},    {"+5", 5},           {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt}, {"abc", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
        {"1 2", std::nullopt}, {"++1", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_form_number(text), expected) << text;
}

TEST(TimerLists, DeletedNamesAreListedQuotedWithQuotesAndBackslashesEscaped) {
    EXPECT_EQ(quoted_name_list({}), "[]");
    EXPECT_EQ(quoted_name_list({"abc"}), "[\"abc\"]");
    EXPECT_EQ(quoted_name_list({"a\"b", "c\\d", ""}), "[\"a\\\"b\", \"c\\\\d\", \"\"]");
}

TEST(EditorTestRun, ErrorsShowLuasMessageAndAStopShowsItsOwnText) {
    EXPECT_EQ(test_run_error_text({dov::script_error::SyntaxError{"t:1: syntax error", false}}), "t:1: syntax error");
    EXPECT_EQ(test_run_error_text({dov::script_error::RuntimeError{"t:2: boom"}}), "t:2: boom");
    EXPECT_EQ(test_run_error_text(dov::terminate_error("stack traceback:")), "用户终止脚本运行！");
}

}  // namespace
}  // namespace orvane
