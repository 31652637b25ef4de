// How long a tab's display waits for the text before it to be matched and for the scripts that
// text fired: matching is waited for each time until a wait runs out, the script waits of a
// stretch in which the scripts stay behind are bounded all together, and a script that sleeps
// holds nothing.
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/script_runner/trigger_matching.hpp"
#include "support/runner_fixture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace dov {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

Clock::duration time_of_wait(BatchScripts& scripts, std::uint64_t batch, BatchWaits limits) {
    boost::asio::io_context loop;
    const auto from = Clock::now();
    auto waited = boost::asio::co_spawn(loop, scripts.wait_through(batch, limits), boost::asio::use_future);
    loop.run();
    waited.get();
    return Clock::now() - from;
}

// Scripts that stay behind: batch 1's end a moment into the first wait, batch 2's not before
// the test ends. The second wait has only what the first left of the limit, and once it is
// spent no wait is made until the scripts have caught up.
TEST(BatchScripts, TheWaitsOfAStretchTakeTheLimitAllTogether) {
    constexpr auto limit = 1000ms;
    constexpr BatchWaits limits{limit, limit};
    BatchScripts scripts;
    BatchToken first = scripts.open(1).scripts, second = scripts.open(2).scripts;
    std::thread end_first([&] {
        std::this_thread::sleep_for(600ms);
        first.reset();
    });
    const auto first_wait = time_of_wait(scripts, 1, limits);
    const auto waits = first_wait + time_of_wait(scripts, 2, limits);
    end_first.join();
    EXPECT_GE(waits, limit - 50ms);
    EXPECT_LT(waits, limit + 300ms) << "the second wait took the whole limit again";
    EXPECT_LT(time_of_wait(scripts, 2, limits), 300ms) << "a spent stretch waited again";

    // Caught up: the next stretch has the whole limit again.
    second.reset();
    EXPECT_LT(time_of_wait(scripts, 2, limits), 300ms);
    BatchToken third = scripts.open(3).scripts;
    EXPECT_GE(time_of_wait(scripts, 3, limits), limit - 50ms);
}

// One step of a receive task and its workers: a phase's worker takes a batch, has matched it,
// has run its scripts, or both (no jobs: the scripts go first), `after` from the step on; or the
// display waits for the batch and takes `after`.
struct Step {
    enum Kind { take, matched, ran, done, read } kind;
    std::uint64_t batch;
    milliseconds after = 0ms;
    int phase = 0;
};
Step take(std::uint64_t batch, int phase = 0) { return {Step::take, batch, 0ms, phase}; }
Step matched(std::uint64_t batch, milliseconds after = 0ms, int phase = 0) { return {Step::matched, batch, after, phase}; }
Step ran(std::uint64_t batch, milliseconds after = 0ms, int phase = 0) { return {Step::ran, batch, after, phase}; }
Step done(std::uint64_t batch, milliseconds after = 0ms, int phase = 0) { return {Step::done, batch, after, phase}; }
Step read(std::uint64_t batch, milliseconds takes) { return {Step::read, batch, takes}; }

constexpr BatchWaits limits{800ms, 400ms};
// Past what a read should take: a loaded machine is late, never early.
constexpr auto late = 150ms;

// Runs the steps on one loop; the holds still out at the end are let go with the scripts.
class Timeline {
public:
    void run(const std::vector<Step>& steps) {
        for (std::size_t n = 0; n < steps.size(); ++n) {
            SCOPED_TRACE("step " + std::to_string(n));
            const Step& step = steps[n];
            if (step.kind == Step::take) {
                holds_[{step.batch, step.phase}] = scripts_.open(step.batch);
            } else if (step.kind == Step::read) {
                expect_read(step.batch, step.after);
            } else if (step.after == 0ms) {
                let_go(step);
            } else {
                boost::asio::co_spawn(loop_, let_go_later(step), boost::asio::detached);
            }
        }
    }

private:
    boost::asio::awaitable<void> let_go_later(Step step) {
        boost::asio::steady_timer timer(loop_, step.after);
        co_await timer.async_wait(boost::asio::use_awaitable);
        let_go(step);
    }
    void let_go(const Step& step) {
        auto& hold = holds_.at({step.batch, step.phase});
        if (step.kind != Step::matched) hold.scripts.reset();
        if (step.kind != Step::ran) hold.matching.reset();
    }

    void expect_read(std::uint64_t batch, milliseconds takes) {
        const auto from = Clock::now();
        bool over = false;
        boost::asio::co_spawn(loop_, scripts_.wait_through(batch, limits), [&](std::exception_ptr) { over = true; });
        while (!over) loop_.run_one();
        const auto took = Clock::now() - from;
        EXPECT_GE(took, takes - 20ms) << "read " << batch;
        EXPECT_LT(took, takes + late) << "read " << batch;
    }

    boost::asio::io_context loop_;
    // A wait parked on a queue is no work of the loop's own.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> busy_ = boost::asio::make_work_guard(loop_);
    BatchScripts scripts_;
    std::map<std::pair<std::uint64_t, int>, BatchHold> holds_;
};

TEST(BatchScripts, ADisplayBatchWaitsForTheMatchingThenForTheScriptsWhileThatPays) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"matching by every phase that took the batch is waited for, and its time is no script wait's",
         {take(1, 0), take(1, 1), matched(1, 100ms, 0), done(1, 500ms, 1), ran(1, 700ms, 0), read(1, 700ms),
          take(2), matched(2), read(2, 200ms)}},
        {"a matching wait that ran out is not made again until a batch finds the matching caught up",
         {take(1), read(1, 800ms), take(2), done(2), read(2, 0ms), read(2, 0ms),
          done(1), read(2, 0ms), take(3), read(3, 800ms)}},
        {"a spent script wait is not made again until a matched batch finds the scripts caught up, "
         "while matching is still waited for",
         {take(1), matched(1), read(1, 400ms), read(1, 0ms), take(2), matched(2, 200ms), read(2, 200ms),
          ran(1), ran(2), read(2, 0ms), take(3), matched(3), read(3, 400ms)}},
        {"a batch that waited for its matching and then finds the scripts caught up ends the stretch",
         {take(1), matched(1), read(1, 400ms), ran(1), take(2), done(2, 200ms), read(2, 200ms),
          take(3), matched(3), read(3, 400ms)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline().run(c.steps);
    }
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
    EXPECT_LT(time_of_wait(scripts, 1, {20s, 20s}), 5s) << "the display waited for the sleep";
}

// A worker that waits on a full job queue has matched its batch, and the text behind it waits
// for the scripts: the display waits for that batch's scripts only as long as their limit
// allows, and not for the matching of the batches after it.
using FullJobQueueTest = SleepingScriptTest;
TEST_F(FullJobQueueTest, AWorkerWaitingOnTheQueueHoldsNoWaitForMatching) {
    install_trigger("^You eat", "echo('eaten')");
    ASSERT_TRUE(runner->script_jobs.send({"test/busy", "echo('busy') while true do end", std::nullopt}));
    ASSERT_EQ(next_text(), "busy");
    while (runner->script_jobs.try_send({"test/filler", "local n = 0", std::nullopt}).ok()) {
    }
    BatchScripts scripts;
    send_to_trigger_match_worker(*runner, "You eat the bread.\n", {}, 1, scripts.open(1));
    send_to_trigger_match_worker(*runner, "You are full.\n", {}, 2, scripts.open(2));
    EXPECT_LT(time_of_wait(scripts, 1, {testing::patience, 200ms}), 10s) << "waited for the matching of the line";
    EXPECT_LT(time_of_wait(scripts, 2, {testing::patience, 200ms}), 10s) << "waited for the matching behind it";
    triggers_on->store(false);  // ends the busy script; the queued jobs are skipped
}

}  // namespace
}  // namespace dov
