#pragma once
// A progress bar that shows whether a background service runs: while running its value keeps
// advancing by a step every interval and wraps, and its label shows the running text, with a
// message in parentheses when there is one; stopped, it freezes and shows the stopped text in
// the stopped colour.
//
// The animation is a task on the async runtime that hands each change of the bar to the UI
// thread; everything else runs on the UI thread. Copies of a LoopProgress share one control.
#include <FL/Enumerations.H>
#include <FL/Fl_Progress.H>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fsw {

class LoopProgress {
public:
    // Creates the bar in the group being built; nothing moves until the control is started.
    LoopProgress(int x, int y, int w, int h, std::optional<std::string> label = std::nullopt);

    Fl_Progress* bar() const;
    std::uint64_t interval_ms() const;

    struct State;

private:
    friend void loop_progress_update(const LoopProgress&, double, std::uint64_t, Fl_Color, Fl_Color, Fl_Color,
                                     std::string, std::string);
    friend void loop_progress_set_running(const LoopProgress&, bool);
    friend void loop_progress_start(const LoopProgress&);
    friend void loop_progress_set_callback(const LoopProgress&, std::function<bool()>);
    friend void install_memory_text_provider(const LoopProgress&,
                                             std::function<std::optional<std::string>()>);
    friend void loop_progress_clear_message(const LoopProgress&);
    friend void loop_progress_set_ending_hook(const LoopProgress&, std::function<void()>);

    std::shared_ptr<State> state_;
};

// Stores the values; they take effect at the next start, refresh or stop. An interval below
// 10 ms counts as 10.
void loop_progress_update(const LoopProgress& progress, double step, std::uint64_t interval_ms,
                          Fl_Color running_colour, Fl_Color idle_colour, Fl_Color stopped_colour,
                          std::string stopped_text, std::string running_text);
// On: starts the loop unless one runs. Off: the loop ends within one 10 ms tick.
void loop_progress_set_running(const LoopProgress& progress, bool on);
void loop_progress_start(const LoopProgress& progress);
// Asked on the UI thread, when the bar is shown, whether the service runs.
void loop_progress_set_callback(const LoopProgress& progress, std::function<bool()> running_query);
// Polled once a step from the loop's thread; its text goes into the label's parentheses.
// Replacing it never waits for a call that is running.
void install_memory_text_provider(const LoopProgress& progress,
                                  std::function<std::optional<std::string>()> source);
void loop_progress_clear_message(const LoopProgress& progress);

// Called on the loop's thread once a loop has seen the stop, before it counts as ended: the
// moment in which a switch-on finds the loop still running. A seam for tests.
void loop_progress_set_ending_hook(const LoopProgress& progress, std::function<void()> hook);

}  // namespace fsw
