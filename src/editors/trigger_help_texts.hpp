#pragma once
// The texts of the trigger editor's three help windows.

namespace orvane::trigger_help {

extern const char* const expression_text;     // "表达式说明"
extern const char* const trigger_text;        // "触发器功能说明"
extern const char* const config_option_text;  // "触发器配置选项说明"

}  // namespace orvane::trigger_help
