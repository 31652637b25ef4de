#pragma once
// The global variables every Lua machine of every tab shares, held in memory for the whole
// program, and the word list the code editors complete from.
#include "dov_azu_support/db_support/global_vars.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"

#include <lua.hpp>

#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace dov {

// Ordered by the names' bytes. No Lua code runs and no Lua value is converted under its lock.
struct GlobalVarTable {
    mutable std::shared_mutex mutex;
    std::map<std::string, db::GlobalVar> vars;
};
GlobalVarTable& global_var_table();
// What `set` may keep in the table, names and value texts together: the values live outside
// every Lua state's cap.
inline constexpr std::size_t global_vars_memory_cap = 64u << 20;

enum class WordOwner : std::uint8_t { Inner, App, User };
// "I", "A" or "U".
std::string_view word_owner_letter(WordOwner owner);

struct CompletionWord {
    std::string word;
    WordOwner owner = WordOwner::Inner;
    db::VarType var_type = db::VarType::String;
    bool operator==(const CompletionWord&) const = default;
};

struct CompletionWords {
    mutable std::shared_mutex mutex;
    std::vector<CompletionWord> words;
};
CompletionWords& completion_words();

// Appends Lua's 22 reserved words, sorted, as Inner keywords.
void lua_reserved_words();

// Stores the value at `value_index` of `L` as the variable `name`, sets the global of that name
// in `L` to the value itself and announces it with GlobalVarChanged on `sender` (when given).
// Values of a kind that cannot be stored fail with the conversion error "不支持的类型转换".
orvane::Result<void, ScriptError> set_global_var(lua_State* L, const std::string& name,
                                                 int value_index,
                                                 const std::optional<ControlChannel>& sender);

// Pushes the value of variable `name` made in `L` (nil when there is none). A text that does not
// convert to its type fails with a conversion error whose message starts "从字符串转换到".
// Table texts are evaluated as data (see evaluate_data_text); the stack is unchanged on failure.
orvane::Result<void, ScriptError> text_to_lua_value(lua_State* L, const std::string& name);

// The text a reference ${name} stands for: a string value as its text, any other value in its
// pretty form ("nil" when there is no such variable); nothing when the stored text does not
// convert. Each call uses a fresh data state. Plug into expand_global_vars.
std::optional<std::string> global_var_text(const std::string& name);

// Defines every variable of the table as a global of `L`; failures are logged.
void register_global_vars(lua_State* L);

// Brings the globals of `L` up to date with the GlobalVarChanged messages waiting in `listener`,
// up to the first receive failure: a changed Function variable is compiled and set, a deleted
// variable becomes nil; scripts read other kinds with get.
void apply_global_var_changes(lua_State* L, ControlListener& listener);
// The same for one variable named by a GlobalVarChanged message.
void apply_global_var_change(lua_State* L, const std::string& name);

// Start-up: fills the table and the word list from the database on a background task.
void spawn_load_global_vars();
// The load itself, for callers that already run off the UI thread.
void load_global_vars(db::DbHandle* db = db::db_pool());

// Saves one copied variable; a failure is logged.
void save_global_var_task(db::GlobalVar var, db::DbHandle* db = db::db_pool());
// Saves what the table holds for `name` now, on the blocking pool. The pool may run saves in
// any order: one older than the last stored for its name is dropped, so the newest value stays.
void spawn_save_global_var(const std::string& name);

// Without leading and trailing Unicode white space, as function texts are read.
std::string_view white_space_trimmed(std::string_view text);

// The names of the globals below the table at `index`, down to three levels, as Inner words.
void walk_lua_table_value(std::vector<CompletionWord>& output, lua_State* L, int index,
                          const std::string& prefix, int depth);
void walk_lua_table(lua_State* L, int index, const std::string& prefix, int depth,
                    std::vector<CompletionWord>& output);

}  // namespace dov
