#pragma once
// Text forms of Lua values, and the sandbox in which texts that hold data (not scripts) become
// values again.
#include "dov_azu_support/script_runner/script_error.hpp"

#include <lua.hpp>

#include <string>
#include <string_view>

namespace dov {

// The decimal text of an integer that Lua reads back as that integer.
std::string integer_text(lua_Integer value);

// Shortest decimal text that reads back to `value`, never with an exponent: "3" for 3.0,
// "0.1", "-0", "NaN", "inf", "-inf".
std::string number_text(double value);

// How a table met again inside the same text is written: `enclosing` shows only a table that
// is being written further out by its address; `earlier` does so for every table written before
// (the stored form, so that a table met twice never comes back as two copies).
enum class RepeatedTable { enclosing, earlier };

// The pretty form of the value at `index`: strings quoted and escaped, tables over several lines
// with sorted keys, other references by kind and address. Runs no Lua code except a userdata's
// __tostring (protected; a failing one shows as "userdata: " and the address).
std::string pretty_text(lua_State* L, int index, RepeatedTable repeated = RepeatedTable::enclosing);

// Tables nested deeper than this (or with no memory left to sort their keys) are written as
// `pretty_deep_marker`, and a text longer than `pretty_size_limit` is cut there and ends with
// `pretty_cut_marker`: the pretty form of any value costs time linear in its size. Stored texts stay well inside what Lua's parser
// reads back (about 200 levels).
inline constexpr int pretty_depth_limit = 100;
inline constexpr std::size_t pretty_size_limit = 4u << 20;
inline constexpr std::string_view pretty_deep_marker = "{...}";
inline constexpr std::string_view pretty_cut_marker = "\n...";

// The pretty form, and whether it holds the whole value (nothing left out for depth or size).
struct PrettyForm {
    std::string text;
    bool complete = true;
};
PrettyForm pretty_form(lua_State* L, int index, RepeatedTable repeated = RepeatedTable::enclosing);

// What echo and debug show: a string decoded as UTF-8 (bad bytes become U+FFFD) with its
// backslash escapes expanded; any other value in its pretty form.
std::string display_text(lua_State* L, int index);

// Evaluates a data text in `L`: as an expression first ("return " + text), else as statements,
// and pushes its first result (nil when none). The chunk sees an empty environment and runs under
// an instruction limit and a memory cap, so a runaway value fails instead of freezing its caller.
// Pushes nothing on failure.
orvane::Result<void, ScriptError> evaluate_data_text(lua_State* L, std::string_view text,
                                                     const char* chunk_name = "=data");

// Compiles a stored function text (text only) with the state's globals as its environment and
// pushes it; the user's functions are scripts, and compiling runs nothing.
orvane::Result<void, ScriptError> compile_function_text(lua_State* L, std::string_view text,
                                                        const char* chunk_name = "=function");

// A Lua state for one conversion of data ("/set", "/get", ${NAME}): no libraries at all.
class DataLuaState {
public:
    DataLuaState();
    ~DataLuaState();
    DataLuaState(const DataLuaState&) = delete;
    DataLuaState& operator=(const DataLuaState&) = delete;
    lua_State* get() const { return state_; }

private:
    lua_State* state_;
};

inline constexpr int data_instruction_limit = 1'000'000;
inline constexpr std::size_t data_memory_cap = 16u << 20;

}  // namespace dov
