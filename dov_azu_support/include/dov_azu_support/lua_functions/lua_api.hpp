#pragma once
// The program API every Lua machine of a tab gets: output, commands, sleep, the timer and
// trigger switches and the global variables.
#include "dov_azu_support/script_runner/run_state.hpp"

#include <lua.hpp>

#include <cstdint>
#include <optional>

class Fl_Text_Display;

namespace dov {

// What the API functions of one state act on; each state keeps its own copy.
struct LuaApiContext {
    std::int64_t account_id = 0;
    std::uint64_t tab_id = 0;
    SharedCommandSender command_sender;
    SharedVersionPackage package;
    SharedFlag echo;  // the tab's local-echo switch
};

// Defines the API functions in the state's globals, then the stored global variables; a
// function that cannot be defined is logged and left out. Call only while the UI channel
// exists.
void register_lua_api(lua_State* L, const LuaApiContext& context);

// For the editors' test runs, after register_lua_api: `debug` writes to the editor's test log
// instead of the tab, and `clear_console` empties that log.
void register_test_console_api(lua_State* L, Fl_Text_Display* test_log);

// How `sleep` asks its machine to wait: it yields these two values. The machine resumes the
// script with no values once the time has passed.
bool is_sleep_request(lua_State* L, int results);
// The milliseconds of the request on top of the stack (popped).
std::uint64_t take_sleep_request(lua_State* L);

// The local time of day "hh:mm:ss.uuuuuu" that debug lines start with.
std::string debug_time_stamp();

}  // namespace dov
