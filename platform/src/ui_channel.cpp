#include "platform/ui_channel.hpp"

#include <FL/Fl.H>

#include "platform/log.hpp"

namespace orvane {
namespace {

struct Closures {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool scheduled = false;  // a drain sits in the toolkit's awake queue
};

Closures& closures() {
    static auto* all = new Closures;  // outlives every thread that may still post at exit
    return *all;
}

std::optional<std::function<void()>> next_closure() {
    auto& c = closures();
    std::lock_guard lock(c.mutex);
    if (c.queue.empty()) {
        c.scheduled = false;
        return std::nullopt;
    }
    std::optional<std::function<void()>> fn(std::move(c.queue.front()));
    c.queue.pop_front();
    return fn;
}

// One at a time, so a closure that runs a nested loop (a modal dialog) keeps the order.
void drain(void*) {
    while (auto fn = next_closure()) {
        try {
            (*fn)();
        } catch (const std::exception& e) {
            log::get("orvane::ui_channel")->error("界面线程任务异常结束: {}", e.what());
        } catch (...) {
            log::get("orvane::ui_channel")->error("界面线程任务异常结束");
        }
    }
}

}  // namespace

void wake_ui() { Fl::awake(); }

void post_to_ui(std::function<void()> fn) {
    auto& c = closures();
    bool schedule;
    {
        std::lock_guard lock(c.mutex);
        c.queue.push_back(std::move(fn));
        schedule = !std::exchange(c.scheduled, true);
    }
    // Fl::awake(cb, data) fails when FLTK's fixed queue is full; the closure then waits for the
    // next post or the next pass of run_ui_loop.
    if (schedule && Fl::awake(drain, nullptr) != 0) {
        std::lock_guard lock(c.mutex);
        c.scheduled = false;
    }
}

namespace detail {

bool ui_wait(bool poll) {
    if (!Fl::first_window()) return false;
    if (poll) {
        Fl::wait(0.0);
    } else {
        Fl::wait();
    }
    return Fl::first_window() != nullptr;
}

void run_posted_closures() { drain(nullptr); }

}  // namespace detail
}  // namespace orvane
