// Threads that post to the UI: the clock, and any poster while the program takes its channel
// away at shutdown.
#include "app/main_window_behaviour.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Installs a channel of its own for the test and puts the earlier one back.
struct OwnChannel {
    dov::UiChannel channel;
    dov::UiChannel* earlier = dov::install_ui_channel(&channel);
    ~OwnChannel() { dov::install_ui_channel(earlier); }

    std::vector<std::string> clock_texts() {
        std::vector<std::string> texts;
        while (auto message = channel.try_take()) {
            if (auto* clock = std::get_if<dov::ui::UpdateClock>(&*message)) texts.push_back(clock->text);
        }
        return texts;
    }
};

TEST(UiPosters, TheClockShowsItsFirstTimeAtOnceThenEachChangeAndStopsWhenAsked) {
    OwnChannel own;
    std::mutex mutex;
    std::string now = "12:00:00";
    auto clock = clock_thread([&] {
        std::lock_guard lock(mutex);
        return now;
    });
    std::vector<std::string> shown;
    // The time never changes: the first text still goes out.
    ASSERT_TRUE(testkit::pump_until([&] {
        for (auto& text : own.clock_texts()) shown.push_back(text);
        return !shown.empty();
    }));
    EXPECT_EQ(shown, std::vector<std::string>{"12:00:00"});
    {
        std::lock_guard lock(mutex);
        now = "12:00:01";
    }
    ASSERT_TRUE(testkit::pump_until([&] {
        for (auto& text : own.clock_texts()) shown.push_back(text);
        return shown.size() == 2;
    }));
    EXPECT_EQ(shown.back(), "12:00:01");
    clock.request_stop();
    clock.join();
    EXPECT_TRUE(own.clock_texts().empty());
}

TEST(UiPosters, TakingTheChannelAwayWaitsForTheSendsThatMaySeeIt) {
    auto own = std::make_unique<OwnChannel>();
    constexpr int posters = 4;
    constexpr int sends_after = 200;  // by each poster, once it sees no channel
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < posters; ++i) {
        threads.emplace_back([&] {
            started.fetch_add(1);
            for (int after = 0; after < sends_after;) {
                if (!dov::ui_channel_exists()) ++after;
                dov::send_ui_message(dov::ui::UpdateClock{"x"});
            }
        });
    }
    ASSERT_TRUE(testkit::pump_until([&] { return started.load() == posters; }));
    dov::UiChannel* taken = dov::install_ui_channel(nullptr);
    EXPECT_EQ(taken, &own->channel);
    while (own->channel.try_take()) {
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(own->channel.try_take()) << "a send reached the channel after it was taken away";
    own.reset();  // destroys the channel, then puts the earlier one back
}

}  // namespace
}  // namespace orvane
