#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace dov {
namespace {

// A state with the machines' libraries; `push` evaluates a Lua expression onto the stack.
class LuaState {
public:
    LuaState() : L(luaL_newstate()) {
        lua_pushcfunction(L, open_machine_libraries);
        EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    }
    ~LuaState() { lua_close(L); }
    void push(const std::string& expression) {
        ASSERT_EQ(luaL_dostring(L, ("return " + expression).c_str()), LUA_OK) << lua_tostring(L, -1);
    }
    lua_State* L;
};

void clear_vars() {
    auto& table = global_var_table();
    std::unique_lock lock(table.mutex);
    table.vars.clear();
}

std::optional<db::GlobalVar> stored(const std::string& name) {
    auto& table = global_var_table();
    std::shared_lock lock(table.mutex);
    auto found = table.vars.find(name);
    if (found == table.vars.end()) return std::nullopt;
    return found->second;
}

void put(const std::string& name, db::VarType type, std::string text) {
    auto& table = global_var_table();
    std::unique_lock lock(table.mutex);
    table.vars.insert_or_assign(name, db::new_global_var(type, name, std::move(text)));
}

struct ValueCase {
    const char* lua;       // expression
    const char* shown;     // what echo shows
    const char* pretty;    // the pretty form (test console, table contents)
    const char* set_type;  // stored type, "" when set refuses the value
    const char* set_text;
    const char* got;       // pretty form of what get gives back, "" when get fails
};

const ValueCase value_cases[] = {
    {"nil", "nil", "nil", "Nil", "", "nil"},
    {"true", "true", "true", "Boolean", "true", "true"},
    {"-42", "-42", "-42", "Integer", "-42", "-42"},
    {"3.0", "3", "3", "Number", "3", "3"},
    {"2.0", "2", "2", "Number", "2", "2"},
    {"0.1", "0.1", "0.1", "Number", "0.1", "0.1"},
    {"-0.0", "-0", "-0", "Number", "-0", "-0"},
    {"1e20", "100000000000000000000", "100000000000000000000", "Number",
     "100000000000000000000", "100000000000000000000"},
    {"1/0", "inf", "inf", "Number", "inf", "inf"},
    {"0/0", "NaN", "NaN", "Number", "NaN", "NaN"},
    {"'a\\\\nb'", "a\nb", "\"a\\\\nb\"", "String", "a\\nb", "\"a\\\\nb\""},
    {"'x\"y'", "x\"y", "\"x\\\"y\"", "String", "x\"y", "\"x\\\"y\""},
    {"'\\x5cu{4e2d}'", "中", "\"\\\\u{4e2d}\"", "String", "\\u{4e2d}", "\"\\\\u{4e2d}\""},
    {"{}", "{}", "{}", "Table", "{}", "{}"},
    {"{10, 20}", "{\n  [1] = 10,\n  [2] = 20,\n}", "{\n  [1] = 10,\n  [2] = 20,\n}", "Table",
     "{\n  [1] = 10,\n  [2] = 20,\n}", "{\n  [1] = 10,\n  [2] = 20,\n}"},
    {"{b = {1}, a = '中\\t\\0', [true] = 2.0, [false] = 1, [1.5] = 'x', [-1] = 'y'}",
     "{\n  [false] = 1,\n  [true] = 2,\n  [-1] = \"y\",\n  [1.5] = \"x\",\n"
     "  [\"a\"] = \"中\\t\\0\",\n  [\"b\"] = {\n    [1] = 1,\n  },\n}",
     "{\n  [false] = 1,\n  [true] = 2,\n  [-1] = \"y\",\n  [1.5] = \"x\",\n"
     "  [\"a\"] = \"中\\t\\0\",\n  [\"b\"] = {\n    [1] = 1,\n  },\n}",
     "Table",
     "{\n  [false] = 1,\n  [true] = 2,\n  [-1] = \"y\",\n  [1.5] = \"x\",\n"
     "  [\"a\"] = \"中\\t\\0\",\n  [\"b\"] = {\n    [1] = 1,\n  },\n}",
     // 2.0 in a table comes back as the integer 2
     "{\n  [false] = 1,\n  [true] = 2,\n  [-1] = \"y\",\n  [1.5] = \"x\",\n"
     "  [\"a\"] = \"中\\t\\0\",\n  [\"b\"] = {\n    [1] = 1,\n  },\n}"},
    {"{'\\xff\\x01a'}", "{\n  [1] = b\"\\xff\\x01a\",\n}", "{\n  [1] = b\"\\xff\\x01a\",\n}",
     "Table", "{\n  [1] = b\"\\xff\\x01a\",\n}", ""},
    {"{'\\xff\\\\\"\\t'}", "{\n  [1] = b\"\\xff\\\\\\\"\\t\",\n}",
     "{\n  [1] = b\"\\xff\\\\\\\"\\t\",\n}", "Table", "{\n  [1] = b\"\\xff\\\\\\\"\\t\",\n}", ""},
    // the smallest integer's digits alone would read back as a float
    {"{math.mininteger, math.maxinteger}",
     "{\n  [1] = -9223372036854775807 - 1,\n  [2] = 9223372036854775807,\n}",
     "{\n  [1] = -9223372036854775807 - 1,\n  [2] = 9223372036854775807,\n}", "Table",
     "{\n  [1] = -9223372036854775807 - 1,\n  [2] = 9223372036854775807,\n}",
     "{\n  [1] = -9223372036854775807 - 1,\n  [2] = 9223372036854775807,\n}"},
    {"math.mininteger", "-9223372036854775808", "-9223372036854775808", "Integer", "-9223372036854775808",
     "-9223372036854775808"},
    {"{'e\\u{301}'}", "{\n  [1] = \"e\\u{301}\",\n}", "{\n  [1] = \"e\\u{301}\",\n}", "Table",
     "{\n  [1] = \"e\\u{301}\",\n}", "{\n  [1] = \"e\\u{301}\",\n}"},
};

TEST(LuaValues, EchoSetAndGetOfEachKind) {
    for (const auto& c : value_cases) {
        SCOPED_TRACE(c.lua);
        clear_vars();
        LuaState lua;
        lua.push(c.lua);
        EXPECT_EQ(display_text(lua.L, -1), c.shown);
        EXPECT_EQ(pretty_text(lua.L, -1), c.pretty);
        ASSERT_TRUE(set_global_var(lua.L, "v", -1, std::nullopt));
        const auto var = stored("v");
        ASSERT_TRUE(var);
        EXPECT_EQ(db::var_type_name(*var->var_type), c.set_type);
        EXPECT_EQ(var->var_value, c.set_text);

        DataLuaState fresh;
        const auto got = text_to_lua_value(fresh.get(), "v");
        if (*c.got == '\0') {
            EXPECT_FALSE(got);
        } else {
            ASSERT_TRUE(got) << debug_form(got.error());
            EXPECT_EQ(pretty_text(fresh.get(), -1), c.got);
        }
    }
}

TEST(LuaValues, ReferencesShowTheirKindAndAddress) {
    LuaState lua;
    const std::pair<const char*, const char*> cases[] = {
        {"print", "function: 0x"},
        {"coroutine.create(print)", "thread: 0x"},
        {"io.stdout", "FILE*: 0x"},
        {"{[{}] = 1}", "{\n  [table: 0x"},
    };
    for (const auto& [lua_text, start] : cases) {
        lua.push(lua_text);
        EXPECT_EQ(pretty_text(lua.L, -1).rfind(start, 0), 0u) << lua_text << pretty_text(lua.L, -1);
        lua_pop(lua.L, 1);
    }
    lua_pushlightuserdata(lua.L, nullptr);
    EXPECT_EQ(pretty_text(lua.L, -1), "null");
}

TEST(LuaValues, RepeatedTablesExpandOnlyWhereTheTextCanReadBack) {
    LuaState lua;
    ASSERT_EQ(luaL_dostring(lua.L, "t = {1}; twice = {t, t}; self = {}; self[1] = self"), LUA_OK);
    lua_getglobal(lua.L, "twice");
    const std::string shown = pretty_text(lua.L, -1);
    EXPECT_EQ(shown, "{\n  [1] = {\n    [1] = 1,\n  },\n  [2] = {\n    [1] = 1,\n  },\n}");
    const std::string stored_text = pretty_text(lua.L, -1, RepeatedTable::earlier);
    EXPECT_EQ(stored_text.rfind("{\n  [1] = {\n    [1] = 1,\n  },\n  [2] = table: 0x", 0), 0u);
    lua_getglobal(lua.L, "self");
    EXPECT_EQ(pretty_text(lua.L, -1).rfind("{\n  [1] = table: 0x", 0), 0u);
}

TEST(LuaValues, SetRefusesWhatItCannotStore) {
    clear_vars();
    LuaState lua;
    lua.push("print");
    const auto set = set_global_var(lua.L, "f", -1, std::nullopt);
    ASSERT_FALSE(set);
    const auto* error = std::get_if<script_error::FromLuaConversionError>(&set.error().kind);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "不支持的类型转换");
    EXPECT_FALSE(stored("f"));
    lua_getglobal(lua.L, "f");
    EXPECT_TRUE(lua_isnil(lua.L, -1));
}

TEST(LuaValues, SetRefusesWhatWouldFillTheTableBeyondItsCap) {
    clear_vars();
    LuaState lua;
    constexpr std::size_t piece = 20u << 20;
    lua.push("('x'):rep(" + std::to_string(piece) + ")");
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(set_global_var(lua.L, name, -1, std::nullopt)) << name;
    const auto refused = set_global_var(lua.L, "d", -1, std::nullopt);
    ASSERT_FALSE(refused);
    const auto* error = std::get_if<script_error::MemoryError>(&refused.error().kind);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, "not enough memory（全局变量已满，上限 64 MiB）");
    EXPECT_FALSE(stored("d"));
    // A value in place of another counts once.
    EXPECT_TRUE(set_global_var(lua.L, "c", -1, std::nullopt));
    lua.push("'small'");
    EXPECT_TRUE(set_global_var(lua.L, "a", -1, std::nullopt));
    lua.push("('x'):rep(" + std::to_string(piece) + ")");
    EXPECT_TRUE(set_global_var(lua.L, "d", -1, std::nullopt));
    clear_vars();
}

TEST(LuaValues, SetDefinesTheGlobalAndAnnouncesIt) {
    clear_vars();
    create_control_channel();
    auto listener = control_channel()->subscribe();
    LuaState lua;
    lua.push("{5}");
    ASSERT_TRUE(set_global_var(lua.L, "123", -1, control_channel()));
    lua_getglobal(lua.L, "123");
    EXPECT_TRUE(lua_rawequal(lua.L, -1, -2));  // the same table, not a copy
    auto message = listener.try_recv();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, ControlMessage(control::GlobalVarChanged{"123"}));
    const auto id = stored("123")->id;
    lua.push("'again'");
    ASSERT_TRUE(set_global_var(lua.L, "123", -1, control_channel()));
    EXPECT_EQ(stored("123")->id, id);  // a change keeps the record
    EXPECT_EQ(stored("123")->var_value, "again");
}

struct StoredCase {
    db::VarType type;
    const char* text;
    const char* got;         // pretty form, "" when get fails
    const char* registered;  // pretty form of the global, "" when not defined
};

TEST(LuaValues, StoredTextsReadBackByType) {
    const StoredCase cases[] = {
        {db::VarType::Integer, " 5", "", "5"},
        {db::VarType::Integer, "+7", "7", "7"},
        {db::VarType::Number, "1e3", "1000", "1000"},
        {db::VarType::Number, "Infinity", "inf", "inf"},
        {db::VarType::Boolean, "True", "", ""},
        {db::VarType::Boolean, "false", "false", "false"},
        {db::VarType::Keyword, "while", "nil", ""},
        {db::VarType::Nil, "", "nil", ""},
        {db::VarType::Table, "{ x = 1 }", "{\n  [\"x\"] = 1,\n}", "{\n  [\"x\"] = 1,\n}"},
        {db::VarType::Table, "local t = {} t[1] = 2 return t", "{\n  [1] = 2,\n}",
         "{\n  [1] = 2,\n}"},
        {db::VarType::Table, "42", "", ""},
        {db::VarType::Table, "{function: 0x1234}", "", ""},
        {db::VarType::String, " s ", "\" s \"", "\" s \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clear_vars();
        put("v", c.type, c.text);
        DataLuaState fresh;
        const auto got = text_to_lua_value(fresh.get(), "v");
        if (*c.got == '\0') {
            ASSERT_FALSE(got);
            const auto* error = std::get_if<script_error::ToLuaConversionError>(&got.error().kind);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message->rfind("从字符串转换到", 0), 0u);
            // only the size: the value may be a secret
            EXPECT_TRUE(error->message->ends_with("（" + std::to_string(std::string_view(c.text).size()) + " 字节）"))
                << *error->message;
        } else {
            ASSERT_TRUE(got);
            EXPECT_EQ(pretty_text(fresh.get(), -1), c.got);
        }
        LuaState lua;
        register_global_vars(lua.L);
        lua_getglobal(lua.L, "v");
        if (*c.registered == '\0') {
            EXPECT_TRUE(lua_isnil(lua.L, -1));
        } else {
            EXPECT_EQ(pretty_text(lua.L, -1), c.registered);
        }
    }
}

TEST(LuaValues, FunctionTextsAreCompiledNotRun) {
    clear_vars();
    put("f", db::VarType::Function, "ran = true return 1 + ...");
    LuaState lua;
    register_global_vars(lua.L);
    lua_getglobal(lua.L, "ran");
    EXPECT_TRUE(lua_isnil(lua.L, -1));
    ASSERT_EQ(luaL_dostring(lua.L, "return f(2)"), LUA_OK);
    EXPECT_EQ(lua_tointeger(lua.L, -1), 3);
    EXPECT_TRUE(text_to_lua_value(lua.L, "f"));
    EXPECT_EQ(lua_type(lua.L, -1), LUA_TFUNCTION);
}

TEST(LuaValues, DataTextsCannotReachTheProgramOrRunAway) {
    const char* refused[] = {
        "os.exit(1)",
        "io.open('/etc/passwd')",
        "load('return 1')()",
        "require('os')",
        "(function() while true do end end)()",
        "(function() local t = {} for i = 1, 1e9 do t[i] = i end end)()",
        "(function() local s = 'x' while true do s = s .. s end end)()",
        "coroutine.yield()",
        "('x'):rep(1e9)",
        "('a'):rep(40):find('.-.-.-.-.-.-.-.-.-.-.-.-b')",
        "('%d'):format(1)",
    };
    LuaState lua;
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const int top = lua_gettop(lua.L);
        EXPECT_FALSE(evaluate_data_text(lua.L, text));
        EXPECT_EQ(lua_gettop(lua.L), top);
    }
    lua.push("('ab'):rep(2)");  // the state's own code keeps its string methods
    EXPECT_STREQ(lua_tostring(lua.L, -1), "abab");
    lua_pop(lua.L, 1);
    ASSERT_TRUE(evaluate_data_text(lua.L, "x = 1 return x + 1, 7"));
    EXPECT_EQ(lua_tointeger(lua.L, -1), 2);
    lua_getglobal(lua.L, "x");
    EXPECT_TRUE(lua_isnil(lua.L, -1));  // the data's own environment, not the state's globals
}

TEST(LuaValues, GlobalVarTextForReferences) {
    clear_vars();
    put("name", db::VarType::String, "abc");
    put("hp", db::VarType::Integer, "500");
    put("bad", db::VarType::Integer, "x");
    EXPECT_EQ(global_var_text("name"), "abc");
    EXPECT_EQ(global_var_text("hp"), "500");
    EXPECT_EQ(global_var_text("nope"), "nil");
    EXPECT_EQ(global_var_text("bad"), std::nullopt);
}

}  // namespace
}  // namespace dov
