#pragma once
// Library functions that the stock libraries run as one long loop in C, or as a wait for a
// child process, where no hook reaches them: here they look at the run control as they go, and
// an empty string.rep is no loop at all.
#include <lua.hpp>

namespace dov {

class ScriptFileCount;

// Protected (in open_machine_libraries): replaces string.rep, table.insert, table.remove and
// table.move.
void replace_unbounded_functions(lua_State* L);

// Protected (in open_machine_libraries): replaces os.execute and io.popen with forms that run
// the command in a process group of its own and end that group when the script must stop.
void replace_process_functions(lua_State* L);

// Protected (in open_machine_libraries): io.open, io.tmpfile, io.lines, io.input and
// io.output count the files they open against `count`, kept by the caller for the state's life.
void count_script_files(lua_State* L, ScriptFileCount* count);
// Takes a place for one more open file of the state's scripts; false when none is left, even
// after a full collection of the state. Every place taken is given back when its file closes.
bool take_script_file(lua_State* L);
void give_back_script_file(lua_State* L);

// False when the script must end; a paused script waits. Defined with the machine's hook.
bool script_may_go_on(lua_State* L);

// Raises the error that stops the script when its run control says so; a paused script waits.
// Defined with the machine's hook.
void obey_run_control(lua_State* L);

}  // namespace dov
