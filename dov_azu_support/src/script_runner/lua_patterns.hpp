#pragma once
// The pattern functions of the string library (find, match, gmatch, gsub) with a matcher that
// counts its steps like the hook counts instructions: every hook count of steps it calls the
// hook of the calling thread, so a long match stops when the script is terminated or its time is
// up, with the hook's error, as a loop of instructions would.
#include <lua.hpp>

namespace dov {

// Puts the four functions in place of the string library's (the table `string` on top of the
// stack); string methods reach them through the strings' metatable.
void replace_pattern_functions(lua_State* L);

}  // namespace dov
