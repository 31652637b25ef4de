#include "fltk_simple_widgets/loop_progress.hpp"

#include "platform/fonts.hpp"
#include "platform/ui_channel.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fsw {
namespace {

using namespace std::chrono_literals;

class LoopProgressTest : public testing::Test {
protected:
    void SetUp() override {
        orvane::setup_fonts();
        window.begin();
        progress.emplace(10, 10, 145, 19, "服务");
        window.end();
        window.show();
        testkit::pump_for(50ms);
    }
    void TearDown() override {
        if (!progress || !progress->bar()) return;
        // A bar that never ran has no loop to wait for.
        const bool ran = bar().label() && std::string(bar().label()).starts_with("运行中");
        loop_progress_set_running(*progress, false);
        if (ran) stopped();
    }

    Fl_Progress& bar() { return *progress->bar(); }
    bool label_is(const std::string& text, std::chrono::milliseconds limit = 3s) {
        return testkit::pump_until([&] { return bar().label() && text == bar().label(); }, limit);
    }
    bool stopped() { return label_is("未运行"); }
    // Records the bar's value at every step: the source is polled once a step, after the step's
    // value went to the UI thread, so a closure it posts sees that value.
    void probe_values() {
        install_memory_text_provider(*progress, [this]() -> std::optional<std::string> {
            orvane::post_to_ui([this] {
                std::lock_guard lock(probe_mutex);
                probed.push_back(bar().value());
            });
            return std::nullopt;
        });
    }
    std::vector<float> values(std::size_t count) {
        auto taken = [&] {
            std::lock_guard lock(probe_mutex);
            return probed.size() >= count;
        };
        testkit::pump_until(taken, 5s);
        std::lock_guard lock(probe_mutex);
        std::vector<float> first(probed.begin(), probed.begin() + std::min(count, probed.size()));
        probed.clear();
        return first;
    }

    std::mutex probe_mutex;
    std::vector<float> probed;

    Fl_Double_Window window{0, 0, 300, 60};
    std::optional<LoopProgress> progress;
};

TEST_F(LoopProgressTest, StaysStillUntilStarted) {
    testkit::pump_for(150ms);
    EXPECT_EQ(bar().value(), 0.0f);
    EXPECT_STREQ(bar().label(), "服务");
    EXPECT_EQ(progress->interval_ms(), 100u);
}

TEST_F(LoopProgressTest, IntervalIsAtLeastTenMilliseconds) {
    for (auto [given, stored] : {std::pair{0u, 10u}, {5u, 10u}, {10u, 10u}, {11u, 11u}, {10000u, 10000u}}) {
        loop_progress_update(*progress, 1.0, given, 63, 255, 47, "未运行", "运行中");
        EXPECT_EQ(progress->interval_ms(), stored) << given;
    }
}

TEST_F(LoopProgressTest, RunsWrapsStopsAndRestartsAtTheStep) {
    loop_progress_update(*progress, 40.0, 20, 63, 255, 47, "未运行", "运行中");
    probe_values();
    loop_progress_set_running(*progress, true);
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中"));
    EXPECT_EQ(bar().selection_color(), 63u);
    EXPECT_EQ(values(4), (std::vector<float>{40, 80, 40, 80})) << "80 + 40 reaches 100: back to 40";

    loop_progress_set_running(*progress, false);
    ASSERT_TRUE(stopped());
    EXPECT_EQ(bar().selection_color(), 47u);
    { std::lock_guard lock(probe_mutex); probed.clear(); }
    const float frozen = bar().value();
    testkit::pump_for(100ms);
    EXPECT_EQ(bar().value(), frozen);

    loop_progress_update(*progress, 30.0, 20, 63, 255, 47, "未运行", "运行中");
    loop_progress_set_running(*progress, true);
    EXPECT_EQ(values(4), (std::vector<float>{30, 60, 90, 30})) << "a restart begins at the step";
}

TEST_F(LoopProgressTest, OffAndOnBeforeTheLoopSeesItKeepsTheLoop) {
    loop_progress_update(*progress, 1.0, 10000, 63, 255, 47, "未运行", "运行中");
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中"));
    loop_progress_set_running(*progress, false);
    loop_progress_set_running(*progress, true);
    testkit::pump_for(100ms);
    EXPECT_STREQ(bar().label(), "运行中");
}

TEST_F(LoopProgressTest, OnWhileTheLoopIsEndingStartsAnotherLoop) {
    // The loop has seen the stop and holds still there until the bar has been switched on again,
    // so that switch-on finds it still running.
    struct Ending {
        std::atomic<bool> first{true};
        std::promise<void> seen, switched_on;
    };
    auto ending = std::make_shared<Ending>();
    loop_progress_set_ending_hook(*progress, [ending, switched_on = ending->switched_on.get_future().share()] {
        if (!ending->first.exchange(false)) return;
        ending->seen.set_value();
        switched_on.wait_for(5s);
    });
    loop_progress_update(*progress, 1.0, 20, 63, 255, 47, "未运行", "运行中");
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中"));
    loop_progress_set_running(*progress, false);
    auto seen = ending->seen.get_future();
    ASSERT_TRUE(testkit::pump_until([&] { return seen.wait_for(0s) == std::future_status::ready; }));
    loop_progress_set_running(*progress, true);
    ending->switched_on.set_value();

    probe_values();
    EXPECT_EQ(values(2).size(), 2u) << "no loop runs";
    EXPECT_TRUE(label_is("运行中"));
}

TEST_F(LoopProgressTest, MessageSourceFillsTheParentheses) {
    std::atomic<int> calls{0};
    loop_progress_update(*progress, 1.0, 20, 63, 255, 47, "未运行", "运行中");
    install_memory_text_provider(*progress, [&]() -> std::optional<std::string> {
        return ++calls < 4 ? std::optional<std::string>("12 KB") : std::nullopt;
    });
    loop_progress_set_running(*progress, true);
    EXPECT_TRUE(label_is("运行中(12 KB)"));
    EXPECT_TRUE(label_is("运行中")) << "a source result of none removes the message";

    install_memory_text_provider(*progress, nullptr);
    loop_progress_set_running(*progress, false);
    ASSERT_TRUE(stopped());
}

TEST_F(LoopProgressTest, ClearingTheMessageWithoutASource) {
    loop_progress_update(*progress, 1.0, 20, 63, 255, 47, "未运行", "运行中");
    install_memory_text_provider(*progress, [] { return std::optional<std::string>("3 MB"); });
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中(3 MB)"));
    install_memory_text_provider(*progress, nullptr);
    loop_progress_clear_message(*progress);
    EXPECT_TRUE(label_is("运行中"));
}

TEST_F(LoopProgressTest, HidingStopsShowingAsksTheQuery) {
    loop_progress_update(*progress, 1.0, 20, 63, 255, 47, "未运行", "运行中");
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中"));
    window.hide();
    ASSERT_TRUE(stopped());

    window.show();
    testkit::pump_for(100ms);
    EXPECT_STREQ(bar().label(), "未运行") << "no query: stays stopped";

    bool service_runs = true;
    loop_progress_set_callback(*progress, [&] { return service_runs; });
    window.hide();
    window.show();
    EXPECT_TRUE(label_is("运行中"));

    service_runs = false;
    window.hide();
    window.show();
    EXPECT_TRUE(stopped());
}

TEST_F(LoopProgressTest, DeletingTheBarEndsTheLoop) {
    loop_progress_update(*progress, 1.0, 10, 63, 255, 47, "未运行", "运行中");
    loop_progress_set_running(*progress, true);
    ASSERT_TRUE(label_is("运行中"));
    window.remove(progress->bar());
    delete progress->bar();
    testkit::pump_for(100ms);
    EXPECT_EQ(progress->bar(), nullptr);
    progress.reset();
}

}  // namespace
}  // namespace fsw
