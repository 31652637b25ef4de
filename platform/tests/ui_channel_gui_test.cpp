#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <FL/x.H>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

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

TEST(UiChannel, LoopHandlesEveryMessageOnTheUiThreadInOrder) {
    Fl_Window window(120, 80, "ui loop");
    window.show();
    UiChannel<Posted> channel;
    constexpr int kEarly = 5;  // sent before the loop runs: they wait and come first
    for (int i = 0; i < kEarly; ++i) channel.send({-1, i});

    constexpr int kSenders = 4;
    constexpr int kEach = 100;
    const auto ui_thread = std::this_thread::get_id();
    std::map<int, int> next;
    int handled = 0;
    bool off_thread = false;

    auto senders = start_senders(kSenders, kEach, [&](Posted p) { channel.send(p); });
    orvane::run_ui_loop(channel, [&](Posted p) {
        off_thread |= std::this_thread::get_id() != ui_thread;
        EXPECT_EQ(p.seq, next[p.sender]++) << "sender " << p.sender;
        if (handled < kEarly) {
            EXPECT_EQ(p.sender, -1);
        }
        return ++handled == kEarly + kSenders * kEach ? UiLoop::stop : UiLoop::keep_going;
    });
    senders.clear();

    EXPECT_EQ(handled, kEarly + kSenders * kEach);
    EXPECT_FALSE(off_thread);
    EXPECT_FALSE(channel.try_take());
    EXPECT_TRUE(window.shown()) << "the handler stopped the loop, not the window";
}

// Counts the presses of one key that reach it.
class KeyWindow : public Fl_Window {
public:
    static constexpr unsigned key = FL_F + 5;
    KeyWindow() : Fl_Window(120, 80, "keys") {}
    int presses = 0;

    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == static_cast<int>(key)) {
            ++presses;
            return 1;
        }
        return Fl_Window::handle(event);
    }
};

// Each message costs a few microseconds, so the burst lasts several slices.
void busy_for(std::chrono::microseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

TEST(UiChannel, BurstIsHandledInOrderInFewWaitsAndAKeyTypedDuringItIsHandledBeforeItEnds) {
    KeyWindow window;
    window.show();
    ASSERT_TRUE(testkit::pump_until([&] { return window.visible() && fl_xid(&window); }));
    constexpr int kBurst = 10'000;
    UiChannel<int> channel;
    for (int i = 0; i < kBurst; ++i) channel.send(i);
    WaitCounter waits;
    int handled = 0;
    int handled_at_key = -1;
    bool in_order = true;
    orvane::run_ui_loop(channel, [&](int n) {
        in_order &= n == handled;
        if (n == 0) testkit::queue_key_press(window, KeyWindow::key);
        if (window.presses > 0 && handled_at_key < 0) handled_at_key = handled;
        busy_for(std::chrono::microseconds(5));
        return ++handled == kBurst ? UiLoop::stop : UiLoop::keep_going;
    });
    EXPECT_EQ(handled, kBurst);
    EXPECT_TRUE(in_order);
    EXPECT_GT(handled_at_key, 0) << "the key was handled between two slices, not inside a handler";
    EXPECT_LT(handled_at_key, kBurst);
    EXPECT_LT(waits.count(), kBurst / 10) << "messages are handled many to a wait";
    EXPECT_FALSE(channel.try_take());
}

TEST(UiChannel, LoopStartedOnAWaitingQueueHandlesItWithoutAWakeUp) {
    Fl_Window window(120, 80, "ui loop");
    window.show();
    UiChannel<int> channel;
    for (int i = 0; i < 3; ++i) channel.send(i);
    // The first loop stops with messages left; nothing sends again before the second one. A
    // loop that slept on them would only end when the guard hides the window.
    const auto hide = [](void* w) { static_cast<Fl_Window*>(w)->hide(); };
    Fl::add_timeout(5.0, hide, &window);
    int handled = 0;
    orvane::run_ui_loop(channel, [&](int) { return ++handled == 1 ? UiLoop::stop : UiLoop::keep_going; });
    orvane::run_ui_loop(channel, [&](int) { return ++handled == 3 ? UiLoop::stop : UiLoop::keep_going; });
    Fl::remove_timeout(hide, &window);
    EXPECT_EQ(handled, 3);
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
