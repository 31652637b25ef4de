#pragma once
// The kinds of notice: everything about a notice but its text and place follows from its kind.
#include <FL/Enumerations.H>

#include <cstdint>

namespace fsw {

enum class NoticeKind : std::uint8_t { Success = 0, Info = 1, Warning = 2, Error = 3, Large = 4 };

struct NoticeLook {
    int width;
    int height;
    Fl_Color colour;
    double close_seconds;  // 0: stays until the user closes it
    bool close_button;
};

constexpr NoticeLook notice_look(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Success: return {300, 60, 78, 0.5, false};
        case NoticeKind::Info: return {300, 60, 255, 3.0, false};
        case NoticeKind::Warning: return {300, 60, 175, 5.0, false};
        case NoticeKind::Error: return {300, 60, 0xF56C6C00, 0.0, true};
        case NoticeKind::Large: return {400, 100, 215, 0.0, false};
    }
    return {300, 60, 255, 3.0, false};
}

constexpr bool auto_closes(NoticeKind kind) { return notice_look(kind).close_seconds > 0; }

}  // namespace fsw
