#pragma once
// The working copy leaving the editor as a saved version, applied to the tab's running engine,
// older versions coming back into it, and the tab's trigger service switch. UI thread.
#include "editors/trigger_editor.hpp"

namespace orvane {

void save_trigger_version(const TriggerEditorState& state);
void save_and_apply_trigger_version(const TriggerEditorState& state);
void fill_trigger_version_choice(const TriggerEditorState& state);
void load_trigger_history_version(const TriggerEditorState& state, const DateTime& ctime);

// Marks each working trigger whose namesake (same set name, same trigger name) in `running`
// differs from it.
void mark_changed_triggers(std::vector<dov::db::TriggerSetItem>& working,
                           const std::vector<dov::db::TriggerSetItem>& running);
// Moves the marks from `working` to the reloaded items at the same positions with the same name.
void transfer_changed_marks(std::vector<dov::db::TriggerSetItem>& working,
                            std::vector<dov::db::TriggerSetItem>& reloaded);

// The save buttons, the history choice and the service buttons.
void wire_trigger_versions(const TriggerEditorState& state);

}  // namespace orvane
