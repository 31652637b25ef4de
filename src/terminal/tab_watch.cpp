#include "terminal/tab_watch.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane {

struct TabWatch::State {
    State(boost::asio::any_io_executor executor, Clock::duration p, std::function<void()> a)
        : strand(boost::asio::make_strand(std::move(executor))), timer(strand), period(p), action(std::move(a)) {}

    boost::asio::strand<boost::asio::any_io_executor> strand;
    boost::asio::steady_timer timer;  // on the strand only
    const Clock::duration period;
    const std::function<void()> action;

    std::mutex mutex;
    std::condition_variable fired;
    Clock::time_point rearmed = Clock::now();
    bool started = false;
    bool on = true;
    std::optional<std::thread::id> firing_on;
};

namespace {

using State = std::shared_ptr<TabWatch::State>;

void wait_for_due(const State& s);

void check(const State& s) {
    bool due = false;
    {
        std::lock_guard lock(s->mutex);
        if (!s->on) return;
        const auto now = TabWatch::Clock::now();
        // Re-armed meanwhile, the due time has moved out.
        due = now - s->rearmed >= s->period;
        if (due) {
            s->rearmed = now;
            s->firing_on = std::this_thread::get_id();
        }
    }
    if (due) {
        s->action();
        {
            std::lock_guard lock(s->mutex);
            s->firing_on.reset();
        }
        s->fired.notify_all();
    }
    wait_for_due(s);
}

void wait_for_due(const State& s) {
    TabWatch::Clock::time_point due;
    {
        std::lock_guard lock(s->mutex);
        if (!s->on) return;
        due = s->rearmed + s->period;
    }
    s->timer.expires_at(due);
    s->timer.async_wait([s](const boost::system::error_code& error) {
        if (!error) check(s);
    });
}

void start_waiting(const State& s) {
    boost::asio::post(s->strand, [s] { wait_for_due(s); });
}

}  // namespace

TabWatch::TabWatch(boost::asio::any_io_executor executor, Clock::duration period, Start start,
                   std::function<void()> action)
    : state_(std::make_shared<State>(std::move(executor), period, std::move(action))) {
    if (start == Start::now) {
        state_->started = true;
        start_waiting(state_);
    }
}

TabWatch::~TabWatch() { switch_off(); }

void TabWatch::rearm() {
    bool start;
    {
        std::lock_guard lock(state_->mutex);
        state_->rearmed = Clock::now();
        start = !std::exchange(state_->started, true);
    }
    if (start) start_waiting(state_);
}

void TabWatch::switch_off() {
    {
        std::unique_lock lock(state_->mutex);
        state_->on = false;
        state_->fired.wait(lock, [&] {
            return !state_->firing_on || *state_->firing_on == std::this_thread::get_id();
        });
    }
    boost::asio::post(state_->strand, [s = state_] { s->timer.cancel(); });
}

std::shared_ptr<TabWatch> make_idle_watch(std::uint64_t tab_id, std::string profile, TabWatch::Clock::duration period) {
    return std::make_shared<TabWatch>(runtime().executor(), period, TabWatch::Start::at_first_rearm,
                                      [tab_id, profile = std::move(profile)] { idle_notice(tab_id, profile); });
}

std::shared_ptr<TabWatch> make_no_response_watch(std::uint64_t tab_id, TabWatch::Clock::duration period) {
    return std::make_shared<TabWatch>(runtime().executor(), period, TabWatch::Start::now,
                                      [tab_id] { no_response_notice(tab_id); });
}

void idle_notice(std::uint64_t tab_id, const std::string& profile) {
    log::get("orvane::terminal")->debug("60秒内未收到用户命令：tab_id: {}, profile: {}", tab_id, profile);
    broadcast_remote_data(idle_status(tab_id));
}

void no_response_notice(std::uint64_t tab_id) { broadcast_remote_data(no_response_status(tab_id)); }

dov::RemoteData tab_status(std::uint64_t tab_id, dov::TabStatus status) {
    return dov::remote::Status{dov::Status{std::to_string(tab_id), status}};
}

void broadcast_remote_data(dov::RemoteData data) {
    (void)dov::send_control_message(dov::control::RemoteData{std::move(data)});  // nobody listening is fine
}

}  // namespace orvane
