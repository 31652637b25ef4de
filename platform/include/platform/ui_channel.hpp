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
#include <chrono>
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
        bool was_empty;
        {
            std::lock_guard lock(mutex_);
            was_empty = queue_.empty();
            queue_.push_back(std::move(message));
        }
        // The UI thread only sleeps after finding the queue empty.
        if (was_empty) wake_ui();
    }

    // UI thread only: the oldest message, or nothing when none is waiting.
    std::optional<Message> try_take() {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        std::optional<Message> message(std::move(queue_.front()));
        queue_.pop_front();
        return message;
    }

    // UI thread only: the oldest message when `wanted` holds for it, else nothing.
    template <class Wanted>
    std::optional<Message> try_take_if(Wanted&& wanted) {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || !wanted(std::as_const(queue_.front()))) return std::nullopt;
        std::optional<Message> message(std::move(queue_.front()));
        queue_.pop_front();
        return message;
    }

private:
    std::mutex mutex_;
    std::deque<Message> queue_;
};

enum class UiLoop { keep_going, stop };

// How long one pass of run_ui_loop hands on messages before the toolkit handles its events.
inline constexpr std::chrono::milliseconds ui_slice{12};

namespace detail {
// One toolkit wait: until an event or a wake-up, or, with `poll`, only what is already there.
// False once no window is shown.
bool ui_wait(bool poll);
void run_posted_closures();

template <class Message, class Handler>
UiLoop hand_to(Handler& handle, Message&& message) {
    if constexpr (std::is_void_v<std::invoke_result_t<Handler&, Message&&>>) {
        handle(std::move(message));
        return UiLoop::keep_going;
    } else {
        return handle(std::move(message));
    }
}
}  // namespace detail

// The program's main loop; UI thread only. Each pass hands every waiting message to `handle`,
// in order, for at most one slice (ui_slice), then lets the toolkit handle its events and
// draw. With nothing waiting the thread sleeps in the toolkit's wait until an event or a
// send wakes it. Ends when no window is shown any more or `handle` returns UiLoop::stop (a
// handler returning void never stops it). Messages still queued stay queued.
template <class Message, class Handler>
void run_ui_loop(UiChannel<Message>& channel, Handler&& handle) {
    bool behind = true;  // messages may be waiting: a loop can start on a full queue
    while (detail::ui_wait(behind)) {
        detail::run_posted_closures();  // in case the toolkit's own queue was full
        const auto slice_end = std::chrono::steady_clock::now() + ui_slice;
        behind = false;
        while (auto message = channel.try_take()) {
            if (detail::hand_to(handle, std::move(*message)) == UiLoop::stop) return;
            if (std::chrono::steady_clock::now() >= slice_end) {
                behind = true;
                break;
            }
        }
    }
}

// Runs `fn` on the UI thread during the toolkit's next wait (under any loop: run_ui_loop,
// Fl::run, a modal dialog, a test's pump). Any thread; never blocks; closures run in posting
// order. An exception escaping `fn` is logged.
void post_to_ui(std::function<void()> fn);

}  // namespace orvane
