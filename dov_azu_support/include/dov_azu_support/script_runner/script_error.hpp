#pragma once
// Why a script run failed, and the numbered Chinese texts a tab shows for it.
#include "platform/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dov {

// Raised by the runner to stop a script.
struct TerminateError {
    static constexpr std::string_view text = "用户终止脚本运行！";
    bool operator==(const TerminateError&) const = default;
};

// The program's own errors that a script run can end with.
using ProgramError = std::variant<TerminateError, orvane::GeneralError>;

struct ScriptError;
using ScriptErrorRef = std::shared_ptr<const ScriptError>;

namespace script_error {
struct SyntaxError {
    std::string message;
    bool incomplete_input = false;
};
struct RuntimeError { std::string text; };
struct MemoryError { std::string text; };
struct SafetyError { std::string text; };
struct MemoryLimitNotAvailable {};
struct RecursiveMutCallback {};
struct CallbackDestructed {};
struct StackError {};
struct BindError {};
struct BadArgument {
    std::optional<std::string> to;
    std::uint32_t pos = 0;
    std::optional<std::string> name;
    ScriptErrorRef cause;
};
struct ToLuaConversionError {
    std::string from;
    std::string to;
    std::optional<std::string> message;
};
struct FromLuaConversionError {
    std::string from;
    std::string to;
    std::optional<std::string> message;
};
struct CoroutineInactive {};
struct UserDataTypeMismatch {};
struct UserDataDestructed {};
struct UserDataBorrowError {};
struct UserDataBorrowMutError {};
struct MetaMethodRestricted { std::string text; };
struct MetaMethodTypeError {
    std::string method;
    std::string type_name;
    std::optional<std::string> message;
};
struct MismatchedRegistryKey {};
struct CallbackError {
    std::string traceback;
    ScriptErrorRef cause;
};
struct PreviouslyResumedPanic {};
struct SerializeError { std::string text; };
struct DeserializeError { std::string text; };
struct ExternalError { std::shared_ptr<const ProgramError> error; };
struct WithContext {
    std::string context;
    ScriptErrorRef cause;
};
}  // namespace script_error

struct ScriptError {
    using Kind = std::variant<
        script_error::SyntaxError, script_error::RuntimeError, script_error::MemoryError,
        script_error::SafetyError, script_error::MemoryLimitNotAvailable,
        script_error::RecursiveMutCallback, script_error::CallbackDestructed,
        script_error::StackError, script_error::BindError, script_error::BadArgument,
        script_error::ToLuaConversionError, script_error::FromLuaConversionError,
        script_error::CoroutineInactive, script_error::UserDataTypeMismatch,
        script_error::UserDataDestructed, script_error::UserDataBorrowError,
        script_error::UserDataBorrowMutError, script_error::MetaMethodRestricted,
        script_error::MetaMethodTypeError, script_error::MismatchedRegistryKey,
        script_error::CallbackError, script_error::PreviouslyResumedPanic,
        script_error::SerializeError, script_error::DeserializeError,
        script_error::ExternalError, script_error::WithContext>;
    Kind kind;
};

inline ScriptErrorRef share(ScriptError error) {
    return std::make_shared<const ScriptError>(std::move(error));
}
ScriptError external_error(ProgramError error);
// What the runner raises from its hook: a callback failure caused by TerminateError.
ScriptError terminate_error(std::string traceback);

// Text forms used inside the numbered texts.
// Appends the backslash escape of a quote, backslash, tab, CR, LF or NUL; false, appending
// nothing, for any other character.
bool append_simple_escape(std::string& out, char32_t cp);
// Double quotes around the text; quote, backslash, tab, CR, LF and NUL escaped, other
// unprintable characters as \u{hex}; invalid UTF-8 bytes become U+FFFD first.
std::string quoted_text(std::string_view text);
// "None", or "Some(" + quoted + ")".
std::string optional_form(const std::optional<std::string>& text);
std::string debug_form(const ProgramError& error);
std::string debug_form(const ScriptError& error);

// The numbered text a tab shows for a failed run; empty for a script the runner stopped.
std::string numbered_text(const ScriptError& error);

}  // namespace dov
