#pragma once
// The program API every Lua machine of a tab gets.
#include "dov_azu_support/script_runner/run_state.hpp"

#include <lua.hpp>

#include <cstdint>

namespace dov {

// What the API functions of one state act on; each state keeps its own copy.
struct LuaApiContext {
    std::int64_t account_id = 0;
    std::uint64_t tab_id = 0;
    SharedCommandSender command_sender;
    SharedVersionPackage package;
    SharedFlag echo;  // the tab's local-echo switch
};

// Defines the API functions in the state's globals; a function that cannot be defined is
// logged and left out. Call only while the UI channel exists.
void register_lua_api(lua_State* L, const LuaApiContext& context);

}  // namespace dov
