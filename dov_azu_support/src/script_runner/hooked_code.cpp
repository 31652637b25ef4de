#include "script_runner/hooked_code.hpp"

#include "dov_azu_support/script_runner/lua_support.hpp"

namespace dov {
namespace {

// ---- protected bodies -------------------------------------------------------------------------

// An error ends a protected call with hooks on again, and closes the call's to-be-closed
// variables then, under the hook; a body whose error ended the thread itself would leave them
// to be closed with hooks off.
template <bool report>
int finish_body(lua_State* L, int status, lua_KContext) {
    if (status == LUA_OK || status == LUA_YIELD) {
        if constexpr (report) {
            lua_settop(L, 0);
            return 0;
        }
        return lua_gettop(L);
    }
    if constexpr (report) {
        lua_pushinteger(L, status);
        lua_insert(L, -2);
        return 2;
    }
    return lua_error(L);
}

// Calls upvalue 1 when the body has one, else argument 1, with the other arguments.
template <bool report>
int protected_body(lua_State* L) {
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TNONE) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
    }
    const int status = lua_pcallk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, 0, finish_body<report>);
    return finish_body<report>(L, status, 0);
}

// Calls the function at `function` with the value at `argument` on a new thread, which takes
// the hook of `L` and has hooks on whatever `L` has. Leaves its first result (nil when none) or
// its error on `L`, and returns the status; a yield ends the call.
int call_on_hooked_thread(lua_State* L, int function, int argument) {
    function = lua_absindex(L, function);
    argument = lua_absindex(L, argument);
    lua_State* thread = lua_newthread(L);
    lua_pushcfunction(thread, protected_body<false>);
    lua_pushvalue(L, function);
    lua_pushvalue(L, argument);
    lua_xmove(L, thread, 2);
    int results = 0;
    const int status = lua_resume(thread, L, 2, &results);
    if (status == LUA_OK || status == LUA_YIELD) {
        if (results == 0) lua_pushnil(thread);
        if (results > 1) lua_pop(thread, results - 1);  // the first result is the lowest
    }
    lua_xmove(thread, L, 1);
    lua_resetthread(thread);
    lua_remove(L, -2);  // the thread
    return status;
}

// ---- finalizers ------------------------------------------------------------------------------

// Lua runs a finalizer with hooks off, and takes it from the object's metatable only when the
// object goes, so a script may put any function there at any time. No script table is marked
// for finalization itself, then: a companion userdata is, which goes together with the table and
// runs the table's __gc of that moment on a thread of its own, which has the hook.

constexpr const char* companion_type_name = "orvane.finalizer_companion";
// Its address is the registry key of the table companions, weak-keyed by their tables.
const char companions_key = 0;

void push_companions(lua_State* L) { lua_rawgetp(L, LUA_REGISTRYINDEX, &companions_key); }

// A companion's __gc. Argument 1: the companion, whose user value is its table.
int run_table_finalizer(lua_State* L) {
    if (!luaL_testudata(L, 1, companion_type_name)) return 0;
    lua_settop(L, 1);
    lua_getiuservalue(L, 1, 1);  // 2: the table
    // A table that comes back to life is marked again by its next setmetatable.
    push_companions(L);
    lua_pushvalue(L, 2);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (!lua_getmetatable(L, 2)) return 0;
    lua_pushliteral(L, "__gc");
    if (lua_rawget(L, 3) == LUA_TNIL) return 0;
    const int status = call_on_hooked_thread(L, 4, 2);
    if (status != LUA_OK && status != LUA_YIELD) return lua_error(L);
    return 0;
}

// Gives the table at `table` a companion unless it has one. Whatever can fail comes before the
// companion is marked, so that a failure never finalizes a table that is still in use.
void add_companion(lua_State* L, int table) {
    push_companions(L);
    lua_pushvalue(L, table);
    if (lua_rawget(L, -2) != LUA_TNIL) {
        lua_pop(L, 2);
        return;
    }
    lua_pop(L, 1);
    luaL_getmetatable(L, companion_type_name);
    lua_newuserdatauv(L, 0, 1);
    lua_pushvalue(L, table);
    lua_setiuservalue(L, -2, 1);
    lua_pushvalue(L, table);
    lua_pushvalue(L, -2);
    lua_rawset(L, -5);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    lua_pop(L, 2);
}

// setmetatable for scripts, with the library's checks. When the metatable has a __gc field, the
// table gets a companion and is set while the field is taken out for a moment; nothing in
// between allocates, so nothing can fail or collect before the field is back.
int script_setmetatable(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argexpected(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table");
    if (luaL_getmetafield(L, 1, "__metatable") != LUA_TNIL) {
        return luaL_error(L, "cannot change a protected metatable");
    }
    lua_settop(L, 2);
    lua_pushliteral(L, "__gc");  // 3
    lua_pushvalue(L, 3);
    if (type == LUA_TNIL || lua_rawget(L, 2) == LUA_TNIL) {  // 4: the finalizer
        lua_settop(L, 2);
        lua_setmetatable(L, 1);
        return 1;
    }
    add_companion(L, 1);
    lua_pushvalue(L, 3);
    lua_pushnil(L);
    lua_rawset(L, 2);
    lua_pushvalue(L, 2);
    lua_setmetatable(L, 1);
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_rawset(L, 2);
    lua_settop(L, 1);
    return 1;
}

void open_finalizer_companions(lua_State* L) {
    register_hidden_type(L, companion_type_name, run_table_finalizer);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &companions_key);
}

// ---- message handlers and coroutines --------------------------------------------------------

// The message handler that xpcall is given: the script's handler (upvalue 1) on a hooked
// thread. What that ends with, a result or an error, is the message; a yield keeps the error.
int run_message_handler(lua_State* L) {
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (call_on_hooked_thread(L, 2, 1) == LUA_YIELD) lua_settop(L, 1);
    return 1;
}

// Below the results: the called function and the handler.
constexpr int xpcall_slots = 2;

int finish_xpcall(lua_State* L, int status, lua_KContext) {
    if (status != LUA_OK && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_pushvalue(L, -2);
        return 2;
    }
    return lua_gettop(L) - xpcall_slots;
}

// xpcall(f, msgh, ...): true and the results of f, or false and the message.
int script_xpcall(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, run_message_handler, 1);
    lua_replace(L, 2);
    lua_pushboolean(L, 1);
    lua_pushvalue(L, 1);
    lua_rotate(L, xpcall_slots + 1, 2);  // f, handler, true, f, arguments
    const int status = lua_pcallk(L, count - 2, LUA_MULTRET, 2, 0, finish_xpcall);
    return finish_xpcall(L, status, 0);
}

// coroutine.create or coroutine.wrap (upvalue 1), given the script's function in a protected
// body: an error that ends the coroutine finds its to-be-closed variables closed already.
int make_protected_coroutine(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    lua_pushcclosure(L, protected_body<false>, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

void wrap_coroutine_maker(lua_State* L, const char* name) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, make_protected_coroutine, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

void keep_code_under_hook(lua_State* L) {
    open_finalizer_companions(L);
    lua_register(L, "setmetatable", script_setmetatable);
    lua_register(L, "xpcall", script_xpcall);
    lua_getglobal(L, LUA_COLIBNAME);
    wrap_coroutine_maker(L, "create");
    wrap_coroutine_maker(L, "wrap");
    lua_pop(L, 1);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    hide_metatable(L, -1);
    lua_pop(L, 1);
}

int run_script_body(lua_State* L) { return protected_body<true>(L); }

}  // namespace dov
