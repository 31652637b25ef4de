#include "dov_azu_support/script_runner/script_error.hpp"
#include "dov_azu_support/utf8_check.hpp"
#include "platform/overloaded.hpp"

#include <array>
#include <cstdio>

namespace dov {
namespace {

using namespace script_error;


constexpr std::array<std::string_view, std::variant_size_v<ScriptError::Kind>> kind_names = {
    "SyntaxError", "RuntimeError", "MemoryError", "SafetyError", "MemoryLimitNotAvailable",
    "RecursiveMutCallback", "CallbackDestructed", "StackError", "BindError", "BadArgument",
    "ToLuaConversionError", "FromLuaConversionError", "CoroutineInactive",
    "UserDataTypeMismatch", "UserDataDestructed", "UserDataBorrowError",
    "UserDataBorrowMutError", "MetaMethodRestricted", "MetaMethodTypeError",
    "MismatchedRegistryKey", "CallbackError", "PreviouslyResumedPanic", "SerializeError",
    "DeserializeError", "ExternalError", "WithContext"};

std::string kind_name(const ScriptError& error) {
    return std::string(kind_names[error.kind.index()]);
}

// Next code point of `text` at `pos`; an invalid sequence yields U+FFFD and skips one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
        ++pos;
        return lead;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t cp = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += length;
    return cp;
}

// Combining marks that extend the character before them; written escaped so that the quote or
// space they would sit on stays visible.
bool grapheme_extending(char32_t cp) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x300, 0x36F},   {0x483, 0x489},   {0x591, 0x5BD},   {0x5BF, 0x5BF},
        {0x5C1, 0x5C2},   {0x5C4, 0x5C5},   {0x5C7, 0x5C7},   {0x610, 0x61A},
        {0x64B, 0x65F},   {0x670, 0x670},   {0x6D6, 0x6DC},   {0x6DF, 0x6E4},
        {0x6E7, 0x6E8},   {0x6EA, 0x6ED},   {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
        {0x200C, 0x200C}, {0x20D0, 0x20F0}, {0x302A, 0x302F}, {0x3099, 0x309A},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
    };
    for (const auto& range : ranges) {
        if (cp >= range.first && cp <= range.last) return true;
    }
    return false;
}

// Control and invisible formatting characters, and combining marks.
bool unprintable(char32_t cp) {
    return grapheme_extending(cp) || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
           (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string cause_form(const ScriptErrorRef& cause) {
    return cause ? debug_form(*cause) : std::string("None");
}

bool is_terminate(const ScriptErrorRef& error) {
    const auto* external = error ? std::get_if<ExternalError>(&error->kind) : nullptr;
    return external && external->error &&
           std::holds_alternative<TerminateError>(*external->error);
}

// Stopped by the runner: the hook's failure, directly or with one context added.
bool stopped_by_runner(const CallbackError& error) {
    if (is_terminate(error.cause)) return true;
    const auto* context = error.cause ? std::get_if<WithContext>(&error.cause->kind) : nullptr;
    return context && is_terminate(context->cause);
}

}  // namespace

ScriptError external_error(ProgramError error) {
    return {ExternalError{std::make_shared<const ProgramError>(std::move(error))}};
}

ScriptError terminate_error(std::string traceback) {
    return {CallbackError{std::move(traceback), share(external_error(TerminateError{}))}};
}

bool append_simple_escape(std::string& out, char32_t cp) {
    switch (cp) {
        case '"': out += "\\\""; return true;
        case '\\': out += "\\\\"; return true;
        case '\t': out += "\\t"; return true;
        case '\r': out += "\\r"; return true;
        case '\n': out += "\\n"; return true;
        case 0: out += "\\0"; return true;
        default: return false;
    }
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = next_code_point(text, pos);
        if (append_simple_escape(out, cp)) continue;
        if (unprintable(cp)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            append_utf8(out, cp);
        }
    }
    return out + "\"";
}

std::string optional_form(const std::optional<std::string>& text) {
    return text ? "Some(" + quoted_text(*text) + ")" : std::string("None");
}

std::string debug_form(const ProgramError& error) {
    return std::visit(
        orvane::Overloaded{
            [](const TerminateError&) { return std::string("TerminateError"); },
            [](const orvane::GeneralError& e) { return "GeneralError(" + quoted_text(e.message) + ")"; },
        },
        error);
}

std::string debug_form(const ScriptError& error) {
    const std::string name = kind_name(error);
    const auto one = [&](const std::string& value) { return name + "(" + value + ")"; };
    const auto named = [&](std::initializer_list<std::pair<std::string_view, std::string>> fields) {
        std::string out = name + " { ";
        bool first = true;
        for (const auto& [field, value] : fields) {
            if (!first) out += ", ";
            first = false;
            out.append(field).append(": ").append(value);
        }
        return out + " }";
    };
    return std::visit(
        orvane::Overloaded{
            [&](const SyntaxError& e) {
                return named({{"message", quoted_text(e.message)},
                              {"incomplete_input", bool_text(e.incomplete_input)}});
            },
            [&](const RuntimeError& e) { return one(quoted_text(e.text)); },
            [&](const MemoryError& e) { return one(quoted_text(e.text)); },
            [&](const SafetyError& e) { return one(quoted_text(e.text)); },
            [&](const MetaMethodRestricted& e) { return one(quoted_text(e.text)); },
            [&](const SerializeError& e) { return one(quoted_text(e.text)); },
            [&](const DeserializeError& e) { return one(quoted_text(e.text)); },
            [&](const BadArgument& e) {
                return named({{"to", optional_form(e.to)},
                              {"pos", std::to_string(e.pos)},
                              {"name", optional_form(e.name)},
                              {"cause", cause_form(e.cause)}});
            },
            [&](const ToLuaConversionError& e) {
                return named({{"from", quoted_text(e.from)},
                              {"to", quoted_text(e.to)},
                              {"message", optional_form(e.message)}});
            },
            [&](const FromLuaConversionError& e) {
                return named({{"from", quoted_text(e.from)},
                              {"to", quoted_text(e.to)},
                              {"message", optional_form(e.message)}});
            },
            [&](const MetaMethodTypeError& e) {
                return named({{"method", quoted_text(e.method)},
                              {"type_name", quoted_text(e.type_name)},
                              {"message", optional_form(e.message)}});
            },
            [&](const CallbackError& e) {
                return named({{"traceback", quoted_text(e.traceback)}, {"cause", cause_form(e.cause)}});
            },
            [&](const ExternalError& e) {
                return one(e.error ? debug_form(*e.error) : std::string("None"));
            },
            [&](const WithContext& e) {
                return named({{"context", quoted_text(e.context)}, {"cause", cause_form(e.cause)}});
            },
            [&](const auto&) { return name; },
        },
        error.kind);
}

std::string numbered_text(const ScriptError& error) {
    return std::visit(
        orvane::Overloaded{
            [](const SyntaxError& e) {
                return "1执行脚本失败，语法错误，输入完整度" + bool_text(e.incomplete_input) +
                       "。" + quoted_text(e.message);
            },
            [](const RuntimeError& e) { return "2执行脚本失败，运行时错误：" + quoted_text(e.text); },
            [](const MemoryError& e) { return "3执行脚本失败，内存错误：" + quoted_text(e.text); },
            [](const SafetyError& e) { return "4执行脚本失败，安全错误：" + quoted_text(e.text); },
            [](const MemoryLimitNotAvailable&) {
                return std::string("5执行脚本失败，内存限制不可用错误！");
            },
            [](const RecursiveMutCallback&) {
                return std::string("6执行脚本失败，递归变更回调错误！");
            },
            [](const CallbackDestructed&) { return std::string("7执行脚本失败，回调已销毁！"); },
            [](const StackError&) { return std::string("8执行脚本失败，栈错误！"); },
            [](const BindError&) { return std::string("9执行脚本失败，绑定错误！"); },
            [](const BadArgument& e) {
                return "10执行脚本失败，入参错误，目标：" + optional_form(e.to) + "，位置：" +
                       std::to_string(e.pos) + "，名字：" + optional_form(e.name) + "。" +
                       cause_form(e.cause);
            },
            [](const ToLuaConversionError& e) {
                return "11执行脚本失败，从\n" + e.from + "\n转换为Lua脚本\n" + e.to +
                       "\n时错误：" + optional_form(e.message);
            },
            [](const FromLuaConversionError& e) {
                return "12执行脚本失败，从Lua脚本\n" + e.from + "\n转换为本地程序\n" + e.to +
                       "\n时错误：" + optional_form(e.message);
            },
            [](const CoroutineInactive&) {
                return std::string("13执行脚本失败，协程未激活错误！");
            },
            [](const UserDataTypeMismatch&) {
                return std::string("14执行脚本失败，用户数据类型不匹配！");
            },
            [](const UserDataDestructed&) {
                return std::string("26执行脚本失败，用户数据已销毁！");
            },
            [](const UserDataBorrowError&) {
                return std::string("15执行脚本失败，用户数据借用错误！");
            },
            [](const UserDataBorrowMutError&) {
                return std::string("16执行脚本失败，用户数据可变借用错误！");
            },
            [](const MetaMethodRestricted& e) {
                return "17执行脚本失败，元方法受限：" + quoted_text(e.text);
            },
            [](const MetaMethodTypeError& e) {
                return "18执行脚本失败，元方法 " + e.method + " 的类型 " + e.type_name +
                       " 有误：" + optional_form(e.message);
            },
            [](const MismatchedRegistryKey&) {
                return std::string("19执行脚本失败，注册键值不匹配！");
            },
            [](const CallbackError& e) {
                if (stopped_by_runner(e)) return std::string();
                return "20在钩子函数中捕获到错误: " + cause_form(e.cause) + "\n" + e.traceback;
            },
            [](const PreviouslyResumedPanic&) {
                return std::string("21执行脚本失败，上次恢复恐慌！");
            },
            [](const SerializeError& e) { return "22执行脚本失败，序列化错误：" + e.text; },
            [](const DeserializeError& e) { return "23执行脚本失败，反序列化错误：" + e.text; },
            [](const ExternalError& e) {
                return "24执行脚本失败，外部错误：" +
                       (e.error ? debug_form(*e.error) : std::string("None"));
            },
            [](const WithContext& e) {
                return "25执行脚本失败，上下文：" + e.context + "，原因：" + cause_form(e.cause);
            },
        },
        error.kind);
}

}  // namespace dov
