#include "platform/debouncer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"

using namespace std::chrono_literals;
using orvane::DebounceMode;
using orvane::Debouncer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kNeverRun = 20s;  // only a run that never comes reaches it

struct Run {
    int arg;
    Clock::time_point at;
};

// The runs of a debounced action, as the action sees them.
class Runs {
public:
    void record(int arg) {
        {
            std::lock_guard lock(mutex_);
            runs_.push_back({arg, Clock::now()});
        }
        changed_.notify_all();
    }
    // Waits until `done(runs)` holds; returns the runs then.
    template <class Pred>
    std::vector<Run> wait_until(Pred done) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, kNeverRun, [&] { return done(runs_); }));
        return runs_;
    }
    std::vector<Run> wait_for_count(std::size_t n) {
        return wait_until([n](const auto& runs) { return runs.size() >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Run> runs_;
};

TEST(Debouncer, BurstFromManyThreadsBecomesOneRunWithTheLatestArgument) {
    for (auto mode : {DebounceMode::restart, DebounceMode::interval}) {
        SCOPED_TRACE(mode == DebounceMode::restart ? "restart" : "interval");
        orvane::Runtime rt(1);
        Runs runs;
        Debouncer<int> debounced(rt.executor(), 5ms, mode, [&](int arg) { runs.record(arg); });

        // Hold the only worker so that the whole burst lands before any wait is even armed.
        std::promise<void> release;
        boost::asio::post(rt.executor(), [held = release.get_future().share()] { held.wait(); });
        {
            std::vector<std::jthread> callers;
            for (int t = 0; t < 3; ++t) {
                callers.emplace_back([&] {
                    for (int i = 0; i < 100; ++i) debounced.call(-1);
                });
            }
        }
        debounced.call(7);
        release.set_value();

        auto first = runs.wait_for_count(1);
        EXPECT_EQ(first[0].arg, 7);
        debounced.call(8);
        auto both = runs.wait_for_count(2);
        ASSERT_EQ(both.size(), 2u) << "the burst ran more than once";
        EXPECT_EQ(both[1].arg, 8);
    }
}

TEST(Debouncer, RestartRunsOnlyAfterTheCallsPauseForTheDelay) {
    orvane::Runtime rt(2);
    Runs runs;
    constexpr auto kDelay = 30ms;
    Debouncer<int> debounced(rt.executor(), kDelay, DebounceMode::restart,
                             [&](int arg) { runs.record(arg); });
    std::vector<Clock::time_point> calls;
    for (int i = 1; i <= 12; ++i) {
        calls.push_back(Clock::now());
        debounced.call(i);
        std::this_thread::sleep_for(5ms);  // pacing the calls, not waiting for anything
    }
    auto seen = runs.wait_until([](const auto& r) { return !r.empty() && r.back().arg == 12; });
    for (const auto& run : seen) {
        // The latest call before this run was at least `kDelay` earlier.
        const auto& latest = calls[run.arg - 1];
        EXPECT_GE(run.at - latest, kDelay) << "run with " << run.arg;
    }
}

TEST(Debouncer, IntervalKeepsRunningDuringASteadyStreamAndKeepsTheLastCall) {
    orvane::Runtime rt(2);
    Runs runs;
    Debouncer<int> debounced(rt.executor(), 30ms, DebounceMode::interval,
                             [&](int arg) { runs.record(arg); });
    const auto until = Clock::now() + 300ms;
    int last = 0;
    while (Clock::now() < until) {
        debounced.call(++last);
        std::this_thread::sleep_for(2ms);
    }
    auto seen = runs.wait_until([last](const auto& r) { return !r.empty() && r.back().arg == last; });
    EXPECT_GE(seen.size(), 2u) << "a steady stream must not hold the runs back";
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1].arg, seen[i].arg);
}

TEST(Debouncer, DestroyingDropsThePendingRunAndReleasesTheAction) {
    orvane::Runtime rt(1);
    auto owned = std::make_shared<int>(0);
    auto debounced = std::make_unique<Debouncer<>>(rt.executor(), 1h, DebounceMode::restart,
                                                   [owned] { ++*owned; });
    debounced->call();
    debounced.reset();
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(*owned, 0);
}

TEST(Debouncer, DestroyingWaitsForARunInProgress) {
    orvane::Runtime rt(1);
    std::promise<void> started;
    std::promise<void> go;
    bool finished = false;
    auto debounced = std::make_unique<Debouncer<>>(
        rt.executor(), 1ms, DebounceMode::restart, [&, allowed = go.get_future().share()] {
            started.set_value();
            allowed.wait();
            finished = true;
        });
    debounced->call();
    ASSERT_EQ(started.get_future().wait_for(kNeverRun), std::future_status::ready);
    std::jthread releaser([&] { go.set_value(); });
    debounced.reset();
    EXPECT_TRUE(finished);
}

}  // namespace
