// How long a tab's display waits for the scripts its text fired: the waits of a stretch in which
// the scripts stay behind are bounded all together, and a script that sleeps holds nothing.
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/script_runner/trigger_matching.hpp"
#include "support/runner_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::duration time_of_wait(BatchScripts& scripts, std::uint64_t batch, std::chrono::milliseconds limit) {
    boost::asio::io_context loop;
    const auto from = Clock::now();
    auto waited = boost::asio::co_spawn(loop, scripts.wait_through(batch, limit), boost::asio::use_future);
    loop.run();
    waited.get();
    return Clock::now() - from;
}

// Scripts that stay behind: batch 1's end a moment into the first wait, batch 2's not before
// the test ends. The second wait has only what the first left of the limit, and once it is
// spent no wait is made until the scripts have caught up.
TEST(BatchScripts, TheWaitsOfAStretchTakeTheLimitAllTogether) {
    constexpr auto limit = 1000ms;
    BatchScripts scripts;
    BatchToken first = scripts.open(1), second = scripts.open(2);
    std::thread end_first([&] {
        std::this_thread::sleep_for(600ms);
        first.reset();
    });
    const auto first_wait = time_of_wait(scripts, 1, limit);
    const auto waits = first_wait + time_of_wait(scripts, 2, limit);
    end_first.join();
    EXPECT_GE(waits, limit - 50ms);
    EXPECT_LT(waits, limit + 300ms) << "the second wait took the whole limit again";
    EXPECT_LT(time_of_wait(scripts, 2, limit), 300ms) << "a spent stretch waited again";

    // Caught up: the next stretch has the whole limit again.
    second.reset();
    EXPECT_LT(time_of_wait(scripts, 2, limit), 300ms);
    BatchToken third = scripts.open(3);
    EXPECT_GE(time_of_wait(scripts, 3, limit), limit - 50ms);
}

class SleepingScriptTest : public testing::RunnerTest {
protected:
    SleepingScriptTest() : RunnerTest(43) {}

    void install_trigger(const std::string& pattern, const std::string& action) {
        db::TriggerSetItem set;
        set.set = db::new_trigger_set(0, "s", 0, std::nullopt, 1);
        set.set_name = "s";
        db::TriggerItem& item = set.triggers.emplace_back();
        item.name = "t";
        auto& info = item.info.emplace();
        info.trg_name = "t";
        info.enable = 1;
        info.action = action;
        db::TriggerExpressionEntity& expression = item.expressions.emplace_back();
        expression.expr = pattern;
        expression.enable = 1;
        item.changed = true;
        {
            std::unique_lock lock(package->mutex);
            package->package.trigger_sets = {std::move(set)};
        }
        compile_trigger_package(*runner);
    }
};

// The display waits for a script's output only while the script runs: once it sleeps, its
// output comes whenever it comes, after the text shown by then.
TEST_F(SleepingScriptTest, AScriptThatSleepsNoLongerHoldsItsBatch) {
    install_trigger("^You lie down", "echo('dozing') sleep(10000) echo('awake')");
    BatchScripts scripts;
    send_to_trigger_match_worker(*runner, "You lie down for a nap.\n", {}, 1, scripts.open(1));
    EXPECT_EQ(next_text(), "dozing");
    EXPECT_LT(time_of_wait(scripts, 1, 20s), 5s) << "the display waited for the sleep";
}

}  // namespace
}  // namespace dov
