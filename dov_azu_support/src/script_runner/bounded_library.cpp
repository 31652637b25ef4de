#include "script_runner/bounded_library.hpp"

namespace dov {
namespace {

// Everything here is C-style on purpose: the hook and Lua's errors leave these frames with a
// long jump, so no frame may hold an object with a destructor.

// Elements moved between two looks at the run control.
constexpr lua_Integer moves_per_look = 1024;

void moved_one(lua_State* L, lua_Integer done) {
    if (done % moves_per_look == 0) obey_run_control(L);
}

// ---- string.rep ------------------------------------------------------------------------------

// Upvalue 1: the library's rep, which makes the text in one loop of `n` copies: bounded by the
// memory cap, except for an empty text and separator.
int bounded_rep(lua_State* L) {
    std::size_t length = 0;
    std::size_t separator = 0;
    luaL_checklstring(L, 1, &length);
    luaL_checkinteger(L, 2);
    luaL_optlstring(L, 3, "", &separator);
    if (length + separator == 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// ---- table functions, as the library has them ------------------------------------------------

constexpr int table_reads = 1;
constexpr int table_writes = 2;
constexpr int table_lengths = 4;

bool metatable_has(lua_State* L, const char* key, int pushed) {
    lua_pushstring(L, key);
    return lua_rawget(L, -pushed) != LUA_TNIL;
}

// A table, or a value whose metatable gives what `what` asks for.
void check_table_like(lua_State* L, int arg, int what) {
    if (lua_type(L, arg) == LUA_TTABLE) return;
    int pushed = 1;
    if (lua_getmetatable(L, arg) && (!(what & table_reads) || metatable_has(L, "__index", ++pushed)) &&
        (!(what & table_writes) || metatable_has(L, "__newindex", ++pushed)) &&
        (!(what & table_lengths) || metatable_has(L, "__len", ++pushed))) {
        lua_pop(L, pushed);
        return;
    }
    luaL_checktype(L, arg, LUA_TTABLE);
}

lua_Integer checked_length(lua_State* L, int arg, int what) {
    check_table_like(L, arg, what | table_lengths);
    return luaL_len(L, arg);
}

int table_insert(lua_State* L) {
    const lua_Integer end = luaL_intop(+, checked_length(L, 1, table_reads | table_writes), 1);
    lua_Integer at = end;
    switch (lua_gettop(L)) {
        case 2: break;
        case 3:
            at = luaL_checkinteger(L, 2);
            luaL_argcheck(L, static_cast<lua_Unsigned>(at) - 1u < static_cast<lua_Unsigned>(end), 2,
                          "position out of bounds");
            for (lua_Integer i = end; i > at; --i) {
                lua_geti(L, 1, i - 1);
                lua_seti(L, 1, i);
                moved_one(L, end - i + 1);
            }
            break;
        default: return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_seti(L, 1, at);
    return 0;
}

int table_remove(lua_State* L) {
    const lua_Integer size = checked_length(L, 1, table_reads | table_writes);
    lua_Integer at = luaL_optinteger(L, 2, size);
    if (at != size) {
        luaL_argcheck(L, static_cast<lua_Unsigned>(at) - 1u <= static_cast<lua_Unsigned>(size), 2,
                      "position out of bounds");
    }
    lua_geti(L, 1, at);
    for (lua_Integer done = 1; at < size; ++at, ++done) {
        lua_geti(L, 1, at + 1);
        lua_seti(L, 1, at);
        moved_one(L, done);
    }
    lua_pushnil(L);
    lua_seti(L, 1, at);
    return 1;
}

int table_move(lua_State* L) {
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer to = luaL_checkinteger(L, 4);
    const int target = lua_isnoneornil(L, 5) ? 1 : 5;
    check_table_like(L, 1, table_reads);
    check_table_like(L, target, table_writes);
    if (last >= first) {
        luaL_argcheck(L, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        const lua_Integer count = last - first + 1;
        luaL_argcheck(L, to <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        const bool forward = to > last || to <= first || (target != 1 && !lua_compare(L, 1, target, LUA_OPEQ));
        for (lua_Integer done = 0; done < count; ++done) {
            const lua_Integer i = forward ? done : count - 1 - done;
            lua_geti(L, 1, first + i);
            lua_seti(L, target, to + i);
            moved_one(L, done + 1);
        }
    }
    lua_pushvalue(L, target);
    return 1;
}

}  // namespace

void replace_unbounded_functions(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getfield(L, -1, "rep");
    lua_pushcclosure(L, bounded_rep, 1);
    lua_setfield(L, -2, "rep");
    lua_pop(L, 1);
    static constexpr luaL_Reg table_functions[] = {
        {"insert", table_insert},
        {"remove", table_remove},
        {"move", table_move},
        {nullptr, nullptr},
    };
    lua_getglobal(L, LUA_TABLIBNAME);
    luaL_setfuncs(L, table_functions, 0);
    lua_pop(L, 1);
}

}  // namespace dov
