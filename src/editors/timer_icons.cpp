#include "editors/timer_icons.hpp"

namespace orvane {

const std::string_view timer_enabled_dot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
    R"(<circle cx="16" cy="16" r="10" fill="#1afa29"/></svg>)";
const std::string_view timer_disabled_dot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
    R"(<circle cx="16" cy="16" r="10" fill="gray"/></svg>)";
const std::string_view timer_paused_ring =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
    R"(<path fill="red" fill-rule="evenodd" d="M16 4a12 12 0 1 0 0 24a12 12 0 1 0 0-24zM16 9a7 7 0 1 1 0 14a7 7 0 1 1 0-14z"/></svg>)";
const std::string_view timer_window_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 1024 1024">)"
    R"(<path fill="#409EFF" fill-rule="evenodd" d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896z)"
    R"(M480 224h64v272l176 176l-48 48l-192-192z"/></svg>)";

}  // namespace orvane
