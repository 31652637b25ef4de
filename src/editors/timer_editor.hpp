#pragma once
// The timer editor: one window per account in which its timer groups and timers are edited on a
// private working copy of the tab's running package, saved as new versions, test-run, and the
// tab's timer service switched. Everything here runs on the UI thread.
#include "terminal/term_tab.hpp"
#include "windows/timer_editor_layout.hpp"

#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/script_runner/run_state.hpp"
#include "platform/debouncer.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct LuaHighlighting;

// What the editor keeps of the tab through which it was last opened.
struct TimerEditorTab {
    dov::db::AccountInfoEntity account{};
    std::uint64_t tab_id = 0;  // the target of every control message the editor sends
    dov::SharedVersionPackage running_package{};
    std::shared_ptr<RunnerSlot> runner{};  // its timer-service flag and memory statistics
    dov::SharedCommandSender command_sender{};  // for test runs
    dov::SharedFlag echo{};                     // for test runs
    dov::SharedFlag closing{};                  // set once the tab closes; none: never closes
};

// The active tab's handles for the editor.
TimerEditorTab timer_editor_tab(std::uint64_t tab_id, const TermTab& tab);
// Whether the editor's tab has closed; any thread.
bool timer_tab_closed(const TimerEditorTab& tab);

struct TimerEditorState {
    std::shared_ptr<std::optional<TimerEditorUi>> ui_slot = std::make_shared<std::optional<TimerEditorUi>>();
    dov::SharedVersionPackage running_package{};
    // 1-based lines of the selected group and timer; 0: none.
    std::shared_ptr<std::uint8_t> selected_group = std::make_shared<std::uint8_t>(0);
    std::shared_ptr<std::uint8_t> selected_timer = std::make_shared<std::uint8_t>(0);
    dov::SharedVersionPackage working_copy = std::make_shared<dov::PackageTree>();
    // The groups as the account held them when the working copy was last taken from a tab or
    // saved: the copy holds unsaved edits while it (with the form) differs from these.
    std::shared_ptr<std::vector<dov::db::TimerGroupItem>> saved_groups =
        std::make_shared<std::vector<dov::db::TimerGroupItem>>();
    // The test runs' control: 0 idle, 1 under way, 2 stop asked (the stop commands).
    std::shared_ptr<std::atomic<std::uint8_t>> test_run_flag = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<std::atomic<int>> test_runs = std::make_shared<std::atomic<int>>(0);
};

// One editor: its state and what its callbacks hold. Lives as long as the registry and takes
// its windows with it.
struct TimerEditor {
    TimerEditor() = default;
    TimerEditor(const TimerEditor&) = delete;
    TimerEditor& operator=(const TimerEditor&) = delete;
    ~TimerEditor();

    TimerEditorState state;
    std::int64_t account_id = 0;  // the registry key; new records' a_id
    TimerEditorTab tab;
    // The font-choice window of the action editor, made on first use.
    Fl_Window* font_window = nullptr;
    // The action editor's highlighting (none when the grammar's queries do not load), the
    // debouncer that reruns it after changes, and the one that updates the completion list.
    std::shared_ptr<LuaHighlighting> action_highlight_state;
    std::unique_ptr<Debouncer<std::string>> action_restyle_debouncer;
    std::unique_ptr<Debouncer<>> completion_debouncer;
};

// Open editors by account id (0 for an account without id); entries are never removed.
using TimerEditorRegistry = std::map<std::int64_t, std::unique_ptr<TimerEditor>>;

// The menu's 定时器 for the active tab: shows the account's editor, making it on first use,
// bound to this tab from now on.
void open_timer_editor(const TimerEditorTab& tab, TimerEditorRegistry& registry);

// The service switches act on the tab: they are active only while it is open; for the editors
// bound to `tab_id` after that tab closed. Save and restart stays: it saves without a tab.
void show_timer_tab_state(TimerEditor& editor);
void on_timer_editor_tab_closed(TimerEditorRegistry& registry, std::uint64_t tab_id);

// ---- the property form --------------------------------------------------------------------

// A decimal number with an optional leading "+", within 64 bits; anything else is none.
std::optional<std::uint64_t> parse_form_number(const std::string& text);

// Writes the form into the timer; the caller holds the working copy's write lock. A delay or
// interval the timer cannot keep is left out: the result is then the notice that says so.
std::optional<std::string> commit_timer_form(TimerEditorUi& ui, dov::db::TimerInfoEntity& timer);
// Resets the form and shows the timer; the caller holds a read lock.
void show_timer_form(TimerEditorUi& ui, const dov::db::TimerInfoEntity& timer);
void reset_timer_form(TimerEditorUi& ui);
// Gives the action editor a new buffer holding `text` and lets it be highlighted.
void set_action_text(TimerEditorUi& ui, const std::string& text);

// The timer at the 1-based lines, when both exist.
dov::db::TimerInfoEntity* timer_at(dov::db::VersionPackage& package, std::uint8_t group, std::uint8_t timer);
// Commits the form into the selected timer when the selection names one; false, after a notice,
// when a field was left out.
bool commit_selected_timer(TimerEditor& editor);

// ---- working copy --------------------------------------------------------------------------

// Copies the package under its read lock.
dov::db::VersionPackage copy_package(const dov::PackageTree& cell);
// Moves both lists of `package` into the working copy.
dov::SharedVersionPackage replace_timer_working_copy(const dov::SharedVersionPackage& working_copy,
                                                    dov::db::VersionPackage package);
// After a replacement: empties lists and form and fills them again, keeping the selection.
void reload_timer_editor_view(TimerEditor& editor);
// The discard button: back to the running package, first group and timer selected.
void discard_timer_changes(TimerEditor& editor);
// Whether the working copy, with what the form holds for the selected timer, differs from the
// groups last taken or saved.
bool has_unsaved_timer_edits(TimerEditor& editor);
// After a save of `groups`, or a refresh to them: what the account holds now.
void note_saved_timer_groups(TimerEditor& editor, std::vector<dov::db::TimerGroupItem> groups);
// The window's hide: commits the form into the selected timer.
void on_timer_editor_hidden(TimerEditor& editor);
// The run button and Ctrl+Enter: stores the action text, then runs the selected timer's action.
void start_timer_test_run(TimerEditor& editor);
// The stop button and Ctrl+E.
void on_timer_test_stop(TimerEditor& editor);

// The window of the editor, built into its slot when the slot is empty.
TimerEditorUi& timer_editor_ui(TimerEditor& editor);

}  // namespace orvane
