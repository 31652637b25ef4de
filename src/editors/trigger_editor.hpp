#pragma once
// The trigger editor: one window per account in which the user edits a private copy of the
// account's trigger sets, triggers and expressions, tests them, saves the copy as a version and
// applies it to the running script engine of a tab. UI thread, unless a function says otherwise.
// Brings in X11 macros: include it after the other headers.
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "platform/debouncer.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "windows/trigger_editor_layout.hpp"  // last: X11 macros

class Fl_Tree_Item;

namespace orvane {

// What the editor keeps of the tab it was last opened from.
struct TriggerEditorTab {
    std::uint64_t tab_id = 0;
    std::int64_t account_id = 0;                // the registry key
    std::optional<std::string> profile;         // the account's name for the title
    dov::SharedVersionPackage running_package;  // the tab's, shared with its runner
    std::function<dov::ScriptRunner()> runner;  // the tab's runner as it is now
    dov::SharedFlag closing{};                  // set once the tab closes; none: never closes
};

// The tab an editor acts on. Copies share it: reopening the editor from another tab of the
// account rebinds every handler at once. Any thread.
class BoundTab {
public:
    BoundTab() = default;
    explicit BoundTab(TriggerEditorTab tab);
    std::shared_ptr<const TriggerEditorTab> get() const;
    std::shared_ptr<const TriggerEditorTab> operator->() const { return get(); }
    void rebind(TriggerEditorTab tab) const;
    // Whether the tab is still open.
    bool live() const;

private:
    struct Cell {
        mutable std::mutex mutex;
        std::shared_ptr<const TriggerEditorTab> tab;
    };
    std::shared_ptr<Cell> cell_ = std::make_shared<Cell>();
};

using SharedIndex = std::shared_ptr<std::atomic<std::uint64_t>>;
// A tree node named by its record's id. The tree's items are made anew on a reset, so a kept
// item pointer may name another node by then; the id is looked up when it is used.
struct TreeNodeKey {
    int depth = 0;  // 1 set, 2 trigger, 3 expression
    std::int64_t id = 0;
};
struct ClipboardNodes {
    std::vector<TreeNodeKey> nodes;
    bool cut = false;
};
using TreeClipboard = std::shared_ptr<std::pair<std::shared_mutex, ClipboardNodes>>;

// Everything an editor's handlers share; copies share it all.
struct TriggerEditorState {
    std::shared_ptr<TriggerEditorUi> ui;
    SharedIndex current_set_index;
    SharedIndex current_trigger_index;
    SharedIndex current_expression_index;
    dov::SharedVersionPackage working_copy;
    TreeClipboard node_clipboard;
    dov::SharedFlag selected_set;
    dov::SharedFlag selected_trigger;
    dov::SharedFlag selected_expression;
    std::shared_ptr<std::atomic<std::uint8_t>> test_run_control;  // 0 idle, 1 running, 2 stop asked
    std::shared_ptr<std::atomic<int>> test_runs;  // test runs under way
    dov::SharedFlag failure_action_shown;
    std::int64_t editor_id = 0;  // the key its test runs are throttled under
    BoundTab tab;
    // The sets as the account held them when the working copy was last taken from a tab or
    // saved: the copy holds unsaved edits while its sets differ from these. UI thread.
    std::shared_ptr<std::vector<dov::db::TriggerSetItem>> saved_sets;
    // Write the typed texts still waiting for their delay into the node they were typed into.
    std::shared_ptr<std::vector<std::function<void()>>> flush_staged;
    // Handlers and debouncers that live as long as the window. They hold copies of the state,
    // so deleting the window empties it.
    std::shared_ptr<std::vector<std::shared_ptr<void>>> keep;
};

// By account id; UI thread only. An entry stays for the run; the registry's end deletes the
// editors' windows, and with them what their handlers keep.
struct TriggerEditorRegistry : std::map<std::int64_t, TriggerEditorState> {
    TriggerEditorRegistry() = default;
    // The editors move along; the registry moved from has none left to delete.
    TriggerEditorRegistry(TriggerEditorRegistry&& other) noexcept : map(std::move(other)) { other.clear(); }
    TriggerEditorRegistry& operator=(TriggerEditorRegistry&&) = delete;
    ~TriggerEditorRegistry();
};

// Opens the editor of the tab's account, or shows the one already open under its id, bound
// to this tab from now on.
void open_trigger_editor(const TriggerEditorTab& tab, TriggerEditorRegistry& registry);

// The service switches act on the tab: they are active only while it is open; for the editors
// bound to `tab_id` after that tab closed. Save and apply stays: it saves without a tab.
void show_trigger_tab_state(const TriggerEditorState& state);
void on_trigger_editor_tab_closed(const TriggerEditorRegistry& registry, std::uint64_t tab_id);

// The running package copied into the working copy, in place; the copy then holds no unsaved
// edits.
dov::SharedVersionPackage reset_trigger_working_copy(const TriggerEditorState& state);
// Whether the working copy's sets (with the texts still being typed) differ from those last
// taken or saved.
bool has_unsaved_trigger_edits(const TriggerEditorState& state);
// After a save of `sets`: what the account holds now.
void note_saved_trigger_sets(const TriggerEditorState& state, std::vector<dov::db::TriggerSetItem> sets);
dov::SharedVersionPackage replace_working_copy(const TriggerEditorState& state, dov::db::VersionPackage lists);
// Asks, and on 确认 resets the working copy and rebuilds the tree.
void confirm_reset_working_copy(const TriggerEditorState& state);

// The memory figure of the service indicator: bytes, then KB and MB (truncated).
std::string lua_memory_text(std::size_t bytes);

// Before the selection moves on or the working copy is saved.
void flush_staged_texts(const TriggerEditorState& state);

// Runs `action` as the widget's callback; the editor keeps it alive.
void on_callback(Fl_Widget& widget, const TriggerEditorState& state, std::function<void()> action);

// Installs the tree's keys and popup menu (tree editing).
void wire_trigger_editing(const TriggerEditorState& state);

// The running indicator of the editor under `key`, when one is registered.
void show_trigger_service_state(std::int64_t key, const TriggerEditorRegistry& registry, bool running);

}  // namespace orvane
