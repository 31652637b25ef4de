#pragma once
// Keeps every piece of a script's code under the hook that stops it. Lua runs some code with
// hooks off: finalizers always; and, once the hook has raised an error, that error's message
// handler and whatever later runs on the thread the error ended (the closing of its
// to-be-closed variables). Such code runs here on a thread of its own, or inside a protected
// call that the error ends first, where hooks are on again.
#include <lua.hpp>

namespace dov {

// Protected (in open_machine_libraries): replaces setmetatable, xpcall, coroutine.create and
// coroutine.wrap with forms that keep their code under the hook, and hides the metatable of
// file handles, whose finalizer no script may replace.
void keep_code_under_hook(lua_State* L);

// The function a script thread starts with: it calls its argument 1 with the other arguments in
// a protected call. It returns nothing when the call returned, and two values when it failed:
// the status and the error, after the failed call's to-be-closed variables were closed.
int run_script_body(lua_State* L);

}  // namespace dov
