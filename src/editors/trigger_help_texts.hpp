#pragma once
// The texts of the trigger editor's three help windows, and the picture of "触发器功能说明".
#include <FL/Fl_Image.H>

#include <memory>

namespace orvane::trigger_help {

extern const char* const expression_text;     // "表达式说明"
extern const char* const trigger_text;        // "触发器功能说明"
extern const char* const config_option_text;  // "触发器配置选项说明"

// The three levels of the trigger list, 200 x 359 in grey; none when it cannot be drawn.
std::shared_ptr<Fl_Image> levels_picture();

}  // namespace orvane::trigger_help
