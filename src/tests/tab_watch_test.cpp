// The silence watches of a connection, with short periods.
#include "terminal/tab_watch.hpp"

#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = TabWatch::Clock;

struct Firings {
    std::mutex mutex;
    std::vector<Clock::time_point> times;

    std::function<void()> action() {
        return [this] {
            std::lock_guard lock(mutex);
            times.push_back(Clock::now());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
    bool reach(std::size_t n) {
        const auto deadline = Clock::now() + 20s;  // against hanging only
        while (count() < n && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return count() >= n;
    }
};

TEST(TabWatch, FiresEveryPeriodWithoutReArmingFromItsStart) {
    Runtime rt(2, 1);
    Firings now, later;
    TabWatch started(rt.executor(), 30ms, TabWatch::Start::now, now.action());
    TabWatch waiting(rt.executor(), 30ms, TabWatch::Start::at_first_rearm, later.action());
    ASSERT_TRUE(now.reach(3));
    EXPECT_EQ(later.count(), 0u);  // never re-armed, never fires
    waiting.rearm();
    ASSERT_TRUE(later.reach(2));
}

TEST(TabWatch, NeverFiresSoonerThanAPeriodAfterTheLastReArm) {
    Runtime rt(2, 1);
    Firings firings;
    constexpr auto period = 200ms;
    TabWatch watch(rt.executor(), period, TabWatch::Start::now, firings.action());
    Clock::time_point last;
    for (int i = 0; i < 10; ++i) {
        last = Clock::now();
        watch.rearm();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(firings.reach(1));
    std::lock_guard lock(firings.mutex);
    // Firings before the re-arms ended are possible on a slow machine; none comes early after one.
    for (auto fired : firings.times) {
        if (fired > last) {
            EXPECT_GE(fired - last, period);
        }
    }
}

TEST(TabWatch, FiresNoMoreOnceSwitchedOffOrGone) {
    Runtime rt(2, 1);
    Firings switched, gone;
    TabWatch watch(rt.executor(), 20ms, TabWatch::Start::now, switched.action());
    auto dropped = std::make_unique<TabWatch>(rt.executor(), 20ms, TabWatch::Start::now, gone.action());
    ASSERT_TRUE(switched.reach(1));
    ASSERT_TRUE(gone.reach(1));
    watch.switch_off();
    dropped.reset();
    const auto after_off = switched.count(), after_reset = gone.count();
    watch.rearm();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(switched.count(), after_off);
    EXPECT_EQ(gone.count(), after_reset);
}

}  // namespace
}  // namespace orvane
