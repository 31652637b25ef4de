#include "platform/channels.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using orvane::BoundedQueue;
using orvane::Broadcast;
using orvane::ChannelErrc;
using orvane::Rendezvous;

namespace {

// Long enough never to fire on a loaded machine; only a broken wake-up reaches it.
constexpr auto kNever = 20s;

template <class R>
ChannelErrc code_of(const R& result) {
    EXPECT_FALSE(result) << "expected a failure";
    return result ? ChannelErrc::empty : result.error().code;
}

TEST(BoundedQueue, KeepsEachProducersOrderAndLosesNothing) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 2000;
    auto [tx, rx] = BoundedQueue<std::pair<int, int>>::make(3);
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([p, tx = tx] () mutable {
            for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(tx.send({p, i}));
        });
    }
    { auto drop = std::move(tx); }  // only the producers' copies keep it open

    std::vector<int> next(kProducers, 0);
    for (;;) {
        auto item = rx.recv();
        if (!item) {
            EXPECT_EQ(item.error().message, "channel closed");
            break;
        }
        auto [p, i] = *item;
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
    }
    for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kPerProducer);
}

TEST(BoundedQueue, FullQueueRefusesTrySendAndBlocksSendUntilSpace) {
    auto [tx, rx] = BoundedQueue<int>::make(2);
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(tx.try_send(2));
    auto refused = tx.try_send(3);
    EXPECT_EQ(code_of(refused), ChannelErrc::full);
    EXPECT_EQ(refused.error().message, "channel full");

    orvane::SendResult sent = orvane::fail(orvane::channel_error(ChannelErrc::empty));
    std::jthread sender([&, tx = tx]() mutable { sent = tx.send(4); });
    EXPECT_EQ(*rx.recv(), 1);
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(*rx.recv(), 2);
    EXPECT_EQ(*rx.recv(), 4);
    EXPECT_EQ(code_of(rx.try_recv()), ChannelErrc::empty);
}

TEST(BoundedQueue, ClosingFromEitherSide) {
    struct Case {
        const char* name;
        std::function<void(BoundedQueue<int>::Sender&, std::optional<BoundedQueue<int>::Receiver>&)> close;
        bool receiver_drains;  // the items queued before the close still arrive
    };
    const Case cases[] = {
        {"sender closes", [](auto& tx, auto&) { tx.close(); }, true},
        {"receiver closes", [](auto&, auto& rx) { rx->close(); }, true},
        {"receiver is destroyed", [](auto&, auto& rx) { rx.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ends = BoundedQueue<int>::make(2);
        auto tx = std::move(ends.sender);
        auto other = tx;
        std::optional<BoundedQueue<int>::Receiver> rx(std::move(ends.receiver));
        ASSERT_TRUE(tx.try_send(1));
        ASSERT_TRUE(tx.try_send(2));

        // A sender waiting on the full queue is released by the close.
        orvane::SendResult blocked;
        std::jthread waiter([&, other]() mutable { blocked = other.send(3); });
        c.close(tx, rx);
        waiter.join();
        EXPECT_EQ(code_of(blocked), ChannelErrc::closed);
        EXPECT_EQ(blocked.error().message, "channel closed");
        EXPECT_EQ(code_of(other.try_send(4)), ChannelErrc::closed);
        EXPECT_TRUE(other.is_closed());

        if (c.receiver_drains) {
            EXPECT_EQ(*rx->recv(), 1);
            EXPECT_EQ(*rx->recv(), 2);
            EXPECT_EQ(code_of(rx->recv()), ChannelErrc::closed);
        }
    }
}

TEST(BoundedQueue, LastSenderGoneEndsTheStreamAfterTheQueuedItems) {
    auto [tx, rx] = BoundedQueue<std::string>::make(4);
    std::jthread([tx = std::move(tx)]() mutable {
        ASSERT_TRUE(tx.send("a"));
        ASSERT_TRUE(tx.send("b"));
    }).join();
    EXPECT_EQ(*rx.recv(), "a");
    EXPECT_EQ(*rx.recv(), "b");
    EXPECT_EQ(code_of(rx.recv()), ChannelErrc::closed);
}

TEST(BoundedQueue, ReceiveTimesOutOnlyWhileNothingArrives) {
    auto [tx, rx] = BoundedQueue<int>::make(1);
    auto late = rx.recv_for(10ms);
    EXPECT_EQ(code_of(late), ChannelErrc::timed_out);
    EXPECT_EQ(late.error().message, "timed out");

    std::jthread sender([tx = tx]() mutable { ASSERT_TRUE(tx.send(7)); });
    auto got = rx.recv_for(kNever);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 7);
}

TEST(Rendezvous, HandsOneValueAcross) {
    auto [reply, answer] = Rendezvous<std::string>::make();
    std::jthread replier([reply = std::move(reply)]() mutable {
        ASSERT_TRUE(reply.send("图片"));
        EXPECT_EQ(code_of(reply.send("again")), ChannelErrc::closed);
    });
    auto got = answer.recv_for(kNever);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "图片");
    EXPECT_EQ(code_of(answer.recv()), ChannelErrc::closed);
}

TEST(Rendezvous, EitherSideGoneIsChannelClosed) {
    {
        auto [reply, answer] = Rendezvous<int>::make();
        { auto unused = std::move(reply); }
        EXPECT_EQ(code_of(answer.recv_for(kNever)), ChannelErrc::closed);
    }
    {
        auto [reply, answer] = Rendezvous<int>::make();
        { auto gone = std::move(answer); }
        EXPECT_EQ(code_of(reply.send(1)), ChannelErrc::closed);
    }
}

TEST(Broadcast, EverySubscriberSeesEveryMessageInOrder) {
    Broadcast<int> channel(8);
    auto early = channel.subscribe();
    ASSERT_TRUE(channel.send(1));
    auto late = channel.subscribe();  // starts with what is sent after it subscribed
    std::jthread sender([sender = channel]() mutable {
        for (int i = 2; i <= 5; ++i) ASSERT_TRUE(sender.send(i));
    });
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(*early.recv_for(kNever), i);
    for (int i = 2; i <= 5; ++i) EXPECT_EQ(*late.recv_for(kNever), i);
    EXPECT_EQ(code_of(late.recv_for(1ms)), ChannelErrc::timed_out);
}

TEST(Broadcast, SendCountsTheSubscribersAndFailsWhenNobodyListens) {
    Broadcast<int> channel(4);
    EXPECT_EQ(code_of(channel.send(1)), ChannelErrc::unheard);
    auto first = channel.subscribe();
    std::optional<Broadcast<int>::Subscriber> second = channel.subscribe();
    EXPECT_EQ(*channel.send(2), 2u);
    auto moved = std::move(*second);  // one subscriber still, not two
    second.reset();
    EXPECT_EQ(*channel.send(3), 2u);
    { auto gone = std::move(moved); }
    EXPECT_EQ(*channel.send(4), 1u);
    EXPECT_EQ(*first.recv(), 2);  // the unheard message was not kept
}

TEST(Broadcast, LaggingSubscriberLearnsExactlyHowManyItMissed) {
    Broadcast<int> channel(4);
    auto sub = channel.subscribe();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(channel.send(i));

    auto lag = sub.try_recv();
    ASSERT_EQ(code_of(lag), ChannelErrc::lagged);
    EXPECT_EQ(lag.error().missed, 6u);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(*sub.recv(), i);  // the oldest still held first
    EXPECT_EQ(code_of(sub.try_recv()), ChannelErrc::empty);

    ASSERT_TRUE(channel.send(10));
    EXPECT_EQ(*sub.recv(), 10);
}

TEST(Broadcast, CloseLetsSubscribersDrainThenEnds) {
    auto channel = std::make_unique<Broadcast<int>>(4);
    auto sub = channel->subscribe();
    ASSERT_TRUE(channel->send(1));
    auto copy = *channel;
    copy.close();
    EXPECT_EQ(code_of(channel->send(2)), ChannelErrc::closed);
    EXPECT_EQ(*sub.recv(), 1);
    EXPECT_EQ(code_of(sub.recv()), ChannelErrc::closed);

    // The last handle going away closes it too, waking a waiting subscriber.
    auto other = std::make_unique<Broadcast<int>>(2);
    auto waiting = other->subscribe();
    orvane::RecvResult<int> seen = 0;
    std::jthread receiver([&] { seen = waiting.recv(); });
    other.reset();
    receiver.join();
    EXPECT_EQ(code_of(seen), ChannelErrc::closed);
}

}  // namespace
