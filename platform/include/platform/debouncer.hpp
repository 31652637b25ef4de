#pragma once
// Coalesces bursts of calls into few runs of an action on an Asio executor.
//
//   auto save = std::make_shared<Debouncer<Geometry>>(runtime().executor(), 500ms,
//       DebounceMode::restart, [](Geometry g) { store_geometry(g); });
//   save->call(current_geometry());     // any thread, never waits
//
// restart:  the action runs once `delay` after the last call.
// interval: the action runs at most once per `delay`: the first call starts the wait, calls
//           during it are merged, and the run takes the latest argument (the trailing call is
//           never lost).
// Each run gets the argument of the latest call before it. The action runs on the executor
// (a worker thread), never on the caller's thread; for widget work it posts to the UI thread.
// Holders that must not keep it alive (a sender that re-arms an idle notice) keep a weak_ptr.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

namespace orvane {

enum class DebounceMode { restart, interval };

template <class Arg = std::monostate>
class Debouncer {
    using Clock = std::chrono::steady_clock;

public:
    // `action` takes an Arg, or nothing when Arg is std::monostate.
    template <class F>
    Debouncer(boost::asio::any_io_executor executor, Clock::duration delay, DebounceMode mode,
              F action)
        : state_(std::make_shared<State>(std::move(executor), delay, mode,
                                         wrap(std::move(action)))) {}

    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    // A run not started yet never starts. A run in progress on another thread is waited for,
    // so the action may use what its owner owns; destroying it from inside its own action is
    // allowed too.
    ~Debouncer() {
        std::function<void(Arg)> doomed;
        {
            std::unique_lock lock(state_->mutex);
            state_->stopped = true;
            state_->pending.reset();
            state_->idle.wait(lock, [&] {
                return !state_->running_on || *state_->running_on == std::this_thread::get_id();
            });
            if (!state_->running_on) doomed = std::move(state_->action);
        }
        boost::asio::post(state_->strand, [s = state_] { s->timer.cancel(); });
    }

    // Records `arg` as the latest argument and makes sure a run is due. Any thread.
    void call(Arg arg = Arg{}) {
        bool start;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopped) return;
            state_->pending = std::move(arg);
            state_->last_call = Clock::now();
            start = !std::exchange(state_->armed, true);
        }
        if (start) {
            boost::asio::post(state_->strand, [s = state_] { arm(s, Clock::now() + s->delay); });
        }
    }

private:
    struct State {
        State(boost::asio::any_io_executor executor, Clock::duration d, DebounceMode m,
              std::function<void(Arg)> a)
            : strand(boost::asio::make_strand(std::move(executor))),
              timer(strand),
              delay(d),
              mode(m),
              action(std::move(a)) {}

        boost::asio::strand<boost::asio::any_io_executor> strand;
        boost::asio::steady_timer timer;  // used on the strand only
        const Clock::duration delay;
        const DebounceMode mode;

        std::mutex mutex;
        std::condition_variable idle;
        std::function<void(Arg)> action;
        std::optional<Arg> pending;
        Clock::time_point last_call;
        bool armed = false;    // a wait is scheduled or running
        bool stopped = false;  // the owner is gone
        std::optional<std::thread::id> running_on;
    };

    template <class F>
    static std::function<void(Arg)> wrap(F action) {
        if constexpr (std::is_invocable_v<F&, Arg>) {
            return action;
        } else {
            return [action = std::move(action)](Arg) mutable { action(); };
        }
    }

    static void arm(const std::shared_ptr<State>& s, Clock::time_point when) {
        s->timer.expires_at(when);
        s->timer.async_wait([s](const boost::system::error_code& error) {
            if (!error) fire(s);
        });
    }

    static void fire(const std::shared_ptr<State>& s) {
        std::optional<Arg> arg;
        {
            std::lock_guard lock(s->mutex);
            if (s->stopped || !s->pending) {
                s->armed = false;
                return;
            }
            const auto due = s->last_call + s->delay;
            if (s->mode == DebounceMode::restart && due > Clock::now()) {
                arm(s, due);
                return;
            }
            arg = std::move(s->pending);
            s->pending.reset();
            s->armed = false;
            s->running_on = std::this_thread::get_id();
        }
        struct Finished {
            State& s;
            ~Finished() {
                {
                    std::lock_guard lock(s.mutex);
                    s.running_on.reset();
                }
                s.idle.notify_all();
            }
        } finished{*s};  // also when the action throws (the runtime logs that)
        s->action(std::move(*arg));
    }

    std::shared_ptr<State> state_;
};

}  // namespace orvane
