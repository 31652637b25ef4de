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

}  // namespace
