#pragma once
// The outgoing side of one connection: every part that answers the server queues byte strings
// here, and the connection's writer sends them in order.
#include <utility>

#include "platform/channels.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace telnet {

using Bytes = std::vector<std::uint8_t>;
using OutgoingQueue = orvane::BoundedQueue<Bytes>;

// Told of every byte string a sender queued, such as a watch of how long the user has sent
// nothing. Any thread.
class SendWatch {
public:
    virtual ~SendWatch() = default;
    virtual void rearm() = 0;
};

// Cloneable; clones share the queue and the watch. The queue closes when every clone is gone;
// the watch is held weakly, so a sender never keeps it running.
class TelnetSender {
public:
    explicit TelnetSender(OutgoingQueue::Sender queue, std::weak_ptr<SendWatch> watch = {})
        : queue_(std::move(queue)), idle_debouncer(std::move(watch)) {}

private:
    friend boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

    OutgoingQueue::Sender queue_;
    std::weak_ptr<SendWatch> idle_debouncer;
};

// Waits for room and queues `bytes`, then re-arms the watch while it exists; fails with
// "channel closed" once the writer is gone (nothing is re-armed then).
boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

}  // namespace telnet
