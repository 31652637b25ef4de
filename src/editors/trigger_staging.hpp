#pragma once
// Typed text waits a short delay before it goes into the working copy. It goes into the node it
// was typed into, found again by its record's id when the tree moved meanwhile; a flush (before
// the selection moves on, a save or a test run) writes it at once. UI thread, unless a function
// says otherwise.
#include "editors/trigger_editor.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Writes a typed text into the node it belongs to, under the caller's write lock of the working
// copy; nothing when that node is gone. Any thread.
using StagedWrite = std::function<void(dov::db::VersionPackage& package, std::string text)>;
// Asked at every typed change: where the text goes; none while nothing it could go to is selected.
using StageTarget = std::function<std::optional<StagedWrite>()>;

struct StagingRule {
    std::chrono::milliseconds delay;
    DebounceMode mode = DebounceMode::interval;
    const char* warning = nullptr;  // shown when the text had nowhere to go; none: dropped silently
};

// Every typed change of `editor` is recorded with its target and written `rule.delay` later at
// the latest.
void stage_typed_text(Fl_Text_Editor& editor, const TriggerEditorState& state, StageTarget target, StagingRule rule);

// A text field of the selected trigger's record, or of the selected expression.
StageTarget selected_trigger_field(const TriggerEditorState& state,
                                   std::optional<std::string> dov::db::TriggerInfoEntity::*field);
StageTarget selected_expression_field(const TriggerEditorState& state,
                                      std::optional<std::string> dov::db::TriggerExpressionEntity::*field);

}  // namespace orvane
