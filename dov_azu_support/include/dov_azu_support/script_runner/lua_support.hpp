#pragma once
// Raising script errors from C++ into Lua. Debian's Lua is built as C and raises errors with
// longjmp, so C++ code never raises directly: a function returns its error as a value and the
// trampoline raises it once every C++ object of that frame is gone.
//
//   LuaResult my_function(lua_State* L);            // only Lua calls that cannot raise
//   lua_pushcfunction(L, lua_trampoline<my_function>);
#include "dov_azu_support/script_runner/script_error.hpp"

#include <lua.hpp>

namespace dov {

// The number of values the function left on the stack, or why it failed.
using LuaResult = orvane::Result<int, ScriptError>;

namespace detail {
// Runs `fn`; on failure returns the error on the heap (exceptions become external errors).
ScriptError* call_guarded(lua_State* L, LuaResult (*fn)(lua_State*), int& results) noexcept;
// Raises `cause` (owned) as a callback failure with Lua's traceback; never returns.
int raise_callback_error(lua_State* L, ScriptError* cause);
}  // namespace detail

template <LuaResult (*Fn)(lua_State*)>
int lua_trampoline(lua_State* L) {
    int results = 0;
    ScriptError* failure = detail::call_guarded(L, Fn, results);
    if (failure) return detail::raise_callback_error(L, failure);
    return results;
}

// lua_pcall without a message handler, held to the state's memory cap even where the caller
// may push past it: the script code it may run fails there as anywhere else.
int capped_pcall(lua_State* L, int arguments, int results);

// Keeps the metatable at `index` from scripts: getmetatable gives false and setmetatable fails.
void hide_metatable(lua_State* L, int index);

// Makes the metatable of a program's userdata type `name`, with its finalizer, hidden from
// scripts.
void register_hidden_type(lua_State* L, const char* name, lua_CFunction finalizer);

// The metatable of raised script errors; made once per state before any script runs.
void register_script_error_type(lua_State* L);
// Pushes `error` (owned) as a Lua value that carries it.
void push_script_error(lua_State* L, ScriptError* error);

// What a failed load or resume left on top of `L`'s stack, as a script error.
ScriptError load_error(lua_State* L, int status);
ScriptError run_error(lua_State* L, int status);

}  // namespace dov
