#include "widgets/confirm.hpp"

#include "platform/label_text.hpp"
#include "widgets/ui_utils.hpp"

#include "platform/channels.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>

namespace orvane {
namespace {

void answer_confirm(Fl_Widget* button, void*) {
    static_cast<NoticeWindowWidget*>(button->window())->answer(true);
}

void answer_cancel(Fl_Widget* button, void*) {
    static_cast<NoticeWindowWidget*>(button->window())->answer(false);
}

// The key of this event, not the keyboard's state: a key released after its window closed
// stays "held" in the toolkit's key table.
bool enter_pressed() { return Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter; }

using AnswerQueue = BoundedQueue<bool>;

std::string countdown_text(const std::string& message, std::uint64_t remaining,
                           const std::optional<std::string>& suffix) {
    return message + "\n (" + std::to_string(remaining) + suffix.value_or("秒后确定") + ")";
}

void close_dialog_later(WidgetRef dialog) {
    post_to_ui([dialog] {
        if (auto* window = static_cast<NoticeWindowWidget*>(dialog.get())) destroy_notice_window(window);
    });
}

// Waits for the dialog's answer while counting down once a second; the countdown running out
// closes the dialog and answers `answer_on_timeout`, a withdrawn question answers false.
boost::asio::awaitable<void> notifier_loop(ConfirmRequest request, WidgetRef dialog, WidgetRef message_box,
                                           AnswerQueue::Receiver answers) {
    using namespace boost::asio::experimental::awaitable_operators;
    using clock = std::chrono::steady_clock;
    boost::asio::steady_timer ticks(co_await boost::asio::this_coro::executor);
    auto next_tick = clock::now();  // the first tick passes at once
    bool answer = request.answer_on_timeout;
    for (std::uint64_t counter = 1;; ++counter) {
        next_tick += std::chrono::seconds(1);
        ticks.expires_at(next_tick);
        auto first = co_await (answers.async_recv() || ticks.async_wait(boost::asio::use_awaitable));
        if (first.index() == 0) {
            const auto& got = std::get<0>(first);
            answer = got.ok() && got.value();  // no sender left counts as 取消
            break;
        }
        if (request.withdrawn && request.withdrawn->load()) {
            answer = false;
            close_dialog_later(dialog);
            break;
        }
        if (counter < request.countdown_seconds) {
            set_label_later(message_box, countdown_text(request.message, request.countdown_seconds - counter,
                                                        request.countdown_suffix));
            continue;
        }
        close_dialog_later(dialog);
        break;
    }
    answers.close();
    request.on_answer(answer);
}

// Runs on the UI thread, once per dialog: a queue of one never makes it wait.
void confirm_async_reply(AnswerQueue::Sender& sender, bool choice) {
    auto sent = sender.try_send(choice);
    if (!sent) {
        log::get("orvane::custom_widgets::notifier")->error("主线程向异步线程回送确认结果时失败: {}", sent.error().message);
    }
}

// The awaited form's dialog: Enter confirms, and the answer goes into the queue of one that
// the waiting task reads.
DialogParts confirm_for_task(const std::string& message, Fl_Widget& anchor, AnswerQueue::Sender sender) {
    auto reply = [sender = std::move(sender)](bool choice) mutable { confirm_async_reply(sender, choice); };
    DialogParts parts = build_confirm_dialog(message, anchor, true, std::move(reply));
    // Escape only hides it: the countdown still answers when it runs out, and closes it.
    parts.window->callback([](Fl_Widget* w, void*) { w->hide(); });
    return parts;
}

}  // namespace

DialogParts build_confirm_dialog(const std::string& message, Fl_Widget& anchor, bool enter_confirms,
                                 ChoiceAction on_choice) {
    const auto [x, y] = notice_position(anchor);
    NoticeWindowWidget* window = new_notice_window(x, y, NoticeKind::Large).window;
    const int w = window->w();
    const int h = window->h();

    BuildInto build(*window);
    auto* text = new Fl_Box(FL_NO_BOX, 0, 0, w, h, nullptr);
    text->copy_label(escape_label(message).c_str());
    text->align(FL_ALIGN_WRAP);
    text->clear_visible_focus();

    auto* yes = new Fl_Button(w - 70, h - 25, 60, 20, "确认");
    yes->box(FL_THIN_UP_BOX);
    yes->color(0x409EFF00);
    yes->labelcolor(255);
    yes->clear_visible_focus();
    yes->callback(answer_confirm);

    auto* no = new Fl_Button(w - 150, h - 25, 60, 20, "取消");
    no->box(FL_THIN_UP_BOX);
    no->color(255);
    no->clear_visible_focus();
    no->callback(answer_cancel);

    window->set_answer_action(std::move(on_choice));
    // Escape: gone without an answer.
    window->callback([](Fl_Widget* w, void*) { destroy_notice_window(static_cast<NoticeWindowWidget*>(w)); });
    if (enter_confirms) {
        window->set_extra_handler([yes](int event) {
            // Without a focus widget the window gets the key as a shortcut.
            if ((event != FL_KEYDOWN && event != FL_SHORTCUT) || !enter_pressed()) return false;
            yes->do_callback();
            return true;
        });
    }
    window->redraw();
    return {window, text, yes};
}

std::pair<Fl_Box*, Fl_Button*> confirm(std::string message, Fl_Window* anchor, ChoiceAction on_choice) {
    DialogParts parts = build_confirm_dialog(message, *anchor, false, std::move(on_choice));
    return {parts.message, parts.confirm_button};
}

void confirm_with_enter(std::string message, Fl_Widget* anchor, ChoiceAction on_choice) {
    build_confirm_dialog(message, *anchor, true, std::move(on_choice));
}

void confirm_async(ConfirmRequest request) {
    Fl_Window* window = request.anchor ? request.anchor->window() : nullptr;
    if (!window) {
        // Nothing to ask over; the requester must not wait for a dialog that never comes.
        runtime().spawn([](std::function<void(bool)> on_answer) -> boost::asio::awaitable<void> {
            on_answer(false);
            co_return;
        }(std::move(request.on_answer)));
        return;
    }
    auto [sender, receiver] = AnswerQueue::make(1);
    DialogParts parts = confirm_for_task(request.message, *window, std::move(sender));
    runtime().spawn(notifier_loop(std::move(request), WidgetRef(parts.window), WidgetRef(parts.message),
                                  std::move(receiver)));
}

}  // namespace orvane
