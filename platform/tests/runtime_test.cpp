#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/channels.hpp"

using namespace std::chrono_literals;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using orvane::BoundedQueue;
using orvane::Broadcast;
using orvane::ChannelErrc;
using orvane::Rendezvous;

namespace {

constexpr auto kNever = 20s;  // only a lost wake-up reaches it

using Report = Rendezvous<std::string>;

// Each coroutine reports "ok" or what went wrong through a rendezvous the test waits on.
std::string wait_report(Report::Receiver& report) {
    auto got = report.recv_for(kNever);
    return got ? *got : got.error().message;
}

awaitable<void> produce(BoundedQueue<std::pair<int, int>>::Sender tx, int who, int count) {
    for (int i = 0; i < count; ++i) {
        if (!co_await tx.async_send({who, i})) co_return;
    }
}

awaitable<void> consume(BoundedQueue<std::pair<int, int>>::Receiver rx, int producers, int count,
                        Report::Sender report) {
    std::vector<int> next(producers, 0);
    for (;;) {
        auto item = co_await rx.async_recv();
        if (!item) break;
        auto [who, i] = *item;
        if (i != next[who]) {
            (void)report.send("out of order from " + std::to_string(who));
            co_return;
        }
        ++next[who];
    }
    for (int n : next) {
        if (n != count) {
            (void)report.send("lost items: " + std::to_string(n));
            co_return;
        }
    }
    (void)report.send("ok");
}

TEST(RuntimeChannels, CoroutinesAndThreadsShareAQueueInOrder) {
    orvane::Runtime rt(3);
    constexpr int kCount = 3000;
    auto [tx, rx] = BoundedQueue<std::pair<int, int>>::make(1);  // every send and receive parks
    auto [report, result] = Report::make();
    rt.spawn(consume(std::move(rx), 3, kCount, std::move(report)));
    rt.spawn(produce(tx, 0, kCount));
    rt.spawn(produce(tx, 1, kCount));
    std::jthread plain([tx = std::move(tx)]() mutable {
        for (int i = 0; i < kCount; ++i) ASSERT_TRUE(tx.send({2, i}));
    });
    EXPECT_EQ(wait_report(result), "ok");
}

awaitable<void> expect_closed(BoundedQueue<int>::Receiver rx, Report::Sender report) {
    auto item = co_await rx.async_recv();
    (void)report.send(item ? "got an item" : item.error().message);
}

TEST(RuntimeChannels, ParkedReceiverIsWokenByTheLastSenderLeaving) {
    orvane::Runtime rt(2);
    auto [tx, rx] = BoundedQueue<int>::make(4);
    auto [report, result] = Report::make();
    auto [started, ready] = Rendezvous<int>::make();
    rt.spawn([](auto rx, auto report, auto started) -> awaitable<void> {
        (void)started.send(0);
        co_await expect_closed(std::move(rx), std::move(report));
    }(std::move(rx), std::move(report), std::move(started)));
    ASSERT_TRUE(ready.recv_for(kNever));
    { auto gone = std::move(tx); }
    EXPECT_EQ(wait_report(result), "channel closed");
}

TEST(RuntimeChannels, CancelledReceiveLeavesTheQueueIntact) {
    orvane::Runtime rt(2);
    auto [tx, rx] = BoundedQueue<int>::make(4);
    auto [report, result] = Report::make();
    auto [done, finished] = Rendezvous<int>::make();
    rt.spawn([](auto rx, auto report, auto done) -> awaitable<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 5ms);
        auto first = co_await (rx.async_recv() || timer.async_wait(use_awaitable));
        (void)report.send(first.index() == 1 ? "timed out" : "the receive finished first");
        // The cancelled wait must not swallow the next item.
        auto item = co_await rx.async_recv();
        (void)done.send(item ? *item : -1);
    }(std::move(rx), std::move(report), std::move(done)));
    EXPECT_EQ(wait_report(result), "timed out");
    ASSERT_TRUE(tx.send(42));
    auto item = finished.recv_for(kNever);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, 42);
}

// Both sides of an `||` woken in one pass of a single-threaded loop: the side that loses must not
// take its item, or nobody ever sees it. Neither side counts as parked any more.
TEST(RuntimeChannels, TheLosingSideOfARaceKeepsItsItem) {
    const std::size_t parked_before = orvane::parked_coroutines();
    boost::asio::io_context loop(1);
    auto [tx, rx] = BoundedQueue<int>::make(4);
    auto [other_tx, other_rx] = BoundedQueue<int>::make(4);
    std::optional<std::size_t> winner;
    boost::asio::co_spawn(
        loop,
        [](auto& rx, auto& other_rx, auto& winner) -> awaitable<void> {
            using namespace boost::asio::experimental::awaitable_operators;
            auto first = co_await (other_rx.async_recv() || rx.async_recv());
            winner = first.index();
        }(rx, other_rx, winner),
        boost::asio::detached);
    loop.poll();
    EXPECT_EQ(orvane::parked_coroutines(), parked_before + 2);
    ASSERT_TRUE(other_tx.send(1));
    ASSERT_TRUE(tx.send(42));  // its wake-up is queued behind the winner's
    loop.poll();
    ASSERT_EQ(winner, std::optional<std::size_t>(0));
    EXPECT_EQ(orvane::parked_coroutines(), parked_before);
    auto kept = rx.try_recv();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 42);
}

// A loop's thread may destroy the loop as soon as run() returns, which the wake-up of its last
// coroutine can make happen while the sending thread is still inside its post to that loop.
TEST(RuntimeChannels, ALoopMayGoAsSoonAsTheWakeUpOfItsLastCoroutineRan) {
    for (int round = 0; round < 50; ++round) {
        const std::size_t parked_before = orvane::parked_coroutines();
        auto [tx, rx] = BoundedQueue<int>::make(1);
        std::jthread loop_thread([rx = std::move(rx)]() mutable {
            auto loop = std::make_unique<boost::asio::io_context>(1);
            boost::asio::co_spawn(
                *loop, [](auto rx) -> awaitable<void> { (void)co_await rx.async_recv(); }(std::move(rx)),
                boost::asio::detached);
            loop->run();
            loop.reset();
        });
        const auto deadline = std::chrono::steady_clock::now() + kNever;
        while (orvane::parked_coroutines() == parked_before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the coroutine never waited";
            std::this_thread::yield();
        }
        ASSERT_TRUE(tx.send(round));
    }
}

// A waiter that times out again and again beside one that keeps waiting on the same channel:
// removing the first from the waiting list must leave the second's wake-up intact.
TEST(RuntimeChannels, RepeatedTimeOutsBesideAnotherWaiterLoseNoWakeUp) {
    orvane::Runtime rt(2);
    Broadcast<int> channel(8);
    auto [report, result] = Report::make();
    auto [timeouts_tx, timeouts] = BoundedQueue<int>::make(1);
    auto patient = channel.subscribe();
    auto impatient = channel.subscribe();
    rt.spawn([](auto sub, auto report) -> awaitable<void> {
        auto msg = co_await sub.async_recv();
        (void)report.send(msg && *msg == 7 ? "ok" : "wrong wake-up");
    }(std::move(patient), std::move(report)));
    rt.spawn([](auto sub, auto timeouts) -> awaitable<void> {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        for (int i = 0; i < 200; ++i) {
            timer.expires_after(1ms);
            auto got = co_await (sub.async_recv() || timer.async_wait(use_awaitable));
            if (got.index() == 0) co_return;
        }
        (void)co_await timeouts.async_send(200);
    }(std::move(impatient), std::move(timeouts_tx)));
    auto done = timeouts.recv_for(kNever);
    ASSERT_TRUE(done);
    ASSERT_TRUE(channel.send(7));
    EXPECT_EQ(wait_report(result), "ok");
}

TEST(RuntimeChannels, BroadcastSubscriberCoroutineSeesLagThenTheRest) {
    orvane::Runtime rt(2);
    Broadcast<int> channel(3);
    auto ends = BoundedQueue<std::string>::make(16);
    auto event_tx = std::move(ends.sender);
    auto& events = ends.receiver;
    auto sub = channel.subscribe();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(channel.send(i));
    rt.spawn([](auto sub, auto events) -> awaitable<void> {
        for (;;) {
            auto msg = co_await sub.async_recv();
            if (msg) {
                (void)events.try_send(std::to_string(*msg));
            } else if (msg.error().is(ChannelErrc::lagged)) {
                (void)events.try_send("lagged " + std::to_string(msg.error().missed));
            } else {
                (void)events.try_send(msg.error().message);
                co_return;
            }
        }
    }(std::move(sub), std::move(event_tx)));
    auto next_event = [&events] {
        auto event = events.recv_for(kNever);
        return event ? *event : event.error().message;
    };
    for (const char* expected : {"lagged 2", "2", "3", "4"}) EXPECT_EQ(next_event(), expected);
    // Now parked: a send from another thread wakes it, a close ends it.
    std::jthread([sender = channel]() mutable { ASSERT_TRUE(sender.send(5)); }).join();
    EXPECT_EQ(next_event(), "5");
    channel.close();
    EXPECT_EQ(next_event(), "channel closed");
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndResumesTheCoroutine) {
    orvane::Runtime rt(2, 1);
    auto [report, result] = Report::make();
    rt.spawn([](orvane::Runtime& rt, auto report) -> awaitable<void> {
        const auto worker = std::this_thread::get_id();
        auto blocking_thread = co_await rt.blocking([] { return std::this_thread::get_id(); });
        co_await rt.blocking([] {});
        std::string failure;
        try {
            co_await rt.blocking([]() -> int { throw std::runtime_error("磁盘已满"); });
        } catch (const std::exception& e) {
            failure = e.what();
        }
        (void)report.send(blocking_thread != worker && failure == "磁盘已满" ? "ok" : "wrong");
    }(rt, std::move(report)));
    EXPECT_EQ(wait_report(result), "ok");

    auto [done, finished] = Rendezvous<int>::make();
    rt.spawn_blocking([done = std::make_shared<Rendezvous<int>::Sender>(std::move(done))] {
        (void)done->send(1);
    });
    EXPECT_TRUE(finished.recv_for(kNever));
}

TEST(Runtime, SurvivesAFailingTaskAndShutsDownWithTasksPending) {
    auto rt = std::make_unique<orvane::Runtime>(2);
    rt->spawn([]() -> awaitable<void> {
        throw std::runtime_error("连接失败");
        co_return;
    }());
    auto [report, result] = Report::make();
    rt->spawn([](auto report) -> awaitable<void> {
        (void)report.send("ok");
        boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor, 24h);
        co_await forever.async_wait(use_awaitable);
    }(std::move(report)));
    EXPECT_EQ(wait_report(result), "ok");
    rt.reset();  // joins although a task still waits
}

TEST(Runtime, InstalledRuntimeIsTheProgramsRuntime) {
    orvane::Runtime& fallback = orvane::runtime();
    {
        orvane::Runtime mine(1, 1);
        orvane::install_runtime(mine);
        EXPECT_EQ(&orvane::runtime(), &mine);
    }
    EXPECT_EQ(&orvane::runtime(), &fallback);
}

}  // namespace
