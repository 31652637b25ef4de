#pragma once
// Trying a trigger without a server: the action on show run once, or the whole trigger
// matched against its test text with its result merged and the matching action run. Each run
// has its own thread and Lua state with the program API; it writes to the editor's test log.
#include "editors/trigger_editor.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct TestRunRequest {
    std::string set_name;
    std::string trigger_name;  // also the chunk name
    std::string script;
    std::optional<std::vector<std::vector<std::string>>> data;
};

enum class ExpressionOutcomeKind { Captures, Matched, Skipped, NotMatched };
struct ExpressionTestOutcome {
    ExpressionOutcomeKind kind = ExpressionOutcomeKind::NotMatched;
    std::vector<std::string> captures;  // for Captures
};

std::optional<TestRunRequest> current_action_request(const TriggerEditorState& state);
std::vector<ExpressionTestOutcome> evaluate_expressions_for_test(
    const std::vector<dov::db::TriggerExpressionEntity>& expressions, const std::string& text);
// Whether the outcomes merge to success under the mode (0 to 3).
bool merge_outcomes(const std::vector<ExpressionTestOutcome>& outcomes, std::uint8_t mode);

// The run button and Ctrl+Enter: one start per 100 ms per editor.
void run_action_test(const TriggerEditorState& state);
// The "测试" button of the test page.
void test_trigger_merge(const TriggerEditorState& state);
void start_test_run(const TriggerEditorState& state, TestRunRequest request);
void stop_test_run(const TriggerEditorState& state);

}  // namespace orvane
