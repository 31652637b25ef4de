#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "testkit/testkit.hpp"

using orvane::UiChannel;
using orvane::UiLoop;

namespace {

struct Posted {
    int sender;
    int seq;
};

// Counts the toolkit's waits: FLTK runs its check callbacks once in every wait.
class WaitCounter {
public:
    WaitCounter() { Fl::add_check(&WaitCounter::tick, this); }
    ~WaitCounter() { Fl::remove_check(&WaitCounter::tick, this); }
    long count() const { return count_; }

private:
    static void tick(void* self) { ++static_cast<WaitCounter*>(self)->count_; }
    long count_ = 0;
};

std::vector<std::jthread> start_senders(int senders, int each,
                                        const std::function<void(Posted)>& post) {
    std::vector<std::jthread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([=] {
            for (int i = 0; i < each; ++i) post({s, i});
        });
    }
    return threads;
}

TEST(UiChannel, LoopHandlesEveryMessageOnTheUiThreadInOrderOnePerWait) {
    Fl_Window window(120, 80, "ui loop");
    window.show();
    UiChannel<Posted> channel;
    constexpr int kEarly = 5;  // sent before the loop runs: they wait and come first
    for (int i = 0; i < kEarly; ++i) channel.send({-1, i});

    constexpr int kSenders = 4;
    constexpr int kEach = 100;
    const auto ui_thread = std::this_thread::get_id();
    WaitCounter waits;
    std::map<int, int> next;
    int handled = 0;
    long wait_of_previous = -1;
    bool off_thread = false;
    bool two_in_one_wait = false;

    auto senders = start_senders(kSenders, kEach, [&](Posted p) { channel.send(p); });
    orvane::run_ui_loop(channel, [&](Posted p) {
        off_thread |= std::this_thread::get_id() != ui_thread;
        two_in_one_wait |= waits.count() == wait_of_previous;
        wait_of_previous = waits.count();
        EXPECT_EQ(p.seq, next[p.sender]++) << "sender " << p.sender;
        if (handled < kEarly) {
            EXPECT_EQ(p.sender, -1);
        }
        return ++handled == kEarly + kSenders * kEach ? UiLoop::stop : UiLoop::keep_going;
    });
    senders.clear();

    EXPECT_EQ(handled, kEarly + kSenders * kEach);
    EXPECT_FALSE(off_thread);
    EXPECT_FALSE(two_in_one_wait);
    EXPECT_FALSE(channel.try_take());
    EXPECT_TRUE(window.shown()) << "the handler stopped the loop, not the window";
}

TEST(UiChannel, LoopEndsWhenTheLastWindowIsHidden) {
    Fl_Window window(120, 80, "ui loop");
    window.show();
    UiChannel<int> channel;
    std::jthread closer([&] { orvane::post_to_ui([&] { window.hide(); }); });
    int handled = 0;
    orvane::run_ui_loop(channel, [&](int) { ++handled; });
    EXPECT_FALSE(window.shown());
    EXPECT_EQ(handled, 0);
}

TEST(PostToUi, ClosuresRunOnTheUiThreadInPerSenderOrderUnderAnyLoop) {
    Fl_Window window(120, 80, "closures");
    window.show();
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    const auto ui_thread = std::this_thread::get_id();
    std::map<int, int> next;  // touched on the UI thread only
    int ran = 0;
    bool off_thread = false;
    auto senders = start_senders(kSenders, kEach, [&](Posted p) {
        orvane::post_to_ui([&, p] {
            off_thread |= std::this_thread::get_id() != ui_thread;
            EXPECT_EQ(p.seq, next[p.sender]++) << "sender " << p.sender;
            ++ran;
        });
    });
    senders.clear();
    EXPECT_TRUE(testkit::pump_until([&] { return ran == kSenders * kEach; }));
    EXPECT_FALSE(off_thread);
}

}  // namespace
