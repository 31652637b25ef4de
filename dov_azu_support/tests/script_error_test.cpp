#include "dov_azu_support/script_runner/script_error.hpp"

#include <gtest/gtest.h>

namespace dov {
namespace {

using namespace script_error;

ScriptErrorRef terminated() { return share(external_error(TerminateError{})); }

ScriptErrorRef runtime(std::string text) { return share({RuntimeError{std::move(text)}}); }

struct Case {
    const char* name;
    ScriptError error;
    std::string text;
};

TEST(ScriptError, EachKindHasItsNumberedText) {
    const Case cases[] = {
        {"syntax", {SyntaxError{"[string \"a/b\"]:1: unexpected symbol near 'x'", false}},
         "1执行脚本失败，语法错误，输入完整度false。\"[string \\\"a/b\\\"]:1: unexpected symbol near 'x'\""},
        {"syntax incomplete", {SyntaxError{"'end' expected near <eof>", true}},
         "1执行脚本失败，语法错误，输入完整度true。\"'end' expected near <eof>\""},
        {"runtime", {RuntimeError{"a:1: x\nline\t2"}}, "2执行脚本失败，运行时错误：\"a:1: x\\nline\\t2\""},
        {"memory", {MemoryError{"not enough memory"}}, "3执行脚本失败，内存错误：\"not enough memory\""},
        {"safety", {SafetyError{"no"}}, "4执行脚本失败，安全错误：\"no\""},
        {"memory limit", {MemoryLimitNotAvailable{}}, "5执行脚本失败，内存限制不可用错误！"},
        {"recursive", {RecursiveMutCallback{}}, "6执行脚本失败，递归变更回调错误！"},
        {"destructed callback", {CallbackDestructed{}}, "7执行脚本失败，回调已销毁！"},
        {"stack", {StackError{}}, "8执行脚本失败，栈错误！"},
        {"bind", {BindError{}}, "9执行脚本失败，绑定错误！"},
        {"bad argument",
         {BadArgument{"cmd", 1, std::nullopt,
                      share({FromLuaConversionError{"nil", "String", "expected string or number"}})}},
         "10执行脚本失败，入参错误，目标：Some(\"cmd\")，位置：1，名字：None。FromLuaConversionError "
         "{ from: \"nil\", to: \"String\", message: Some(\"expected string or number\") }"},
        {"to lua", {ToLuaConversionError{"u64", "integer", std::nullopt}},
         "11执行脚本失败，从\nu64\n转换为Lua脚本\ninteger\n时错误：None"},
        {"from lua", {FromLuaConversionError{"table", "u64", "out of range"}},
         "12执行脚本失败，从Lua脚本\ntable\n转换为本地程序\nu64\n时错误：Some(\"out of range\")"},
        {"inactive", {CoroutineInactive{}}, "13执行脚本失败，协程未激活错误！"},
        {"type mismatch", {UserDataTypeMismatch{}}, "14执行脚本失败，用户数据类型不匹配！"},
        {"userdata destructed", {UserDataDestructed{}}, "26执行脚本失败，用户数据已销毁！"},
        {"borrow", {UserDataBorrowError{}}, "15执行脚本失败，用户数据借用错误！"},
        {"borrow mut", {UserDataBorrowMutError{}}, "16执行脚本失败，用户数据可变借用错误！"},
        {"restricted", {MetaMethodRestricted{"__gc"}}, "17执行脚本失败，元方法受限：\"__gc\""},
        {"metamethod type", {MetaMethodTypeError{"__index", "Function", std::nullopt}},
         "18执行脚本失败，元方法 __index 的类型 Function 有误：None"},
        {"registry key", {MismatchedRegistryKey{}}, "19执行脚本失败，注册键值不匹配！"},
        {"callback",
         {CallbackError{"stack traceback:\n\t[C]: in ?", runtime("bad \"x\"")}},
         "20在钩子函数中捕获到错误: RuntimeError(\"bad \\\"x\\\"\")\nstack traceback:\n\t[C]: in ?"},
        {"panic", {PreviouslyResumedPanic{}}, "21执行脚本失败，上次恢复恐慌！"},
        {"serialize", {SerializeError{"a\nb"}}, "22执行脚本失败，序列化错误：a\nb"},
        {"deserialize", {DeserializeError{"c"}}, "23执行脚本失败，反序列化错误：c"},
        {"external terminate", external_error(TerminateError{}), "24执行脚本失败，外部错误：TerminateError"},
        {"external general", external_error(orvane::GeneralError("channel closed")),
         "24执行脚本失败，外部错误：GeneralError(\"channel closed\")"},
        {"context",
         {WithContext{"line one\nline two", share({StackError{}})}},
         "25执行脚本失败，上下文：line one\nline two，原因：StackError"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_text(c.error), c.text) << c.name;
}

TEST(ScriptError, StoppedByTheRunnerShowsNothing) {
    EXPECT_EQ(numbered_text(terminate_error("tb")), "");
    EXPECT_EQ(numbered_text({CallbackError{"tb", share({WithContext{"ctx", terminated()}})}}), "");
    // Nested deeper, the stop is no longer recognised.
    const ScriptError deeper{CallbackError{
        "tb", share({WithContext{"a", share({WithContext{"b", terminated()}})}})}};
    EXPECT_EQ(numbered_text(deeper),
              "20在钩子函数中捕获到错误: WithContext { context: \"a\", cause: WithContext { "
              "context: \"b\", cause: ExternalError(TerminateError) } }\ntb");
}

TEST(ScriptError, DebugFormsOfNamedFieldsAndCauses) {
    EXPECT_EQ(debug_form({SyntaxError{"m", true}}),
              "SyntaxError { message: \"m\", incomplete_input: true }");
    EXPECT_EQ(debug_form(terminate_error("a\nb")),
              "CallbackError { traceback: \"a\\nb\", cause: ExternalError(TerminateError) }");
    EXPECT_EQ(debug_form({BadArgument{std::nullopt, 2, "ms", runtime("x")}}),
              "BadArgument { to: None, pos: 2, name: Some(\"ms\"), cause: RuntimeError(\"x\") }");
    EXPECT_EQ(debug_form({UserDataDestructed{}}), "UserDataDestructed");
}

TEST(ScriptError, QuotedFormEscapesControlsAndKeepsPrintableText) {
    const std::pair<std::string, std::string> cases[] = {
        {"中文 ok", "\"中文 ok\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {std::string("t\tr\rn\nz\0", 8), "\"t\\tr\\rn\\nz\\0\""},
        {"\x1b[0m\x7f", "\"\\u{1b}[0m\\u{7f}\""},
        {"\xe2\x80\x8b", "\"\\u{200b}\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
    };
    for (const auto& [text, form] : cases) EXPECT_EQ(quoted_text(text), form) << text;
    EXPECT_EQ(optional_form(std::nullopt), "None");
    EXPECT_EQ(optional_form("a\""), "Some(\"a\\\"\")");
}

}  // namespace
}  // namespace dov
