// The pattern functions of the machines' string library: they give what Lua's own give, errors
// included, and a long match meets the hook.
#include "script_runner/lua_patterns.hpp"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace dov {
namespace {

// Runs `script` in a new state with the standard libraries, Lua's pattern functions or ours,
// and gives the text it returns or its error.
std::string run(const std::string& script, bool ours) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (ours) {
        lua_getglobal(L, LUA_STRLIBNAME);
        replace_pattern_functions(L);
        lua_pop(L, 1);
    }
    std::string result = "error: ";
    if (luaL_loadstring(L, script.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        result += lua_tostring(L, -1);
    } else {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        result.assign(text, length);
    }
    lua_close(L);
    return result;
}

// Defines try(subject, pattern, init): every function on those, with results or errors as text,
// one line each.
constexpr const char* harness = R"lua(
    local out = {}
    local function show(...)
        local t = table.pack(...)
        for i = 1, t.n do t[i] = type(t[i]) .. ":" .. tostring(t[i]) end
        return table.concat(t, ",")
    end
    local function note(...) out[#out + 1] = show(pcall(...)) end
    local function all(s, p, init)
        local r = {}
        for a, b in string.gmatch(s, p, init) do r[#r + 1] = show(a, b) end
        return table.concat(r, ";")
    end
    local function try(s, p, init)
        note(string.find, s, p, init)
        note(string.find, s, p, init, true)
        note(string.match, s, p, init)
        note(all, s, p, init)
        note(string.gsub, s, p, "<%0|%1>")
        note(string.gsub, s, p, function(...) return show(...) end, 2)
        note(string.gsub, s, p, {a = "A", b = false, ["1"] = 1})
    end
)lua";

TEST(LuaPatterns, MatchAsLuasOwnFunctionsDo) {
    const std::string cases = R"lua(
        try("hello world", "o w") try("hello world", "l+") try("hello", "^h") try("hello", "^e")
        try("hello", "o$") try("hello", "l*") try("hello", "l-o") try("hello", "(h)(e)")
        try("hello", "()ll()") try("hello", "x?h") try("hello", "[aeiou]") try("hello", "[^aeiou]+")
        try("a]b", "[]]") try("a]b", "[^]]+") try("a-b", "[a-]+") try("a-b", "[-a]+") try("a%b", "[%%]")
        try("abc123", "%d+") try("abc123", "%D+") try("  x ", "%s*(%S)%s*") try("x1_", "%w+")
        try("x1_", "%W") try("\t\n", "%c+") try("!?", "%p+") try("ab", "%q") try("aQ", "%Q")
        try("0xfF", "%x+") try("ABC", "%u%l") try("ab", "[%a-z]") try("-", "[%a-z]")
        try("abc", "[a-c]+") try("abc", "[c-a]+") try("a.b", ".") try("a.b", "%.")
        try("THE (quick) fox", "%((%a+)%)") try("f(a(b)c)d", "%b()") try("(()", "%b()")
        try('"a"', '%b""') try("THE (quick) fox", "%f[%a]%a+") try("hello", "%f[%z]")
        try("abc", "%f[%w]%w+%f[%W]") try("abab", "(ab)%1") try("abab", "(a)(b)%2") try("aaa", "(a)%1*")
        try("a", "()%1") try("abc", "(()(b))") try("abc", "((a)(b)(c))") try("aaab", "(a-)(.)")
        try("a\0b", "%z") try("a\0b", "[\0]") try("", "") try("", "x*") try("abc", "%w*")
        try("x^y", "x^") try("x$y", "$y") try("x$y", "x$") try("aaa", "^a-$") try("ab", "a?b?c?")
        try("abc", "", 10) try("abc", "", 4) try("abc", "b", -1) try("abc", "b", -2)
        try("abc", "b", -10) try("abc", "b", 0) try("hello", "(l)(l)", 4)
        try("x", "%1") try("x", "%0") try("x", "(x") try("x", "x)") try("x", "%") try("x", "[x")
        try("x", "[%") try("x", "[") try("x", "%b") try("x", "%bx") try("x", "%f") try("x", "%fx")
        try("x", "%f[x") try(string.rep("a", 40), string.rep("(a)", 33))
        try(string.rep("a", 300), string.rep("a?", 300))
        note(string.gsub, "abc", "b", "%x") note(string.gsub, "abc", "b", "x%")
        note(string.gsub, "abc", "(b)", "%2") note(string.gsub, "abc", "b", true)
        note(string.gsub, "abc", "b", function() return {} end) note(string.gsub, "abc", "b", 12)
        note(string.gsub, "aaa", "^a", "b") note(string.gsub, "abc", "b", "x", -1)
        note(string.find, 123, 2) note(string.find, nil, "x") note(string.match, "a", string.rep("()", 33))
        return table.concat(out, "\n"))lua";
    const std::string theirs = run(std::string(harness) + cases, false);
    ASSERT_EQ(theirs.rfind("error", 0), std::string::npos) << theirs;
    EXPECT_EQ(run(std::string(harness) + cases, true), theirs);
}

TEST(LuaPatterns, RandomPatternsMatchAsLuasOwnFunctionsDo) {
    const std::string sweep = R"lua(
        math.randomseed(35)
        local atoms = {"a", "b", "%", "(", ")", "[", "]", "^", "$", "*", "+", "-", "?", ".", "%a",
                       "%d", "%b()", "%f[a]", "%1", "%2", "[^a]", "[a-c]", "x", "()", "%z", "\0"}
        local letters = {"a", "b", "(", ")", "x", "1", "-", "]", "\0", " "}
        local function pick(from, most)
            local t = {}
            for i = 1, math.random(0, most) do t[i] = from[math.random(#from)] end
            return table.concat(t)
        end
        for i = 1, 1500 do try(pick(letters, 10), pick(atoms, 8), math.random(-12, 12)) end
        return table.concat(out, "\n"))lua";
    EXPECT_EQ(run(std::string(harness) + sweep, true), run(std::string(harness) + sweep, false));
}

TEST(LuaPatterns, GsubThatReplacesNothingGivesBackTheStringItWasGiven) {
    const std::string script = R"lua(
        local s = string.rep("a", 100)
        local function same(r) return string.format("%p", s) == string.format("%p", r) end
        local count = 0
        local kept = string.gsub(s, ".", function(x) count = count + 1 return nil end)
        local results = {same((string.gsub(s, "b", "c"))), same((string.gsub(s, ".", {x = "y"}))),
                         same(kept), count == 100, not same((string.gsub(s, "a", "a", 1)))}
        for i = 1, #results do results[i] = tostring(results[i]) end
        return table.concat(results, " "))lua";
    EXPECT_EQ(run(script, true), "true true true true true");
    EXPECT_EQ(run(script, true), run(script, false));
}

int hook_calls = 0;

// Ends the running code at its third count event.
void stopping_hook(lua_State* L, lua_Debug* event) {
    if (event->event != LUA_HOOKCOUNT || ++hook_calls < 3) return;
    lua_pushliteral(L, "stopped");
    lua_error(L);
}

TEST(LuaPatterns, LongMatchesMeetTheHookAtItsCount) {
    const std::string subject = "local s, p = ('a'):rep(40), ('a?'):rep(40) .. ('a'):rep(40); ";
    const char* calls[] = {"s:find(p)", "s:match(p)", "for m in s:gmatch(p) do end", "s:gsub(p, '')",
                           "s:rep(4):find('(.-)b')", "(s .. '('):rep(300):find('%b()')",
                           // a long set counts for its length at every character
                           "('b'):rep(100):find('[' .. ('a'):rep(1e6) .. ']')",
                           "('b'):rep(100):find('%f[' .. ('a'):rep(1e6) .. ']')"};
    for (const char* call : calls) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        lua_getglobal(L, LUA_STRLIBNAME);
        replace_pattern_functions(L);
        lua_pop(L, 1);
        hook_calls = 0;
        lua_sethook(L, stopping_hook, LUA_MASKCOUNT, 1000);
        ASSERT_EQ(luaL_loadstring(L, (subject + call).c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN) << call;
        EXPECT_STREQ(lua_tostring(L, -1), "stopped") << call;
        EXPECT_EQ(hook_calls, 3) << call;
        lua_close(L);
    }
}

}  // namespace
}  // namespace dov
