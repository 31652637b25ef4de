#pragma once
// Confirmation dialogs: a question with "确认" and "取消" in a large notice window. A dialog
// answers at most once: 确认 (or Enter where it confirms) gives true, 取消 false, and the dialog
// is destroyed right after its answer. Escape closes it without an answer; an awaited dialog
// only hides and still answers when its countdown runs out.
#include "widgets/notice.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orvane {

using ChoiceAction = std::function<void(bool confirmed)>;

// Over the window `anchor`; Enter does not confirm. Hands back the message box and the 确认
// button. UI thread only.
std::pair<Fl_Box*, Fl_Button*> confirm(std::string message, Fl_Window* anchor, ChoiceAction on_choice);

// Over any widget; Enter and keypad Enter confirm. UI thread only.
void confirm_with_enter(std::string message, Fl_Widget* anchor, ChoiceAction on_choice);

// A question asked for a requester that is not on the UI thread.
struct ConfirmRequest {
    std::string message;
    std::optional<std::string> countdown_suffix;  // after the seconds left; none: "秒后确定"
    std::uint64_t countdown_seconds = 0;           // one-second ticks until it answers itself
    bool answer_on_timeout = false;
    Fl_Widget* anchor = nullptr;  // shown over the window that holds it
    // Called exactly once, on the async runtime, with the answer.
    std::function<void(bool confirmed)> on_answer;
    // Once true the question is moot (its tab has closed, say): the dialog closes at its next
    // tick and answers false.
    std::shared_ptr<const std::atomic<bool>> withdrawn;
};

// Shows the awaited dialog (Enter confirms) and returns at once; a task on the async runtime
// waits for the answer and counts down, showing the seconds left from the second second on.
// An anchor in no window gets no dialog and the answer false. UI thread only: other threads
// post a call of it to the UI thread.
void confirm_async(ConfirmRequest request);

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
