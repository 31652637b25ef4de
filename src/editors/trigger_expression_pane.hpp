#pragma once
// The "表达式配置" page: the selected expression's regular expression, switches, style
// conditions and sample text, staged into the working copy, and the regex test. UI thread.
#include "editors/trigger_editor.hpp"

#include <string>

namespace orvane {

void setup_expression_pane(const TriggerEditorState& state);

// The test result text of `pattern` on `sample` (escapes already expanded) with the engine the
// extended switch picks; `groups` gets the number of groups (group 0 included), nothing when
// the pattern does not compile.
struct RegexTestResult {
    std::string text;
    std::optional<std::size_t> groups;
    bool compiled = false;
};
RegexTestResult regex_test_text(const std::string& pattern, const std::string& sample, bool extended);

// Runs the test on the page's sample and records its outcome in the working copy.
void run_regex_test(const TriggerEditorState& state, const std::string& pattern);

}  // namespace orvane
