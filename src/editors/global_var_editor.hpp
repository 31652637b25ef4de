#pragma once
// The global-variable editor: the stored variables beside the program's API functions and the
// globals of a plain Lua state, with a value view, new variables, saving and deleting. There is
// at most one per process; closing its window only hides it.
//
// Everything here runs on the UI thread; only storage calls run on the blocking pool, on copies,
// and hand their outcome back to the UI thread.
#include "dov_azu_support/db_support/global_vars.hpp"
#include "platform/debouncer.hpp"
#include "platform/result.hpp"

#include <lua.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Fl_Round_Button;
class Fl_Widget;

namespace orvane {

struct GlobalVarsUi;
struct LuaHighlighting;

struct LuaStateCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};
using OwnedLuaState = std::unique_ptr<lua_State, LuaStateCloser>;

// A Lua state with the libraries every script machine gets and nothing registered; none when it
// cannot be made.
OwnedLuaState new_lua_state();

// The API functions every machine has, as the editor lists them.
inline constexpr std::string_view app_api_names[] = {"cmd",  "debug", "debug_async", "echo", "echo_async",
                                                     "sleep", "tm",   "trg",         "set",  "get"};

// Appends to `lines` the lines of the table at `index` of `L` and, below it, of its nested tables
// down to depth 2; a line already in `lines` is not added twice.
void list_lua_table(std::vector<std::string>& lines, lua_State* L, int index, const std::string& prefix,
                    unsigned depth);

// How the value view shows the standard value `name` (a global, or an expression when it holds
// "[") of `L` labelled with `type`; none when it cannot be read.
std::optional<std::string> inner_value_text(lua_State* L, const std::string& name, dov::db::VarType type);

// A string shown for reading: \t \r \n, escaped quotes and backslash, printable ASCII as it is,
// everything else as \u{hex}.
std::string escaped_string_text(std::string_view text);

// The text stored for a function variable: trimmed, ending in the call "name(...)"; none when the
// text lacks the word "function".
std::optional<std::string> function_value_text(std::string_view text, const std::string& name);

// Sends GlobalVarChanged once start-up has made the control channel; a failed send is logged.
void broadcast_global_var_changed(const std::string& name);

// The callback of the list, the value editor and the save button: asks the debouncer that is
// the callback's data (a `Debouncer<>`) for a run.
void request_debounced_run(Fl_Widget*, void* debouncer);

// A line's variable name: its second blank-separated piece.
std::optional<std::string> line_var_name(std::string_view line);

class GlobalVarEditorState : public std::enable_shared_from_this<GlobalVarEditorState> {
public:
    // Builds the window, wires it and fills the list. UI thread.
    static std::shared_ptr<GlobalVarEditorState> create();
    ~GlobalVarEditorState();
    GlobalVarEditorState(const GlobalVarEditorState&) = delete;
    GlobalVarEditorState& operator=(const GlobalVarEditorState&) = delete;

    const GlobalVarsUi& ui() const { return *ui_; }
    const std::map<std::string, dov::db::GlobalVar>& new_global_vars() const { return new_vars_; }
    const std::optional<std::string>& selected_var_name() const { return selected_; }

    // The list anew: inner, app and user lines, sorted; unsaved new lines leave it.
    void refresh_var_list();
    // Opened again: without unsaved new lines the list shows what the table holds now, the line
    // shown before still selected when it is there; with them it stays as the user left it.
    void show_again();
    // The selected line's label, type and value in the right-hand column.
    void show_selected_var();
    // Highlights the value and copies it into the variable shown.
    void restyle_and_store_value();
    // The add button's dialog, and what it does with a committed name.
    void open_new_var_dialog();
    void on_new_global_var_name(const std::string& name);
    // Sets the type of the variable shown, in memory.
    void set_selected_var_type(dov::db::VarType type);
    // Stores the variable shown, when its line is selected, with the editor's text.
    void save_global_var();

    // A save that storage took: the type the variable was stored with, and whether it was one of
    // the editor's new variables (whose line then reads as a user line).
    struct SaveOutcome {
        std::optional<dov::db::VarType> var_type;
        bool was_new = false;
    };

    // Asks, then deletes the selected user variables.
    void confirm_delete_global_vars();

    struct DeleteEntry {
        int line;
        std::string text;  // the line as it read when the confirmation opened
        std::string name;
    };
    void delete_global_var(std::vector<DeleteEntry> entries);

    // What the storage deletes came to, for the UI thread: the lines whose rows went, and
    // whether any delete failed.
    struct DeleteOutcome {
        std::vector<DeleteEntry> deleted;
        bool failed = false;
    };

private:
    GlobalVarEditorState();
    void wire();
    // Each type button with the type it sets.
    std::array<std::pair<Fl_Round_Button*, dov::db::VarType>, 7> type_radios() const;
    // A type button's callback; the data is the editor.
    static void on_type_radio(Fl_Widget* radio, void* editor);
    // Runs `run` on the UI thread at most once per period, while the editor exists.
    std::unique_ptr<Debouncer<>> ui_debouncer(std::chrono::milliseconds period, void (GlobalVarEditorState::*run)());
    // The widget's callback runs `action`, which the editor keeps.
    void set_callback(Fl_Widget& widget, std::function<void()> action);
    void wire_value_editor();
    bool on_var_list_event(int event);
    bool on_value_editor_event(int event);
    void open_delete_menu();
    std::vector<int> selected_lines() const;
    bool is_selected_var(const std::string& name) const;
    // A copy of the variable shown with the editor's text as its value; none when there is none
    // to save or its text is refused.
    std::optional<dov::db::GlobalVar> edited_var_with_text(bool& is_new);
    std::optional<std::string> editor_text() const;
    std::optional<std::string> value_for(const dov::db::GlobalVar& var, const std::string& name,
                                         const std::string& text);
    void show_type(std::optional<dov::db::VarType> type);
    void show_inner_value(const std::string& name, std::optional<dov::db::VarType> type);
    void replace_editor_text(const std::string& text);
    // The line of a new variable that was stored reads as a user line.
    void relabel_saved_line(const std::string& name, std::optional<dov::db::VarType> type);
    void report_save(const std::string& name, const Result<SaveOutcome>& outcome);
    void remove_listed_line(const DeleteEntry& entry);
    void report_delete(const DeleteOutcome& outcome);

    std::unique_ptr<GlobalVarsUi> ui_;
    std::vector<std::unique_ptr<std::function<void()>>> actions_;
    std::map<std::string, dov::db::GlobalVar> new_vars_;
    std::optional<std::string> selected_;
    OwnedLuaState own_lua_;
    std::unique_ptr<Debouncer<>> viewer_debouncer;
    std::unique_ptr<Debouncer<>> restyle_debouncer;
    std::unique_ptr<Debouncer<>> save_debouncer;
    std::unique_ptr<Debouncer<>> completion_debouncer_;
    std::shared_ptr<LuaHighlighting> highlighting_;  // none when the grammar's queries do not load
};

// Empty until the first open; the one editor afterwards. UI thread only.
using GlobalVarEditorRegistry = std::shared_ptr<GlobalVarEditorState>;

// Shows the editor, building it on first use; a later open shows what the table holds now,
// unless unsaved new variables keep it as the user left it.
void open_global_var_editor(GlobalVarEditorRegistry& registry);

// The registry the main menu opens the editor through, for the rest of the process.
GlobalVarEditorRegistry& global_var_editor_registry();

}  // namespace orvane
