#pragma once
// The "触发器配置" page: how the selected trigger merges its expressions, whether it matches
// after decoding, and its two Lua actions, highlighted and staged into the working copy. UI thread.
#include "editors/trigger_editor.hpp"

namespace orvane {

void setup_trigger_config_pane(const TriggerEditorState& state);

}  // namespace orvane
