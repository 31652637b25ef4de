#pragma once
// Hands work to the UI thread. Widgets are touched on the UI thread only: other threads send a
// message on a UiChannel, or post a closure, and the UI thread is woken (FLTK's thread wake-up).
//
//   UiChannel<Msg> channel;                     // one per program, owned by whoever defines Msg
//   channel.send(Msg{...});                     // any thread, never blocks
//   run_ui_loop(channel, [&](Msg m) { ...; return UiLoop::keep_going; });   // UI thread
//
//   post_to_ui([w] { w->redraw(); });           // any thread: runs inside the toolkit's wait
//
// Fl::lock() must have been called once before the first wake (main does it first thing).
// Messages and closures are two separate queues: each keeps its own order, not their mutual one.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane {

// Ends the UI thread's current toolkit wait. Any thread; never blocks.
void wake_ui();

// Unbounded: sending never blocks and never fails; messages are taken in sending order.
template <class Message>
class UiChannel {
public:
    // Any thread.
    void send(Message message) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        wake_ui();
    }

    // UI thread only: the oldest message, or nothing when none is waiting.
    std::optional<Message> try_take() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        std::optional<Message> message(std::move(queue_.front()));
        queue_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::deque<Message> queue_;
};

enum class UiLoop { keep_going, stop };

namespace detail {
bool ui_wait();            // one toolkit wait; false once no window is shown
void ui_pause_and_wake();  // the 1 ms pause of each pass, then a wake so the next wait returns
void run_posted_closures();
}  // namespace detail

// The program's main loop; UI thread only. Each pass: the toolkit's wait, then at most one
// message handed to `handle`, then a 1 ms pause and a wake-up, so the toolkit handles its events
// between any two messages. Ends when no window is shown any more or `handle` returns
// UiLoop::stop (a handler returning void never stops it). Messages still queued stay queued.
template <class Message, class Handler>
void run_ui_loop(UiChannel<Message>& channel, Handler&& handle) {
    while (detail::ui_wait()) {
        detail::run_posted_closures();  // in case the toolkit's own queue was full
        if (auto message = channel.try_take()) {
            if constexpr (std::is_void_v<std::invoke_result_t<Handler&, Message&&>>) {
                handle(std::move(*message));
            } else if (handle(std::move(*message)) == UiLoop::stop) {
                return;
            }
        }
        detail::ui_pause_and_wake();
    }
}

// Runs `fn` on the UI thread during the toolkit's next wait (under any loop: run_ui_loop,
// Fl::run, a modal dialog, a test's pump). Any thread; never blocks; closures run in posting
// order. An exception escaping `fn` is logged.
void post_to_ui(std::function<void()> fn);

}  // namespace orvane
