#include "dov_azu_support/lua_functions/lua_api.hpp"

#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"

#include <cstdio>
#include <new>
#include <string>

namespace dov {
namespace {

constexpr const char* context_type_name = "dov.lua_api_context";

const LuaApiContext& api_context(lua_State* L) {
    return *static_cast<const LuaApiContext*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Text of the first argument without calling into Lua (so nothing can raise here).
std::string value_text(lua_State* L) {
    char buffer[64];
    switch (lua_type(L, 1)) {
        case LUA_TNONE:
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua_toboolean(L, 1) ? "true" : "false";
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(L, 1, &length);
            return std::string(text, length);
        }
        case LUA_TNUMBER:
            if (lua_isinteger(L, 1)) return std::to_string(lua_tointeger(L, 1));
            std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, lua_tonumber(L, 1));
            return buffer;
        default:
            std::snprintf(buffer, sizeof buffer, "%s: %p", luaL_typename(L, 1), lua_topointer(L, 1));
            return buffer;
    }
}

LuaResult echo(lua_State* L) {
    auto item = vistra::new_text_item(value_text(L));
    item.font = 2;
    item.size = 16;
    item.custom_font = true;
    std::vector<vistra::DisplayPacket> packets;
    packets.push_back(vistra::data_packet(std::move(item)));
    send_ui_message(ui::DisplayItems{std::move(packets), api_context(L).tab_id});
    lua_settop(L, 1);
    return 1;
}

int collect_context(lua_State* L) {
    static_cast<LuaApiContext*>(lua_touserdata(L, 1))->~LuaApiContext();
    return 0;
}

struct Definition {
    const char* name;
    lua_CFunction function;
};

constexpr Definition definitions[] = {
    {"echo", lua_trampoline<echo>},
};

// Protected: [context pointer]. Leaves the state's copy of the API context on the stack,
// made on first use and kept in the registry for every closure.
void push_context(lua_State* L) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, context_type_name) != LUA_TNIL) return;
    lua_pop(L, 1);
    const auto* context = static_cast<const LuaApiContext*>(lua_touserdata(L, 1));
    luaL_newmetatable(L, context_type_name);
    lua_pushcfunction(L, collect_context);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    void* memory = lua_newuserdatauv(L, sizeof(LuaApiContext), 0);
    new (memory) LuaApiContext(*context);
    luaL_setmetatable(L, context_type_name);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, context_type_name);
}

// Protected: [context pointer, definition pointer]. Stores one function in the globals with the
// API context as its upvalue.
int define_function(lua_State* L) {
    const auto* definition = static_cast<const Definition*>(lua_touserdata(L, 2));
    push_context(L);
    lua_pushcclosure(L, definition->function, 1);
    lua_setglobal(L, definition->name);
    return 0;
}

void log_failure(lua_State* L, const char* name) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    orvane::log::get("dov_azu_support::lua_functions")
        ->error("注册 {} 函数失败：{}", name, std::string_view(text ? text : "", text ? length : 0));
    lua_pop(L, 1);
}

}  // namespace

void register_lua_api(lua_State* L, const LuaApiContext& context) {
    for (const auto& definition : definitions) {
        lua_pushcfunction(L, define_function);
        lua_pushlightuserdata(L, const_cast<LuaApiContext*>(&context));
        lua_pushlightuserdata(L, const_cast<Definition*>(&definition));
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) log_failure(L, definition.name);
    }
}

}  // namespace dov
