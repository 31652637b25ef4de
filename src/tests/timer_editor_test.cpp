// The timer editor's pure rules: form numbers, name lists and test-run error texts.
#include "editors/editor_trial_run.hpp"
#include "editors/timer_editor.hpp"
#include "editors/timer_lists.hpp"

#include "dov_azu_support/ui_message.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

// Runs of a script that never ends: one ends once its editor is gone, and the quit ends and
// joins the other. The UI channel found before is back at the end, and no thread of the runs
// is left behind.
TEST(EditorTestRun, RunsEndWithTheirEditorAndAllAtTheQuit) {
    dov::UiChannel ui;
    auto* const earlier = dov::install_ui_channel(&ui);
    const auto start = [](const std::shared_ptr<std::atomic<std::uint8_t>>& control,
                          const std::shared_ptr<std::atomic<int>>& under_way) {
        start_editor_test_run(TestRunHandles{.log = nullptr, .control = control, .under_way = under_way, .api = {}},
                              [](TestRunHandles handles, dov::SharedFlag session_on) {
                                  run_editor_test(EditorTestRun{.chunk_name = "test",
                                                                .script = "while true do end",
                                                                .argument = std::nullopt,
                                                                .start_line = {},
                                                                .error_prefix = {},
                                                                .end_line = std::nullopt,
                                                                .failure_log_target = std::nullopt,
                                                                .handles = std::move(handles)},
                                                  std::move(session_on));
                              });
    };
    auto closing = std::make_shared<std::atomic<std::uint8_t>>(0);
    const auto closing_runs = std::make_shared<std::atomic<int>>(0);
    const auto kept = std::make_shared<std::atomic<std::uint8_t>>(0);
    const auto kept_runs = std::make_shared<std::atomic<int>>(0);
    start(closing, closing_runs);
    start(kept, kept_runs);
    closing.reset();  // the editor closes
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (closing_runs->load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(closing_runs->load(), 0);
    EXPECT_EQ(kept_runs->load(), 1);

    const auto left_behind = dov::abandoned_machine_threads();
    end_editor_test_runs();
    EXPECT_EQ(kept_runs->load(), 0);
    EXPECT_EQ(kept->load(), 0);
    EXPECT_EQ(dov::abandoned_machine_threads(), left_behind);
    EXPECT_EQ(dov::install_ui_channel(earlier), &ui);
}

}  // namespace
}  // namespace orvane
