#include <utility>

#include "telnet_client/telnet_sender.hpp"

#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>

namespace telnet {
namespace {

using namespace std::chrono_literals;

orvane::SendResult send(orvane::Runtime& rt, const TelnetSender& sender, const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    return boost::asio::co_spawn(rt.executor(), send_bytes(sender, std::move(bytes)), boost::asio::use_future).get();
}

struct CountingWatch : SendWatch {
    std::atomic<int> rearms{0};
    void rearm() override { ++rearms; }
};

TEST(TelnetSender, EverySuccessfulSendOfAnyCloneReArmsTheWatch) {
    orvane::Runtime rt(2, 1);
    auto watch = std::make_shared<CountingWatch>();
    auto [tx, rx] = OutgoingQueue::make(4);
    TelnetSender sender(std::move(tx), watch);
    TelnetSender clone = sender;
    ASSERT_TRUE(send(rt, clone, "look\r\n").ok());
    ASSERT_TRUE(send(rt, sender, "n\r\n").ok());
    EXPECT_EQ(watch->rearms.load(), 2);
    for (const char* expected : {"look\r\n", "n\r\n"}) {
        auto queued = rx.try_recv();
        ASSERT_TRUE(queued.ok());
        EXPECT_EQ(std::string(queued->begin(), queued->end()), expected);
    }
}

TEST(TelnetSender, ClosedQueueFailsAndReArmsNothing) {
    orvane::Runtime rt(2, 1);
    auto watch = std::make_shared<CountingWatch>();
    auto ends = OutgoingQueue::make(4);
    TelnetSender sender(std::move(ends.sender), watch);
    { auto gone = std::move(ends.receiver); }  // the writer is gone
    auto sent = send(rt, sender, "x");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message, "channel closed");
    EXPECT_EQ(watch->rearms.load(), 0);
    // A sender without a watch, and one whose watch is gone, still send.
    auto [tx, rx] = OutgoingQueue::make(4);
    EXPECT_TRUE(send(rt, TelnetSender(tx), "y").ok());
    std::weak_ptr<SendWatch> gone = std::make_shared<CountingWatch>();
    EXPECT_TRUE(send(rt, TelnetSender(std::move(tx), gone), "z").ok());
}

}  // namespace
}  // namespace telnet
