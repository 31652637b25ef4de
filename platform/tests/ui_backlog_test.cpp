#include "platform/ui_backlog.hpp"

#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using orvane::BoundedQueue;
using orvane::UiBacklog;

namespace {

constexpr auto kNeverCredited = 20s;  // only a lost wake-up reaches it
using Sent = std::pair<int, UiBacklog::Credit>;

bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kNeverCredited;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// The producer takes a credit for each message; the test thread stands for the UI thread,
// which lets a credit go once it has handled the message.
TEST(UiBacklog, ProducerWaitsWhileAllCreditsAreOutAndGoesOnInOrderAsTheyComeBack) {
    orvane::Runtime rt(2);
    constexpr int kMessages = 6;
    auto [tx, rx] = BoundedQueue<Sent>::make(kMessages);
    const auto parked_before = orvane::parked_coroutines();
    rt.spawn([](auto tx) -> boost::asio::awaitable<void> {
        UiBacklog backlog(2);
        for (int i = 0; i < kMessages; ++i) {
            auto credit = co_await backlog.take();
            (void)tx.try_send({i, std::move(credit)});
        }
    }(std::move(tx)));

    ASSERT_TRUE(wait_until([&] { return orvane::parked_coroutines() > parked_before; }));
    std::vector<Sent> held;
    while (auto sent = rx.try_recv()) held.push_back(std::move(*sent));
    ASSERT_EQ(held.size(), 2u) << "two credits out: the third message waits";

    int next = 0;
    for (auto& [n, credit] : held) {
        EXPECT_EQ(n, next++);
        EXPECT_TRUE(credit);
    }
    held.clear();  // handled: both credits come back
    while (next < kMessages) {
        auto sent = rx.recv_for(kNeverCredited);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->first, next++);
    }
}

// Bytes bound the producer as counts do: it waits while the messages out hold the most bytes,
// goes on in order as they come back, and a message larger than the whole bound goes alone. A
// message takes at least one block, of the size the backlog was made with.
void expect_bytes_bound_the_producer(std::size_t block) {
    orvane::Runtime rt(2);
    const std::vector<std::size_t> sizes = {block, 2 * block, block, 10 * block, 1, block};
    auto [tx, rx] = BoundedQueue<Sent>::make(sizes.size());
    const auto parked_before = orvane::parked_coroutines();
    rt.spawn([](auto tx, std::vector<std::size_t> sizes, std::size_t block) -> boost::asio::awaitable<void> {
        UiBacklog backlog(100, 3 * block, block);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto credit = co_await backlog.take(sizes[i]);
            (void)tx.try_send({static_cast<int>(i), std::move(credit)});
        }
    }(std::move(tx), sizes, block));

    std::vector<Sent> held;
    ASSERT_TRUE(wait_until([&] { return orvane::parked_coroutines() > parked_before; }));
    while (auto sent = rx.try_recv()) held.push_back(std::move(*sent));
    ASSERT_EQ(held.size(), 2u) << "three blocks out: the next block waits";
    EXPECT_EQ((std::vector{held[0].first, held[1].first}), (std::vector{0, 1}));
    held.clear();  // handled: all three blocks come back

    {
        auto third = rx.recv_for(kNeverCredited);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->first, 2);
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(rx.try_recv()) << "the large message waits for the whole bound";
    }  // handled: its block comes back
    std::vector<int> rest;
    while (rest.size() < 3) {
        auto sent = rx.recv_for(kNeverCredited);
        ASSERT_TRUE(sent);
        EXPECT_TRUE(sent->second);
        rest.push_back(sent->first);
    }
    EXPECT_EQ(rest, (std::vector<int>{3, 4, 5}));
}

TEST(UiBacklog, ProducerWaitsWhileTheBytesOutReachTheBoundAndLosesNothing) {
    for (const std::size_t block : {UiBacklog::byte_block, std::size_t{512}}) {
        SCOPED_TRACE(block);
        expect_bytes_bound_the_producer(block);
    }
}

// A try takes room only when all of it is there: a refused try gives back what it took.
TEST(UiBacklog, TryTakeGivesACreditOnlyWhileThereIsRoom) {
    constexpr std::size_t block = UiBacklog::byte_block;
    UiBacklog backlog(2, 2 * block);
    auto first = backlog.try_take(block);
    ASSERT_TRUE(first);
    EXPECT_FALSE(backlog.try_take(2 * block)) << "one block of two is out";
    auto second = backlog.try_take(block);
    ASSERT_TRUE(second) << "the refused try gave its block back";
    EXPECT_FALSE(backlog.try_take()) << "both credits are out";
    first.reset();
    second.reset();
    EXPECT_TRUE(backlog.try_take(2 * block));
}

}  // namespace
