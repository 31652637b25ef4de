#pragma once
// The timer editor's own drawings: the dots of its list lines and its window icon.
#include <string_view>

namespace orvane {

// 32 x 32: a green dot, a grey dot, a red ring (a paused timer).
extern const std::string_view timer_enabled_dot;
extern const std::string_view timer_disabled_dot;
extern const std::string_view timer_paused_ring;
// A clock face, 1024 x 1024.
extern const std::string_view timer_window_icon;

}  // namespace orvane
