#include "fltk_simple_widgets/loop_progress.hpp"

#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace fsw {

namespace {

template <class T>
class Locked {
public:
    explicit Locked(T value) : value_(std::move(value)) {}
    T get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace

struct LoopProgress::State {
    Fl_Progress* bar = nullptr;  // UI thread only; cleared when the bar is deleted

    Locked<Fl_Color> running_colour{216};
    Locked<Fl_Color> stopped_colour{47};
    Locked<Fl_Color> idle_colour{255};
    Locked<double> step{0.1};
    std::atomic<std::uint64_t> interval_ms{100};
    Locked<std::string> running_text{"Repeating"};
    Locked<std::string> stopped_text{"Freeze"};
    Locked<std::optional<std::string>> message{std::nullopt};
    Locked<std::function<void()>> ending_hook{nullptr};

    // Called outside the mutex, so replacing it never waits for a source that is running.
    using Source = std::function<std::optional<std::string>()>;
    std::mutex source_mutex;
    std::shared_ptr<const Source> message_source;
    mutable std::shared_mutex query_mutex;
    std::function<bool()> running_query;

    std::atomic<bool> stopped{true};
    std::atomic<bool> running{false};
    std::atomic<bool> refresh{false};

    std::string running_label() const {
        const auto extra = message.get();
        return running_text.get() + (extra ? "(" + *extra + ")" : std::string());
    }
};

namespace {

using State = LoopProgress::State;

// The bar's handler: showing asks the running query, hiding stops the loop.
class LoopProgressBar : public Fl_Progress {
public:
    LoopProgressBar(int x, int y, int w, int h, std::shared_ptr<State> state)
        : Fl_Progress(x, y, w, h), state_(std::move(state)) {}

    ~LoopProgressBar() override {
        // Changes the loop has already posted find no bar from now on.
        state_->stopped = true;
        state_->bar = nullptr;
    }

    int handle(int event) override;

private:
    std::shared_ptr<State> state_;
};

// Changes the bar on the UI thread; a bar deleted in the meantime is left alone.
template <class Change>
void with_bar(const std::shared_ptr<State>& state, Change change) {
    orvane::post_to_ui([state, change = std::move(change)] {
        if (state->bar) change(*state->bar);
    });
}

void show_label(const std::shared_ptr<State>& state, std::string label, std::optional<Fl_Color> colour) {
    with_bar(state, [label = std::move(label), colour](Fl_Progress& bar) {
        bar.copy_label(label.c_str());
        if (colour) bar.selection_color(*colour);
        bar.redraw();
    });
}

void start(const std::shared_ptr<State>& state);

boost::asio::awaitable<void> loop_progress_loop(std::shared_ptr<State> state) {
    using clock = std::chrono::steady_clock;
    show_label(state, state->running_label(), state->running_colour.get());
    double step = state->step.get();
    std::uint64_t interval = state->interval_ms;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    auto next_tick = clock::now();
    double current = step;
    for (;;) {
        with_bar(state, [current](Fl_Progress& bar) {
            bar.value(static_cast<float>(current));
            bar.redraw();
        });
        current = current + step < 100 ? current + step : step;
        bool stop = false;
        for (std::uint64_t tick = 0; tick < interval / 10 && !stop; ++tick) {
            stop = state->stopped;
            if (stop) break;
            next_tick += std::chrono::milliseconds(10);
            timer.expires_at(next_tick);
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        if (stop) break;
        std::shared_ptr<const State::Source> source;
        {
            std::lock_guard lock(state->source_mutex);
            source = state->message_source;
        }
        if (source && *source) {
            state->message.set((*source)());
            state->refresh = true;
        }
        if (state->refresh.exchange(false)) {
            step = state->step.get();
            interval = state->interval_ms;
            show_label(state, state->running_label(), std::nullopt);
        }
    }
    if (const auto hook = state->ending_hook.get()) hook();
    state->running = false;
    show_label(state, state->stopped_text.get(), state->stopped_colour.get());
    // Switched on again while this loop was ending: that start found it still running.
    if (!state->stopped) start(state);
}

void start(const std::shared_ptr<State>& state) {
    if (state->stopped) return;
    bool idle = false;
    if (!state->running.compare_exchange_strong(idle, true)) return;
    orvane::runtime().spawn(loop_progress_loop(state));
}

int LoopProgressBar::handle(int event) {
    const int handled = Fl_Progress::handle(event);
    if (event == FL_SHOW) {
        std::shared_lock lock(state_->query_mutex);
        if (state_->running_query) {
            state_->stopped = !state_->running_query();
            lock.unlock();
            start(state_);
        }
    } else if (event == FL_HIDE) {
        state_->stopped = true;
    }
    return handled;
}

}  // namespace

LoopProgress::LoopProgress(int x, int y, int w, int h, std::optional<std::string> label)
    : state_(std::make_shared<State>()) {
    auto* bar = new LoopProgressBar(x, y, w, h, state_);
    bar->minimum(0);
    bar->maximum(100);
    bar->value(0);
    if (label) bar->copy_label(label->c_str());
    state_->bar = bar;
}

Fl_Progress* LoopProgress::bar() const { return state_->bar; }

std::uint64_t LoopProgress::interval_ms() const { return state_->interval_ms; }

void loop_progress_update(const LoopProgress& progress, double step, std::uint64_t interval_ms,
                          Fl_Color running_colour, Fl_Color idle_colour, Fl_Color stopped_colour,
                          std::string stopped_text, std::string running_text) {
    State& state = *progress.state_;
    state.step.set(step);
    state.interval_ms = std::max<std::uint64_t>(interval_ms, 10);
    state.running_colour.set(running_colour);
    state.idle_colour.set(idle_colour);
    state.stopped_colour.set(stopped_colour);
    state.stopped_text.set(std::move(stopped_text));
    state.running_text.set(std::move(running_text));
}

void loop_progress_set_running(const LoopProgress& progress, bool on) {
    State& state = *progress.state_;
    state.stopped = !on;
    if (on) {
        start(progress.state_);
    } else if (state.bar) {
        state.bar->selection_color(state.running_colour.get());
        state.bar->redraw();
    }
}

void loop_progress_start(const LoopProgress& progress) { start(progress.state_); }

void loop_progress_set_callback(const LoopProgress& progress, std::function<bool()> running_query) {
    std::function<bool()> previous;
    {
        std::unique_lock lock(progress.state_->query_mutex);
        previous = std::exchange(progress.state_->running_query, std::move(running_query));
    }
}

void install_memory_text_provider(const LoopProgress& progress,
                                  std::function<std::optional<std::string>()> source) {
    auto swapped = std::make_shared<const State::Source>(std::move(source));
    std::lock_guard lock(progress.state_->source_mutex);
    swapped.swap(progress.state_->message_source);
    // `swapped` now holds the previous source; it is released after the lock.
}

void loop_progress_clear_message(const LoopProgress& progress) {
    progress.state_->message.set(std::nullopt);
    progress.state_->refresh = true;
}

void loop_progress_set_ending_hook(const LoopProgress& progress, std::function<void()> hook) {
    progress.state_->ending_hook.set(std::move(hook));
}

}  // namespace fsw
