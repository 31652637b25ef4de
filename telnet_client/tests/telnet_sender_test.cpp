#include <utility>

#include "telnet_client/telnet_sender.hpp"

#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace telnet {
namespace {

using namespace std::chrono_literals;

orvane::SendResult send(orvane::Runtime& rt, const TelnetSender& sender, const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    return boost::asio::co_spawn(rt.executor(), send_bytes(sender, std::move(bytes)), boost::asio::use_future).get();
}

TEST(TelnetSender, SuccessfulSendsReArmTheIdleNoticeOfEveryClone) {
    orvane::Runtime rt(2, 1);
    std::promise<IdleNotice> fired;
    std::atomic<int> runs{0};
    auto idle = std::make_shared<IdleDebouncer>(rt.executor(), 1ms, orvane::DebounceMode::restart,
                                                [&](IdleNotice notice) {
                                                    if (runs++ == 0) fired.set_value(std::move(notice));
                                                });
    auto [tx, rx] = OutgoingQueue::make(4);
    TelnetSender sender(std::move(tx), idle, IdleNotice{42, "北侠"});
    TelnetSender clone = sender;
    ASSERT_TRUE(send(rt, clone, "look\r\n").ok());
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    const auto notice = future.get();
    EXPECT_EQ(notice.tab_id, 42u);
    EXPECT_EQ(notice.profile, "北侠");
    auto queued = rx.try_recv();
    ASSERT_TRUE(queued.ok());
    EXPECT_EQ(std::string(queued->begin(), queued->end()), "look\r\n");
}

TEST(TelnetSender, ClosedQueueFailsAndReArmsNothing) {
    orvane::Runtime rt(2, 1);
    std::atomic<int> runs{0};
    auto idle = std::make_shared<IdleDebouncer>(rt.executor(), 0ms, orvane::DebounceMode::restart, [&] { ++runs; });
    auto ends = OutgoingQueue::make(4);
    TelnetSender sender(std::move(ends.sender), idle);
    { auto gone = std::move(ends.receiver); }  // the writer is gone
    auto sent = send(rt, sender, "x");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message, "channel closed");
    idle.reset();  // waits for a run in progress; none was armed
    EXPECT_EQ(runs.load(), 0);
    // A sender without an idle notice, and one whose notice is gone, still send.
    auto [tx, rx] = OutgoingQueue::make(4);
    EXPECT_TRUE(send(rt, TelnetSender(std::move(tx), std::weak_ptr<IdleDebouncer>{}), "y").ok());
}

}  // namespace
}  // namespace telnet
