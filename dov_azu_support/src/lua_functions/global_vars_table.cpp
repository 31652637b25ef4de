#include "dov_azu_support/lua_functions/global_vars_table.hpp"

#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "../utf8_check.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>

namespace dov {
namespace {

// Length of the white-space character (Unicode) at the start or end of `text`, 0 if none.
std::size_t space_at(std::string_view text, bool at_end) {
    static constexpr std::string_view spaces[] = {
        " ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
        "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
        "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
    for (const auto space : spaces) {
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view white_space_trimmed(std::string_view text) {
    while (std::size_t n = space_at(text, false)) text.remove_prefix(n);
    while (std::size_t n = space_at(text, true)) text.remove_suffix(n);
    return text;
}

namespace {

constexpr std::string_view log_target = "dov_azu_support::lua_functions";

auto logger() { return orvane::log::get(log_target); }

std::string lua_string(lua_State* L, int index) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

std::optional<lua_Integer> parse_integer(std::string_view text) {
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    lua_Integer value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

std::optional<double> parse_number(std::string_view text) {
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
    if (text.empty() || text.find('(') != std::string_view::npos) return {};
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return {};
    if (error == std::errc::result_out_of_range) {
        // overflow reads as infinity, underflow as zero, as a strict decimal reader gives
        const bool negative = text.starts_with('-');
        const auto e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && text[e + 1] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (error != std::errc{}) return {};
    return value;
}

std::optional<bool> parse_boolean(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return {};
}

// Protected: [name, value]. Sets the global.
int set_global_protected(lua_State* L) {
    lua_pushglobaltable(L);
    lua_insert(L, 1);
    lua_settable(L, 1);
    return 0;
}

// Pops the value on top and stores it as global `name`; false when Lua raised (the error text
// is left in `error`).
bool set_global(lua_State* L, const std::string& name, std::string* error = nullptr) {
    lua_pushcfunction(L, set_global_protected);
    lua_pushlstring(L, name.data(), name.size());
    lua_rotate(L, -3, -1);  // function, name, value
    if (capped_pcall(L, 2, 0) == LUA_OK) return true;
    if (error) *error = debug_form(run_error(L, LUA_ERRRUN));
    lua_pop(L, 1);
    return false;
}

struct StoredForm {
    db::VarType type;
    std::string text;
};

std::optional<StoredForm> stored_form(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL: return StoredForm{db::VarType::Nil, ""};
        case LUA_TBOOLEAN:
            return StoredForm{db::VarType::Boolean, lua_toboolean(L, index) ? "true" : "false"};
        case LUA_TNUMBER:
            if (lua_isinteger(L, index)) {
                return StoredForm{db::VarType::Integer, std::to_string(lua_tointeger(L, index))};
            }
            return StoredForm{db::VarType::Number, number_text(lua_tonumber(L, index))};
        case LUA_TSTRING:
            // stored texts are UTF-8; bad bytes become U+FFFD
            return StoredForm{db::VarType::String, utf8_lossy(lua_string(L, index))};
        case LUA_TTABLE: {
            // A table cut for depth or size would come back as another value: it is not kept.
            auto form = pretty_form(L, index, RepeatedTable::earlier);
            if (!form.complete) return std::nullopt;
            return StoredForm{db::VarType::Table, std::move(form.text)};
        }
        default: return std::nullopt;
    }
}

std::size_t stored_size(const std::string& name, const db::GlobalVar& var) {
    return name.size() + (var.var_value ? var.var_value->size() : 0);
}

// False when the table would hold more than its cap with `form` as `name`.
bool fits(const GlobalVarTable& table, const std::string& name, const StoredForm& form) {
    std::size_t held = 0;
    for (const auto& [other, var] : table.vars) {
        if (other != name) held += stored_size(other, var);
    }
    return name.size() + form.text.size() <= global_vars_memory_cap - std::min(held, global_vars_memory_cap);
}

// False when it does not fit.
bool store(const std::string& name, StoredForm form) {
    auto& table = global_var_table();
    std::unique_lock lock(table.mutex);
    if (!fits(table, name, form)) return false;
    auto found = table.vars.find(name);
    if (found != table.vars.end()) {
        found->second.var_type = form.type;
        found->second.var_value = std::move(form.text);
        return true;
    }
    table.vars.emplace(name, db::new_global_var(form.type, name, std::move(form.text)));
    return true;
}

struct Conversion {
    const char* target;
    const char* prefix;
};

Conversion conversion_of(db::VarType type) {
    switch (type) {
        case db::VarType::Integer: return {"integer", "从字符串转换到integer时出错："};
        case db::VarType::Number: return {"number", "从字符串转换到f64时出错："};
        case db::VarType::Boolean: return {"boolean", "从字符串转换到boolean时出错："};
        case db::VarType::Table: return {"table", "从字符串转换到table时出错："};
        case db::VarType::Function: return {"function", "从字符串转换到function时出错："};
        default: return {"string", "从字符串转换到string时出错："};
    }
}

// Values may hold secrets: logs and error texts give only their size.
std::string value_size(std::string_view text) { return "（" + std::to_string(text.size()) + " 字节）"; }

ScriptError conversion_error(db::VarType type, const std::string& text) {
    const auto conversion = conversion_of(type);
    return {script_error::ToLuaConversionError{"String", conversion.target,
                                               std::string(conversion.prefix) + value_size(text)}};
}

// Evaluates a Table text and keeps the result only when it is a table.
bool push_table(lua_State* L, std::string_view text, const std::string& name) {
    const std::string chunk = "=" + name;
    if (!evaluate_data_text(L, text, chunk.c_str())) return false;
    if (lua_type(L, -1) == LUA_TTABLE) return true;
    lua_pop(L, 1);
    return false;
}

bool push_function(lua_State* L, std::string_view text, const std::string& name) {
    const std::string chunk = "=" + name;
    return static_cast<bool>(compile_function_text(L, text, chunk.c_str()));
}

// Pushes the value of `text` read as `type` (unchanged for get, trimmed for registering).
bool push_converted(lua_State* L, db::VarType type, std::string_view text, const std::string& name) {
    switch (type) {
        case db::VarType::String: lua_pushlstring(L, text.data(), text.size()); return true;
        case db::VarType::Integer:
            if (auto value = parse_integer(text)) {
                lua_pushinteger(L, *value);
                return true;
            }
            return false;
        case db::VarType::Number:
            if (auto value = parse_number(text)) {
                lua_pushnumber(L, *value);
                return true;
            }
            return false;
        case db::VarType::Boolean:
            if (auto value = parse_boolean(text)) {
                lua_pushboolean(L, *value);
                return true;
            }
            return false;
        case db::VarType::Table: return push_table(L, text, name);
        case db::VarType::Function: return push_function(L, text, name);
        case db::VarType::Nil:
        case db::VarType::Keyword: lua_pushnil(L); return true;
    }
    return false;
}

void register_one(lua_State* L, const db::GlobalVar& var) {
    const std::string& name = *var.var_name;
    if (!var.var_type) return;
    if (!var.var_value) {
        lua_pushnil(L);
        set_global(L, name);
        return;
    }
    const std::string& raw = *var.var_value;
    const std::string_view text = *var.var_type == db::VarType::String ? raw : white_space_trimmed(raw);
    switch (*var.var_type) {
        case db::VarType::Keyword:
            logger()->error("不能将关键字注册为全局变量！{}{}", name, value_size(raw));
            return;
        case db::VarType::Table:
        case db::VarType::Function: {
            const char* what = *var.var_type == db::VarType::Table ? "注册Table型全局变量失败："
                                                                   : "注册Function型全局变量失败：";
            if (!push_converted(L, *var.var_type, text, name)) {
                logger()->error("{}{}{}", what, name, value_size(text));
                return;
            }
            std::string error;
            if (!set_global(L, name, &error)) {
                logger()->error("{}{}{}\n{}", what, name, value_size(text), error);
            }
            return;
        }
        default:
            if (push_converted(L, *var.var_type, text, name)) set_global(L, name);
    }
}

void append_words(std::vector<CompletionWord> batch) {
    std::sort(batch.begin(), batch.end(),
              [](const CompletionWord& a, const CompletionWord& b) { return a.word < b.word; });
    auto& list = completion_words();
    std::unique_lock lock(list.mutex);
    list.words.insert(list.words.end(), std::make_move_iterator(batch.begin()),
                      std::make_move_iterator(batch.end()));
}

orvane::Result<std::vector<db::GlobalVar>> read_stored_vars(db::DbHandle* db) {
    if (!db) return orvane::fail("读取全局变量列表时出错！");
    auto rows = db->query(db::Table<db::GlobalVar>::select_all_sql());
    if (!rows) return orvane::fail("读取全局变量时出错！" + rows.error().message);
    std::vector<db::GlobalVar> vars;
    for (const auto& row : *rows) {
        auto var = db::decode_global_var(row);
        if (!var) return orvane::fail("读取全局变量时出错！" + var.error().message);
        vars.push_back(std::move(*var));
    }
    return vars;
}

void append_standard_names() {
    lua_State* L = luaL_newstate();
    if (!L) return;
    lua_pushcfunction(L, open_machine_libraries);
    if (lua_pcall(L, 0, 0, 0) == LUA_OK) {
        std::vector<CompletionWord> output;
        lua_pushglobaltable(L);
        walk_lua_table_value(output, L, -1, "", 0);
        lua_pop(L, 1);
        append_words(std::move(output));
    }
    lua_close(L);
}

}  // namespace

GlobalVarTable& global_var_table() {
    static GlobalVarTable table;
    return table;
}

std::string_view word_owner_letter(WordOwner owner) {
    switch (owner) {
        case WordOwner::Inner: return "I";
        case WordOwner::App: return "A";
        case WordOwner::User: return "U";
    }
    return "I";
}

CompletionWords& completion_words() {
    static CompletionWords words;
    return words;
}

void lua_reserved_words() {
    static constexpr std::string_view reserved[] = {
        "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "goto", "if",
        "in", "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
    std::vector<CompletionWord> batch;
    for (const auto word : reserved) {
        batch.push_back({std::string(word), WordOwner::Inner, db::VarType::Keyword});
    }
    append_words(std::move(batch));
}

orvane::Result<void, ScriptError> set_global_var(lua_State* L, const std::string& name,
                                                 int value_index,
                                                 const std::optional<ControlChannel>& sender) {
    value_index = lua_absindex(L, value_index);
    auto form = stored_form(L, value_index);
    if (!form && lua_type(L, value_index) == LUA_TTABLE) {
        return orvane::fail(ScriptError{
            script_error::FromLuaConversionError{"table", "String", "表的层次过深或内容过大"}});
    }
    if (!form) {
        return orvane::fail(ScriptError{
            script_error::FromLuaConversionError{"unsupported", "String", "不支持的类型转换"}});
    }
    if (!store(name, std::move(*form))) {
        return orvane::fail(ScriptError{script_error::MemoryError{
            "not enough memory（全局变量已满，上限 " + std::to_string(global_vars_memory_cap >> 20) + " MiB）"}});
    }
    if (lua_checkstack(L, 4)) {
        lua_pushvalue(L, value_index);
        set_global(L, name);
    }
    if (sender) {
        auto copy = *sender;
        if (auto sent = copy.send(control::GlobalVarChanged{name}); !sent) {
            logger()->error("发送广播消息失败：{}", sent.error().message);
        }
    }
    return {};
}

orvane::Result<void, ScriptError> text_to_lua_value(lua_State* L, const std::string& name) {
    std::optional<db::VarType> type;
    std::optional<std::string> text;
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        auto found = table.vars.find(name);
        if (found != table.vars.end()) {
            type = found->second.var_type;
            text = found->second.var_value;
        }
    }
    if (!lua_checkstack(L, 4)) return orvane::fail(ScriptError{script_error::StackError{}});
    if (!type || !text || *type == db::VarType::Nil || *type == db::VarType::Keyword) {
        lua_pushnil(L);
        return {};
    }
    if (!push_converted(L, *type, *text, name)) return orvane::fail(conversion_error(*type, *text));
    return {};
}

std::optional<std::string> global_var_text(const std::string& name) {
    DataLuaState data;
    lua_State* L = data.get();
    if (!text_to_lua_value(L, name)) return std::nullopt;
    if (lua_type(L, -1) == LUA_TSTRING) return utf8_lossy(lua_string(L, -1));
    return pretty_text(L, -1);
}

void apply_global_var_change(lua_State* L, const std::string& name) {
    std::optional<std::string> function_text;
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        if (auto found = table.vars.find(name); found != table.vars.end()) {
            const auto& var = found->second;
            if (var.var_type != db::VarType::Function || !var.var_value) return;
            function_text = std::string(white_space_trimmed(*var.var_value));
        }
    }
    if (!lua_checkstack(L, 4)) return;
    LuaMemoryShare::Grace grace(L);  // what it pushes outside a protected call must not fail
    if (!function_text) {  // deleted
        lua_pushnil(L);
        set_global(L, name);
        return;
    }
    if (!push_function(L, *function_text, name)) return;
    if (std::string error; !set_global(L, name, &error)) {
        orvane::log::get("dov_azu_support::script_runner")
            ->error("注册全局函数失败：{}{}\n{}", name, value_size(*function_text), error);
    }
}

void apply_global_var_changes(lua_State* L, ControlListener& listener) {
    for (auto received = listener.try_recv(); received; received = listener.try_recv()) {
        if (const auto* changed = std::get_if<control::GlobalVarChanged>(&*received)) {
            apply_global_var_change(L, changed->var_name);
        }
    }
}

void register_global_vars(lua_State* L) {
    std::vector<db::GlobalVar> vars;
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        for (const auto& [name, var] : table.vars) {
            vars.push_back(var);
            vars.back().var_name = name;
        }
    }
    if (!lua_checkstack(L, 8)) return;
    for (const auto& var : vars) register_one(L, var);
}

void load_global_vars(db::DbHandle* db) {
    lua_reserved_words();
    auto stored = read_stored_vars(db);
    if (!stored) {
        logger()->error("读取全局变量列表时出错！{}", stored.error().message);
        stored = std::vector<db::GlobalVar>{};
    }
    std::vector<CompletionWord> user_words;
    std::map<std::string, db::GlobalVar> loaded;
    for (auto& var : *stored) {
        if (!var.var_name) continue;
        user_words.push_back({*var.var_name, WordOwner::User,
                              var.var_type.value_or(db::VarType::String)});
        std::string name = *var.var_name;
        loaded.insert_or_assign(std::move(name), std::move(var));
    }
    append_words(std::move(user_words));
    {
        auto& table = global_var_table();
        std::unique_lock lock(table.mutex);
        for (auto& [name, var] : loaded) table.vars.insert_or_assign(name, std::move(var));
    }
    std::vector<CompletionWord> api_words;
    for (const auto* name : {"cmd", "debug", "echo", "get", "set", "sleep", "tm", "trg"}) {
        api_words.push_back({name, WordOwner::App, db::VarType::Function});
    }
    append_words(std::move(api_words));
    append_standard_names();
}

void spawn_load_global_vars() {
    orvane::runtime().spawn_blocking([] { load_global_vars(); });
}

void save_global_var_task(db::GlobalVar var, db::DbHandle* db) {
    if (auto saved = db::save_global_vars(var, db); !saved) {
        logger()->error("保存全局变量失败：{}", saved.error().message);
    }
}

namespace {

// The copy of a variable with its place in the order the copies were taken.
struct SaveTicket {
    db::GlobalVar var;
    std::uint64_t number;
};

std::optional<SaveTicket> ticket_for(const std::string& name) {
    static std::atomic<std::uint64_t> taken{0};
    auto& table = global_var_table();
    std::shared_lock lock(table.mutex);
    const auto found = table.vars.find(name);
    if (found == table.vars.end()) return std::nullopt;
    return SaveTicket{found->second, ++taken};
}

void save_unless_outdated(const std::string& name, const SaveTicket& ticket) {
    struct LastStored {
        std::mutex mutex;
        std::map<std::string, std::uint64_t> numbers;
    };
    // Never destroyed: a save still running on the blocking pool may outlast the exit handlers.
    static LastStored& stored = *new LastStored;
    // Held over the save: a newer save must not be overtaken by an older one already checked.
    std::lock_guard lock(stored.mutex);
    auto& last = stored.numbers[name];
    if (ticket.number < last) return;
    last = ticket.number;
    save_global_var_task(ticket.var);
}

}  // namespace

void spawn_save_global_var(const std::string& name) {
    auto ticket = ticket_for(name);
    if (!ticket) return;
    orvane::runtime().spawn_blocking(
        [name, ticket = std::move(*ticket)] { save_unless_outdated(name, ticket); });
}

void walk_lua_table_value(std::vector<CompletionWord>& output, lua_State* L, int index,
                          const std::string& prefix, int depth) {
    if (depth > 2 || lua_type(L, index) != LUA_TTABLE) return;
    walk_lua_table(L, index, prefix, depth, output);
}

void walk_lua_table(lua_State* L, int index, const std::string& prefix, int depth,
                    std::vector<CompletionWord>& output) {
    index = lua_absindex(L, index);
    if (!lua_checkstack(L, 4)) return;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        std::string name;
        if (lua_type(L, -2) == LUA_TNUMBER && lua_isinteger(L, -2)) {
            const auto key = std::to_string(lua_tointeger(L, -2));
            name = prefix.empty() ? key : prefix + "[" + key + "]";
        } else if (lua_type(L, -2) == LUA_TSTRING) {
            const auto key = utf8_lossy(lua_string(L, -2));
            name = prefix.empty() ? key : prefix + "[\"" + key + "\"]";
        } else {
            name = "unknown?";
        }
        std::optional<db::VarType> type;
        switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN: type = db::VarType::Boolean; break;
            case LUA_TNUMBER:
                type = lua_isinteger(L, -1) ? db::VarType::Integer : db::VarType::Number;
                break;
            case LUA_TSTRING: type = db::VarType::String; break;
            case LUA_TFUNCTION: type = db::VarType::Function; break;
            case LUA_TTABLE:
                if (name == "_G") break;
                walk_lua_table_value(output, L, -1, name, depth + 1);
                type = db::VarType::String;
                break;
            default: break;
        }
        lua_pop(L, 1);
        if (!type || name.empty()) continue;
        const bool known = std::any_of(output.begin(), output.end(),
                                       [&](const CompletionWord& w) { return w.word == name; });
        if (!known) output.push_back({std::move(name), WordOwner::Inner, *type});
    }
}

}  // namespace dov
