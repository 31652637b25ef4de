#include "dov_azu_support/script_runner/lua_support.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"

#include <exception>
#include <new>
#include <string>

namespace dov {
namespace {

constexpr const char* error_type_name = "dov.script_error";

int collect_script_error(lua_State* L) {
    auto** slot = static_cast<ScriptError**>(luaL_checkudata(L, 1, error_type_name));
    delete *slot;
    *slot = nullptr;
    return 0;
}

std::string stack_text(lua_State* L) {
    if (lua_type(L, -1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        return std::string(text, length);
    }
    return std::string("(error object is a ") + luaL_typename(L, -1) + " value)";
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

namespace detail {

ScriptError* call_guarded(lua_State* L, LuaResult (*fn)(lua_State*), int& results) noexcept {
    // A memory error would leave the function's C++ objects behind: it pushes past the cap.
    LuaMemoryShare::Grace grace(L);
    try {
        auto result = fn(L);
        if (result) {
            results = *result;
            return nullptr;
        }
        return new ScriptError(std::move(result.error()));
    } catch (const std::exception& e) {
        return new ScriptError(external_error(orvane::GeneralError(e.what())));
    } catch (...) {
        return new ScriptError(external_error(orvane::GeneralError("unknown exception")));
    }
}

// Wraps the owned cause with the traceback on top of the stack; the cause is consumed.
ScriptError* wrap_in_callback_error(lua_State* L, ScriptError* cause) noexcept {
    std::size_t length = 0;
    const char* traceback = lua_tolstring(L, -1, &length);
    auto* wrapped = new ScriptError{script_error::CallbackError{
        std::string(traceback, length), ScriptErrorRef(cause)}};
    return wrapped;
}

int raise_callback_error(lua_State* L, ScriptError* cause) {
    luaL_traceback(L, L, nullptr, 0);
    ScriptError* wrapped = wrap_in_callback_error(L, cause);
    lua_pop(L, 1);
    push_script_error(L, wrapped);
    return lua_error(L);
}

}  // namespace detail

int capped_pcall(lua_State* L, int arguments, int results) {
    LuaMemoryShare::Grace capped(L, false);
    return lua_pcall(L, arguments, results, 0);
}

void hide_metatable(lua_State* L, int index) {
    index = lua_absindex(L, index);
    lua_pushboolean(L, 0);
    lua_setfield(L, index, "__metatable");
}

void register_hidden_type(lua_State* L, const char* name, lua_CFunction finalizer) {
    luaL_newmetatable(L, name);
    lua_pushcfunction(L, finalizer);
    lua_setfield(L, -2, "__gc");
    hide_metatable(L, -1);
    lua_pop(L, 1);
}

void register_script_error_type(lua_State* L) { register_hidden_type(L, error_type_name, collect_script_error); }

void push_script_error(lua_State* L, ScriptError* error) {
    auto** slot = static_cast<ScriptError**>(lua_newuserdatauv(L, sizeof(ScriptError*), 0));
    *slot = error;
    luaL_setmetatable(L, error_type_name);
}

ScriptError load_error(lua_State* L, int status) {
    std::string text = stack_text(L);
    if (status == LUA_ERRMEM) return {script_error::MemoryError{std::move(text)}};
    if (status != LUA_ERRSYNTAX) return {script_error::RuntimeError{std::move(text)}};
    const bool incomplete = ends_with(text, "<eof>") || ends_with(text, "'<eof>'");
    return {script_error::SyntaxError{std::move(text), incomplete}};
}

ScriptError run_error(lua_State* L, int status) {
    if (auto** slot = static_cast<ScriptError**>(luaL_testudata(L, -1, error_type_name));
        slot && *slot) {
        return **slot;
    }
    std::string text = stack_text(L);
    if (status == LUA_ERRMEM) return {script_error::MemoryError{std::move(text)}};
    return {script_error::RuntimeError{std::move(text)}};
}

}  // namespace dov
