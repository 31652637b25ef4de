#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "script_runner/bounded_library.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dov {

bool ScriptFileCount::take() {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
        if (held >= limit_) return false;
    } while (!held_.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
    return true;
}

namespace {

// Everything here is C-style on purpose: Lua's errors leave these frames with a long jump.

// The registry's key of the state's count: its address.
const char count_key = 0;

ScriptFileCount* file_count(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &count_key);
    auto* count = static_cast<ScriptFileCount*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return count;
}

// The library's own close of a file it opened, which gives the file's place back.
int counted_close(lua_State* L) {
    auto* stream = static_cast<luaL_Stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    const int closed = fclose(stream->f);
    give_back_script_file(L);
    return luaL_fileresult(L, closed == 0, nullptr);
}

// What the library says when no descriptor is left, for `name` (none: a temporary file).
int too_many_files(lua_State* L, const char* name, bool raises) {
    if (raises) return luaL_error(L, "cannot open file '%s' (%s)", name, std::strerror(EMFILE));
    errno = EMFILE;
    return luaL_fileresult(L, 0, name);
}

// Upvalues: the library's function; the position of the file among its results; whether it
// opens a file only when given a name (io.lines, io.input, io.output, which raise where it
// fails). The file it opened counts until it is closed or collected.
int counted_opener(lua_State* L) {
    const auto file_at = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    const bool opens_by_name = lua_toboolean(L, lua_upvalueindex(3));
    const bool opens = !opens_by_name || lua_type(L, 1) == LUA_TSTRING;
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (opens && !take_script_file(L)) return too_many_files(L, name, opens_by_name);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != LUA_OK) {
        if (opens) give_back_script_file(L);
        return lua_error(L);
    }
    if (!opens) return lua_gettop(L);
    auto* stream = static_cast<luaL_Stream*>(luaL_testudata(L, file_at, LUA_FILEHANDLE));
    if (stream && stream->closef) {
        stream->closef = counted_close;
    } else {
        give_back_script_file(L);
    }
    return lua_gettop(L);
}

void count_files_of(lua_State* L, const char* function, int file_at, bool opens_by_name) {
    lua_getfield(L, -1, function);
    lua_pushinteger(L, file_at);
    lua_pushboolean(L, opens_by_name);
    lua_pushcclosure(L, counted_opener, 3);
    lua_setfield(L, -2, function);
}

}  // namespace

bool take_script_file(lua_State* L) {
    ScriptFileCount* count = file_count(L);
    if (!count || count->take()) return true;
    // Handles the scripts dropped hold their places until collected, and the collector may not
    // have come round yet: one full collection closes them before the open is refused.
    lua_gc(L, LUA_GCCOLLECT);
    return count->take();
}

void give_back_script_file(lua_State* L) {
    if (ScriptFileCount* count = file_count(L)) count->give_back();
}

void count_script_files(lua_State* L, ScriptFileCount* count) {
    lua_pushlightuserdata(L, count);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &count_key);
    lua_getglobal(L, LUA_IOLIBNAME);
    count_files_of(L, "open", 1, false);
    count_files_of(L, "tmpfile", 1, false);
    count_files_of(L, "lines", 4, true);
    count_files_of(L, "input", 1, true);
    count_files_of(L, "output", 1, true);
    lua_pop(L, 1);
}

}  // namespace dov
