#pragma once
// Confirmation dialogs: a question with "确认" and "取消" in a large notice window. Every dialog
// answers exactly once: 确认 (or Enter where it confirms) gives true; 取消, Escape or closing
// the window gives false. The dialog is destroyed right after its answer.
#include "widgets/notice.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>

#include <functional>
#include <string>
#include <utility>

namespace orvane {

using ChoiceAction = std::function<void(bool confirmed)>;

// Over the window `anchor`; Enter does not confirm. Hands back the message box and the 确认
// button. UI thread only.
std::pair<Fl_Box*, Fl_Button*> confirm(std::string message, Fl_Window* anchor, ChoiceAction on_choice);

// Over any widget; Enter and keypad Enter confirm. UI thread only.
void confirm_with_enter(std::string message, Fl_Widget* anchor, ChoiceAction on_choice);

struct DialogParts {
    NoticeWindowWidget* window;
    Fl_Box* message;
    Fl_Button* confirm_button;
};

// Builds and shows a dialog over `anchor` whose answer goes to `on_choice` on the UI thread.
// The message shows as it is ("@" included).
DialogParts build_confirm_dialog(const std::string& message, Fl_Widget& anchor, bool enter_confirms,
                                 ChoiceAction on_choice);

}  // namespace orvane
