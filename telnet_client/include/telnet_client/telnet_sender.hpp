#pragma once
// The outgoing side of one connection: every part that answers the server queues byte strings
// here, and the connection's writer sends them in order.
#include <utility>

#include "platform/channels.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

namespace telnet {

using Bytes = std::vector<std::uint8_t>;
using OutgoingQueue = orvane::BoundedQueue<Bytes>;

// Cloneable; clones share the queue. The queue closes when every clone is gone.
class TelnetSender {
public:
    explicit TelnetSender(OutgoingQueue::Sender queue) : queue_(std::move(queue)) {}

private:
    friend boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

    OutgoingQueue::Sender queue_;
};

// Waits for room and queues `bytes`; fails with "channel closed" once the writer is gone.
boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

}  // namespace telnet
